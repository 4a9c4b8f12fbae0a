// Lists: the questions after "how many", answered from a repository's
// records and the runs it keeps: which tests fail and since when, what
// changed between two runs, which tests are flaky or slow, how the counts
// went over the last runs, and which tests a chart's cell counts.
//
// One Lists is one snapshot of one repository (store::History): every list
// asked of it answers from the same state, so a summary's totals, its
// failing tests and its trend agree with each other. Open one per
// question, or per page of answers (an HTML page, a summary, a window's
// refresh); it holds a read transaction for its life.
//
// Each list has a header of its own (test_list.h, test_detail.h,
// run_diff.h, flaky.h, slowest.h, trend.h, totals.h, cell_tests.h): a query
// in, an answer out, and a status for failures to read. Lists that can be
// huge take a bound (`most`) and say how many there are in all, so that a
// caller shows "and N more"; a bound of SIZE_MAX takes them all.
//
// Groups are named by path: the names from the top joined by "/", as
// Model::GroupPath gives them, "" for the whole repository. A path that
// names no group is no failure: the answer says so (group_found), so that
// the caller words it (a command offers the nearest groups).
//
// Where a list needs runs and the repository keeps none (kiv demo, a JSON
// import, a format-1 file) or none yet, it answers from the current
// records and says so in one sentence (the answer's `note`), which the
// caller shows as it is.
//
// Not thread-safe; failures are the repository's own reading failures.
#ifndef TALLYSCOPE_KIV_HISTORY_LISTS_H_
#define TALLYSCOPE_KIV_HISTORY_LISTS_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "kiv/store/history.h"
#include "kiv/store/repository.h"

namespace kiv::history {

class Lists {
 public:
  // Opens the history of `repository` for lists. Failures: those of
  // Repository::OpenHistory.
  static com::Status Open(store::Repository& repository, std::unique_ptr<Lists>* lists);
  // Over a history already open; `repository` names it in sentences.
  Lists(std::unique_ptr<store::History> history, std::string repository);

  store::History& history() { return *history_; }
  const std::string& repository() const { return repository_; }

  // Every run in the runs' order (history.h), read once.
  com::Status Runs(const std::vector<store::Run>** runs);
  // The runs with results below `group`, in the runs' order, each with its
  // tally there.
  com::Status RunsBelow(std::string_view group, std::vector<store::RunTally>* runs);
  // Whether the repository keeps runs and holds at least one.
  com::Status HasRuns(bool* has);
  // The run numbered `number`, or null.
  com::Status FindRun(int64_t number, const store::Run** run);

  // Whether `group` names a group of the tree, or one that runs have
  // results below (a group emptied since keeps its runs).
  com::Status GroupKnown(std::string_view group, bool* known);

  // The one sentence a list without runs says in place of what needs them:
  // "demo.kiv holds no runs of test results (a run is one import of JUnit
  // XML or of CSV test records), so <consequence>." `consequence` says
  // what is missing, and what the list shows instead ("no test has a
  // duration; these are its current records").
  std::string NoRunsSentence(std::string_view consequence) const;

 private:
  std::unique_ptr<store::History> history_;
  std::string repository_;
  bool runs_loaded_ = false;
  std::vector<store::Run> runs_;
};

// Whether `path` lies below `group` ("" holds every path): it starts with
// the group's path and "/".
bool Below(std::string_view path, std::string_view group);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_LISTS_H_
