// What a JUnit XML <testcase> says of how it went, and the two things the
// import makes of it: the status of its record (what the add-in counts)
// and the outcome of its result (as the file says it, history.h).
//
// The one place where the elements and attributes of a case are mapped,
// so that a tool's way of writing a case is handled once, for both. Each
// rule counts a case as its own tool's summary and its suite's counts do:
//
//   - "Fail" for a case with a <failure> or an <error> (also a <rerunFailure>
//     or <rerunError>, Maven Surefire's reruns that failed again, or
//     CTest's status="fail"), however many it holds (pytest writes a failure
//     and a teardown error, Catch2 one failure per assertion);
//   - "Not Run" for one with a <skipped>, even with a <failure> or <error>
//     beside it: an expected failure or a to-do that its tool does not
//     count as failed (Catch2's [!mayfail], a `todo` test of Node's test
//     runner whose body fails; pytest writes an xfail as <skipped
//     type="pytest.xfail">), unless GoogleTest says result="completed",
//     which it writes for a test that failed before it skipped;
//   - "Not Run" for one marked as not run or disabled: GoogleTest's
//     status="notrun", result="skipped" or "suppressed"; CTest's
//     status="disabled" or "notrun"; disabled="true" (or "1");
//   - "Pass" for every other case, also one with a <flakyFailure> or
//     <flakyError>: Surefire's reruns that failed before one passed.
//
// Outcome: "error" for a failing case with an <error> (or, without a
// <failure>, a <rerunError>), else "failure" for a failing one; "disabled" for one disabled (status=
// "disabled", result="suppressed", disabled="true"); "skipped" for any
// other that did not run; "passed on a retry" for a passing case with a
// <flakyFailure> or <flakyError>; "passed" otherwise.
//
// Attempts: a case ran once, and once more for each <flakyFailure>,
// <flakyError>, <rerunFailure> and <rerunError> it holds.
#ifndef TALLYSCOPE_KIV_IMPORT_CASE_OUTCOME_H_
#define TALLYSCOPE_KIV_IMPORT_CASE_OUTCOME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "kiv/store/history.h"

namespace kiv::import {

struct CaseSigns {
  bool failure = false;  // a <failure>
  bool error = false;    // an <error>
  bool rerun_failure = false;  // a <rerunFailure>
  bool rerun_error = false;    // a <rerunError>
  bool skipped = false;  // a <skipped>
  int32_t reruns = 0;    // <flakyFailure>, <flakyError>, <rerunFailure>, <rerunError>
  bool flaky = false;    // a <flakyFailure> or <flakyError>
  bool status_fail = false;      // status="fail"
  bool status_notrun = false;    // status="notrun"
  bool status_disabled = false;  // status="disabled"
  bool result_skipped = false;   // result="skipped"
  bool result_suppressed = false;  // result="suppressed"
  bool result_completed = false;   // result="completed"
  bool disabled = false;           // disabled="true"

  // Reads a case's status=, result= and disabled= attributes (any case of
  // letters).
  void Status(std::string_view value);
  void Result(std::string_view value);
  void Disabled(std::string_view value);
  // Counts a message element of the case (MessageElement).
  void Saw(store::Element element);

  // Marked as not run by its attributes alone.
  bool marked_not_run() const {
    return status_notrun || status_disabled || result_skipped || result_suppressed || disabled;
  }
};

// The record's status text: kPassStatus, kFailStatus or kNotRunStatus
// (test_kinds.h).
std::u16string_view StatusOf(const CaseSigns& signs);
store::Outcome OutcomeOf(const CaseSigns& signs);
int32_t AttemptsOf(const CaseSigns& signs);

// Why a case marked as not run by its attributes did not run, as the file
// says it, for a case without a <skipped> that gives the reason:
// `status="notrun" result="suppressed"`.
std::string NotRunReason(const CaseSigns& signs);

// The element of a message a case carries (<failure> ...), by its tag;
// false for a tag that is none.
bool MessageElement(std::string_view tag, store::Element* element);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_CASE_OUTCOME_H_
