// RecordRun: writing a run of test results (new_run.h) into a repository's
// history tables (schema.h, server_schema.h), within the caller's write
// transaction, the same way in a file and on a server.
//
// What a run writes, and what it reads to do so, is in proportion to the
// run, never to the history: the cases of the items it names (found by
// item, else by path), the scopes of the groups it touches, the texts and
// details it brings (found by digest and compared), then its own rows at
// the end of the results, and the state of its cases. Only a run that lands
// before the latest in the runs' order (a backfill) reads the earlier
// results of the tests whose state it may change.
//
// RunTables is what the algorithm needs of a store, in batches, so that a
// server answers each step in one round trip. Ids are the store's own
// (rows' ids, 0 for none); new rows get ids after the highest in use, which
// Counters tells.
#ifndef TALLYSCOPE_KIV_STORE_RUN_WRITER_H_
#define TALLYSCOPE_KIV_STORE_RUN_WRITER_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/history.h"
#include "kiv/store/new_run.h"

namespace kiv::store {

struct RunCounters {
  int64_t last_run = 0;  // the highest run number given
  int64_t cases = 0;     // the highest ids in use
  int64_t scopes = 0;
  int64_t details = 0;
  int64_t detail_texts = 0;
  // The latest run in the runs' order, 0 when there is none.
  int64_t latest_run = 0;
  int64_t latest_time = 0;
};

// A test's row less its identity: where it is and its state.
struct CaseState {
  int64_t id = 0;
  int64_t item = 0;  // 0: none
  int64_t current_run = 0;
  int64_t latest_run = 0;
  int64_t last_pass_run = 0;
  int64_t fail_since_run = 0;
};

struct CaseRow {
  int64_t scope = 0;
  std::string name;
  CaseState state;
};

// A test the run brings for the first time, named by a view the writer
// keeps valid while the row is written.
struct NewCase {
  int64_t scope = 0;
  std::string_view name;
  CaseState state;
};

struct TextRow {
  int64_t id = 0;
  int64_t digest = 0;
  LongText text;
};

struct MessageRow {
  int32_t element = 0;
  int64_t type = 0;
  int64_t message = 0;
  int64_t trace = 0;
  friend bool operator==(const MessageRow&, const MessageRow&) = default;
};

struct DetailRow {
  int64_t id = 0;
  int64_t digest = 0;
  int64_t file = 0;
  std::optional<int64_t> line;
  int64_t system_out = 0;
  int64_t system_err = 0;
  std::vector<MessageRow> messages;
  // Equal content, whatever the ids of the rows.
  bool SameAs(const DetailRow& other) const {
    return file == other.file && line == other.line && system_out == other.system_out &&
           system_err == other.system_err && messages == other.messages;
  }
};

struct ResultRow {
  int64_t case_id = 0;
  int64_t status = 0;  // a texts row's id, 0 for the null text
  int32_t kind = 0;
  int32_t outcome = 0;
  std::optional<int64_t> duration;
  int32_t attempts = 1;
  int64_t detail = 0;
};

struct TallyRow {
  int64_t scope = 0;
  Tally tally;
};

struct RunRow {
  int64_t number = 0;
  int64_t time = 0;
  int64_t imported = 0;
  std::string label;
  std::vector<std::string> files;
};

struct CaseVerdict {
  int64_t case_id = 0;
  int64_t run = 0;
  Verdict verdict = Verdict::kOther;
};

class RunTables {
 public:
  // Rows handed to an insert one at a time, by index: a run of a million
  // tests never holds a million rows of each table at once.
  template <class Row>
  using Rows = std::function<Row(std::size_t k)>;

  virtual ~RunTables() = default;

