// Texts from outside (names in a repository, labels, the messages that quote
// them) as kiv prints them to a terminal or a file.
//
// A name may hold anything, and printed raw a control character does what it
// does to the terminal: escape sequences change its colours and title, a
// newline forges a line of a table, bidirectional controls reorder what
// follows. So, as git and ls quote file names, a text that holds one is
// shown in double quotes with escapes: \a \b \t \n \v \f \r, \e for escape,
// \" and \\ for quote and backslash, \xHH for the other C0 controls, DEL and
// bytes that are not UTF-8, and \u{HHHH} for the C1 controls and the
// bidirectional controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066
// to U+2069). Every other text is shown unchanged.
//
// Transcripts of `kiv run` are JSON lines, whose strings escape control
// characters themselves; they do not pass through here.
#ifndef TALLYSCOPE_KIV_CLI_TERMINAL_TEXT_H_
#define TALLYSCOPE_KIV_CLI_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace kiv::cli {

// `utf8` unchanged, or quoted and escaped when it holds a character that
// must not reach a terminal.
std::string ForTerminal(std::string_view utf8);

// `utf8` always in double quotes, escaped as above when it needs it, with
// \" and \\ then.
std::string QuotedForTerminal(std::string_view utf8);

// A message that may quote such texts (an error naming a group): the
// characters above escaped where they stand, nothing quoted.
std::string MessageForTerminal(std::string_view utf8);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_TERMINAL_TEXT_H_
