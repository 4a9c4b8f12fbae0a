// FigureRows: a table of one benchmark's figures, one per row (label,
// unit, value, target), as the tables of the runs, the lists and the page
// print them below their own headings, each ending with whether every
// target was met.
#ifndef TALLYSCOPE_BENCH_FIGURE_ROWS_H_
#define TALLYSCOPE_BENCH_FIGURE_ROWS_H_

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct FigureRow {
  std::string label;
  std::string unit;
  int decimals = 0;
  std::optional<double> value;  // none when the figure was not measured
  std::string target;           // as printed, "" for none
  std::function<bool(double)> ok;  // null: no target
};

// Prints `rows`, a missed target marked "!", then "every WHAT target is
// met" or the targets missed; returns whether every target was met.
bool PrintFigureRows(std::ostream& out, const std::vector<FigureRow>& rows, const std::string& what);

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_FIGURE_ROWS_H_