  virtual com::Status Counters(RunCounters* counters) = 0;
  // Each with its answers in any order, only for what is there. The tests
  // whose item is one of `items` (their ids, below `most_item`); a store may
  // read every test with an item and keep those asked for, when they are
  // most of them.
  virtual com::Status CasesOfItems(const std::vector<int64_t>& items, int64_t most_item,
                                   std::vector<CaseState>* found) = 0;
  // The tests without an item of the paths (scope, name) `keys`, each
  // path's lowest id first.
  virtual com::Status CasesByName(const std::vector<std::pair<int64_t, std::string>>& keys,
                                  std::vector<CaseRow>* found) = 0;
  virtual com::Status ScopesByPath(const std::vector<std::string>& paths,
                                   std::vector<std::pair<std::string, int64_t>>* found) = 0;
  virtual com::Status TextsByDigest(const std::vector<int64_t>& digests,
                                    std::vector<TextRow>* found) = 0;
  virtual com::Status DetailsByDigest(const std::vector<int64_t>& digests,
                                      std::vector<DetailRow>* found) = 0;
  // Every result of the cases `case_ids`, by run.
  virtual com::Status VerdictsOfCases(const std::vector<int64_t>& case_ids,
                                      std::vector<CaseVerdict>* found) = 0;
  // The status (a texts row's id, 0 for the null text) of the result of
  // each (case id, run) of `results`, in case id order; as (case id,
  // status).
  virtual com::Status StatusesOfResults(const std::vector<std::pair<int64_t, int64_t>>& results,
                                        std::vector<std::pair<int64_t, int64_t>>* found) = 0;
  // Every run's number and time.
  virtual com::Status RunTimes(std::vector<std::pair<int64_t, int64_t>>* runs) = 0;

  virtual com::Status InsertScopes(const std::vector<std::pair<int64_t, std::string>>& rows) = 0;
  virtual com::Status InsertCases(std::size_t count, const Rows<NewCase>& rows) = 0;
  // Sets item, current_run, latest_run, last_pass_run and fail_since_run.
  virtual com::Status UpdateCases(const std::vector<CaseState>& rows) = 0;
  // Moves on, by its result in `run` (the latest run, its results written),
  // the state of every test below id `first_new` that has one: current_run
  // and latest_run become `run`; a result whose status is one of `passed`
  // (text ids) sets last_pass_run and clears fail_since_run, one of
  // `failed` sets fail_since_run where there is none. One statement for
  // the whole run, as a run of 10^6 tests needs.
  virtual com::Status AdvanceCases(int64_t run, int64_t first_new, const std::vector<int64_t>& passed,
                                   const std::vector<int64_t>& failed) = 0;
  virtual com::Status InsertTexts(std::size_t count, const Rows<TextRow>& rows) = 0;
  virtual com::Status InsertDetails(std::size_t count, const Rows<DetailRow>& rows) = 0;
  virtual com::Status InsertRun(const RunRow& run) = 0;
  // In order of case id.
  virtual com::Status InsertResults(int64_t run, std::size_t count, const Rows<ResultRow>& rows) = 0;
  virtual com::Status InsertTallies(int64_t run, const std::vector<TallyRow>& rows) = 0;
};

// Where the contents' items and texts are in the store being written.
struct WrittenIds {
  std::vector<int64_t> item;  // by item of the contents
  std::vector<int64_t> text;  // by text id of the contents (0 for the null text)
};

// Writes `run`, whose results name items and texts of `contents`, as the
// next run; sets *number to its number (the repository row's last_run is
// the caller's to set), and fills run.changes when it is given: a test is
// new without an earlier result, changed when its latest one's status was
// another.
com::Status RecordRun(RunTables& tables, const Contents& contents, const NewRun& run,
                      const WrittenIds& ids, int64_t* number);

// The digest a long text is found by (equal texts, equal digests).
int64_t TextDigest(const LongText& text);
int64_t TextDigest(std::string_view text, int64_t cut);

// "A/B/C" for group `g` of `contents`, and "A/B/C/name" for its item: the
// paths cases and scopes are known by (history.h).
std::string GroupPathOf(const Contents& contents, int32_t g);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_RUN_WRITER_H_
