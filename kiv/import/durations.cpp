/*
 * Reads a duration, written as plain seconds or as numbers with units, into whole microseconds
 * without floating point. ParseSeconds splits the text into terms; for each, ParseNumber gives
 * digits and a power of ten, Unit gives the unit's factor, and Scaled makes an integer that is
 * added to the total. For 1m30.5s that is 60000000 plus 30500000, so 90500000. The result is
 * written only on success, the reason only on failure.
 */
#include "kiv/import/durations.h"


namespace kiv::import {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Whether `digits` separated by `separator` (a thousands separator) are
// grouped as such: one to three digits, then groups of three.
bool Grouped(std::string_view digits, char separator) {
  // Counts everything but the separator as a digit, which holds because ParseNumber passes digits
  // and separators alone. 1,234,567 passes; 12,34 and 1234,567 do not.
  std::size_t group = 0;
  bool first = true;
  for (char c : digits) {
    if (c == separator) {
      if (group == 0 || (first && group > 3) || (!first && group != 3)) return false;
      first = false;
      group = 0;
    } else {
      ++group;
    }
  }
  return group > 0 && (first ? true : group == 3);
}

enum class Number { kRead, kNone, kAmbiguous };

// A decimal number as its digits and a power of ten: digits x 10^exp10.
struct Decimal {
  // Has no leading zeros and is empty for zero: 1.50 is 150 with exp10 -2, and 0.05 is 5 with
  // exp10 -2.
  std::string digits;
  int exp10 = 0;
};

// A decimal number of `text` (digits, at most one decimal separator,
// thousands separators, an exponent), into *value.
Number ParseNumber(std::string_view text, Decimal* value) {
  if (text.empty()) return Number::kNone;
  std::size_t commas = 0, dots = 0, last_comma = 0, last_dot = 0;
  std::size_t end = 0;  // of the digits and separators
  for (; end < text.size(); ++end) {
    const char c = text[end];
    if (c == ',') {
      ++commas;
      last_comma = end;
    } else if (c == '.') {
      ++dots;
      last_dot = end;
    } else if (!IsDigit(c)) {
      break;
    }
  }
  const std::string_view mantissa = text.substr(0, end);
  const std::string_view exponent = text.substr(end);
  // Which separator is the decimal one, and which groups thousands.
  char decimal = 0;
  char thousands = 0;
  if (commas > 0 && dots > 0) {
    // With both separators present the later one is decimal, so 1,234.5 and 1.234,5 are the same
    // number. It may occur only once, while the other must group by threes.
    decimal = last_comma > last_dot ? ',' : '.';
    thousands = decimal == ',' ? '.' : ',';
    if ((decimal == ',' ? commas : dots) != 1) return Number::kNone;
  } else if (commas > 1 || dots > 1) {
    thousands = commas > 1 ? ',' : '.';
  } else if (commas == 1) {
    const std::string_view whole = mantissa.substr(0, last_comma);
    const std::string_view fraction = mantissa.substr(last_comma + 1);
    // 1,234 could be either and is refused. 0,234 is decimal, since no grouped number starts with
    // 0, and so are 1,5 and 1234,567. A lone dot raises no such doubt: 1.234 is read as a decimal.
    if (fraction.size() == 3 && !whole.empty() && whole.size() <= 3 && whole[0] != '0') {
      return Number::kAmbiguous;
    }
    decimal = ',';
  } else if (dots == 1) {
    decimal = '.';
  }
  std::string_view integral = mantissa;
  std::string_view fraction;
  if (decimal) {
    const std::size_t at = mantissa.rfind(decimal);
    integral = mantissa.substr(0, at);
    fraction = mantissa.substr(at + 1);
  }
  if (integral.empty() && fraction.empty()) return Number::kNone;
  std::string digits;
  if (thousands) {
    if (!Grouped(integral, thousands)) return Number::kNone;
    for (char c : integral) {
      if (c != thousands) digits.push_back(c);
    }
  } else {
    digits.append(integral);
  }
  for (char c : fraction) {
    if (!IsDigit(c)) return Number::kNone;
  }
  digits.append(fraction);
  int exp10 = -static_cast<int>(fraction.size());
  if (!exponent.empty()) {
    // An exponent goes only with a plain or dotted number: 1.5e3 is read, 1,5e3 is not.
    if (decimal == ',' || thousands || (exponent[0] != 'e' && exponent[0] != 'E')) {
      return Number::kNone;
    }
    std::string_view e_digits = exponent.substr(1);
    bool negative = false;
    if (!e_digits.empty() && (e_digits[0] == '+' || e_digits[0] == '-')) {
      negative = e_digits[0] == '-';
      e_digits.remove_prefix(1);
    }
    // Three digits keep e at 999 or less, so the sum below cannot overflow.
    if (e_digits.empty() || e_digits.size() > 3) return Number::kNone;
    int e = 0;
    for (char c : e_digits) {
      if (!IsDigit(c)) return Number::kNone;
      e = e * 10 + (c - '0');
    }
    exp10 += negative ? -e : e;
  }
  // Leading zeros go so that the limit of 17 in Scaled counts only digits that matter.
  const std::size_t first = digits.find_first_not_of('0');
  value->digits = first == std::string::npos ? "" : digits.substr(first);
  value->exp10 = exp10;
  return Number::kRead;
}

// `number` x 10^pow10, rounded half up to a whole number, into *out;
// false past 17 digits.
bool Scaled(const Decimal& number, int pow10, int64_t* out) {
  const std::string& d = number.digits;
  const int k = number.exp10 + pow10;
  *out = 0;
  if (d.empty()) return true;
  if (k >= 0) {
    // Values of up to 17 digits fit int64_t with room to spare. For 1.5 seconds, digits 15 and
    // exp10 -1 with pow10 6 give k 5, so 15 becomes 1500000.
    if (d.size() + static_cast<std::size_t>(k) > 17) return false;
    int64_t v = 0;
    for (char c : d) v = v * 10 + (c - '0');
    for (int i = 0; i < k; ++i) v *= 10;
    *out = v;
    return true;
  }
  const auto drop = static_cast<std::size_t>(-k);
  // The value is below a tenth, so it rounds to 0. When drop equals the size, the first digit
  // still decides: 0.0000005 seconds is 5 with k -1, so keep is 0 and the 5 rounds up to 1
  // microsecond.
  if (drop > d.size()) return true;
  const std::size_t keep = d.size() - drop;
  if (keep > 17) return false;
  int64_t v = 0;
  for (std::size_t i = 0; i < keep; ++i) v = v * 10 + (d[i] - '0');
  if (d[keep] >= '5') ++v;
  *out = v;
  return true;
}

// A unit by its name: a power of ten of a second, times a whole number.
bool Unit(std::string_view name, int* pow10, int64_t* times) {
  // The micro sign is listed in both its UTF-8 forms, U+00B5 and U+03BC.
  static constexpr struct {
    std::string_view name;
    int pow10;
    int64_t times;
  } kUnits[] = {{"ns", -9, 1}, {"us", -6, 1},  {"\xC2\xB5s", -6, 1}, {"\xCE\xBCs", -6, 1},
                {"ms", -3, 1}, {"s", 0, 1},    {"sec", 0, 1},        {"secs", 0, 1},
                {"m", 0, 60},  {"min", 0, 60}, {"h", 0, 3600}};
  // Names must match exactly, case included, so 5S and 5 hours are refused.
  for (const auto& unit : kUnits) {
    if (unit.name == name) {
      *pow10 = unit.pow10;
      *times = unit.times;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseSeconds(std::string_view text, int64_t* micros, std::string* why) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.empty()) {
    *why = "empty";
    return false;
  }
  if (text.front() == '-') {
    *why = "negative";
    return false;
  }
  if (text.front() == '+') text.remove_prefix(1);
  // Numbers, each with its unit (Go writes "1m30.5s"), or one number of
  // seconds alone.
  constexpr int64_t kMostMicros = (int64_t{1} << 35) * 1'000'000;
  int64_t total = 0;
  bool any_unit = false;
  for (std::size_t terms = 0; !text.empty(); ++terms) {
    std::size_t end = 0;
    while (end < text.size() && (IsDigit(text[end]) || text[end] == '.' || text[end] == ',')) ++end;
    // An exponent belongs to the number, not to a unit.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E') && end + 1 < text.size() &&
        (IsDigit(text[end + 1]) || text[end + 1] == '-' || text[end + 1] == '+')) {
      ++end;
      if (text[end] == '-' || text[end] == '+') ++end;
      while (end < text.size() && IsDigit(text[end])) ++end;
    }
    Decimal number;
    switch (ParseNumber(text.substr(0, end), &number)) {
      case Number::kRead: break;
      case Number::kAmbiguous:
        *why = "a decimal comma or a thousands separator, which cannot be told apart";
        return false;
      case Number::kNone:
        *why = "not a number of seconds";
        return false;
    }
    text.remove_prefix(end);
    std::size_t name_at = 0;
    while (name_at < text.size() && text[name_at] == ' ') ++name_at;
    std::size_t name_end = name_at;
    // A unit's name ends at a digit, a space or a dot, so 1m30.5s gives m here and leaves 30.5s
    // for the next turn.
    while (name_end < text.size() && !IsDigit(text[name_end]) && text[name_end] != ' ' &&
           text[name_end] != '.') {
      ++name_end;
    }
    const std::string_view name = text.substr(name_at, name_end - name_at);
    int pow10 = 0;
    int64_t times = 1;
    // A number without a unit is accepted only as the sole term: 90 is 90 seconds, but 1m30 fails.
    if (!name.empty()) {
      if (!Unit(name, &pow10, &times)) {
        *why = "not a number of seconds";
        return false;
      }
      any_unit = true;
    } else if (terms > 0 || name_end < text.size()) {
      *why = "not a number of seconds";
      return false;
    }
    text.remove_prefix(name_end);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (!any_unit && !text.empty()) {
      *why = "not a number of seconds";
      return false;
    }
    // Dividing the limit, instead of multiplying first, keeps the product from overflowing. The
    // limit is 2^35 seconds, about 3.4 x 10^16 microseconds, so two amounts within it also add up
    // without overflow.
    int64_t micros_here = 0;
    if (!Scaled(number, pow10 + 6, &micros_here) || micros_here > kMostMicros / times ||
        total + micros_here * times > kMostMicros) {
      *why = "more seconds than a test could take";
      return false;
    }
    total += micros_here * times;
  }
  *micros = total;
  return true;
}

}  // namespace kiv::import
