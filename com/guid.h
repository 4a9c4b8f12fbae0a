// Guid: the 128-bit identifier of an interface or a class.
//
// Written in the usual form "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}". Parse()
// is constexpr so that interfaces can declare their identifier as a constant;
// a malformed literal fails to compile.
#ifndef TALLYSCOPE_COM_GUID_H_
#define TALLYSCOPE_COM_GUID_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace com {

struct Guid {
  uint64_t high = 0;
  uint64_t low = 0;

  // Parses "{8-4-4-4-12}" with or without the braces.
  static constexpr std::optional<Guid> TryParse(std::string_view s) {
    if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
    if (s.size() != 36) return std::nullopt;
    Guid g;
    int digits = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      const char c = s[i];
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        if (c != '-') return std::nullopt;
        continue;
      }
      int v;
      if (c >= '0' && c <= '9') v = c - '0';
      else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
      else return std::nullopt;
      uint64_t& half = digits < 16 ? g.high : g.low;
      half = (half << 4) | static_cast<uint64_t>(v);
      ++digits;
    }
    return g;
  }
  static constexpr Guid Parse(std::string_view s) {
    std::optional<Guid> g = TryParse(s);
    if (!g) MalformedGuid();  // not constexpr: a bad literal does not compile
    return *g;
  }

  // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case.
  std::string ToString() const;

  friend constexpr bool operator==(const Guid& a, const Guid& b) {
    return a.high == b.high && a.low == b.low;
  }

 private:
  static void MalformedGuid();
};

}  // namespace com

#endif  // TALLYSCOPE_COM_GUID_H_
