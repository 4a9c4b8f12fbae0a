// Durations as result files write them: a test case's `time` in JUnit XML,
// the `duration` column of a CSV file. The one place where their spellings
// are read, into microseconds.
//
// Seconds as a plain decimal number ("12", "0.412", ".5", "1e-3"), blanks
// around it aside, and the other spellings tools are known to write:
//
//   - a decimal comma, as a tool in a German or French locale writes it:
//     "0,03";
//   - thousands separators, as Maven Surefire's older versions write a
//     long suite's time: "14,029.255" (and "14.029,255"); groups of three
//     digits, the last separator being the decimal one;
//   - a unit, as Go's durations and some runners write them: "80.803us",
//     "80.803µs", "12ms", "1.5s", "250ns", and Go's "1m30.5s", "1h2m";
//
// rounded to the microsecond. A comma that may be either ("1,234": 1.234
// or 1234 seconds) is not guessed at. What is none of these (a sign, a
// word, "1,234" above) is not read: the import warns and keeps the case
// without a duration (import.h).
#ifndef TALLYSCOPE_KIV_IMPORT_DURATIONS_H_
#define TALLYSCOPE_KIV_IMPORT_DURATIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::import {

// False, with *why saying what is wrong ("negative", "not a number of
// seconds", ...), for what is not read.
bool ParseSeconds(std::string_view text, int64_t* micros, std::string* why);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_DURATIONS_H_
