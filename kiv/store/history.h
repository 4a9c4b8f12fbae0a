// History: the runs a repository keeps and the results of each, read in one
// snapshot; what `kiv runs` lists, and what questions across runs ("since
// when does it fail", "what changed between two runs") are answered from.
//
// A run is one import of test results (`kiv import` of JUnit XML or of CSV
// test records). It has a number (1, 2, 3, ... per repository, never given
// again, also after a prune), a time, a label and the names of the files it
// was read from. Runs are ordered by time, then by number: that is "the
// runs' order", in which "latest" and "last" are meant below.
//
// A test (a Case) is known by its path, group names and its item's name
// joined by "/", and keeps that identity while its item is renumbered,
// replaced or gone from the tree for a while. A run holds at most one result
// per test: its status as the records mapping gives it (what the add-in
// counts), its outcome as the file says it, its kind, its duration, how
// many cases of the run named it, and its detail (messages, trace, output,
// file and line), if it has any. The add-in's records of an item are those
// of the last import that named it (its current run); the history is
// beside them, never in their way.
//
// Counting. Tallies count results by Verdict (the statuses results are
// mapped to, "Pass", "Fail" and "Not Run"; any other status, which a CSV
// file may bring, counts as other), for each group a run touched and the
// groups above it, and the whole repository (path ""); they are written
// with the run, so listing runs never reads results.
//
// Every call reads the snapshot the history was opened in (Repository::
// OpenHistory): an import that commits meanwhile is not seen, nor half of
// one. Failures are those of reading the repository, worded as its other
// reads are (repository.h). Not thread-safe.
#ifndef TALLYSCOPE_KIV_STORE_HISTORY_H_
#define TALLYSCOPE_KIV_STORE_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/store/current_records.h"

namespace kiv::store {

// A test's outcome as its result file says it. Stored as these numbers.
enum class Outcome : int32_t {
  kNone = 0,  // the file says nothing more than a status (CSV records)
  kPassed = 1,
  kFailure = 2,
  kError = 3,
  kSkipped = 4,
  kDisabled = 5,
  kPassedOnRetry = 6,  // failed, then passed when run again (a flaky pass)
};
inline constexpr int32_t kLastOutcome = 6;
// "passed", "failure", "error", "skipped", "disabled", "passed on a retry";
// "" for kNone.
std::string_view OutcomeName(Outcome outcome);

// The element of a case a message came from. Stored as these numbers.
enum class Element : int32_t {
  kFailure = 1,
  kError = 2,
  kSkipped = 3,
  kFlakyFailure = 4,  // Surefire's <flakyFailure>: an attempt that failed, then passed
  kFlakyError = 5,
  kRerunFailure = 6,  // Surefire's <rerunFailure>: an attempt that failed again
  kRerunError = 7,
  kMessage = 8,  // a message given otherwise (a CSV file's message column)
};
inline constexpr int32_t kLastElement = 8;
// The element's name as the file writes it: "failure", "flakyFailure", ...;
// "message" for kMessage.
std::string_view ElementName(Element element);

// How a result's status counts in a tally.
enum class Verdict { kPassed, kFailed, kNotRun, kOther };
Verdict VerdictOf(std::u16string_view status);
Verdict VerdictOf(const com::Text& status);

// A long text from a result file (a message, a trace, an output), as UTF-8,
// kept up to kMaxLongText bytes (cut at a character's start); `cut` counts
// the bytes left out.
inline constexpr std::size_t kMaxLongText = std::size_t{64} << 10;
struct LongText {
  std::string text;
  int64_t cut = 0;
  friend bool operator==(const LongText&, const LongText&) = default;
};

struct Message {
  Element element = Element::kFailure;
  std::optional<LongText> type;
  std::optional<LongText> message;  // for <skipped>: the reason
  std::optional<LongText> trace;    // the element's text
  friend bool operator==(const Message&, const Message&) = default;
};

// What a result says beyond its status and outcome.
struct Detail {
  std::vector<Message> messages;  // in the file's order
  std::optional<LongText> file;
  std::optional<int64_t> line;
  std::optional<LongText> system_out;
  std::optional<LongText> system_err;
  bool empty() const {
    return messages.empty() && !file && !line && !system_out && !system_err;
  }
  friend bool operator==(const Detail&, const Detail&) = default;
};

struct Run {
  int64_t number = 0;
  int64_t time = 0;      // run_time.h
  int64_t imported = 0;  // when it was imported, run_time.h
  std::string label;     // "" when none was given
  std::vector<std::string> files;
};

struct Tally {
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t not_run = 0;
  int64_t other = 0;
  int64_t duration = 0;  // microseconds, the sum over the `timed` results
  int64_t timed = 0;     // results with a duration
  int64_t results() const { return passed + failed + not_run + other; }
  void Add(const Tally& t) {
    passed += t.passed;
    failed += t.failed;
    not_run += t.not_run;
    other += t.other;
    duration += t.duration;
    timed += t.timed;
  }
  friend bool operator==(const Tally&, const Tally&) = default;
};

struct RunTally {
  Run run;
  std::optional<Tally> tally;  // none: the run has no result below the group
};

struct Result {
  int64_t run = 0;
  int64_t case_id = 0;
  com::Text status;
  int32_t kind = 0;
  Outcome outcome = Outcome::kNone;
  std::optional<int64_t> duration;  // microseconds
  int32_t attempts = 1;
  int64_t detail = 0;  // 0: none; else for DetailOf
};

struct Case {
  int64_t id = 0;
  std::string path;
  bool in_tree = false;  // an item of the tree has its path now
  // Run numbers, 0 for none. current: the run of its records (the last
  // import that named it); latest: its last result in the runs' order;
  // last_pass: the last run it passed in; fail_since: while its latest
  // result fails, the first run of the failures since it last passed
  // (results that did not run neither break nor start that stretch). A
  // prune may have removed the runs last_pass and fail_since name.
  int64_t current_run = 0;
  int64_t latest_run = 0;
  int64_t last_pass_run = 0;
  int64_t fail_since_run = 0;
};

class History {
 public:
  virtual ~History() = default;

