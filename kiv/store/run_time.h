// Run times: when a run of tests took place, as the store keeps it and as
// people read and write it.
//
// A time is a count of microseconds since 1970-01-01T00:00:00Z, so that
// runs order exactly and compare without a zone. People and result files
// write ISO 8601; a time written without a zone is taken as UTC (a CI
// machine's local zone is nobody's business in a shared repository).
#ifndef TALLYSCOPE_KIV_STORE_RUN_TIME_H_
#define TALLYSCOPE_KIV_STORE_RUN_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv::store {

// Reads an ISO 8601 date and time: YYYY-MM-DD, then optionally "T" (or a
// blank) and hh:mm, :ss and a fraction of a second (a point or a comma, up
// to 9 digits, rounded to the microsecond), then optionally "Z" or an
// offset +hh:mm, +hhmm or +hh. Years 1 to 9999. False, with *why saying
// what is wrong ("the month is 13"), for anything else.
bool ParseIsoTime(std::string_view text, int64_t* micros, std::string* why);

// The time in UTC as ISO 8601 with a "Z", its fraction shown only when it
// has one, in milliseconds or microseconds: "2024-05-01T12:30:00Z",
// "2024-05-01T12:30:00.250Z".
std::string FormatIsoTime(int64_t micros);

// The system clock now.
int64_t NowMicros();

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_RUN_TIME_H_
