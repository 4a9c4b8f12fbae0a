/*
 * Keeps the run history inside a repository's SQLite file: it writes a new run, reads the history
 * back and prunes old runs. An update calls WriteRun, which lends RecordRun the tables through
 * FileRunTables and then stores the run's number in the repository row. A reader gets a
 * FileHistory, which owns its connection and loads the runs and the status texts on first need.
 * PruneHistory picks runs by age, spares those that tests still stand on, then deletes from the
 * results outwards to whatever lost its last reference. WriteRun and PruneHistory begin and commit
 * no transaction, so a failure halfway leaves its partial writes to the caller's transaction.
 */
#include "kiv/store/file_history.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "kiv/store/batched_insert.h"
#include "kiv/store/errors.h"
#include "kiv/store/file_lists.h"
#include "kiv/store/run_time.h"

namespace kiv::store {
namespace {

// An absent reference is NULL in the file and 0 in memory, and this is the reading half of that
// rule. It suits ids and run numbers; a value for which 0 means something, such as a line or a
// duration, is tested for NULL by its reader instead.
int64_t IntOr0(const Statement& row, int column) {
  return row.Type(column) == SQLITE_NULL ? 0 : row.Int(column);
}

// The writing half of the rule: storing 0 itself would make a reference to a row with id 0, and
// conditions such as "item IS NULL" would no longer find the row.
void PutIdOrNull(BatchedInsert& insert, int column, int64_t id) {
  if (id == 0) {
    insert.Null(column);
  } else {
    insert.Int(column, id);
  }
}

// Runs `s` for each of `keys` (bound by `bind`) and hands every row to `row`.
template <class Key, class Bind, class Row>
com::Status ForEach(Statement& s, const std::vector<Key>& keys, Bind&& bind, Row&& row) {
  // One prepared statement serves all the keys, and rows arrive in the order of the keys. A key
  // given twice is run twice, so its rows are handed over twice unless the caller drops them.
  for (const Key& key : keys) {
    bind(s, key);
    for (bool more = false;;) {
      com::Status step = s.Step(&more);
      if (!step.ok()) {
        s.Reset();
        return step;
      }
      if (!more) break;
      COM_RETURN_IF_ERROR(row(s));
    }
    // SQLite refuses new bindings on a statement that has been stepped and not reset, so the next
    // key depends on this.
    s.Reset();
  }
  return com::Status::Ok();
}

// Reads by position, so the query must select its first eight columns in the order of
// kCaseColumns. Cases() does so with a query of its own and puts the path behind them, as column
// 8.
CaseRow CaseOf(const Statement& row) {
  CaseRow c;
  c.scope = row.Int(1);
  c.name = std::string(row.Utf8(2));
  c.state.id = row.Int(0);
  c.state.item = IntOr0(row, 3);
  c.state.current_run = IntOr0(row, 4);
  c.state.latest_run = IntOr0(row, 5);
  c.state.last_pass_run = IntOr0(row, 6);
  c.state.fail_since_run = IntOr0(row, 7);
  return c;
}

// Positions here are those of kStateColumns, which has no scope or name: the item is column 1, not
// 3 as in CaseOf.
CaseState StateOf(const Statement& row) {
  return {row.Int(0), IntOr0(row, 1), IntOr0(row, 2), IntOr0(row, 3), IntOr0(row, 4), IntOr0(row, 5)};
}

// Ends in a space because callers append their WHERE clause to it directly.
constexpr char kStateColumns[] =
    "SELECT id, item, current_run, latest_run, last_pass_run, fail_since_run FROM cases ";

constexpr char kCaseColumns[] =
    "SELECT id, scope, name, item, current_run, latest_run, last_pass_run, fail_since_run "
    "FROM cases ";

// The history tables of a file, for RecordRun.
class FileRunTables final : public RunTables {
 public:
  // The connection is borrowed and has to outlive this object; the transaction on it is the
  // caller's too.
  explicit FileRunTables(Database& db) : db_(db) {}

