// The tests below a group with how each stands: what `kiv tests` lists,
// and what the window's items show.
//
// Without a run, the list is of the current records: one row per test
// record below the group, in the repository's order, exactly the records
// a "Tests" report counts, so that the failing rows are as many as the
// chart's "Failed" column says. Each row carries the record's status and
// kind and, for a test the history knows, its current result (the run its
// records are from: its duration, outcome, attempts and the line of its
// message) and since when it fails (the first run of the failures since it
// last passed) and when it last passed. A repository without runs has
// records alone, and says so.
//
// With a run, the list is of that run's results below the group (tests
// gone from the tree since included), in the order of the tests' first
// import, each with the result's status and kind; since when a test fails
// is the test's state now, not as of that run, and is left out.
#ifndef TALLYSCOPE_KIV_HISTORY_TEST_LIST_H_
#define TALLYSCOPE_KIV_HISTORY_TEST_LIST_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/history/lists.h"

namespace kiv::history {

struct TestQuery {
  std::string group;  // "" for the whole repository
  // Any of these statuses (exact texts) or, with `failed`, "Fail" (the
  // add-in's "Failed" column); neither: any status.
  std::vector<com::Text> statuses;
  bool failed = false;
  std::vector<int32_t> kinds;  // any of these; none: any
  std::optional<int64_t> run;  // that run's results instead of the records
  std::size_t most = std::numeric_limits<std::size_t>::max();
};

struct TestRow {
  std::string path;
  com::Text status;  // the record's (with a run: the result's)
  int32_t kind = 0;
  // From the result, when there is one (the current one, or the run's).
  bool has_result = false;
  int64_t run = 0;  // the result's run
  store::Outcome outcome = store::Outcome::kNone;
  std::optional<int64_t> duration;  // microseconds
  int32_t attempts = 0;
  std::string message;  // message_line.h; "" for none
  int64_t detail = 0;   // the result's detail (store::History::DetailOf), 0 for none
  // The test's state (0: none, or not known): since when it fails, when
  // it last passed.
  int64_t fail_since = 0;
  int64_t last_pass = 0;
  bool in_tree = true;  // false: a result of a test gone from the tree since
};

struct TestList {
  bool group_found = true;
  bool from_records = false;  // no runs: the records alone
  std::string note;           // one sentence when runs were needed and there are none
  std::vector<TestRow> rows;  // at most `most`
  int64_t total = 0;          // rows there are in all
};

// Fails with InvalidArgument for a run that is not there.
com::Status ListTests(Lists& lists, const TestQuery& query, TestList* list);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_TEST_LIST_H_