  // False for a repository that keeps no runs (a format-1 file, a server
  // of schema version 1): every list is then empty, and the next import
  // starts keeping them.
  virtual bool keeps_runs() const = 0;

  // Every run in the runs' order, each with its tally below the group
  // `group_path` ("" for the whole repository; a path no run touched gives
  // runs without tallies).
  virtual com::Status Runs(std::string_view group_path, std::vector<RunTally>* runs) = 0;
  // The results of run `run` in order of case id; `visit` may stop the
  // reading by failing, and its failure is answered.
  virtual com::Status ResultsOfRun(int64_t run,
                                   const std::function<com::Status(const Result&)>& visit) = 0;
  // The test with the path `path`, or none.
  virtual com::Status FindCase(std::string_view path, std::optional<Case>* found) = 0;
  // Every test ever imported, in order of id.
  virtual com::Status Cases(const std::function<com::Status(const Case&)>& visit) = 0;
  // The last `most` results of test `case_id` in the runs' order, the
  // latest first.
  virtual com::Status ResultsOfCase(int64_t case_id, std::size_t most,
                                    std::vector<Result>* results) = 0;
  // The detail a result names (Result::detail).
  virtual com::Status DetailOf(int64_t detail, Detail* out) = 0;

  // What lists of tests ask (current_records.h), in the same snapshot.
  //
  // The records `query` asks for, each with its test and current result
  // when the history knows them (null otherwise), in the order of the
  // repository's items; also in a repository that keeps no runs.
  using RecordVisit =
      std::function<com::Status(const CurrentRecord& record, const Case* test, const Result* result)>;
  virtual com::Status CurrentRecords(const RecordQuery& query, RecordsAnswer* answer,
                                     const RecordVisit& visit) = 0;
  // How many records of the kind `records` below `group_path` (as in
  // RecordQuery) have each kind or category and status; *group_found
  // false when the path names no group.
  virtual com::Status CountRecords(RecordKind records, std::string_view group_path,
                                   bool* group_found, std::vector<RecordCount>* counts) = 0;
  // The tests of `ids` (in increasing order), each one there visited once,
  // in that order.
  virtual com::Status CasesById(const std::vector<int64_t>& ids,
                                const std::function<com::Status(const Case&)>& visit) = 0;
  // The first message of each detail of `details` (Result::detail), for a
  // list that shows a line of it: its element, type and message whole,
  // and its trace's first kTraceStart characters at most (then `cut` is 1
  // when more follows). A detail without messages is not visited.
  static constexpr std::size_t kTraceStart = 1024;
  virtual com::Status FirstMessages(const std::vector<int64_t>& details,
                                    const std::function<com::Status(int64_t detail, const Message&)>& visit) = 0;
};

// What `kiv prune` asks: keep the newest `keep` runs, or remove the runs
// older than `before` (one of the two, run_time.h), and what it did.
struct PruneRequest {
  std::optional<int64_t> keep;
  std::optional<int64_t> before;
};
struct PruneSummary {
  int64_t runs_removed = 0;
  int64_t results_removed = 0;
  int64_t texts_removed = 0;  // long texts and details nothing refers to any more
  // Runs that would have gone but hold the current result of some test,
  // which a prune never removes.
  int64_t runs_kept_for_tests = 0;
  int64_t runs_left = 0;
  // A file: the bytes given back to the file system, and, when that was not
  // cheap, what gives the freed room back ("" when nothing needs it).
  int64_t bytes_freed = 0;
  std::string how_to_shrink;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_HISTORY_H_
