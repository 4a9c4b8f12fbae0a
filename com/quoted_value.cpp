#include "com/quoted_value.h"

namespace com {
namespace {

// The bytes of the first kMaxQuotedCharacters characters of `utf8`, or all
// of it when it has no more.
std::size_t KeptBytes(std::string_view utf8) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < utf8.size(); ++at) {
    // A character starts at every byte that is not a continuation byte.
    if ((static_cast<unsigned char>(utf8[at]) & 0xC0) != 0x80 && characters++ == kMaxQuotedCharacters) {
      return at;
    }
  }
  return utf8.size();
}

std::string Cut(std::string_view utf8, std::string_view quote) {
  const std::size_t kept = KeptBytes(utf8);
  std::string text = std::string(quote) + std::string(utf8.substr(0, kept));
  if (kept == utf8.size()) return text + std::string(quote);
  return text + "..." + std::string(quote) + " (" + std::to_string(utf8.size()) + " bytes)";
}

}  // namespace

std::string QuotedValue(std::string_view utf8, char quote) {
  return Cut(utf8, std::string_view(&quote, 1));
}

std::string ValueExcerpt(std::string_view utf8) { return Cut(utf8, ""); }

}  // namespace com