  // Gives the highest numbers in use, from which new rows can be numbered. max() over an empty
  // table is NULL and so becomes 0. The last run comes from the repository row and not from the
  // runs table, because a prune deletes runs but leaves last_run alone, so the number of a pruned
  // run is still counted as used.
  com::Status Counters(RunCounters* c) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db_,
        "SELECT (SELECT last_run FROM repository), (SELECT max(id) FROM cases), "
        "(SELECT max(id) FROM scopes), (SELECT max(id) FROM details), "
        "(SELECT max(id) FROM detail_texts)",
        "reading the history"));
    bool row = false;
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (!row) return Damaged(db_.file(), "the repository row is missing");
    c->last_run = IntOr0(s, 0);
    c->cases = IntOr0(s, 1);
    c->scopes = IntOr0(s, 2);
    c->details = IntOr0(s, 3);
    c->detail_texts = IntOr0(s, 4);
    Statement latest;
    // The latest run is the one with the greatest time, not the greatest number: a run recorded
    // later may carry an earlier time. For equal times the higher number wins, which matches the
    // order "time, id" of LoadRuns. Without any run, both fields stay as the caller set them.
    COM_RETURN_IF_ERROR(latest.Prepare(db_, "SELECT id, time FROM runs ORDER BY time DESC, id DESC LIMIT 1",
                                       "reading the runs"));
    COM_RETURN_IF_ERROR(latest.Step(&row));
    if (row) {
      c->latest_run = latest.Int(0);
      c->latest_time = latest.Int(1);
    }
    return com::Status::Ok();
  }

  // Finds the states of the tests behind the given items, either by one pass over the table or by
  // one search per item. The pass yields the tests in table order and the searches in the order of
  // `items`, so a caller cannot rely on either. Items without a test add nothing.
  com::Status CasesOfItems(const std::vector<int64_t>& items, int64_t most_item,
                           std::vector<CaseState>* found) override {
    if (items.empty()) return com::Status::Ok();
    // The highest id stands in for the number of tests, which is good enough to choose between the
    // two ways and needs no count of the table.
    int64_t most_case = 0;
    {
      Statement s;
      COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT max(id) FROM cases", "reading the tests"));
      bool row = false;
      COM_RETURN_IF_ERROR(s.Step(&row));
      most_case = row ? IntOr0(s, 0) : 0;
    }
    // A run that names most of the tests reads them all in one pass.
    if (static_cast<int64_t>(items.size()) * 8 >= most_case) {
      // With 200,000 as the highest test id, the pass is taken from 25,000 items on, since 25,000
      // * 8 = 200,000. The items become one bit each, indexed by item id; most_item is an
      // exclusive bound, so an item equal to it is left out.
      std::vector<bool> wanted(static_cast<std::size_t>(std::max<int64_t>(most_item, 0)), false);
      for (int64_t item : items) {
        if (item >= 0 && item < most_item) wanted[static_cast<std::size_t>(item)] = true;
      }
      Statement s;
      COM_RETURN_IF_ERROR(s.Prepare(db_, (std::string(kStateColumns) + "WHERE item IS NOT NULL").c_str(),
                                    "reading the tests"));
      for (bool row = false;;) {
        COM_RETURN_IF_ERROR(s.Step(&row));
        if (!row) return com::Status::Ok();
        const int64_t item = s.Int(1);
        // The item comes from the file and may lie beyond most_item, so its range is checked
        // before it indexes the bits.
        if (item >= 0 && item < most_item && wanted[static_cast<std::size_t>(item)]) found->push_back(StateOf(s));
      }
    }
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, (std::string(kStateColumns) + "WHERE item = ?1").c_str(),
                                  "reading the tests"));
    return ForEach(s, items, [](Statement& st, int64_t item) { st.BindInt(1, item); },
                   [&](const Statement& row) {
                     found->push_back(StateOf(row));
                     return com::Status::Ok();
                   });
  }

  // Looks only among tests that no item of the tree stands for (item is NULL); those in the tree
  // are found by CasesOfItems. More than one test can match a key, and the one with the lowest id
  // comes first.
  com::Status CasesByName(const std::vector<std::pair<int64_t, std::string>>& keys,
                          std::vector<CaseRow>* found) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db_, (std::string(kCaseColumns) + "WHERE scope = ?1 AND name = ?2 AND item IS NULL ORDER BY id").c_str(),
        "reading the tests"));
    return ForEach(s, keys,
                   [](Statement& st, const std::pair<int64_t, std::string>& key) {
                     st.BindInt(1, key.first);
                     st.BindUtf8(2, key.second);
                   },
                   [&](const Statement& row) {
                     found->push_back(CaseOf(row));
                     return com::Status::Ok();
                   });
  }

  // A path without a row adds nothing to `found`, and for that reason each answer carries its
  // path.
  com::Status ScopesByPath(const std::vector<std::string>& paths,
                           std::vector<std::pair<std::string, int64_t>>* found) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT path, id FROM scopes WHERE path = ?1", "reading the groups' tallies"));
    return ForEach(s, paths, [](Statement& st, const std::string& path) { st.BindUtf8(1, path); },
                   [&](const Statement& row) {
                     found->push_back({std::string(row.Utf8(0)), row.Int(1)});
                     return com::Status::Ok();
                   });
  }

  // Several texts may come back for one digest, so each is returned whole with its cut, which lets
  // equal digests be told from equal texts.
  com::Status TextsByDigest(const std::vector<int64_t>& digests, std::vector<TextRow>* found) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT id, digest, text, cut FROM detail_texts WHERE digest = ?1",
                                  "reading messages"));
    return ForEach(s, digests, [](Statement& st, int64_t digest) { st.BindInt(1, digest); },
                   [&](const Statement& row) {
                     found->push_back({row.Int(0), row.Int(1), {std::string(row.Utf8(2)), row.Int(3)}});
                     return com::Status::Ok();
                   });
  }

  com::Status DetailsByDigest(const std::vector<int64_t>& digests,
                              std::vector<DetailRow>* found) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db_, "SELECT id, digest, file, line, system_out, system_err FROM details WHERE digest = ?1",
        "reading details"));
    Statement messages;
    COM_RETURN_IF_ERROR(messages.Prepare(
        db_, "SELECT element, type, message, trace FROM detail_messages WHERE detail = ?1 ORDER BY seq",
        "reading details"));
    // A digest may be asked for more than once, and the query would then return the same detail
    // again. Remembering the ids hands each detail over once and saves reading its messages twice.
    std::unordered_set<int64_t> seen;
    return ForEach(s, digests, [](Statement& st, int64_t digest) { st.BindInt(1, digest); },
                   [&](const Statement& row) -> com::Status {
                     if (!seen.insert(row.Int(0)).second) return com::Status::Ok();
                     DetailRow d;
                     d.id = row.Int(0);
                     d.digest = row.Int(1);
                     d.file = IntOr0(row, 2);
                     // A line is a number and not an id, so its absence is kept apart from 0.
                     if (row.Type(3) != SQLITE_NULL) d.line = row.Int(3);
                     d.system_out = IntOr0(row, 4);
                     d.system_err = IntOr0(row, 5);
                     // The messages need a statement of their own: the outer one is still in the
                     // middle of its rows, and resetting it here would start it over.
                     COM_RETURN_IF_ERROR(ForEach(
                         messages, std::vector<int64_t>{d.id},
                         [](Statement& st, int64_t id) { st.BindInt(1, id); },
                         [&](const Statement& m) {
                           d.messages.push_back({static_cast<int32_t>(m.Int(0)), IntOr0(m, 1),
                                                 IntOr0(m, 2), IntOr0(m, 3)});
                           return com::Status::Ok();
                         }));
                     found->push_back(std::move(d));
                     return com::Status::Ok();
                   });
  }

  // Collects a verdict for every stored result of the given tests, in table order. A test with
  // results in three runs yields three entries.
  com::Status VerdictsOfCases(const std::vector<int64_t>& case_ids,
                              std::vector<CaseVerdict>* found) override {
    std::unordered_map<int64_t, Verdict> verdict_of_text;
    {
      Statement texts;
      COM_RETURN_IF_ERROR(texts.Prepare(db_, "SELECT id, text FROM texts", "reading texts"));
      for (bool row = false;;) {
        COM_RETURN_IF_ERROR(texts.Step(&row));
        if (!row) break;
        // Judging each distinct status text once turns the pass over the results into a lookup by
        // id, with no text compared per result.
        verdict_of_text[texts.Int(0)] = VerdictOf(texts.Text(1));
      }
    }
    const std::unordered_set<int64_t> wanted(case_ids.begin(), case_ids.end());
    // The results have no index by case: one pass over them, which only a
    // run that lands before the latest one needs.
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT run, case_id, status FROM results", "reading results"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) return com::Status::Ok();
      if (!wanted.count(s.Int(1))) continue;
      const auto it = verdict_of_text.find(IntOr0(s, 2));
      // A result without a status reads as text id 0. When the map has no such id, as for one that
      // names an unknown text, the verdict is kOther rather than a failure; ResultOf, which must
      // show the text, refuses an unknown one as damage.
      found->push_back({s.Int(1), s.Int(0), it == verdict_of_text.end() ? Verdict::kOther : it->second});
    }
  }

  com::Status StatusesOfResults(const std::vector<std::pair<int64_t, int64_t>>& results,
                                std::vector<std::pair<int64_t, int64_t>>* found) override {
    if (results.empty()) return com::Status::Ok();
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT status FROM results WHERE run = ?1 AND case_id = ?2",
                                  "reading results"));
    // The pairs are (test, run), while the statement takes the run first, so the two bindings are
    // crossed on purpose.
    for (const auto& [case_id, run] : results) {
      s.Reset();
      s.BindInt(1, run);
      s.BindInt(2, case_id);
      bool row = false;
      COM_RETURN_IF_ERROR(s.Step(&row));
      // A result that does not exist adds nothing, while one without a status is added with 0. The
      // caller can therefore tell the two apart.
      if (row) found->push_back({case_id, IntOr0(s, 0)});
    }
    return com::Status::Ok();
  }

  com::Status RunTimes(std::vector<std::pair<int64_t, int64_t>>* runs) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT id, time FROM runs", "reading the runs"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) return com::Status::Ok();
      runs->push_back({s.Int(0), s.Int(1)});
    }
  }

  // The ids are chosen by the caller and not by SQLite, so they must not be in use yet; Counters
  // tells the highest one taken.
  com::Status InsertScopes(const std::vector<std::pair<int64_t, std::string>>& rows) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, "INSERT INTO scopes (id, path) VALUES (?1, ?2)", "writing the groups' tallies"));
    for (const auto& [id, path] : rows) {
      s.BindInt(1, id);
      s.BindUtf8(2, path);
      COM_RETURN_IF_ERROR(s.Run());
    }
    return com::Status::Ok();
  }

  // Asks for the rows one by one in ascending order, so the caller can build each as it is needed.
  // The column numbers below are places in the column list of the INSERT and must change with it.
  com::Status InsertCases(std::size_t count, const Rows<NewCase>& rows) override {
    BatchedInsert insert;
    COM_RETURN_IF_ERROR(insert.Prepare(
        db_,
        "INSERT INTO cases (id, scope, name, item, current_run, latest_run, last_pass_run, fail_since_run)", 8,
        "writing the tests"));
    for (std::size_t k = 0; k < count; ++k) {
      const NewCase c = rows(k);
      insert.Int(0, c.state.id);
      insert.Int(1, c.scope);
      insert.Utf8(2, c.name);
      PutIdOrNull(insert, 3, c.state.item);
      PutIdOrNull(insert, 4, c.state.current_run);
      PutIdOrNull(insert, 5, c.state.latest_run);
      PutIdOrNull(insert, 6, c.state.last_pass_run);
      PutIdOrNull(insert, 7, c.state.fail_since_run);
      COM_RETURN_IF_ERROR(insert.EndRow());
    }
    return insert.Finish();
  }

  // Overwrites all five state columns of each test, so a row must carry the whole state: a field
  // left at 0 becomes NULL. The temporary table outlives the call on this connection, so it is
  // emptied before it is filled and again after use. The item is compared with IS NOT, which
  // treats NULL as a value, so gaining or losing an item counts as a change.
  com::Status UpdateCases(const std::vector<CaseState>& rows) override {
    if (rows.empty()) return com::Status::Ok();
    // The new states in a table of their own, then one statement that sets
    // them all, rather than a statement per test.
    COM_RETURN_IF_ERROR(db_.Execute(
        "CREATE TEMP TABLE IF NOT EXISTS case_states (id INTEGER PRIMARY KEY, item INTEGER, "
        "current_run INTEGER, latest_run INTEGER, last_pass_run INTEGER, fail_since_run INTEGER); "
        "DELETE FROM temp.case_states;",
        "writing the tests"));
    BatchedInsert insert;
    COM_RETURN_IF_ERROR(insert.Prepare(
        db_, "INSERT INTO temp.case_states (id, item, current_run, latest_run, last_pass_run, fail_since_run)", 6,
        "writing the tests"));
    for (const CaseState& c : rows) {
      insert.Int(0, c.id);
      PutIdOrNull(insert, 1, c.item);
      PutIdOrNull(insert, 2, c.current_run);
      PutIdOrNull(insert, 3, c.latest_run);
      PutIdOrNull(insert, 4, c.last_pass_run);
      PutIdOrNull(insert, 5, c.fail_since_run);
      COM_RETURN_IF_ERROR(insert.EndRow());
    }
    // The joined updates below see only what has reached case_states, so the batch must be
    // finished first.
    COM_RETURN_IF_ERROR(insert.Finish());
    // The item apart, and only where it changes: a statement that sets an
    // indexed column rewrites the row's index entries, whatever it sets.
    return db_.Execute(
        "UPDATE cases SET current_run = s.current_run, latest_run = s.latest_run, "
        "last_pass_run = s.last_pass_run, fail_since_run = s.fail_since_run FROM temp.case_states AS s "
        "WHERE cases.id = s.id; "
        "UPDATE cases SET item = s.item FROM temp.case_states AS s "
        "WHERE cases.id = s.id AND cases.item IS NOT s.item; DELETE FROM temp.case_states;",
        "writing the tests");
  }

  // Moves the known tests on to `run` straight from its results, which must therefore be inserted
  // already. It sets latest_run without comparing times, so `run` must be the latest. Take run 7:
  // a pass sets last_pass_run to 7 and clears fail_since_run; a failure sets fail_since_run to 7
  // if it was NULL but leaves an earlier 5; any other status changes neither.
  com::Status AdvanceCases(int64_t run, int64_t first_new, const std::vector<int64_t>& passed,
                           const std::vector<int64_t>& failed) override {
    // Writes ids as an SQL list, so 3 and 8 become "(3, 8)". No ids give "()", which SQLite
    // accepts as a list that matches nothing. The values are integers, so none needs quoting.
    const auto list = [](const std::vector<int64_t>& ids) {
      std::string text;
      for (int64_t id : ids) text += (text.empty() ? "" : ", ") + std::to_string(id);
      return "(" + text + ")";
    };
    Statement s;
    // coalesce turns a result without a status into 0, so that a 0 in either list can match it;
    // NULL IN (...) would never be true. Both lists hold ids of status texts. Tests from first_new
    // on are left out, so their inserted state stands.
    COM_RETURN_IF_ERROR(s.Prepare(
        db_,
        ("UPDATE cases SET current_run = ?1, latest_run = ?1, "
         "last_pass_run = CASE WHEN coalesce(r.status, 0) IN " + list(passed) + " THEN ?1 ELSE cases.last_pass_run END, "
         "fail_since_run = CASE WHEN coalesce(r.status, 0) IN " + list(passed) + " THEN NULL "
         "WHEN coalesce(r.status, 0) IN " + list(failed) + " THEN coalesce(cases.fail_since_run, ?1) "
         "ELSE cases.fail_since_run END "
         "FROM results AS r WHERE r.run = ?1 AND r.case_id < ?2 AND cases.id = r.case_id").c_str(),
        "writing the tests"));
    s.BindInt(1, run);
    s.BindInt(2, first_new);
    return s.Run();
  }

  com::Status InsertTexts(std::size_t count, const Rows<TextRow>& rows) override {
    BatchedInsert insert;
    COM_RETURN_IF_ERROR(
        insert.Prepare(db_, "INSERT INTO detail_texts (id, digest, text, cut)", 4, "writing messages"));
    for (std::size_t k = 0; k < count; ++k) {
      const TextRow t = rows(k);
      insert.Int(0, t.id);
      insert.Int(1, t.digest);
      insert.Utf8(2, t.text.text);
      insert.Int(3, t.text.cut);
      COM_RETURN_IF_ERROR(insert.EndRow());
    }
    return insert.Finish();
  }

  // Fills two tables side by side, one row per detail and one per message of it. The messages
  // carry the detail's id, which the caller has chosen beforehand, so nothing has to be read back
  // between the two.
  com::Status InsertDetails(std::size_t count, const Rows<DetailRow>& rows) override {
    BatchedInsert details;
    COM_RETURN_IF_ERROR(details.Prepare(
        db_, "INSERT INTO details (id, digest, file, line, system_out, system_err)", 6, "writing details"));
    BatchedInsert messages;
    COM_RETURN_IF_ERROR(messages.Prepare(
        db_, "INSERT INTO detail_messages (detail, seq, element, type, message, trace)", 6, "writing details"));
    for (std::size_t n = 0; n < count; ++n) {
      const DetailRow d = rows(n);
      details.Int(0, d.id);
      details.Int(1, d.digest);
      PutIdOrNull(details, 2, d.file);
      if (d.line) {
        details.Int(3, *d.line);
      } else {
        details.Null(3);
      }
      PutIdOrNull(details, 4, d.system_out);
      PutIdOrNull(details, 5, d.system_err);
      COM_RETURN_IF_ERROR(details.EndRow());
      for (std::size_t k = 0; k < d.messages.size(); ++k) {
        const MessageRow& row = d.messages[k];
        messages.Int(0, d.id);
        // The place in the list is stored because rows of a table have no order of their own;
        // readers ask for the messages ORDER BY seq.
        messages.Int(1, static_cast<int64_t>(k));
        messages.Int(2, row.element);
        PutIdOrNull(messages, 3, row.type);
        PutIdOrNull(messages, 4, row.message);
        PutIdOrNull(messages, 5, row.trace);
        COM_RETURN_IF_ERROR(messages.EndRow());
      }
    }
    COM_RETURN_IF_ERROR(details.Finish());
    return messages.Finish();
  }

  com::Status InsertRun(const RunRow& run) override {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db_, "INSERT INTO runs (id, time, label, imported) VALUES (?1, ?2, ?3, ?4)",
                                  "writing the run"));
    s.BindInt(1, run.number);
    s.BindInt(2, run.time);
    s.BindUtf8(3, run.label);
    s.BindInt(4, run.imported);
    COM_RETURN_IF_ERROR(s.Run());
    Statement f;
    COM_RETURN_IF_ERROR(f.Prepare(db_, "INSERT INTO run_files (run, seq, name) VALUES (?1, ?2, ?3)",
                                  "writing the run"));
    // Files are numbered from 0 in the order given, and LoadRuns returns them in that order.
    for (std::size_t k = 0; k < run.files.size(); ++k) {
      f.BindInt(1, run.number);
      f.BindInt(2, static_cast<int64_t>(k));
      f.BindUtf8(3, run.files[k]);
      COM_RETURN_IF_ERROR(f.Run());
    }
    return com::Status::Ok();
  }

  com::Status InsertResults(int64_t run, std::size_t count, const Rows<ResultRow>& rows) override {
    BatchedInsert insert;
    COM_RETURN_IF_ERROR(insert.Prepare(
        db_, "INSERT INTO results (run, case_id, status, kind, outcome, duration, attempts, detail)", 8,
        "writing results"));
    for (std::size_t k = 0; k < count; ++k) {
      const ResultRow r = rows(k);
      insert.Int(0, run);
      insert.Int(1, r.case_id);
      PutIdOrNull(insert, 2, r.status);
      insert.Int(3, r.kind);
      insert.Int(4, r.outcome);
      // A duration of 0 is a measurement, so only an absent one is written as NULL; PutIdOrNull
      // would blur the two.
      if (r.duration) {
        insert.Int(5, *r.duration);
      } else {
        insert.Null(5);
      }
      insert.Int(6, r.attempts);
      PutIdOrNull(insert, 7, r.detail);
      COM_RETURN_IF_ERROR(insert.EndRow());
    }
    return insert.Finish();
  }

  // The counts are stored as they are, zeros included: a group with nothing failed has a 0 there,
  // whereas a group without results in the run can have no row at all, which Runs reports as no
  // tally.
  com::Status InsertTallies(int64_t run, const std::vector<TallyRow>& rows) override {
    BatchedInsert insert;
    COM_RETURN_IF_ERROR(insert.Prepare(
        db_, "INSERT INTO tallies (scope, run, passed, failed, not_run, other, duration, timed)", 8,
        "writing tallies"));
    for (const TallyRow& t : rows) {
      insert.Int(0, t.scope);
      insert.Int(1, run);
      insert.Int(2, t.tally.passed);
      insert.Int(3, t.tally.failed);
      insert.Int(4, t.tally.not_run);
      insert.Int(5, t.tally.other);
      insert.Int(6, t.tally.duration);
      insert.Int(7, t.tally.timed);
      COM_RETURN_IF_ERROR(insert.EndRow());
    }
    return insert.Finish();
  }

 private:
  Database& db_;
};

