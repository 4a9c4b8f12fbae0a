/*
 * Prints figures as fixed-width lines and collects the missed targets along the way, so that the
 * closing summary and the return value both come from the same list.
 */
#include "bench/figure_rows.h"

#include <cstdio>
#include <ostream>

namespace bench {

bool PrintFigureRows(std::ostream& out, const std::vector<FigureRow>& rows, const std::string& what) {
  // Text as wide as its column or wider still gets one space, so neighbouring cells never run
  // together.
  const auto pad = [](const std::string& text, std::size_t width, bool right) {
    const std::string fill(text.size() < width ? width - text.size() : 1, ' ');
    return right ? fill + text : text + fill;
  };
  std::vector<std::string> misses;
  for (const FigureRow& row : rows) {
    char text[64] = "-";
    if (row.value) std::snprintf(text, sizeof text, "%.*f", row.decimals, *row.value);
    std::string cell = text;
    // A row without a value prints "-" and is not counted as a miss.
    if (row.value && row.ok && !row.ok(*row.value)) {
      cell += "!";
      misses.push_back(row.label + ": " + text + " " + row.unit + " (target " + row.target + ")");
    }
    out << pad(row.label, 56, false) << pad(row.unit, 7, false) << pad(cell, 10, true);
    if (!row.target.empty()) out << "  " << row.target;
    out << "\n";
  }
  out << "\n";
  if (misses.empty()) {
    out << "every " << what << " target is met\n";
  } else {
    out << what << " targets missed (marked !):\n";
    for (const std::string& m : misses) out << "  " << m << "\n";
  }
  return misses.empty();
}

}  // namespace bench
