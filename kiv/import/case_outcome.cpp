/*
 * Gathers the signs a test case's attributes and elements give, then derives its status text,
 * outcome, attempt count and reason for not running. The gathering methods set flags or count up
 * and never clear, so their order does not matter, but two cases must not share one CaseSigns.
 * StatusOf and OutcomeOf use the same failure test, so they agree on which cases failed.
 */
#include "kiv/import/case_outcome.h"

#include <cctype>

#include "kiv/import/test_kinds.h"

namespace kiv::import {
namespace {

bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: std::tolower is undefined for a negative char other than EOF, which a byte
    // above 127 can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

}  // namespace

void CaseSigns::Status(std::string_view value) {
  if (Same(value, "fail")) status_fail = true;
  if (Same(value, "notrun")) status_notrun = true;
  if (Same(value, "disabled")) status_disabled = true;
}

void CaseSigns::Result(std::string_view value) {
  if (Same(value, "skipped")) result_skipped = true;
  if (Same(value, "suppressed")) result_suppressed = true;
  if (Same(value, "completed")) result_completed = true;
}

void CaseSigns::Disabled(std::string_view value) {
  if (Same(value, "true") || value == "1" || Same(value, "yes")) disabled = true;
}

void CaseSigns::Saw(store::Element element) {
  using store::Element;
  switch (element) {
    case Element::kFailure: failure = true; break;
    case Element::kError: error = true; break;
    case Element::kSkipped: skipped = true; break;
    // A flaky element counts as a rerun but not as a failure, since Failed() does not look at
    // `flaky`.
    case Element::kFlakyFailure:
    case Element::kFlakyError:
      flaky = true;
      ++reruns;
      break;
    case Element::kRerunFailure:
      rerun_failure = true;
      ++reruns;
      break;
    case Element::kRerunError:
      rerun_error = true;
      ++reruns;
      break;
    case Element::kMessage: break;
  }
}

namespace {

bool Failed(const CaseSigns& s) {
  return s.failure || s.error || s.rerun_failure || s.rerun_error || s.status_fail;
}

// An expected failure or a to-do: skipped, and failed as its tool allows.
bool FailedAsAllowed(const CaseSigns& s) {
  // A failure with a skipped element counts as not run, unless the result is "completed", which
  // makes it a real failure again.
  return Failed(s) && s.skipped && !s.result_completed;
}

}  // namespace

std::u16string_view StatusOf(const CaseSigns& s) {
  if (Failed(s) && !FailedAsAllowed(s)) return kFailStatus;
  if (s.skipped || s.marked_not_run()) return kNotRunStatus;
  return kPassStatus;
}

store::Outcome OutcomeOf(const CaseSigns& s) {
  using store::Outcome;
  if (Failed(s) && !FailedAsAllowed(s)) {
    // The first run's element says how it went; its reruns only when it
    // has none.
    if (s.error) return Outcome::kError;
    if (s.failure) return Outcome::kFailure;
    // Reached with rerun elements or status="fail" alone; the latter gives kFailure.
    return s.rerun_error ? Outcome::kError : Outcome::kFailure;
  }
  // Asked before skipped, so a case with both signs is kDisabled.
  if (s.status_disabled || s.result_suppressed || s.disabled) return Outcome::kDisabled;
  if (s.skipped || s.marked_not_run()) return Outcome::kSkipped;
  if (s.flaky) return Outcome::kPassedOnRetry;
  return Outcome::kPassed;
}

// The first run plus its reruns: a failure followed by two rerun failures gives 3.
int32_t AttemptsOf(const CaseSigns& s) { return 1 + s.reruns; }

std::string NotRunReason(const CaseSigns& s) {
  std::string reason;
  const auto add = [&](const char* what) {
    if (!reason.empty()) reason.push_back(' ');
    reason += what;
  };
  if (s.status_notrun) add("status=\"notrun\"");
  if (s.status_disabled) add("status=\"disabled\"");
  if (s.result_skipped) add("result=\"skipped\"");
  if (s.result_suppressed) add("result=\"suppressed\"");
  // Written the same way whichever accepted value was read, "1" and "yes" included.
  if (s.disabled) add("disabled=\"true\"");
  return reason;
}

bool MessageElement(std::string_view tag, store::Element* element) {
  using store::Element;
  static constexpr std::pair<std::string_view, Element> kTags[] = {
      {"failure", Element::kFailure},           {"error", Element::kError},
      {"skipped", Element::kSkipped},           {"flakyFailure", Element::kFlakyFailure},
      {"flakyError", Element::kFlakyError},     {"rerunFailure", Element::kRerunFailure},
      {"rerunError", Element::kRerunError},
  };
  // Tags must match in case, unlike the attribute values above; with no match *element is left as
  // it was.
  for (const auto& [name, e] : kTags) {
    if (tag == name) {
      *element = e;
      return true;
    }
  }
  return false;
}

}  // namespace kiv::import
