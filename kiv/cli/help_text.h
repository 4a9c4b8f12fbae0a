// Help text laid out for the terminal it is read in.
//
// Commands write their descriptions as paragraphs, broken wherever their
// author liked; they are filled again here to the width of the terminal,
// so that nothing runs past its edge and nothing is broken short. A block
// (lines between blank lines) whose every line begins with a blank is laid
// out by hand (a JSON shape, a table of steps) and is kept as written,
// unless it is a list. A list item is a line whose text begins with "- ",
// after as many blanks as the author indented it by, and the more indented
// lines after it: each item is filled on its own, its further lines
// indented to its text, and a line back at the margin ends the list. A
// block may start with a paragraph ("How they map:") and go on with a list.
// Lists of options, commands and exit statuses are hanging items: a term,
// then its text filled from a column of its own.
//
// Widths count characters (UTF-8 code points), not bytes.
#ifndef TALLYSCOPE_KIV_CLI_HELP_TEXT_H_
#define TALLYSCOPE_KIV_CLI_HELP_TEXT_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::cli {

// The width help is filled to when it goes to the file descriptor `fd`:
// $COLUMNS when it holds a number (as for ls and man), else the width of
// the terminal `fd` is, else 80. Never less than 40.
std::size_t HelpWidth(int fd);

// `text`'s paragraphs filled to `width`, each line ending in '\n'; blocks
// laid out by hand kept as they are.
std::string FillParagraphs(std::string_view text, std::size_t width);

// `term` at column `margin`, then `text` filled from column `indent` to
// `width`, its further lines indented to `indent`. A term that leaves
// fewer than `gap` blanks before `indent` has the text start on the next
// line.
std::string HangingItem(std::string_view term, std::string_view text, std::size_t margin,
                        std::size_t indent, std::size_t width, std::size_t gap = 2);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_HELP_TEXT_H_
