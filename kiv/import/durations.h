// Durations as result files write them: a test case's `time` in JUnit XML,
// the `duration` column of a CSV file. The one place where their spellings
// are read, into microseconds.
//
// Read: seconds as a plain decimal number, "12", "0.412", ".5", blanks
// around it aside, rounded to the microsecond. Anything else (a sign, an
// exponent, a unit, a decimal comma, which some tools write) is not read:
// the import warns and keeps the case without a duration (import.h).
#ifndef TALLYSCOPE_KIV_IMPORT_DURATIONS_H_
#define TALLYSCOPE_KIV_IMPORT_DURATIONS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::import {

// False, with *why saying what is wrong ("negative", "not a number of
// seconds"), for what is not read.
bool ParseSeconds(std::string_view text, int64_t* micros, std::string* why);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_DURATIONS_H_
