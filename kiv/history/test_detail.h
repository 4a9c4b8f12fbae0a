// One test in full: what `kiv show` prints and the window's details open
// on a double click.
//
// A test is named by its path (its groups' names and its item's name
// joined by "/"). The answer holds its records now (what the reports
// count, empty for a test gone from the tree), its latest result in full
// (message, type, trace, output, file and line: the result of the latest
// run in the runs' order that has one) and its results over the last runs,
// latest first. A test the history does not know (a repository without
// runs, or an item never imported from results) has its records alone,
// and the answer says so.
#ifndef TALLYSCOPE_KIV_HISTORY_TEST_DETAIL_H_
#define TALLYSCOPE_KIV_HISTORY_TEST_DETAIL_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/history/lists.h"

namespace kiv::history {

struct TestRecordNow {
  int32_t kind = 0;
  com::Text status;
};

struct TestResultLine {
  store::Run run;
  com::Text status;
  int32_t kind = 0;
  store::Outcome outcome = store::Outcome::kNone;
  std::optional<int64_t> duration;  // microseconds
  int32_t attempts = 1;
  int64_t detail = 0;
};

struct TestDetail {
  bool found = false;  // neither the tree nor the history knows the path
  std::string path;
  std::vector<TestRecordNow> records;  // the item's records now
  std::optional<store::Case> test;     // the history's test
  std::optional<TestResultLine> latest;
  store::Detail detail;                 // the latest result's, whole
  std::vector<TestResultLine> results;  // over the last runs, latest first
  std::string note;
};

// The test at `path` with its results over the last `runs` runs that have
// one.
com::Status ShowTest(Lists& lists, std::string_view path, std::size_t runs, TestDetail* detail);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_TEST_DETAIL_H_
