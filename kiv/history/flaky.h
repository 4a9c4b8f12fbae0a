// Flaky tests: tests whose outcome both passed and failed within the last
// N runs that ran them. What `kiv tests --flaky` lists.
//
// A run ran a test when it has a result of it that passed or failed (the
// store's verdicts "Pass" and "Fail"); a result that did not run neither
// counts nor breaks the window. A run in which the test passed on a retry
// (Surefire's <flakyFailure>: failed, then passed when run again) counts
// as both: the test passed and failed in it, and it is a change from the
// run before and to the run after. The score is the number of changes
// between the runs that follow each other in the window (a pair of runs
// changes unless both passed or both failed) divided by the runs less one,
// from 0 (never changed) to 1 (changed every time); a window of one run
// passed on a retry scores 1. The list is of the tests below the group
// that ran within the last N runs below it, each over its own last N runs
// (which reach further back for a test that does not run every time), the
// most flaky first: by score, then changes, then path.
#ifndef TALLYSCOPE_KIV_HISTORY_FLAKY_H_
#define TALLYSCOPE_KIV_HISTORY_FLAKY_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/history/lists.h"

namespace kiv::history {

inline constexpr int64_t kDefaultFlakyWindow = 10;

struct FlakyRow {
  std::string path;
  double score = 0;
  int64_t changes = 0;
  int64_t runs = 0;     // the runs of its window (at most N)
  int64_t passed = 0;   // runs it passed in, those on a retry among them
  int64_t failed = 0;   // runs it failed in, those passed on a retry among them
  int64_t retried = 0;  // runs it passed on a retry
  com::Text status;     // its latest result's
  int64_t latest_run = 0;
};

struct FlakyList {
  bool group_found = true;
  std::string note;
  int64_t window = kDefaultFlakyWindow;
  std::vector<FlakyRow> rows;  // at most `most`
  int64_t total = 0;
};

// `window` from 1.
com::Status FindFlaky(Lists& lists, const std::string& group, int64_t window, std::size_t most,
                      FlakyList* list);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_FLAKY_H_
