// What an import says it did, as `kiv import` prints it (and writes it as
// JSON with --json) and the desktop's File > Import Results... shows it:
// for each file, folder or standard input named, the cases it held by
// outcome, the run's tests from it that are new, changed or unchanged
// against their history, and its warnings by kind with the first place of
// each (durations, control characters, repeated tests, suite counts that
// disagree with their cases, records no report draws).
//
// The texts the reports draw come from the component's code tables
// (graphdata/code_texts.h), so that the import names the records a chart
// would leave out with the same lists the charts use.
#ifndef TALLYSCOPE_KIV_CLI_IMPORT_SUMMARY_H_
#define TALLYSCOPE_KIV_CLI_IMPORT_SUMMARY_H_

#include <string>

#include "kiv/import/import.h"
#include "kiv/import/listed_texts.h"

namespace kiv::cli {

// The Tests and Maintenance reports' lists.
const import::ListedTexts& ReportListedTexts();

// One line per name ("gtest.xml: 6 test cases: 3 passed, 1 failed, 0
// errors, 2 not run; tests: 6 new, 0 changed, 0 unchanged"), each followed
// by its warnings ("  warning: ..."), escaped for a terminal.
std::string SummaryText(const import::ImportSummary& summary, const import::Inputs& inputs);

// The whole summary as one JSON object (ending in a line break), for
// scripts: the repository and run, each name's counts and warnings, what
// was read, left out and written, and an upgrade of the format.
std::string SummaryJson(const import::ImportSummary& summary, const import::Inputs& inputs,
                        const std::string& repository, const std::string& label);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_IMPORT_SUMMARY_H_
