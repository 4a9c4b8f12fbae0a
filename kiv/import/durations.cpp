#include "kiv/import/durations.h"

namespace kiv::import {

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
  // Up to a thousand years of seconds, and beyond that nonsense.
  constexpr int64_t kMostSeconds = int64_t{1} << 35;
  int64_t seconds = 0;
  int64_t fraction = 0;  // in units of 10^-9
  int whole_digits = 0;
  int fraction_digits = 0;
  std::size_t at = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++whole_digits) {
    seconds = seconds * 10 + (text[at] - '0');
    if (seconds > kMostSeconds) {
      *why = "more seconds than a test could take";
      return false;
    }
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++fraction_digits) {
      if (fraction_digits < 9) fraction = fraction * 10 + (text[at] - '0');
    }
  }
  if (at != text.size() || whole_digits + fraction_digits == 0) {
    *why = "not a number of seconds";
    return false;
  }
  for (int k = fraction_digits; k < 9; ++k) fraction *= 10;
  *micros = seconds * 1'000'000 + (fraction + 500) / 1000;
  return true;
}

}  // namespace kiv::import