// The history of a file, read in the snapshot of its connection's read
// transaction.
class FileHistory final : public History {
 public:
  // lists_ is built on *db_, not on the parameter, which has been moved from by then. This works
  // because db_ is declared before lists_, and it also means that the connection is closed after
  // lists_ is gone.
  FileHistory(std::unique_ptr<Database> db, int32_t format, const FileIdentity& identity)
      : db_(std::move(db)), format_(format), lists_(*db_, format >= 2, identity) {}

  // A file of format 1 has no history tables, so the methods that could be asked about one test
  // this first and answer with nothing instead of failing on an unknown table. DetailOf does not
  // test it: its id comes from a result, and there are none without runs.
  bool keeps_runs() const override { return format_ >= 2; }

  // Lists every run in order of time, whatever the group. A group the history does not know is no
  // failure: its runs come back without tallies.
  com::Status Runs(std::string_view group_path, std::vector<RunTally>* runs) override {
    runs->clear();
    if (!keeps_runs()) return com::Status::Ok();
    COM_RETURN_IF_ERROR(LoadRuns());
    // The group's tallies, in order of run: found for each run in the
    // runs' order by a search, not a table of a thousand entries.
    std::vector<std::pair<int64_t, Tally>> tallies;
    int64_t scope = 0;
    COM_RETURN_IF_ERROR(ScopeOf(group_path, &scope));
    if (scope != 0) {
      Statement s;
      COM_RETURN_IF_ERROR(s.Prepare(
          *db_,
          "SELECT run, passed, failed, not_run, other, duration, timed FROM tallies WHERE scope = ?1 "
          "ORDER BY run",
          "reading tallies"));
      s.BindInt(1, scope);
      tallies.reserve(runs_.size());
      for (bool row = false;;) {
        COM_RETURN_IF_ERROR(s.Step(&row));
        if (!row) break;
        // Column 0 is the run, and columns 1 to 6 fill the tally in the order of its fields, so
        // the SELECT and the type have to agree.
        tallies.push_back({s.Int(0), {s.Int(1), s.Int(2), s.Int(3), s.Int(4), s.Int(5), s.Int(6)}});
      }
    }
    runs->reserve(runs_.size());
    for (const Run& run : runs_) {
      RunTally r{run, std::nullopt};
      // The tallies are sorted by run number while the runs are sorted by time, so the two cannot
      // be walked in step. With runs 3, 1, 2 in time order and tallies for 1 and 3, run 3 is found
      // at place 1 and run 1 at place 0; the search for run 2 stops at 3, and that run gets none.
      const auto it = std::lower_bound(tallies.begin(), tallies.end(), run.number,
                                       [](const auto& t, int64_t number) { return t.first < number; });
      if (it != tallies.end() && it->first == run.number) r.tally = it->second;
      runs->push_back(std::move(r));
    }
    return com::Status::Ok();
  }

