/*
 * Lays out cells as padded lines of text, measured in characters. FormatTable works in two passes:
 * the first settles the column widths from the headings and every row, the second renders each
 * line with them, so nothing is written before the last row has been measured. TextWidth and
 * ByteOfCharacter count UTF-8 by the same rule, which keeps the cuts made by KeepEnd and KeepStart
 * on character boundaries. Nothing is kept between calls.
 */
#include "kiv/cli/list_table.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "kiv/cli/command.h"
#include "kiv/import/test_kinds.h"

namespace kiv::cli {
namespace {

constexpr std::string_view kEllipsis = "\u2026";
constexpr std::size_t kFewestPathCharacters = 16;
constexpr std::size_t kGap = 2;

// The byte where the character numbered `n` (from 0) of `utf8` begins.
std::size_t ByteOfCharacter(std::string_view utf8, std::size_t n) {
  std::size_t seen = 0;
  for (std::size_t k = 0; k < utf8.size(); ++k) {
    // Continuation bytes (10xxxxxx) belong to the character before them, so only lead bytes count:
    // in "é1", character 1 begins at byte 2. An n past the end gives the size, which makes a cut
    // there harmless.
    if ((static_cast<unsigned char>(utf8[k]) & 0xC0) == 0x80) continue;
    if (seen++ == n) return k;
  }
  return utf8.size();
}

// `text` in at most `width` characters, losing its start.
std::string KeepEnd(const std::string& text, std::size_t width) {
  const std::size_t have = TextWidth(text);
  if (have <= width) return text;
  // Width 0 gives nothing and width 1 the ellipsis alone. Returning here also keeps `width - 1`
  // below from wrapping round at 0.
  if (width <= 1) return std::string(kEllipsis.substr(0, width ? kEllipsis.size() : 0));
  // The ellipsis takes one of the characters: a text of 10 in a width of 4 keeps its last 3, from
  // character 7 on.
  return std::string(kEllipsis) + text.substr(ByteOfCharacter(text, have - (width - 1)));
}

// `line` in at most `width` characters, losing its end.
std::string KeepStart(const std::string& line, std::size_t width) {
  if (TextWidth(line) <= width) return line;
  if (width == 0) return "";
  return line.substr(0, ByteOfCharacter(line, width - 1)) + std::string(kEllipsis);
}

}  // namespace

std::size_t TextWidth(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::size_t TableWidth(int fd) {
  if (const char* columns = std::getenv("COLUMNS")) {
    int64_t n = 0;
    if (ParseInteger(columns, 1, 100000, &n)) return static_cast<std::size_t>(n);
  }
  winsize size{};
  if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

std::string FormatTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows, std::size_t width) {
  const std::size_t n = columns.size();
  std::vector<std::size_t> widths(n, 0);
  for (std::size_t c = 0; c < n; ++c) widths[c] = TextWidth(columns[c].heading);
  for (const auto& row : rows) {
    for (std::size_t c = 0; c < n && c < row.size(); ++c) widths[c] = std::max(widths[c], TextWidth(row[c]));
  }
  if (width > 0) {
    // The path gives way until the line fits, down to a few characters.
    std::size_t line = 0;
    for (std::size_t c = 0; c < n; ++c) line += widths[c] + (c ? kGap : 0);
    for (std::size_t c = 0; c < n && line > width; ++c) {
      if (!columns[c].path) continue;
      // A path column keeps 16 characters or its heading's width, whichever is more, but never
      // more than it has now, so the subtraction below cannot wrap. With a path of 40, a short
      // heading and a line of 100 to fit in 80, it gives min(20, 24) and ends at 20.
      const std::size_t fewest = std::min(widths[c], std::max(kFewestPathCharacters, TextWidth(columns[c].heading)));
      const std::size_t give = std::min(line - width, widths[c] - fewest);
      widths[c] -= give;
      line -= give;
    }
  }
  std::string text;
  const auto add_row = [&](const auto& cell) {
    std::string line;
    for (std::size_t c = 0; c < n; ++c) {
      std::string value = cell(c);
      if (columns[c].path) value = KeepEnd(value, widths[c]);
      const std::size_t fill = c + 1 == n ? 0 : widths[c] - std::min(widths[c], TextWidth(value));
      if (c) line.append(kGap, ' ');
      if (columns[c].right) line.append(fill, ' ');
      line += value;
      if (!columns[c].right) line.append(fill, ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // When the path columns could not give enough, the line is still too long and loses its end
    // here.
    text += width > 0 ? KeepStart(line, width) : line;
    text += '\n';
  };
  add_row([&](std::size_t c) { return std::string(columns[c].heading); });
  for (const auto& row : rows) {
    // A row shorter than the headings is filled up with empty cells; cells beyond the last heading
    // are ignored.
    add_row([&](std::size_t c) { return c < row.size() ? row[c] : std::string(); });
  }
  return text;
}

std::string Seconds(int64_t micros) {
  // Rounds half up before splitting: 1234500 becomes 1235 milliseconds, "1.235", and 400000
  // becomes "0.4".
  const int64_t millis = (micros + 500) / 1000;
  std::string text = std::to_string(millis / 1000);
  const int64_t rest = millis % 1000;
  // Past this return at least one digit is not '0', which is what stops the loop that drops
  // trailing zeros.
  if (rest == 0) return text;
  char digits[4] = {static_cast<char>('0' + rest / 100), static_cast<char>('0' + rest / 10 % 10),
                    static_cast<char>('0' + rest % 10), 0};
  std::size_t keep = 3;
  while (digits[keep - 1] == '0') --keep;
  return text + "." + std::string(digits, keep);
}

std::string KindText(int32_t kind) {
  const std::string_view name = import::TestKindName(kind);
  return name.empty() ? std::to_string(kind) : std::string(name);
}

std::string RunText(int64_t run) { return run == 0 ? "-" : "run " + std::to_string(run); }

}  // namespace kiv::cli
