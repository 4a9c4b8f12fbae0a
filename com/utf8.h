// UTF-8 to and from UTF-16: the one decoder and encoder of the tree.
//
// Texts are 16-bit (text.h), while files, JSON, SQLite and the terminal speak
// UTF-8. Two decoders are needed by their callers' nature: a strict one that
// decodes well-formed input straight into a caller's buffer (the store reads
// millions of names this way, mostly ASCII) and tells when the input is not
// well-formed, and a forgiving one (Text::FromUtf8) that replaces each
// malformed sequence with U+FFFD. Both take their rules from one place: a
// sequence is well-formed when it is the shortest encoding of a code point
// up to U+10FFFF that is not a surrogate.
#ifndef TALLYSCOPE_COM_UTF8_H_
#define TALLYSCOPE_COM_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace com::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;
// What DecodeStrict answers for input that is not well-formed UTF-8.
inline constexpr std::size_t kMalformed = static_cast<std::size_t>(-1);

// Decodes the sequence that starts at `s[*i]` and moves `*i` past it. A
// malformed sequence gives kReplacement and moves `*i` by one byte only, so
// that the bytes after it are read anew.
char32_t DecodeOne(std::string_view s, std::size_t* i);

// Decodes all of `utf8` into `out`, which has room for utf8.size() units (a
// well-formed input never needs more), and returns the number of units
// written; kMalformed, with `out` partly written, when the input is not
// well-formed.
std::size_t DecodeStrict(std::string_view utf8, char16_t* out);

// Appends the UTF-8 encoding of code point `c` to `out`.
void Append(char32_t c, std::string* out);

// Appends the UTF-8 encoding of the UTF-16 `units` to `out`, a surrogate
// without its pair as kReplacement.
void AppendUtf16(std::u16string_view units, std::string* out);

}  // namespace com::utf8

#endif  // TALLYSCOPE_COM_UTF8_H_