  // Hands over the results one at a time, in order of test id, without collecting them. A failure
  // from `visit` ends the reading and is returned; a run that does not exist visits nothing and is
  // Ok.
  com::Status ResultsOfRun(int64_t run,
                           const std::function<com::Status(const Result&)>& visit) override {
    if (!keeps_runs()) return com::Status::Ok();
    // ResultOf looks the status up in texts_, so the texts must be loaded before the first row.
    COM_RETURN_IF_ERROR(LoadTexts());
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(*db_,
                                  "SELECT run, case_id, status, kind, outcome, duration, attempts, "
                                  "detail FROM results WHERE run = ?1 ORDER BY case_id",
                                  "reading results"));
    s.BindInt(1, run);
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) return com::Status::Ok();
      Result result;
      COM_RETURN_IF_ERROR(ResultOf(s, &result));
      COM_RETURN_IF_ERROR(visit(result));
    }
  }

  com::Status FindCase(std::string_view path, std::optional<Case>* found) override {
    found->reset();
    if (!keeps_runs()) return com::Status::Ok();
    // The last slash parts group from test: "suite/io/reads" is looked up as the test "reads" in
    // the group "suite/io". A path without a slash names no group and so finds nothing, as does an
    // unknown group.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return com::Status::Ok();
    int64_t scope = 0;
    COM_RETURN_IF_ERROR(ScopeOf(path.substr(0, slash), &scope));
    if (scope == 0) return com::Status::Ok();
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        *db_, (std::string(kCaseColumns) + "WHERE scope = ?1 AND name = ?2").c_str(), "reading the tests"));
    s.BindInt(1, scope);
    s.BindUtf8(2, path.substr(slash + 1));
    bool row = false;
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (row) *found = Public(CaseOf(s).state, std::string(path));
    return com::Status::Ok();
  }

  com::Status Cases(const std::function<com::Status(const Case&)>& visit) override {
    if (!keeps_runs()) return com::Status::Ok();
    Statement s;
    // The LEFT JOIN keeps a test whose group has no row, so that it can be reported as damage
    // below; an inner join would drop it silently and the list would just be shorter.
    COM_RETURN_IF_ERROR(s.Prepare(
        *db_,
        "SELECT c.id, c.scope, c.name, c.item, c.current_run, c.latest_run, c.last_pass_run, "
        "c.fail_since_run, s.path FROM cases c LEFT JOIN scopes s ON s.id = c.scope ORDER BY c.id",
        "reading the tests"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) return com::Status::Ok();
      if (s.Type(8) == SQLITE_NULL) {
        return Damaged(db_->file(), "a test's group is not among the groups of the history");
      }
      COM_RETURN_IF_ERROR(visit(Public(CaseOf(s).state, std::string(s.Utf8(8)) + "/" + std::string(s.Utf8(2)))));
    }
  }

  // Answers the newest results first by walking the runs backwards in time and searching each for
  // the test. With runs 1 to 5 in time order, a test in runs 2 and 4 and `most` 1, it looks at 5
  // and 4 and stops. A test seldom run therefore costs a search for each run passed over.
  com::Status ResultsOfCase(int64_t case_id, std::size_t most, std::vector<Result>* results) override {
    results->clear();
    if (!keeps_runs() || most == 0) return com::Status::Ok();
    COM_RETURN_IF_ERROR(LoadRuns());
    COM_RETURN_IF_ERROR(LoadTexts());
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(*db_,
                                  "SELECT run, case_id, status, kind, outcome, duration, attempts, "
                                  "detail FROM results WHERE run = ?1 AND case_id = ?2",
                                  "reading results"));
    for (auto it = runs_.rbegin(); it != runs_.rend() && results->size() < most; ++it) {
      s.BindInt(1, it->number);
      s.BindInt(2, case_id);
      bool row = false;
      const com::Status step = s.Step(&row);
      if (step.ok() && row) {
        Result result;
        const com::Status read = ResultOf(s, &result);
        // The row's values may not be used after a reset, so the result is copied out first. The
        // status is held back so that the statement is reset on failure too.
        s.Reset();
        COM_RETURN_IF_ERROR(read);
        results->push_back(std::move(result));
        continue;
      }
      s.Reset();
      COM_RETURN_IF_ERROR(step);
    }
    return com::Status::Ok();
  }

  // Builds a whole detail from its row, its texts and its messages. The id must be one that a
  // result refers to; an id without a row is reported as damage, not as an empty detail.
  com::Status DetailOf(int64_t detail, Detail* out) override {
    *out = {};
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        *db_, "SELECT file, line, system_out, system_err FROM details WHERE id = ?1", "reading details"));
    s.BindInt(1, detail);
    bool row = false;
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (!row) return Damaged(db_->file(), "a result refers to a detail that is not there");
    COM_RETURN_IF_ERROR(TextOf(IntOr0(s, 0), &out->file));
    if (s.Type(1) != SQLITE_NULL) out->line = s.Int(1);
    COM_RETURN_IF_ERROR(TextOf(IntOr0(s, 2), &out->system_out));
    COM_RETURN_IF_ERROR(TextOf(IntOr0(s, 3), &out->system_err));
    Statement m;
    COM_RETURN_IF_ERROR(m.Prepare(
        *db_, "SELECT element, type, message, trace FROM detail_messages WHERE detail = ?1 ORDER BY seq",
        "reading details"));
    m.BindInt(1, detail);
    for (;;) {
      COM_RETURN_IF_ERROR(m.Step(&row));
      if (!row) return com::Status::Ok();
      const int64_t element = m.Int(0);
      // The number is checked before the cast, since the enum's values begin at 1 and a file may
      // hold anything. A value of 0 or above kLastElement is refused.
      if (element < 1 || element > kLastElement) {
        return Damaged(db_->file(), "a message of a detail comes from no element kiv knows");
      }
      Message message;
      message.element = static_cast<Element>(element);
      COM_RETURN_IF_ERROR(TextOf(IntOr0(m, 1), &message.type));
      COM_RETURN_IF_ERROR(TextOf(IntOr0(m, 2), &message.message));
      COM_RETURN_IF_ERROR(TextOf(IntOr0(m, 3), &message.trace));
      out->messages.push_back(std::move(message));
    }
  }

  // This and the calls down to FirstMessages go to lists_, which was given the same connection, so
  // their answers fit those of the methods above.
  com::Status CurrentRecords(const RecordQuery& query, RecordsAnswer* answer,
                             const RecordVisit& visit) override {
    return lists_.CurrentRecords(query, answer, visit);
  }
  com::Status CountRecords(RecordKind records, std::string_view group_path, bool* group_found,
                           std::vector<RecordCount>* counts) override {
    return lists_.CountRecords(records, group_path, group_found, counts);
  }
  com::Status CasesById(const std::vector<int64_t>& ids,
                        const std::function<com::Status(const Case&)>& visit) override {
    return lists_.CasesById(ids, visit);
  }
  com::Status FirstMessages(const std::vector<int64_t>& details,
                            const std::function<com::Status(int64_t, const Message&)>& visit) override {
    return lists_.FirstMessages(details, visit);
  }

 private:
  // The item's id stays inside the store; a reader learns only whether the test has an item in the
  // tree.
  static Case Public(const CaseState& row, std::string path) {
    Case c;
    c.id = row.id;
    c.path = std::move(path);
    c.in_tree = row.item != 0;
    c.current_run = row.current_run;
    c.latest_run = row.latest_run;
    c.last_pass_run = row.last_pass_run;
    c.fail_since_run = row.fail_since_run;
    return c;
  }

  // An unknown path gives 0 and Ok, so callers must test for 0 before they use the scope.
  com::Status ScopeOf(std::string_view path, int64_t* scope) {
    *scope = 0;
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(*db_, "SELECT id FROM scopes WHERE path = ?1", "reading tallies"));
    s.BindUtf8(1, path);
    bool row = false;
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (row) *scope = s.Int(0);
    return com::Status::Ok();
  }

  // Reads the runs with their files once and keeps them. The connection stays in one snapshot, so
  // the list cannot go out of date while this object lives.
  com::Status LoadRuns() {
    if (runs_loaded_) return com::Status::Ok();
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(*db_, "SELECT id, time, imported, label FROM runs ORDER BY time, id",
                                  "reading the runs"));
    std::vector<std::pair<int64_t, std::size_t>> at;  // by number: the run's place
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) break;
      at.push_back({s.Int(0), runs_.size()});
      runs_.push_back({s.Int(0), s.Int(1), s.Int(2), std::string(s.Utf8(3)), {}});
    }
    std::sort(at.begin(), at.end());
    Statement f;
    COM_RETURN_IF_ERROR(f.Prepare(*db_, "SELECT run, name FROM run_files ORDER BY run, seq",
                                  "reading the runs"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(f.Step(&row));
      if (!row) break;
      const int64_t number = f.Int(0);
      // Places are never below 0, so {number, 0} sorts no later than the run's own entry and the
      // search lands on it. With runs 3 and 1 in time order, `at` is (1, 1), (3, 0), and a file of
      // run 3 goes to runs_[0].
      const auto it = std::lower_bound(at.begin(), at.end(), std::pair<int64_t, std::size_t>{number, 0});
      // A file name whose run has no row is passed over.
      if (it != at.end() && it->first == number) runs_[it->second].files.emplace_back(f.Utf8(1));
    }
    runs_loaded_ = true;
    return com::Status::Ok();
  }

  com::Status LoadTexts() {
    if (texts_loaded_) return com::Status::Ok();
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(*db_, "SELECT id, text FROM texts", "reading texts"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) break;
      texts_[s.Int(0)] = s.Text(1);
    }
    texts_loaded_ = true;
    return com::Status::Ok();
  }

  // Turns a row into a result by position, so both queries that feed it select the same eight
  // columns in the same order. It needs LoadTexts to have run. A NULL status or duration leaves
  // the field as it was, so callers pass a fresh Result.
  com::Status ResultOf(const Statement& s, Result* r) const {
    r->run = s.Int(0);
    r->case_id = s.Int(1);
    if (s.Type(2) != SQLITE_NULL) {
      const auto it = texts_.find(s.Int(2));
      if (it == texts_.end()) return Damaged(db_->file(), "a result refers to a text that is not there");
      r->status = it->second;
    }
    r->kind = static_cast<int32_t>(s.Int(3));
    const int64_t outcome = s.Int(4);
    // Refused before the cast, so that the enum never holds a value outside its range.
    if (outcome < 0 || outcome > kLastOutcome) {
      return Damaged(db_->file(), "a result has an outcome kiv does not know");
    }
    r->outcome = static_cast<Outcome>(outcome);
    if (s.Type(5) != SQLITE_NULL) r->duration = s.Int(5);
    r->attempts = static_cast<int32_t>(s.Int(6));
    r->detail = IntOr0(s, 7);
    return com::Status::Ok();
  }

  // An id of 0 means that there is no text and leaves `text` empty; any other id must have a row,
  // or the file is damaged.
  com::Status TextOf(int64_t id, std::optional<LongText>* text) {
    text->reset();
    if (id == 0) return com::Status::Ok();
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(*db_, "SELECT text, cut FROM detail_texts WHERE id = ?1", "reading messages"));
    s.BindInt(1, id);
    bool row = false;
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (!row) return Damaged(db_->file(), "a detail refers to a text that is not there");
    *text = LongText{std::string(s.Utf8(0)), s.Int(1)};
    return com::Status::Ok();
  }

  std::unique_ptr<Database> db_;
  const int32_t format_;
  // Refers to the connection of db_ and so must stay declared after it.
  FileLists lists_;
  bool runs_loaded_ = false;
  // In order of time, then number: Runs hands them out in this order and ResultsOfCase walks it
  // backwards.
  std::vector<Run> runs_;
  bool texts_loaded_ = false;
  std::unordered_map<int64_t, com::Text> texts_;
};

