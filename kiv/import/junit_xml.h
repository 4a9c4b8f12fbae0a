// JUnit XML test results, as test tools and CI systems write them, read into
// ImportChanges.
//
// The shapes of Maven Surefire, Gradle, pytest (--junitxml), GoogleTest
// (--gtest_output=xml), CTest (--output-junit), Jest (jest-junit), Mocha
// (mocha-junit-reporter) and go-junit-report are read alike: a <testsuites>
// or a bare <testsuite> root, suites nested in suites, <testcase> elements
// with a name and a class name, and whatever else they carry (<properties>,
// <system-out>, <system-err>, timings) around them.
//
// The mapping, which kiv import's help and the README state too:
//
//   - Every <testcase> is one test record of one item, the item named as the
//     case is. Items lie in a tree of groups below `into` that follows the
//     file: each <testsuite> a level (the <testsuites> root none), then the
//     case's class name split at its separators ("::" if it holds one, else
//     "/" if it holds one, else "."). A class name that repeats its suite's
//     name, or begins with it as a nested class's does ("Outer$Inner" in
//     the suite "Outer"), takes the suite's place; one equal to the case's
//     own name (CTest, jest-junit) or one that is a sentence (it holds
//     spaces, as Jest's and Mocha's do) adds no level; and no level repeats
//     its parent's name.
//     A "/" in a name, which would split a path, becomes "∕" (U+2215).
//   - Status: "Fail" for a case with <failure> or <error> (or CTest's
//     status="fail"); "Not Run" for one with <skipped> or marked as not run
//     (GoogleTest's status="notrun", result="skipped" or "suppressed";
//     CTest's status="disabled" or "notrun"); "Pass" for every other case.
//   - Kind: `kind` unless a "kind" property (<property name="kind"
//     value="..."/> in the <properties> of a case or of a suite around it,
//     the nearest one counting) says otherwise, as a number 1 to 5 or a kind's
//     name (test_kinds.h). A suite's property comes before its cases.
//
// A case whose item appears twice (the same name in the same group) gives
// that item two records, and one result (the last, with two attempts).
//
// Each case is also a result of the import's run (changes.h): its outcome
// (case_outcome.h), its `time` in seconds (durations.h), the `type`,
// `message` and text of each <failure>, <error>, <skipped>,
// <flakyFailure>, <flakyError>, <rerunFailure> and <rerunError> in it (a
// rerun's text in its <stackTrace>), its own <system-out> and
// <system-err>, and its `file` and `line`. Each text is kept up to 64 KiB
// as it streams in, with the bytes cut counted. The earliest `timestamp`
// of a <testsuite> or <testsuites> (ISO 8601; without a zone, UTC) is told
// to the changes, for the run's time. A `time` or a `timestamp` that
// cannot be read is a warning, never an error: the case is kept, without
// the duration, and the run with the times it has.
//
// The file is parsed by libxml2 as it is read (streaming), so that its size
// does not matter. It must be well-formed XML in any encoding libxml2 reads,
// a byte-order mark allowed; a document type declaration is refused before
// anything in it is read, so no entity is ever defined, loaded or expanded
// (the predefined ones and character references aside), and nothing is
// fetched.
//
// Every failure is InvalidData "FILE: line L, column C: what", naming the
// element or property at fault: not XML, cut short, a root that is neither
// <testsuites> nor <testsuite>, a case without a name, a kind that is none.
// Read failures of the file are IoError; a stopped import, kCancelled
// (input_file.h).
#ifndef TALLYSCOPE_KIV_IMPORT_JUNIT_XML_H_
#define TALLYSCOPE_KIV_IMPORT_JUNIT_XML_H_

#include <cstdint>

#include "com/status.h"
#include "kiv/import/changes.h"
#include "kiv/import/input_file.h"
#include "kiv/import/test_kinds.h"
#include "kiv/import/warnings.h"

namespace kiv::import {

struct ResultsPlacement {
  int32_t into = -1;  // the group of `changes` that everything lands below
  int32_t kind = kUnitKind;
  Warnings* warnings = nullptr;  // told of what is read and gone on without
};

com::Status ReadJUnitXml(InputFile& file, const ResultsPlacement& placement, Progress& progress,
                         ImportChanges* changes);

// Whether `file` holds JUnit XML: its root element is <testsuites> or
// <testsuite>. Reads no further than the root element's start; a file that
// is not XML holds none.
com::Status IsJUnitXml(InputFile& file, bool* holds_results);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_JUNIT_XML_H_
