#include "kiv/import/case_outcome.h"

#include <cctype>

#include "kiv/import/test_kinds.h"

namespace kiv::import {
namespace {

bool Same(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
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
}

std::u16string_view StatusOf(const CaseSigns& s) {
  if (s.failure || s.error || s.status_fail) return kFailStatus;
  if (s.skipped || s.status_notrun || s.status_disabled || s.result_skipped || s.result_suppressed) {
    return kNotRunStatus;
  }
  return kPassStatus;
}

store::Outcome OutcomeOf(const CaseSigns& s) {
  using store::Outcome;
  if (s.error) return Outcome::kError;
  if (s.failure || s.status_fail) return Outcome::kFailure;
  if (s.status_disabled || s.result_suppressed) return Outcome::kDisabled;
  if (s.skipped || s.result_skipped || s.status_notrun) return Outcome::kSkipped;
  if (s.flaky) return Outcome::kPassedOnRetry;
  return Outcome::kPassed;
}

bool MessageElement(std::string_view tag, store::Element* element) {
  using store::Element;
  static constexpr std::pair<std::string_view, Element> kTags[] = {
      {"failure", Element::kFailure},           {"error", Element::kError},
      {"skipped", Element::kSkipped},           {"flakyFailure", Element::kFlakyFailure},
      {"flakyError", Element::kFlakyError},     {"rerunFailure", Element::kRerunFailure},
      {"rerunError", Element::kRerunError},
  };
  for (const auto& [name, e] : kTags) {
    if (tag == name) {
      *element = e;
      return true;
    }
  }
  return false;
}

}  // namespace kiv::import
