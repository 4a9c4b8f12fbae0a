/*
 * Decodes a text one character at a time and replaces those a terminal might act on with visible
 * escapes. ForTerminal and MessageForTerminal first scan with AnyToEscape and copy the text as it
 * is when nothing is found; otherwise Escaped rebuilds it, with or without quotes.
 * QuotedForTerminal skips the scan, as its quotes are wanted in any case. NeedsEscape is the one
 * rule behind both the scan and the rebuilding, so the two cannot disagree.
 */
#include "kiv/cli/terminal_text.h"

#include <cstdio>

#include "com/utf8.h"

namespace kiv::cli {
namespace {

bool IsBidiControl(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Whether the sequence at `utf8[i]`, `length` bytes decoding to `c`, must be
// escaped.
bool NeedsEscape(char32_t c, std::size_t length, unsigned char first) {
  // A byte from 0x80 up is never a whole character in UTF-8, so its length alone settles it,
  // whatever `c` was decoded to.
  if (length == 1 && first >= 0x80) return true;  // not UTF-8
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || IsBidiControl(c);
}

std::string Hex(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

bool AnyToEscape(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size();) {
    // Printable ASCII, most of what is shown, needs no decoding.
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // DEL (0x7F) is left out of the range, so that it reaches NeedsEscape.
    if (byte >= 0x20 && byte < 0x7F) {
      ++i;
      continue;
    }
    const std::size_t at = i;
    const char32_t c = com::utf8::DecodeOne(utf8, &i);
    if (NeedsEscape(c, i - at, static_cast<unsigned char>(utf8[at]))) return true;
  }
  return false;
}

// `quoted`: in double quotes, with quote and backslash escaped too.
std::string Escaped(std::string_view utf8, bool quoted) {
  std::string out = quoted ? "\"" : "";
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t at = i;
    const char32_t c = com::utf8::DecodeOne(utf8, &i);
    const auto first = static_cast<unsigned char>(utf8[at]);
    if (!NeedsEscape(c, i - at, first)) {
      if (quoted && (c == '"' || c == '\\')) out += '\\';
      out.append(utf8.substr(at, i - at));
      continue;
    }
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case 0x1B: out += "\\e"; break;
      default:
        if (i - at == 1) {
          out += "\\x" + Hex(first, 2);
        } else {
          out += "\\u{" + Hex(static_cast<unsigned>(c), 4) + "}";
        }
    }
  }
  return quoted ? out + "\"" : out;
}

}  // namespace

std::string ForTerminal(std::string_view utf8) {
  // Quotes and backslashes alone do not count: a"b stays as it is, but with a newline after it
  // becomes "a\"b\n".
  return AnyToEscape(utf8) ? Escaped(utf8, true) : std::string(utf8);
}

std::string QuotedForTerminal(std::string_view utf8) { return Escaped(utf8, true); }

std::string MessageForTerminal(std::string_view utf8) {
  return AnyToEscape(utf8) ? Escaped(utf8, false) : std::string(utf8);
}

}  // namespace kiv::cli
