/*
 * Reads the wait limits from the environment and turns them into what each side uses: SET
 * statements for the server's session, and a longer limit for the client's own wait.
 * ServerWaitsFromEnvironment starts from the struct's defaults and lets Read replace them one
 * variable at a time. Seconds stay doubles until SettingsSql rounds them to whole milliseconds.
 */
#include "kiv/store/server_waits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "com/quoted_value.h"

namespace kiv::store {
namespace {

constexpr double kMostGraceSeconds = 10;
// A day: more than anyone waits on purpose, small enough for milliseconds
// in the server's integer settings.
constexpr double kMostSeconds = 86400;

// An unset variable leaves *seconds as it was, so the default stays.
com::Status Read(const char* variable, double* seconds) {
  const char* text = std::getenv(variable);
  if (!text) return com::Status::Ok();
  const std::string_view value(text);
  double parsed = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), parsed);
  // The whole value must parse, so "5s" is refused. The range test is negated so that NaN, which
  // from_chars accepts, fails it too.
  if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
      !(parsed >= 0 && parsed <= kMostSeconds)) {
    return com::Status::InvalidArgument(
        std::string(variable) + ": " + com::QuotedValue(value) +
        " is not a number of seconds (from 0, which waits for ever, to " + Seconds(kMostSeconds) +
        ")");
  }
  *seconds = parsed;
  return com::Status::Ok();
}

std::string Milliseconds(double seconds) {
  return std::to_string(static_cast<int64_t>(std::llround(seconds * 1000)));
}

}  // namespace

double ServerWaits::answer_seconds() const {
  if (statement_seconds <= 0) return 0;
  // A limit of 4 s gives 8, one of 600 s gives 610.
  return statement_seconds + std::min(statement_seconds, kMostGraceSeconds);
}

std::string ServerWaits::SettingsSql() const {
  // Numbers of this program's own making, never text from outside.
  return "SET lock_timeout = " + Milliseconds(lock_seconds) +
         "; SET statement_timeout = " + Milliseconds(statement_seconds);
}

com::Status ServerWaitsFromEnvironment(ServerWaits* waits) {
  *waits = {};
  COM_RETURN_IF_ERROR(Read(kLockTimeoutVariable, &waits->lock_seconds));
  return Read(kStatementTimeoutVariable, &waits->statement_seconds);
}

std::string Seconds(double seconds) {
  // Zeros are cut only while a dot remains, so 120 doesn't shrink to 12.
  std::string text = std::to_string(seconds);
  // "120.000000" as 120, "0.500000" as 0.5.
  while (text.find('.') != std::string::npos && (text.back() == '0' || text.back() == '.')) {
    const bool dot = text.back() == '.';
    text.pop_back();
    if (dot) break;
  }
  return text + " s";
}

}  // namespace kiv::store