// Runs one statement without parameters and answers the rows it changed.
com::Status Changed(Database& db, const char* sql, std::string_view doing, int64_t* changed) {
  // sqlite3_changes64 tells the rows changed by the connection's most recent INSERT, UPDATE or
  // DELETE, so it is read at once, and `sql` must be a single statement for the count to cover all
  // of it.
  COM_RETURN_IF_ERROR(db.Execute(sql, doing));
  *changed = sqlite3_changes64(db.handle());
  return com::Status::Ok();
}

}  // namespace

// RecordRun chooses the number and fills the tables; only then can last_run be set to it. The next
// run reads it through Counters, so leaving out this step would let a number be given twice.
com::Status WriteRun(Database& db, const Contents& contents, const NewRun& run,
                     const WrittenIds& ids, int64_t* number) {
  FileRunTables tables(db);
  COM_RETURN_IF_ERROR(RecordRun(tables, contents, run, ids, number));
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db, "UPDATE repository SET last_run = ?1", "writing the run"));
  s.BindInt(1, *number);
  return s.Run();
}

std::unique_ptr<History> MakeFileHistory(std::unique_ptr<Database> db, int32_t format,
                                         const FileIdentity& identity) {
  return std::make_unique<FileHistory>(std::move(db), format, identity);
}

