// Lists as the commands print them for a person (kiv tests, show, diff,
// runs): a table of columns laid out to the terminal it goes to, and the
// few forms its cells share.
//
// A table is cut to the terminal's width, so that a line never wraps into
// the next: the path column gives way first (a long path loses its start,
// which its groups share with its neighbours, and keeps the test's own
// name: "…/CalculatorTest/addsTwoNumbers"), then each line is cut at the
// edge with "…". Output that goes to a file or a pipe is a whole table,
// unless $COLUMNS sets a width. Cells hold text already made safe for a
// terminal (terminal_text.h); widths count characters, not bytes.
#ifndef TALLYSCOPE_KIV_CLI_LIST_TABLE_H_
#define TALLYSCOPE_KIV_CLI_LIST_TABLE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv::cli {

// The width tables are cut to when they go to the file descriptor `fd`:
// $COLUMNS when it holds a number, else the terminal's width, else 0 (not
// cut).
std::size_t TableWidth(int fd);

struct TableColumn {
  std::string_view heading;
  bool right = false;   // numbers: aligned to the right
  bool path = false;    // gives way first, losing its start
};

// The table with a heading row; the last column is not padded. `width` 0
// leaves every line whole.
std::string FormatTable(const std::vector<TableColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows, std::size_t width);

// Characters (UTF-8 code points) in `utf8`.
std::size_t TextWidth(std::string_view utf8);

// Seconds with as many decimals as the microseconds need, at most three
// (rounded to the millisecond): "12", "0.4", "1.234".
std::string Seconds(int64_t micros);
// A test's kind as a person reads it: "unit" ... "scenario" for 1 to 5,
// its number otherwise.
std::string KindText(int32_t kind);
// "run 41", or "-" for 0.
std::string RunText(int64_t run);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_LIST_TABLE_H_
