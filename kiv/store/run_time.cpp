/*
 * Converts between ISO 8601 text and microseconds since 1970 in UTC. ParseIsoTime walks the text
 * once with an index that Digits moves on, checks the date and then the time, and gets the day
 * number from DaysFromCivil. FormatIsoTime goes the other way through CivilFromDays, its inverse.
 * Both calendar functions count years from March, so that a leap day falls at the end of a year,
 * and work in eras of 400 years, or 146097 days.
 */
#include "kiv/store/run_time.h"

#include <chrono>

namespace kiv::store {
namespace {

// Days from 1970-01-01 to year-month-day of the proleptic Gregorian
// calendar (Howard Hinnant's days_from_civil).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February belong to the year before: 1970-01-01 becomes year 1969, era 4, yoe 369,
  // doy 306 and doe 135080, and 4 * 146097 + 135080 - 719468 is day 0.
  y -= m <= 2;
  // Division truncates toward zero, so a negative year is shifted to round down: -1 gives era -1,
  // not 0.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365, so that the last day of a leap year stays in
  // its year: doe 135080 gives (135080 - 92 + 3 - 0) / 365 = 369.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months are numbered from March as 0: doy 306 gives mp 10, which is January.
  const int64_t mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp + (mp < 10 ? 3 : -9);
  *y = yoe + era * 400 + (*m <= 2);
}

bool IsLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1 to 12, as it indexes the table; ParseIsoTime checks it before calling.
int64_t DaysIn(int64_t y, int64_t m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `digits` decimal digits at *at.
bool Digits(std::string_view text, std::size_t* at, int digits, int64_t* value) {
  if (*at + static_cast<std::size_t>(digits) > text.size()) return false;
  int64_t v = 0;
  for (int k = 0; k < digits; ++k) {
    const char c = text[*at + static_cast<std::size_t>(k)];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *at += static_cast<std::size_t>(digits);
  *value = v;
  return true;
}

}  // namespace

bool ParseIsoTime(std::string_view text, int64_t* micros, std::string* why) {
  const auto fail = [&](const std::string& what) {
    *why = what;
    return false;
  };
  const std::string_view shape =
      "not an ISO 8601 time (YYYY-MM-DD, or YYYY-MM-DDThh:mm:ss with a fraction and a zone if "
      "need be, such as 2024-05-01T14:30:00Z)";
  std::size_t at = 0;
  int64_t year = 0, month = 0, day = 0;
  if (!Digits(text, &at, 4, &year) || at >= text.size() || text[at++] != '-' ||
      !Digits(text, &at, 2, &month) || at >= text.size() || text[at++] != '-' ||
      !Digits(text, &at, 2, &day)) {
    return fail(std::string(shape));
  }
  if (year < 1) return fail("the year is 0");
  if (month < 1 || month > 12) return fail("the month is " + std::to_string(month));
  if (day < 1 || day > DaysIn(year, month)) {
    return fail("the day is " + std::to_string(day) + ", and " + std::to_string(year) + "-" +
                (month < 10 ? "0" : "") + std::to_string(month) + " has " +
                std::to_string(DaysIn(year, month)));
  }
  int64_t hour = 0, minute = 0, second = 0, fraction = 0;
  int64_t offset_minutes = 0;
  if (at < text.size()) {
    if (text[at] != 'T' && text[at] != 't' && text[at] != ' ') return fail(std::string(shape));
    ++at;
    if (!Digits(text, &at, 2, &hour) || at >= text.size() || text[at++] != ':' ||
        !Digits(text, &at, 2, &minute)) {
      return fail(std::string(shape));
    }
    if (at < text.size() && text[at] == ':') {
      ++at;
      if (!Digits(text, &at, 2, &second)) return fail(std::string(shape));
      if (at < text.size() && (text[at] == '.' || text[at] == ',')) {
        ++at;
        int digits = 0;
        int64_t scaled = 0;  // in nanoseconds
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
          // Digits past the ninth are stepped over without being counted, which keeps scaled
          // within range.
          if (digits < 9) {
            scaled = scaled * 10 + (text[at] - '0');
            ++digits;
          }
          ++at;
        }
        if (digits == 0) return fail(std::string(shape));
        // Pads to nine digits: .25 gives 25, then 250000000, then 250000 microseconds. A fraction
        // such as .9999996 rounds to 1000000, a whole second, which the sum at the end carries
        // over.
        for (int k = digits; k < 9; ++k) scaled *= 10;
        fraction = (scaled + 500) / 1000;  // to microseconds, half up
      }
    }
    if (hour > 23) return fail("the hour is " + std::to_string(hour));
    if (minute > 59) return fail("the minute is " + std::to_string(minute));
    // A leap second is read as the last second of its minute.
    if (second > 60) return fail("the second is " + std::to_string(second));
    if (second == 60) second = 59;
    if (at < text.size()) {
      const char zone = text[at];
      if (zone == 'Z' || zone == 'z') {
        ++at;
      } else if (zone == '+' || zone == '-') {
        ++at;
        int64_t oh = 0, om = 0;
        if (!Digits(text, &at, 2, &oh)) return fail(std::string(shape));
        // The colon is optional, and so are the minutes: +02, +0200 and +02:00 read alike.
        if (at < text.size() && text[at] == ':') ++at;
        if (at < text.size() && !Digits(text, &at, 2, &om)) return fail(std::string(shape));
        if (oh > 23 || om > 59) return fail("the zone's offset is out of range");
        offset_minutes = (zone == '+' ? 1 : -1) * (oh * 60 + om);
      } else {
        return fail(std::string(shape));
      }
    }
    if (at != text.size()) return fail(std::string(shape));
  }
  // An offset ahead of UTC is taken off: 14:30+02:00 has offset_minutes 120 and becomes 12:30 UTC.
  const int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 +
                          second - offset_minutes * 60;
  *micros = seconds * 1'000'000 + fraction;
  return true;
}

std::string FormatIsoTime(int64_t micros) {
  int64_t seconds = micros / 1'000'000;
  int64_t fraction = micros % 1'000'000;
  // Division truncates toward zero, so a time before 1970 borrows from the larger unit, here and
  // for the day below: -1 becomes second -1 and fraction 999999, then day -1 and second 86399,
  // shown as 1969-12-31T23:59:59.999999Z.
  if (fraction < 0) {
    fraction += 1'000'000;
    --seconds;
  }
  int64_t days = seconds / 86400;
  int64_t in_day = seconds % 86400;
  if (in_day < 0) {
    in_day += 86400;
    --days;
  }
  int64_t y = 0, m = 0, d = 0;
  CivilFromDays(days, &y, &m, &d);
  // By hand rather than by printf: `kiv runs` shows a time per run, and a
  // thousand of them.
  char text[32];
  std::size_t n = 0;
  const auto put = [&](int64_t value, int digits) {
    for (int k = digits - 1; k >= 0; --k) {
      text[n + static_cast<std::size_t>(k)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    n += static_cast<std::size_t>(digits);
  };
  // Other years do not fit the four digits written below. Parsed text can lead here:
  // 9999-12-31T23:00-02:00 falls in year 10000 in UTC.
  if (y < 0 || y > 9999) return std::to_string(micros) + " microseconds since 1970";
  put(y, 4);
  text[n++] = '-';
  put(m, 2);
  text[n++] = '-';
  put(d, 2);
  text[n++] = 'T';
  put(in_day / 3600, 2);
  text[n++] = ':';
  put(in_day / 60 % 60, 2);
  text[n++] = ':';
  put(in_day % 60, 2);
  if (fraction != 0) {
    text[n++] = '.';
    // Whole milliseconds take three digits: 250000 is shown as .250, but 250001 as .250001.
    if (fraction % 1000 == 0) {
      put(fraction / 1000, 3);
    } else {
      put(fraction, 6);
    }
  }
  text[n++] = 'Z';
  return std::string(text, n);
}

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace kiv::store
