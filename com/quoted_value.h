// A value from an input as an error quotes it.
//
// An error names the faulty value, so that the user finds it in the file;
// but a value may be as long as the input (a 50 MB "kind" in a CSV field or
// an XML attribute), and quoted whole it fills the terminal and the log. So
// every reader's errors quote values through here: whole while they are
// short, and otherwise their first kMaxQuotedCharacters characters (cut
// between characters, never inside one) and how long the value is.
//
//   QuotedValue("7")          "7"
//   QuotedValue(50 MB of x)   "xxx...xxx..." (52428800 bytes)
#ifndef TALLYSCOPE_COM_QUOTED_VALUE_H_
#define TALLYSCOPE_COM_QUOTED_VALUE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace com {

inline constexpr std::size_t kMaxQuotedCharacters = 100;

// `utf8` in double quotes (or `quote`s), cut as above.
std::string QuotedValue(std::string_view utf8, char quote = '"');
// The same without the quotes, for values an error shows bare (a number).
std::string ValueExcerpt(std::string_view utf8);

}  // namespace com

#endif  // TALLYSCOPE_COM_QUOTED_VALUE_H_