// Chooses candidates by count or by date, takes out those that tests need, and deletes the rest
// with all that only they used. `keep` is looked at first, so `before` has no effect when both are
// given.
com::Status PruneHistory(Database& db, const PruneRequest& request, PruneSummary* summary) {
  *summary = {};
  const std::string& file = db.file();
  std::vector<std::pair<int64_t, int64_t>> runs;  // (time, number) in the runs' order
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db, "SELECT time, id FROM runs ORDER BY time, id", "reading the runs"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) break;
      runs.push_back({s.Int(0), s.Int(1)});
    }
  }
  if (runs.empty()) return com::Status::InvalidArgument(file + ": keeps no runs to prune");
  std::vector<int64_t> candidates;
  if (request.keep) {
    if (*request.keep < 1) return com::Status::InvalidArgument("--keep must keep one run at least");
    // Capped at the number of runs, so that asking to keep more than there are removes none.
    const std::size_t keep = static_cast<std::size_t>(std::min<int64_t>(*request.keep, static_cast<int64_t>(runs.size())));
    // The runs are sorted oldest first, so the candidates are the front of the list. With 5 runs
    // and keep 2, k takes 0, 1 and 2; with keep 9, capped to 5, the loop does not start.
    for (std::size_t k = 0; k + keep < runs.size(); ++k) candidates.push_back(runs[k].second);
  } else if (request.before) {
    if (*request.before > NowMicros()) {
      return com::Status::InvalidArgument(FormatIsoTime(*request.before) +
                                          " is in the future: a prune removes runs of the past");
    }
    for (const auto& [time, number] : runs) {
      // A run at exactly the given time stays.
      if (time < *request.before) candidates.push_back(number);
    }
    if (candidates.size() == runs.size()) {
      return com::Status::InvalidArgument(
          "every run of " + file + " is older than " + FormatIsoTime(*request.before) +
          ": a prune that removes every run is refused (--keep 1 keeps the latest)");
    }
  } else {
    return com::Status::InvalidArgument("a prune names --keep N or --before DATE");
  }
  // The runs that are some test's current or latest one. Without their results such a test would
  // point at nothing. last_pass_run and fail_since_run do not protect a run, so after a prune they
  // may name one that is gone, and readers must allow for that.
  std::unordered_set<int64_t> protect;
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db, "SELECT current_run FROM cases WHERE current_run IS NOT NULL UNION SELECT latest_run FROM cases "
            "WHERE latest_run IS NOT NULL",
        "reading the tests"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) break;
      protect.insert(s.Int(0));
    }
  }
  std::vector<int64_t> removed;
  for (int64_t number : candidates) {
    if (protect.count(number)) {
      // Say runs 1 to 4 are pruned with keep 1 and a test last ran in run 2. The candidates are 1,
      // 2 and 3; run 2 is spared, 1 and 3 go, and runs_left is 2, so more may remain than was
      // asked for.
      ++summary->runs_kept_for_tests;
    } else {
      removed.push_back(number);
    }
  }
  summary->runs_left = static_cast<int64_t>(runs.size() - removed.size());
  // With nothing to remove the file is not written at all, and its generation stays the same.
  if (removed.empty()) return com::Status::Ok();
  COM_RETURN_IF_ERROR(db.Execute("CREATE TEMP TABLE pruned (run INTEGER PRIMARY KEY)", "pruning"));
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db, "INSERT INTO temp.pruned (run) VALUES (?1)", "pruning"));
    for (int64_t number : removed) {
      s.BindInt(1, number);
      COM_RETURN_IF_ERROR(s.Run());
    }
  }
  {
    // By run, each a range of the results' key.
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db, "DELETE FROM results WHERE run = ?1", "removing results"));
    for (int64_t number : removed) {
      s.BindInt(1, number);
      COM_RETURN_IF_ERROR(s.Run());
      // The count covers just the statement that ran last, so it is added up run by run.
      summary->results_removed += sqlite3_changes64(db.handle());
    }
  }
  int64_t changed = 0;
  COM_RETURN_IF_ERROR(Changed(db, "DELETE FROM tallies WHERE run IN (SELECT run FROM temp.pruned)",
                              "removing tallies", &changed));
  COM_RETURN_IF_ERROR(Changed(db, "DELETE FROM run_files WHERE run IN (SELECT run FROM temp.pruned)",
                              "removing runs", &changed));
  COM_RETURN_IF_ERROR(Changed(db, "DELETE FROM runs WHERE id IN (SELECT run FROM temp.pruned)",
                              "removing runs", &changed));
  summary->runs_removed = changed;
  // Results can share a detail, so it goes only when no result refers to it, and the results must
  // be deleted before this. The subquery leaves NULLs out for a reason: a single NULL in it would
  // make NOT IN true for no row, and nothing would be deleted.
  COM_RETURN_IF_ERROR(Changed(
      db, "DELETE FROM details WHERE id NOT IN (SELECT detail FROM results WHERE detail IS NOT NULL)",
      "removing details", &changed));
  // Details count as removed texts along with the texts proper; the messages deleted next are not
  // counted.
  summary->texts_removed += changed;
  // Follows the deletion of details, which it compares against, and comes before that of the
  // texts, which the surviving messages still name.
  COM_RETURN_IF_ERROR(Changed(db,
                              "DELETE FROM detail_messages WHERE detail NOT IN (SELECT id FROM details)",
                              "removing details", &changed));
  // A text can be named from six columns in two tables and shared among them, so it is kept if any
  // one of them still holds its id. A new column that refers to detail_texts has to be added here,
  // or a prune would delete texts in use.
  COM_RETURN_IF_ERROR(Changed(
      db,
      "DELETE FROM detail_texts WHERE id NOT IN (SELECT file FROM details WHERE file IS NOT NULL "
      "UNION SELECT system_out FROM details WHERE system_out IS NOT NULL "
      "UNION SELECT system_err FROM details WHERE system_err IS NOT NULL "
      "UNION SELECT type FROM detail_messages WHERE type IS NOT NULL "
      "UNION SELECT message FROM detail_messages WHERE message IS NOT NULL "
      "UNION SELECT trace FROM detail_messages WHERE trace IS NOT NULL)",
      "removing messages", &changed));
  summary->texts_removed += changed;
  // A group goes when it has neither tallies nor tests. One with tests but no tallies must stay,
  // since Cases reports a test without its group as damage. Both scope columns are written as
  // plain integers, never as NULL, so these subqueries need no filter.
  COM_RETURN_IF_ERROR(Changed(db,
                              "DELETE FROM scopes WHERE id NOT IN (SELECT scope FROM tallies) AND id NOT "
                              "IN (SELECT scope FROM cases)",
                              "removing tallies", &changed));
  // The table was created without IF NOT EXISTS, so it must be gone before another prune on this
  // connection.
  COM_RETURN_IF_ERROR(db.Execute("DROP TABLE temp.pruned", "pruning"));
  return db.Execute("UPDATE repository SET generation = generation + 1", "pruning");
}

}  // namespace kiv::store
