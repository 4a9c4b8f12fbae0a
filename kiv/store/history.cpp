/*
 * Gives the history's enums their wording and sorts a status text into the verdict a tally counts
 * it under. Each switch names its enumerators and has no default, so a number outside them falls
 * through to "".
 */
#include "kiv/store/history.h"

namespace kiv::store {

std::string_view OutcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::kNone: return "";
    case Outcome::kPassed: return "passed";
    case Outcome::kFailure: return "failure";
    case Outcome::kError: return "error";
    case Outcome::kSkipped: return "skipped";
    case Outcome::kDisabled: return "disabled";
    case Outcome::kPassedOnRetry: return "passed on a retry";
  }
  return "";
}

std::string_view ElementName(Element element) {
  switch (element) {
    case Element::kFailure: return "failure";
    case Element::kError: return "error";
    case Element::kSkipped: return "skipped";
    case Element::kFlakyFailure: return "flakyFailure";
    case Element::kFlakyError: return "flakyError";
    case Element::kRerunFailure: return "rerunFailure";
    case Element::kRerunError: return "rerunError";
    case Element::kMessage: return "message";
  }
  return "";
}

// The match is exact, case and inner space included: "Not Run" is kNotRun, while "not run" is
// kOther.
Verdict VerdictOf(std::u16string_view status) {
  if (status == u"Pass") return Verdict::kPassed;
  if (status == u"Fail") return Verdict::kFailed;
  if (status == u"Not Run") return Verdict::kNotRun;
  return Verdict::kOther;
}

// A null status is settled before view() is asked for, and counts like an unknown one.
Verdict VerdictOf(const com::Text& status) {
  return status.is_null() ? Verdict::kOther : VerdictOf(status.view());
}

}  // namespace kiv::store
