// What a JUnit XML <testcase> says of how it went, and the two things the
// import makes of it: the status of its record (what the add-in counts)
// and the outcome of its result (as the file says it, history.h).
//
// The one place where the elements and attributes of a case are mapped,
// so that a tool's way of writing a case is handled once, for both.
//
// Status (README, kiv import --help): "Fail" for a case with <failure> or
// <error> (or CTest's status="fail"); "Not Run" for one with <skipped> or
// marked as not run (GoogleTest's status="notrun", result="skipped" or
// "suppressed"; CTest's status="disabled" or "notrun"); "Pass" otherwise.
//
// Outcome: "error" for a case with an <error>, else "failure" for one with
// a <failure> (or status="fail"); "disabled" for one disabled (status=
// "disabled", result="suppressed", GoogleTest's status="notrun" with it);
// "skipped" for one skipped (<skipped>, result="skipped", status="notrun");
// "passed on a retry" for a passing case with a <flakyFailure> or
// <flakyError> (Maven Surefire's reruns that failed before one passed);
// "passed" otherwise.
#ifndef TALLYSCOPE_KIV_IMPORT_CASE_OUTCOME_H_
#define TALLYSCOPE_KIV_IMPORT_CASE_OUTCOME_H_

#include <string_view>

#include "kiv/store/history.h"

namespace kiv::import {

struct CaseSigns {
  bool failure = false;  // a <failure>
  bool error = false;    // an <error>
  bool skipped = false;  // a <skipped>
  bool flaky = false;    // a <flakyFailure> or <flakyError>
  bool status_fail = false;      // status="fail"
  bool status_notrun = false;    // status="notrun"
  bool status_disabled = false;  // status="disabled"
  bool result_skipped = false;   // result="skipped"
  bool result_suppressed = false;  // result="suppressed"

  // Reads a case's status= and result= attributes (any case of letters).
  void Status(std::string_view value);
  void Result(std::string_view value);
};

// The record's status text: kPassStatus, kFailStatus or kNotRunStatus
// (test_kinds.h).
std::u16string_view StatusOf(const CaseSigns& signs);
store::Outcome OutcomeOf(const CaseSigns& signs);

// The element of a message a case carries (<failure> ...), by its tag;
// false for a tag that is none.
bool MessageElement(std::string_view tag, store::Element* element);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_CASE_OUTCOME_H_
