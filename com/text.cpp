/*
 * Creates and frees the shared buffers behind Text and carries strings between UTF-8 and UTF-16. A
 * buffer starts here with one reference; the header's inline members do the counting and call Free
 * when it reaches zero. FromUtf8 decodes strictly first and runs the forgiving pass just when that
 * fails.
 */
#include "com/text.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <ostream>

#include "com/utf8.h"

namespace com {

Text::Text(std::u16string_view chars) {
  // At most 1073741807 characters pass, so the length fits the int32_t field and the byte count,
  // header and terminator included, stays below 2^31.
  if (chars.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max() / 2 - 16)) {
    throw std::bad_alloc();
  }
  const std::size_t bytes = offsetof(Rep, chars) + (chars.size() + 1) * sizeof(char16_t);
  void* memory = std::malloc(bytes);
  if (!memory) throw std::bad_alloc();
  rep_ = static_cast<Rep*>(memory);
  rep_->refs = 1;
  rep_->size = static_cast<int32_t>(chars.size());
  if (!chars.empty()) std::memcpy(rep_->chars, chars.data(), chars.size() * sizeof(char16_t));
  rep_->chars[chars.size()] = 0;
}

void Text::Free(Rep* rep) { std::free(rep); }

Text Text::FromUtf8(std::string_view utf8) {
  // One unit per input byte is room enough for both passes: a four-byte sequence gives two units,
  // a malformed byte one.
  std::u16string units(utf8.size(), u'\0');
  std::size_t n = utf8::DecodeStrict(utf8, units.data());
  if (n == utf8::kMalformed) {
    // Each malformed sequence becomes one replacement character.
    char16_t* at = units.data();
    // Starts again at byte 0, writing over what the strict pass left.
    for (std::size_t i = 0; i < utf8.size();) {
      char32_t c = utf8::DecodeOne(utf8, &i);
      if (c >= 0x10000) {
        c -= 0x10000;
        *at++ = static_cast<char16_t>(0xD800 + (c >> 10));
        *at++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      } else {
        *at++ = static_cast<char16_t>(c);
      }
    }
    n = static_cast<std::size_t>(at - units.data());
  }
  return Text(std::u16string_view(units.data(), n));
}

std::string Text::ToUtf8() const {
  std::string out;
  out.reserve(size());
  utf8::AppendUtf16(view(), &out);
  return out;
}

Text operator+(const Text& a, const Text& b) {
  std::u16string joined;
  joined.reserve(a.size() + b.size());
  joined.append(a.view());
  joined.append(b.view());
  return Text(joined);
}

std::ostream& operator<<(std::ostream& out, const Text& text) {
  if (text.is_null()) return out << "(null)";
  return out << '"' << text.ToUtf8() << '"';
}

}  // namespace com
