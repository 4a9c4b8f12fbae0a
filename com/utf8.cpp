/*
 * Decodes UTF-8 into UTF-16 units and encodes UTF-16 as UTF-8. Both decoders rest on
 * DecodeSequence, which alone judges a multi-byte sequence, so they agree on what is malformed and
 * differ just in the answer: DecodeOne substitutes and goes on, DecodeStrict gives up. In the
 * other direction AppendUtf16 joins surrogate pairs and hands code points outside ASCII to Append.
 * Nothing is kept between calls.
 */
#include "com/utf8.h"

#include <cstdint>
#include <cstring>

namespace com::utf8 {
namespace {

// The length of the sequence that `lead` starts (0 for a byte that starts
// none), and the smallest code point that length may encode.
int SequenceLength(unsigned char lead) {
  return lead >= 0xF8 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
}
constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};

// Decodes the multi-byte sequence at bytes[i], or answers false.
bool DecodeSequence(const unsigned char* bytes, std::size_t size, std::size_t i, int* length,
                    char32_t* code) {
  const int n = SequenceLength(bytes[i]);
  // Checked before the loop reads on, so a sequence cut off by the end of the input is refused,
  // not read past.
  if (n == 0 || i + static_cast<std::size_t>(n) > size) return false;
  // Keeps the payload bits of the lead byte: for E2 82 AC n is 3, the mask is 0x0F, and c grows
  // from 0x2 to 0x82 to 0x20AC.
  char32_t c = bytes[i] & (0x7F >> n);
  for (int k = 1; k < n; ++k) {
    if ((bytes[i + k] & 0xC0) != 0x80) return false;
    c = (c << 6) | (bytes[i + k] & 0x3F);
  }
  // Refuses overlong forms too, such as C0 80, whose value 0 is below the two-byte minimum of
  // 0x80.
  if (c < kMinimum[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  *length = n;
  *code = c;
  return true;
}

char16_t* Put(char32_t c, char16_t* at) {
  if (c >= 0x10000) {
    // Splits into a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D and 0xDE00.
    c -= 0x10000;
    *at++ = static_cast<char16_t>(0xD800 + (c >> 10));
    *at++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  } else {
    *at++ = static_cast<char16_t>(c);
  }
  return at;
}

}  // namespace

char32_t DecodeOne(std::string_view s, std::size_t* i) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(s.data());
  // Reads without a bounds check: *i must be below s.size().
  if (bytes[*i] < 0x80) return bytes[(*i)++];
  int length = 0;
  char32_t c = 0;
  if (!DecodeSequence(bytes, s.size(), *i, &length, &c)) {
    ++*i;
    return kReplacement;
  }
  *i += static_cast<std::size_t>(length);
  return c;
}

std::size_t DecodeStrict(std::string_view utf8, char16_t* const out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  char16_t* at = out;
  std::size_t i = 0;
  for (;;) {
    // Plain ASCII, eight bytes at a time: most names and statuses are.
    while (i + 8 <= size) {
      uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      // A set top bit in one of the eight bytes marks non-ASCII; the test holds in either byte
      // order.
      if (word & 0x8080808080808080u) break;
      for (int k = 0; k < 8; ++k) at[k] = bytes[i + k];
      at += 8;
      i += 8;
    }
    if (i == size) break;
    if (bytes[i] < 0x80) {
      *at++ = bytes[i++];
      continue;
    }
    int length = 0;
    char32_t c = 0;
    if (!DecodeSequence(bytes, size, i, &length, &c)) return kMalformed;
    at = Put(c, at);
    i += static_cast<std::size_t>(length);
  }
  return static_cast<std::size_t>(at - out);
}

void Append(char32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (c >> 18));
    *out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendUtf16(std::u16string_view units, std::string* out) {
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u < 0x80) {
      // A run of ASCII, the usual text, in one go.
      std::size_t end = i + 1;
      while (end < units.size() && units[end] < 0x80) ++end;
      const std::size_t at = out->size();
      out->resize(at + (end - i));
      for (std::size_t k = i; k < end; ++k) (*out)[at + (k - i)] = static_cast<char>(units[k]);
      // The loop's own ++i then lands on end.
      i = end - 1;
    } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
               units[i + 1] <= 0xDFFF) {
      // Reverses the split: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
      Append(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) +
                 (static_cast<char32_t>(units[i + 1]) - 0xDC00),
             out);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      Append(kReplacement, out);
    } else {
      Append(u, out);
    }
  }
}

}  // namespace com::utf8
