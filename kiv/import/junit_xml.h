// JUnit XML test results, as test tools and CI systems write them, read into
// ImportChanges.
//
// The shapes of Maven Surefire, Gradle, pytest (--junitxml), GoogleTest
// (--gtest_output=xml), CTest (--output-junit), Jest (jest-junit), Mocha
// (mocha-junit-reporter), go-junit-report, Catch2 (-r junit) and Node's
// test runner (--test-reporter=junit) are read alike: a <testsuites>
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
//   - Status: "Fail", "Not Run" or "Pass", as the case's own tool counts it
//     (case_outcome.h: an expected failure is not run, a flaky pass a pass).
//   - Kind: `kind` unless a "kind" property (<property name="kind"
//     value="..."/> in the <properties> of a case or of a suite around it,
//     the nearest one counting) says otherwise, as a number 1 to 5 or a kind's
//     name (test_kinds.h). A suite's property comes before its cases.
//
// A test named by two cases of one import (a rerun written as a second
// case, a parametrised test whose parameters are not in its name) has one
// record and one result, the last case's, with every case counted as an
// attempt, and the import warns with the count ("repeated tests").
//
// Each case is also a result of the import's run (changes.h): its outcome
// (case_outcome.h), its `time` in seconds (durations.h), the `type`,
// `message` and text of each <failure>, <error>, <skipped>,
// <flakyFailure>, <flakyError>, <rerunFailure> and <rerunError> in it (a
// rerun's text in its <stackTrace>), its own <system-out> and
// <system-err>, and its `file` and `line`. Each text is kept up to 64 KiB
// as it streams in, with the bytes cut counted. The earliest `timestamp`
// of a <testsuite> or <testsuites> (ISO 8601; without a zone, UTC) is told
// to the changes, for the run's time; GoogleTest's zero time of a suite
// that did not run (the first day of 1970) is no time. A `time` or a
// `timestamp` that cannot be read (durations.h, run_time.h) is a warning,
// never an error: the case is kept, without the duration, and the run with
// the times it has.
//
// The file is read by libxml2's pull parser as it streams in, through
// XmlStream (xml_stream.h), which shows the control characters XML 1.0
// forbids escaped ("\x1B", counted in a "control characters" warning)
// and hands CDATA sections over as text, so that neither the file's size
// nor one large node matters (an attribute's value aside, which libxml2
// holds whole while it is read). It must be well-formed XML in any
// encoding libxml2 reads, a byte-order mark allowed; a document type
// declaration is refused before anything in it is read, so no entity is
// ever defined, loaded or expanded (the predefined ones and character
// references aside), and nothing is fetched. libxml2 writes nothing to
// the terminal: what it reports comes back as the failure.
//
// Every failure is InvalidData "FILE: line L, column C: what", naming the
// element or property at fault: not XML, cut short, text its encoding
// cannot read, a root that is neither <testsuites> nor <testsuite>, suites
// nested deeper than groups may be (1000 levels), a case without a name, a
// kind that is none.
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
