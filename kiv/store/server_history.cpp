/*
 * Keeps a repository's tree and run history in the PostgreSQL schema kiv. An import first reads
 * the tree with ReadServerTree, which hands back the contents and the server ids behind them;
 * ServerChangeInPlace plans the difference from both, writes it or numbers the whole tree anew,
 * and passes the resulting item and text ids to WriteServerRun, where RecordRun works through
 * ServerRunTables. MakeServerHistory gives readers an object that owns its connection and loads
 * run and text lists when first asked, while PruneServerHistory removes old runs and then what
 * nothing refers to any more. No transaction is begun here: the writing functions use temporary
 * tables created ON COMMIT DROP, so the caller must hold one open across the calls that make up a
 * change.
 */
#include "kiv/store/server_history.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "com/utf8.h"
#include "kiv/store/compact_repository.h"
#include "kiv/store/errors.h"
#include "kiv/store/id_map.h"
#include "kiv/store/item_parts.h"
#include "kiv/store/run_time.h"
#include "kiv/store/server_lists.h"
#include "kiv/store/server_writer.h"

namespace kiv::store {
namespace {

// The size of the writer's buffer at which a COPY callback stops adding rows and hands over what
// it has. It is tested before a row is begun, so a piece can go past it by what the last step of
// the loop adds.
constexpr std::size_t kPiece = 1 << 20;

// Writes a PostgreSQL array literal: 3, 5 and 8 give {3,5,8}, and no values give {}, which "= ANY"
// matches with nothing. The element type is left to the cast in the statement that uses it,
// ::integer[] or ::bigint[], and must agree with the column compared.
std::string IntArray(const std::vector<int64_t>& values) {
  std::string text = "{";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) text.push_back(',');
    text += std::to_string(values[k]);
  }
  return text + "}";
}

// A PostgreSQL array of texts (UTF-8 without U+0000, as the history keeps
// them), each quoted.
std::string TextArray(const std::vector<std::string>& values) {
  std::string text = "{";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) text.push_back(',');
    // Inside quotes a comma, a brace, an empty string or the word NULL is plain text; unquoted,
    // PostgreSQL would take them as array syntax.
    text.push_back('"');
    for (char c : values[k]) {
      // Quote and backslash keep a meaning inside a quoted element, so they get a backslash before
      // them: a"b becomes "a\"b".
      if (c == '"' || c == '\\') text.push_back('\\');
      text.push_back(c);
    }
    text.push_back('"');
  }
  return text + "}";
}

// Decodes strictly into UTF-16 and leaves bytes that are not well-formed to com::Text::FromUtf8,
// so that a name or status stored with odd bytes still gives a text and not an error.
com::Text TextOf(std::string_view utf8) {
  // One unit per byte is room enough: sequences of one to three bytes give one UTF-16 unit, and
  // one of four bytes gives two.
  std::u16string units(utf8.size(), u'\0');
  const std::size_t n = com::utf8::DecodeStrict(utf8, units.data());
  if (n == com::utf8::kMalformed) return com::Text::FromUtf8(utf8);
  return com::Text(std::u16string_view(units.data(), n));
}

// A name from its two columns: the exact bytes when there are some.
std::string_view NameBytes(const CopyRow& row, int text, int exact) {
  return row.IsNull(exact) ? row.Bytes(text) : row.Bytes(exact);
}

// Reads a nullable column with 0 standing for NULL, the convention of the row structs here: an
// item, run, text or detail of 0 means there is none. PutIdOrNull is the way back.
int64_t IntOr0(const PgResult& r, int row, int column) { return r.IsNull(row, column) ? 0 : r.Int(row, column); }

// Writes an optional id as a bigint. Binary COPY wants the exact width of the column, so the
// integer columns (a test's item, a result's status) cannot go through this and write their NULL
// or Int32 themselves.
void PutIdOrNull(CopyWriter& out, int64_t id) {
  if (id == 0) {
    out.Null();
  } else {
    out.Int64(id);
  }
}

// The count one statement answers, "WITH d AS (...) SELECT count(*) FROM d".
com::Status Count(PgConnection& c, const std::string& sql, const std::vector<std::string>& parameters,
                  std::string_view doing, int64_t* count) {
  // The DELETE inside the WITH runs to its end whatever the outer SELECT reads, so one statement
  // both removes the rows and tells how many there were. An answer that is not one row counts as
  // 0.
  PgResult result;
  COM_RETURN_IF_ERROR(c.Query(sql, parameters, doing, &result));
  *count = result.rows() == 1 ? result.Int(0, 0) : 0;
  return com::Status::Ok();
}

// CaseOf reads these columns by position, so the order here and the indexes there change together.
// They need the alias c for kiv.cases; ServerHistory::Cases adds the scope's path after them as
// column 8.
constexpr char kCaseColumns[] =
    "c.id, c.scope, c.name, c.item, c.current_run, c.latest_run, c.last_pass_run, c.fail_since_run";

// Turns a row that begins with kCaseColumns into a CaseRow, with 0 for a NULL item or run.
CaseRow CaseOf(const PgResult& r, int row) {
  CaseRow c;
  c.scope = r.Int(row, 1);
  c.name = std::string(r.Value(row, 2));
  c.state.id = r.Int(row, 0);
  c.state.item = IntOr0(r, row, 3);
  c.state.current_run = IntOr0(r, row, 4);
  c.state.latest_run = IntOr0(r, row, 5);
  c.state.last_pass_run = IntOr0(r, row, 6);
  c.state.fail_since_run = IntOr0(r, row, 7);
  return c;
}

// The tables RecordRun works on, for one repository on the server. The lookups append to `found`
// without clearing it, and the ones that take a list of keys answer an empty list without a query.
// Keys that match no row are simply absent from the answer, so a caller matches by the key that
// comes back, not by position.
class ServerRunTables final : public RunTables {
 public:
  // The id is kept in two forms: the number for binary COPY rows, and its decimal text for query
  // parameters and for statements that are put together as strings.
  ServerRunTables(PgConnection& c, int64_t id) : c_(c), id_(id), key_(std::to_string(id)) {}

  // Reads the highest ids in use, from which new ones can follow, and the latest run. That run is
  // the latest by time, then number, and need not be the one numbered last: with run 5 at time 100
  // and run 6 at time 90, last_run is 6 and latest_run is 5.
  com::Status Counters(RunCounters* counters) override {
    PgResult r;
    // The one-row subselect with a LEFT JOIN ON true yields a row even when the repository has no
    // runs yet; the missing values are then NULL and become 0 below.
    COM_RETURN_IF_ERROR(c_.Query(
        "SELECT (SELECT last_run FROM kiv.repositories WHERE id = $1), "
        "(SELECT max(id) FROM kiv.cases WHERE repository = $1), "
        "(SELECT max(id) FROM kiv.scopes WHERE repository = $1), "
        "(SELECT max(id) FROM kiv.details WHERE repository = $1), "
        "(SELECT max(id) FROM kiv.detail_texts WHERE repository = $1), "
        "l.id, l.time FROM (SELECT 1) one LEFT JOIN (SELECT id, time FROM kiv.runs WHERE repository = $1 "
        "ORDER BY time DESC, id DESC LIMIT 1) l ON true",
        {key_}, "reading the history", &r));
    if (r.rows() != 1) return com::Status::IoError(c_.shown() + ": the history could not be read");
    counters->last_run = IntOr0(r, 0, 0);
    counters->cases = IntOr0(r, 0, 1);
    counters->scopes = IntOr0(r, 0, 2);
    counters->details = IntOr0(r, 0, 3);
    counters->detail_texts = IntOr0(r, 0, 4);
    counters->latest_run = IntOr0(r, 0, 5);
    counters->latest_time = IntOr0(r, 0, 6);
    return com::Status::Ok();
  }

  // Finds the tests of the given items in one of two ways, chosen by how many items there are: a
  // pass over the tests that have an item, filtered here, or a query with the ids as an array.
  // `most_item` is an exclusive upper bound of the item ids and is used in the first way.
  com::Status CasesOfItems(const std::vector<int64_t>& items, int64_t most_item,
                           std::vector<CaseState>* found) override {
    if (items.empty()) return com::Status::Ok();
    PgResult most;
    COM_RETURN_IF_ERROR(c_.Query("SELECT coalesce(max(id), 0) FROM kiv.cases WHERE repository = $1", {key_},
                                 "reading the tests", &most));
    // The highest id stands in for the number of tests. With 8000 as the highest, 1000 items give
    // 1000 * 8 >= 8000 and so one pass, while 999 items are sent as an array.
    const int64_t most_case = most.rows() == 1 ? most.Int(0, 0) : 0;
    // A run that names most of the tests reads them all in one pass, rather
    // than sending an array of them all.
    const bool all = static_cast<int64_t>(items.size()) * 8 >= most_case;
    // One bit per item id below most_item, filled for the single pass, where the server also sends
    // tests of items nobody asked for.
    std::vector<bool> wanted;
    if (all) {
      wanted.assign(static_cast<std::size_t>(std::max<int64_t>(most_item, 0)), false);
      for (int64_t item : items) {
        // An id outside the bitmap is passed over rather than written beyond its end; its test is
        // then not found.
        if (item >= 0 && item < most_item) wanted[static_cast<std::size_t>(item)] = true;
      }
    }
    // COPY takes no bind parameters, so the repository's id and the array are written into the
    // statement, the array through Literal. Either condition leaves out rows with a NULL item,
    // which is why the callback may insist on an item.
    return c_.CopyOut(
        "COPY (SELECT id, item, current_run, latest_run, last_pass_run, fail_since_run FROM kiv.cases WHERE "
        "repository = " + key_ + (all ? " AND item IS NOT NULL" : " AND item = ANY(" + c_.Literal(IntArray(items)) +
                                                                   "::integer[])") +
            ") TO STDOUT (FORMAT binary)",
        "reading the tests", [&](std::size_t, const CopyRow& row) -> com::Status {
          CaseState c;
          int32_t item = 0;
          if (row.fields() != 6 || !row.Int64(0, &c.id) || !row.Int32(1, &item)) {
            return Damaged(c_.shown(), "a test's row of unexpected shape");
          }
          c.item = item;
          // The range test comes first because the id is used as an index into `wanted`.
          if (all && (item < 0 || item >= most_item || !wanted[static_cast<std::size_t>(item)])) {
            return com::Status::Ok();
          }
          // The four run columns may be NULL, and such a column leaves its field as CaseState set
          // it up. A value that is there but not a bigint is damage.
          for (auto [f, out] : {std::pair{2, &c.current_run}, std::pair{3, &c.latest_run},
                                std::pair{4, &c.last_pass_run}, std::pair{5, &c.fail_since_run}}) {
            if (!row.IsNull(f) && !row.Int64(f, out)) return Damaged(c_.shown(), "a test's row of unexpected shape");
          }
          found->push_back(c);
          return com::Status::Ok();
        });
  }

  // Looks by path only among the tests that have no item, such as one whose item an earlier import
  // removed. A test that has an item is not returned, even when scope and name match; CasesOfItems
  // finds that one.
  com::Status CasesByName(const std::vector<std::pair<int64_t, std::string>>& keys,
                          std::vector<CaseRow>* found) override {
    if (keys.empty()) return com::Status::Ok();
    // Two parallel arrays, which unnest puts side by side again: the keys (3, a) and (4, b) travel
    // as {3,4} and {"a","b"} and join as the same two pairs. Both must therefore have one entry
    // per key, in the same order.
    std::vector<int64_t> scopes;
    std::vector<std::string> names;
    for (const auto& [scope, name] : keys) {
      scopes.push_back(scope);
      names.push_back(name);
    }
    PgResult r;
    COM_RETURN_IF_ERROR(c_.Query(
        std::string("SELECT ") + kCaseColumns +
            " FROM kiv.cases c JOIN unnest($2::bigint[], $3::text[]) AS k(scope, name) "
            "ON c.scope = k.scope AND c.name = k.name WHERE c.repository = $1 AND c.item IS NULL ORDER BY c.id",
        {key_, IntArray(scopes), TextArray(names)}, "reading the tests", &r));
    for (int row = 0; row < r.rows(); ++row) found->push_back(CaseOf(r, row));
    return com::Status::Ok();
  }

  // Returns path and id for the scopes that exist. A path without a scope gives no row and no
  // error, which tells the caller that it has to be inserted.
  com::Status ScopesByPath(const std::vector<std::string>& paths,
                           std::vector<std::pair<std::string, int64_t>>* found) override {
    if (paths.empty()) return com::Status::Ok();
    PgResult r;
    COM_RETURN_IF_ERROR(c_.Query("SELECT path, id FROM kiv.scopes WHERE repository = $1 AND path = ANY($2::text[])",
                                 {key_, TextArray(paths)}, "reading the groups' tallies", &r));
    for (int row = 0; row < r.rows(); ++row) found->push_back({std::string(r.Value(row, 0)), r.Int(row, 1)});
    return com::Status::Ok();
  }

  // The text comes back beside its digest because different texts can share a digest: a match is a
  // candidate, to be compared before its id is used again.
  com::Status TextsByDigest(const std::vector<int64_t>& digests, std::vector<TextRow>* found) override {
    if (digests.empty()) return com::Status::Ok();
    PgResult r;
    COM_RETURN_IF_ERROR(c_.Query(
        "SELECT id, digest, text, cut FROM kiv.detail_texts WHERE repository = $1 AND digest = ANY($2::bigint[])",
        {key_, IntArray(digests)}, "reading messages", &r));
    for (int row = 0; row < r.rows(); ++row) {
      found->push_back({r.Int(row, 0), r.Int(row, 1), {std::string(r.Value(row, 2)), r.Int(row, 3)}});
    }
    return com::Status::Ok();
  }

  // Reads the details with these digests and their messages in two statements sent together, then
  // puts each message into its detail. As with texts, an equal digest makes a candidate and no
  // more, so the whole content is returned for comparison.
  com::Status DetailsByDigest(const std::vector<int64_t>& digests, std::vector<DetailRow>* found) override {
    if (digests.empty()) return com::Status::Ok();
    std::vector<PgResult> results;
    // Run takes no parameters, so the array is quoted once as a literal and used in both
    // statements.
    const std::string ids = c_.Literal(IntArray(digests));
    COM_RETURN_IF_ERROR(c_.Run(
        "SELECT id, digest, file, line, system_out, system_err FROM kiv.details WHERE repository = " + key_ +
            " AND digest = ANY(" + ids + "::bigint[]) ORDER BY id;\n"
            "SELECT m.detail, m.element, m.type, m.message, m.trace FROM kiv.detail_messages m JOIN kiv.details d "
            "ON d.repository = m.repository AND d.id = m.detail WHERE m.repository = " + key_ +
            " AND d.digest = ANY(" + ids + "::bigint[]) ORDER BY m.detail, m.seq",
        "reading details", &results));
    if (results.size() != 2) return com::Status::IoError(c_.shown() + ": details could not be read");
    // Maps a detail's id to its position in `found`. Positions stay right while the vector grows;
    // pointers to its elements would not. They count from the start of `found`, which may already
    // hold rows from before.
    std::unordered_map<int64_t, std::size_t> at;
    const PgResult& d = results[0];
    for (int row = 0; row < d.rows(); ++row) {
      DetailRow detail;
      detail.id = d.Int(row, 0);
      detail.digest = d.Int(row, 1);
      detail.file = IntOr0(d, row, 2);
      if (!d.IsNull(row, 3)) detail.line = d.Int(row, 3);
      detail.system_out = IntOr0(d, row, 4);
      detail.system_err = IntOr0(d, row, 5);
      at[detail.id] = found->size();
      found->push_back(std::move(detail));
    }
    const PgResult& m = results[1];
    // The rows come ordered by detail and seq, so appending them restores the messages' order
    // without keeping seq.
    for (int row = 0; row < m.rows(); ++row) {
      const auto it = at.find(m.Int(row, 0));
      if (it == at.end()) continue;
      (*found)[it->second].messages.push_back({static_cast<int32_t>(m.Int(row, 1)), IntOr0(m, row, 2),
                                               IntOr0(m, row, 3), IntOr0(m, row, 4)});
    }
    return com::Status::Ok();
  }

  // Takes pairs of test and run and gives pairs of test and status id, with 0 for a NULL status. A
  // pair without a result is missing from the answer, which is different from a status of 0.
  com::Status StatusesOfResults(const std::vector<std::pair<int64_t, int64_t>>& results,
                                std::vector<std::pair<int64_t, int64_t>>* found) override {
    if (results.empty()) return com::Status::Ok();
    std::vector<int64_t> cases, runs;
    for (const auto& [case_id, run] : results) {
      cases.push_back(case_id);
      runs.push_back(run);
    }
    PgResult r;
    COM_RETURN_IF_ERROR(c_.Query(
        "SELECT r.case_id, r.status FROM kiv.results r JOIN unnest($2::bigint[], $3::bigint[]) AS k(case_id, run) "
        "ON r.run = k.run AND r.case_id = k.case_id WHERE r.repository = $1 ORDER BY r.case_id",
        {key_, IntArray(cases), IntArray(runs)}, "reading results", &r));
    for (int row = 0; row < r.rows(); ++row) found->push_back({r.Int(row, 0), IntOr0(r, row, 1)});
    return com::Status::Ok();
  }

  // Gives the verdict of each stored result of these tests, over the runs still kept, in no
  // particular order. The caller has to bring them into the runs' order itself, for which RunTimes
  // gives the times.
  com::Status VerdictsOfCases(const std::vector<int64_t>& case_ids,
                              std::vector<CaseVerdict>* found) override {
    if (case_ids.empty()) return com::Status::Ok();
    PgResult r;
    // The LEFT JOIN keeps results without a status: their text is NULL and they count as
    // Verdict::kOther. An inner join would drop these runs from the test's past.
    COM_RETURN_IF_ERROR(c_.Query(
        "SELECT r.run, r.case_id, t.text, t.exact FROM kiv.results r LEFT JOIN kiv.texts t "
        "ON t.repository = r.repository AND t.id = r.status "
        "WHERE r.repository = $1 AND r.case_id = ANY($2::bigint[])",
        {key_, IntArray(case_ids)}, "reading results", &r));
    for (int row = 0; row < r.rows(); ++row) {
      // When a text has exact bytes these decide, as the plain column may differ from them. They
      // come here as hex digits to be undone, while the binary COPY in ServerTreeContents::Read
      // delivers them raw.
      const Verdict v = r.IsNull(row, 2) ? Verdict::kOther
                                         : VerdictOf(TextOf(r.IsNull(row, 3) ? std::string(r.Value(row, 2))
                                                                             : Unhex(r.Value(row, 3))));
      found->push_back({r.Int(row, 1), r.Int(row, 0), v});
    }
    return com::Status::Ok();
  }

  // Pairs of run number and time, unsorted.
  com::Status RunTimes(std::vector<std::pair<int64_t, int64_t>>* runs) override {
    PgResult r;
    COM_RETURN_IF_ERROR(c_.Query("SELECT id, time FROM kiv.runs WHERE repository = $1", {key_},
                                 "reading the runs", &r));
    for (int row = 0; row < r.rows(); ++row) runs->push_back({r.Int(row, 0), r.Int(row, 1)});
    return com::Status::Ok();
  }

  com::Status InsertScopes(const std::vector<std::pair<int64_t, std::string>>& rows) override {
    return Copy("COPY kiv.scopes (repository, id, path) FROM STDIN (FORMAT binary)", "writing the groups' tallies",
                rows, [&](CopyWriter& out, const std::pair<int64_t, std::string>& row) {
                  // BeginRow states how many fields the binary row has. The values after it must
                  // match that number and the column list of the COPY in order and width; the
                  // server finds them by position, not by name.
                  out.BeginRow(3);
                  out.Int64(id_);
                  out.Int64(row.first);
                  out.Bytes(row.second);
                });
  }

  // Takes the rows as a function of their index, so that a large first import is written without a
  // second copy of its tests in a vector.
  com::Status InsertCases(std::size_t count, const Rows<NewCase>& rows) override {
    if (count == 0) return com::Status::Ok();
    // Lives outside the callback because CopyIn calls it again as long as *more is true, and the
    // next piece goes on where the last one ended. The other COPY loops work the same way.
    std::size_t k = 0;
    return c_.CopyIn(
        "COPY kiv.cases (repository, id, scope, name, item, current_run, latest_run, last_pass_run, "
        "fail_since_run) FROM STDIN (FORMAT binary)",
        "writing the tests", [&](CopyWriter& out, bool* more) {
          for (; k < count && out.size() < kPiece; ++k) {
            const NewCase c = rows(k);
            out.BeginRow(9);
            out.Int64(id_);
            out.Int64(c.state.id);
            out.Int64(c.scope);
            out.Bytes(c.name);
            // The item column is an integer, four bytes wide, hence not PutIdOrNull.
            if (c.state.item == 0) {
              out.Null();
            } else {
              out.Int32(static_cast<int32_t>(c.state.item));
            }
            PutIdOrNull(out, c.state.current_run);
            PutIdOrNull(out, c.state.latest_run);
            PutIdOrNull(out, c.state.last_pass_run);
            PutIdOrNull(out, c.state.fail_since_run);
          }
          *more = k < count;
          return com::Status::Ok();
        });
  }

  // Changes many tests with one UPDATE that joins a temporary table, instead of one statement per
  // test. A row replaces the item and the four run columns together, so it must carry the whole
  // state: a field left at 0 is stored as NULL, not kept as it was.
  com::Status UpdateCases(const std::vector<CaseState>& rows) override {
    if (rows.empty()) return com::Status::Ok();
    // The table lives until the transaction ends, so a second call finds it there and has to empty
    // it; rows left from the first call would be joined again and undo later changes.
    COM_RETURN_IF_ERROR(c_.Run(
        "CREATE TEMP TABLE IF NOT EXISTS kiv_case_states (id bigint, item integer, current_run bigint, "
        "latest_run bigint, last_pass_run bigint, fail_since_run bigint) ON COMMIT DROP; "
        "TRUNCATE kiv_case_states",
        "writing the tests"));
    COM_RETURN_IF_ERROR(Copy(
        "COPY kiv_case_states (id, item, current_run, latest_run, last_pass_run, fail_since_run) FROM STDIN "
        "(FORMAT binary)",
        "writing the tests", rows, [&](CopyWriter& out, const CaseState& row) {
          out.BeginRow(6);
          out.Int64(row.id);
          if (row.item == 0) {
            out.Null();
          } else {
            out.Int32(static_cast<int32_t>(row.item));
          }
          PutIdOrNull(out, row.current_run);
          PutIdOrNull(out, row.latest_run);
          PutIdOrNull(out, row.last_pass_run);
          PutIdOrNull(out, row.fail_since_run);
        }));
    // An id that no test of this repository has joins with nothing and is passed over without an
    // error.
    return c_.Run("UPDATE kiv.cases c SET item = s.item, current_run = s.current_run, latest_run = s.latest_run, "
                  "last_pass_run = s.last_pass_run, fail_since_run = s.fail_since_run FROM kiv_case_states s "
                  "WHERE c.repository = " + key_ + " AND c.id = s.id",
                  "writing the tests");
  }

  // Moves the tests of a run forward on the server, without reading their states first. It joins
  // the run's rows in kiv.results, so InsertResults must come before it. `first_new` leaves out
  // the tests whose ids start there. latest_run is set without comparing times, so this fits only
  // a run that comes last in the runs' order.
  com::Status AdvanceCases(int64_t run, int64_t first_new, const std::vector<int64_t>& passed,
                           const std::vector<int64_t>& failed) override {
    // `passed` and `failed` hold status text ids; coalesce turns a NULL status into 0, so a list
    // can name it too. Take run 9 and a test with last_pass_run 7 and fail_since_run 8. A failure
    // leaves both, as the failing began at 8; a pass gives 9 and NULL; a status in neither list
    // changes neither. Had fail_since_run been NULL, the failure would set it to 9.
    return c_.Query("UPDATE kiv.cases c SET current_run = $2, latest_run = $2, "
                    "last_pass_run = CASE WHEN coalesce(r.status, 0) = ANY($4::bigint[]) THEN $2 ELSE c.last_pass_run END, "
                    "fail_since_run = CASE WHEN coalesce(r.status, 0) = ANY($4::bigint[]) THEN NULL "
                    "WHEN coalesce(r.status, 0) = ANY($5::bigint[]) THEN coalesce(c.fail_since_run, $2) "
                    "ELSE c.fail_since_run END "
                    "FROM kiv.results r WHERE r.repository = $1 AND r.run = $2 AND r.case_id < $3 "
                    "AND c.repository = $1 AND c.id = r.case_id",
                    {key_, std::to_string(run), std::to_string(first_new), IntArray(passed), IntArray(failed)},
                    "writing the tests");
  }

  // Writes the long texts under ids the caller has given them. The details and messages refer to
  // these ids, with NULL where there is no text.
  com::Status InsertTexts(std::size_t count, const Rows<TextRow>& rows) override {
    if (count == 0) return com::Status::Ok();
    std::size_t k = 0;
    return c_.CopyIn("COPY kiv.detail_texts (repository, id, digest, text, cut) FROM STDIN (FORMAT binary)",
                     "writing messages", [&](CopyWriter& out, bool* more) {
                       for (; k < count && out.size() < kPiece; ++k) {
                         const TextRow row = rows(k);
                         out.BeginRow(5);
                         out.Int64(id_);
                         out.Int64(row.id);
                         out.Int64(row.digest);
                         out.Bytes(row.text.text);
                         out.Int64(row.text.cut);
                       }
                       *more = k < count;
                       return com::Status::Ok();
                     });
  }

  // Writes the details and then their messages, in two COPYs one after the other.
  com::Status InsertDetails(std::size_t count, const Rows<DetailRow>& rows) override {
    if (count == 0) return com::Status::Ok();
    struct Message {
      int64_t detail;
      int32_t seq;
      MessageRow row;
    };
    // A connection carries one COPY at a time, so the messages are gathered while the details go
    // out and are sent once that COPY has ended. They are copied because `row` lasts for one turn
    // of the loop.
    std::vector<Message> messages;
    std::size_t k = 0;
    COM_RETURN_IF_ERROR(c_.CopyIn(
        "COPY kiv.details (repository, id, digest, file, line, system_out, system_err) FROM STDIN (FORMAT binary)",
        "writing details", [&](CopyWriter& out, bool* more) {
          for (; k < count && out.size() < kPiece; ++k) {
            const DetailRow row = rows(k);
            out.BeginRow(7);
            out.Int64(id_);
            out.Int64(row.id);
            out.Int64(row.digest);
            PutIdOrNull(out, row.file);
            // Tested as an optional and not against 0, so that a line of 0 is written as it is.
            if (row.line) {
              out.Int64(*row.line);
            } else {
              out.Null();
            }
            PutIdOrNull(out, row.system_out);
            PutIdOrNull(out, row.system_err);
            for (std::size_t m = 0; m < row.messages.size(); ++m) {
              // The position among the detail's messages becomes seq, counted from 0, which is the
              // order the readers ask for.
              messages.push_back({row.id, static_cast<int32_t>(m), row.messages[m]});
            }
          }
          *more = k < count;
          return com::Status::Ok();
        }));
    return Copy("COPY kiv.detail_messages (repository, detail, seq, element, type, message, trace) FROM STDIN "
                "(FORMAT binary)",
                "writing details", messages, [&](CopyWriter& out, const Message& m) {
                  out.BeginRow(7);
                  out.Int64(id_);
                  out.Int64(m.detail);
                  out.Int32(m.seq);
                  out.Int32(m.row.element);
                  PutIdOrNull(out, m.row.type);
                  PutIdOrNull(out, m.row.message);
                  PutIdOrNull(out, m.row.trace);
                });
  }

  // Inserts the run's row and then its files, numbered from 0 in the order they were named. The
  // label goes as a parameter and needs no quoting. A run without files gets its row alone.
  com::Status InsertRun(const RunRow& run) override {
    COM_RETURN_IF_ERROR(c_.Query(
        "INSERT INTO kiv.runs (repository, id, time, label, imported) VALUES ($1, $2, $3, $4, $5)",
        {key_, std::to_string(run.number), std::to_string(run.time), run.label, std::to_string(run.imported)},
        "writing the run"));
    std::vector<std::pair<int32_t, std::string>> files;
    for (std::size_t k = 0; k < run.files.size(); ++k) files.push_back({static_cast<int32_t>(k), run.files[k]});
    return Copy("COPY kiv.run_files (repository, run, seq, name) FROM STDIN (FORMAT binary)", "writing the run",
                files, [&](CopyWriter& out, const std::pair<int32_t, std::string>& f) {
                  out.BeginRow(4);
                  out.Int64(id_);
                  out.Int64(run.number);
                  out.Int32(f.first);
                  out.Bytes(f.second);
                });
  }

  // The run number is the same for the whole COPY; the test ids come from the rows. Status is an
  // integer column and detail a bigint, which is why their NULLs are written in two ways.
  com::Status InsertResults(int64_t run, std::size_t count, const Rows<ResultRow>& rows) override {
    if (count == 0) return com::Status::Ok();
    std::size_t k = 0;
    return c_.CopyIn("COPY kiv.results (repository, run, case_id, status, kind, outcome, duration, attempts, "
                     "detail) FROM STDIN (FORMAT binary)",
                     "writing results", [&](CopyWriter& out, bool* more) {
                for (; k < count && out.size() < kPiece; ++k) {
                  const ResultRow r = rows(k);
                  out.BeginRow(9);
                  out.Int64(id_);
                  out.Int64(run);
                  out.Int64(r.case_id);
                  if (r.status == 0) {
                    out.Null();
                  } else {
                    out.Int32(static_cast<int32_t>(r.status));
                  }
                  out.Int32(r.kind);
                  out.Int32(r.outcome);
                  // A duration of 0 is a measured time and is stored as 0; only a missing one
                  // becomes NULL.
                  if (r.duration) {
                    out.Int64(*r.duration);
                  } else {
                    out.Null();
                  }
                  out.Int32(r.attempts);
                  PutIdOrNull(out, r.detail);
                }
                *more = k < count;
                return com::Status::Ok();
              });
  }

  // The counts are written with Int64 and not PutIdOrNull: a count of 0 is a number here and must
  // not turn into NULL, which the readers' Int would not expect.
  com::Status InsertTallies(int64_t run, const std::vector<TallyRow>& rows) override {
    return Copy("COPY kiv.tallies (repository, scope, run, passed, failed, not_run, other, duration, timed) "
                "FROM STDIN (FORMAT binary)",
                "writing tallies", rows, [&](CopyWriter& out, const TallyRow& t) {
                  out.BeginRow(9);
                  out.Int64(id_);
                  out.Int64(t.scope);
                  out.Int64(run);
                  out.Int64(t.tally.passed);
                  out.Int64(t.tally.failed);
                  out.Int64(t.tally.not_run);
                  out.Int64(t.tally.other);
                  out.Int64(t.tally.duration);
                  out.Int64(t.tally.timed);
                });
  }

 private:
  // Sends a vector through one COPY in pieces. `put` must write exactly one row, BeginRow
  // included, each time it is called. For an empty vector nothing is sent, so callers need no test
  // of their own.
  template <class Row, class Put>
  com::Status Copy(const char* copy, std::string_view doing, const std::vector<Row>& rows, Put&& put) {
    if (rows.empty()) return com::Status::Ok();
    std::size_t k = 0;
    return c_.CopyIn(copy, doing, [&](CopyWriter& out, bool* more) {
      for (; k < rows.size() && out.size() < kPiece; ++k) put(out, rows[k]);
      *more = k < rows.size();
      return com::Status::Ok();
    });
  }

  // Borrowed: the connection must outlive this object and stay in the transaction the caller
  // opened.
  PgConnection& c_;
  const int64_t id_;
  const std::string key_;
};

// The tree of a server repository read for an update; its records stay on
// the server until a writer that needs them asks.
class ServerTreeContents final : public Contents {
 public:
  // Keeps a reference to the connection for AppendRecordsTo, which reads the records later. The
  // contents must therefore be used up before the connection goes or its transaction ends.
  ServerTreeContents(PgConnection& c, int64_t id) : c_(c), id_(id) {}

  // Builds the tree from four statements sent together and fills `rows` with the server's side of
  // it: rows->item_id[i] and rows->item_seq[i] belong to item i of the tree, and groups and texts
  // are kept likewise. Rows are collected as they come and linked afterwards, since a group's
  // parent need not have a lower id than the group.
  com::Status Read(TreeRows* rows) {
    const std::string key = std::to_string(id_);
    const std::string& shown = c_.shown();
    const auto unreadable = [&] {
      return Damaged(shown, "a row of unexpected shape while reading the repository for an update");
    };
    std::vector<PgResult> results;
    model::Model::Parts parts;
    std::vector<int64_t> parents;  // INT64_MIN: the top
    IdMap group_ids;
    std::vector<int64_t> item_group;
    std::vector<std::string> names;
    COM_RETURN_IF_ERROR(c_.CopyOut(
        "SELECT title, title_exact, test_records, maintenance_records FROM kiv.repositories WHERE id = " + key +
            ";\nCOPY (SELECT id, text, exact FROM kiv.texts WHERE repository = " + key +
            " ORDER BY id) TO STDOUT (FORMAT binary);\n"
            "COPY (SELECT id, parent, seq, name, name_exact FROM kiv.groups WHERE repository = " + key +
            " ORDER BY id) TO STDOUT (FORMAT binary);\n"
            "COPY (SELECT id, group_id, seq, name, name_exact FROM kiv.items WHERE repository = " + key +
            " ORDER BY id) TO STDOUT (FORMAT binary)",
        "reading the repository for an update",
        [&](std::size_t statement, const CopyRow& row) -> com::Status {
          // The statements are counted with the leading SELECT, so the three COPYs are 1, 2 and 3.
          // The SELECT's own row arrives in `results`.
          if (statement == 1) {
            int32_t text_id = 0;
            if (row.fields() != 3 || !row.Int32(0, &text_id) || row.IsNull(1)) return unreadable();
            const model::TextId t = tree_.mutable_texts().Append(TextOf(NameBytes(row, 1, 2)));
            text_ids_.Add(text_id, static_cast<int32_t>(t));
            // text_id is indexed by the pool's own numbering. Growing it with 0 marks pool entries
            // that stand for no row of kiv.texts.
            rows->text_id.resize(t + 1, 0);
            rows->text_id[t] = text_id;
            return com::Status::Ok();
          }
          if (statement == 2) {
            int32_t id = 0, parent = 0, seq = 0;
            if (row.fields() != 5 || !row.Int32(0, &id) || !row.Int32(2, &seq) || row.IsNull(3) ||
                (!row.IsNull(1) && !row.Int32(1, &parent))) {
              return unreadable();
            }
            group_ids.Add(id, static_cast<int32_t>(parts.groups.size()));
            // Ids are 32 bits wide, so the 64-bit minimum cannot be a real parent.
            parents.push_back(row.IsNull(1) ? std::numeric_limits<int64_t>::min() : parent);
            rows->group_id.push_back(id);
            rows->group_seq.push_back(seq);
            parts.groups.push_back({TextOf(NameBytes(row, 3, 4)), -1, {}, {}});
            return com::Status::Ok();
          }
          if (statement == 3) {
            int32_t id = 0, group = 0, seq = 0;
            if (row.fields() != 5 || !row.Int32(0, &id) || !row.Int32(1, &group) || !row.Int32(2, &seq) ||
                row.IsNull(3)) {
              return unreadable();
            }
            rows->item_id.push_back(id);
            rows->item_seq.push_back(seq);
            item_group.push_back(group);
            // Names are copied here and the items added later, as an item needs its group's index
            // and the groups are not all known until the last COPY has ended.
            names.emplace_back(NameBytes(row, 3, 4));
            return com::Status::Ok();
          }
          return com::Status::Ok();
        },
        &results));
    // No row means that the repository does not exist; nothing read above may then be used.
    if (results.size() != 1 || results[0].rows() != 1) return unreadable();
    const PgResult& repo = results[0];
    if (!repo.IsNull(0, 0)) {
      tree_.SetName(TextOf(repo.IsNull(0, 1) ? std::string(repo.Value(0, 0)) : Unhex(repo.Value(0, 1))));
    }
    rows->test_records = repo.Int(0, 2);
    rows->maintenance_records = repo.Int(0, 3);
    rows->text_id.resize(tree_.texts().size(), 0);
    // Finish closes a map after the last Add and reports an id that came twice. It has to come
    // before the lookups with Find below.
    if (!text_ids_.Finish()) return Damaged(shown, "two texts with one id");
    if (!group_ids.Finish()) return Damaged(shown, "two groups with one id");
    // Turns parent ids into indexes and adds each group to its parent's list, or to the top groups
    // when its parent was NULL. A parent id without a group is damage, since the group's subtree
    // would otherwise hang nowhere.
    for (std::size_t g = 0; g < parts.groups.size(); ++g) {
      if (parents[g] == std::numeric_limits<int64_t>::min()) {
        parts.top_groups.push_back(static_cast<int32_t>(g));
        continue;
      }
      const int32_t parent = group_ids.Find(parents[g]);
      if (parent < 0) return Damaged(shown, "a group's parent is not there");
      parts.groups[g].parent = parent;
      parts.groups[static_cast<std::size_t>(parent)].groups.push_back(static_cast<int32_t>(g));
    }
    // The lists are in id order up to here, which after many imports need not be the order of seq,
    // so the groups are put in order before the tree takes them.
    COM_RETURN_IF_ERROR(OrderGroups(shown, rows->group_seq, parts));
    tree_.SetGroups(std::move(parts.groups), std::move(parts.top_groups));
    for (std::size_t i = 0; i < names.size(); ++i) {
      const int32_t g = group_ids.Find(item_group[i]);
      if (g < 0) return Damaged(shown, "an item's group is not there");
      if (!tree_.HasRoomFor(names[i])) return com::Status::OutOfMemory(shown + ": more items than this kiv can hold");
      // The index has to equal i: item_seq and item_id were filled in row order and are looked up
      // by the tree's index, below in ByPosition and later in ServerChangeInPlace. Adding the
      // items in row order, without leaving one out, keeps the two equal.
      const int32_t index = tree_.AddItemOnly(g, com::Text::FromUtf8(names[i]).ToUtf8());
      tree_.mutable_group(g).items.push_back(index);
      item_ids_.Add(rows->item_id[i], index);
    }
    if (!item_ids_.Finish()) return Damaged(shown, "two items with one id");
    // Items were appended in id order; this puts each group's items in the order of their seq.
    for (int32_t g = 0; g < tree_.group_count(); ++g) ByPosition(tree_.mutable_group(g).items, rows->item_seq);
    return com::Status::Ok();
  }

  const com::Text& name() const override { return tree_.name(); }
  const model::TextPool& texts() const override { return tree_.texts(); }
  const std::vector<int32_t>& top_groups() const override { return tree_.top_groups(); }
  int32_t group_count() const override { return tree_.group_count(); }
  const model::Model::Group& group(int32_t g) const override { return tree_.group(g); }
  int32_t item_count() const override { return tree_.item_count(); }
  std::string_view item_name(int32_t i, std::string*) const override { return tree_.item_name(i); }
  const model::TestRecords& tests() const override { return tree_.tests(); }
  const model::MaintenanceRecords& maintenance() const override { return tree_.maintenance(); }
  // Read loads no records, so tests() and maintenance() of this tree hold none. A caller that
  // needs the records must see the false here and use AppendRecordsTo.
  bool records_in_memory() const override { return false; }
  bool changes_in_place() const override { return true; }

  // Copies records that the update keeps from the server into `out`. `to` gives for each item of
  // this tree its index in `out`, negative when it has none there; `texts` translates this tree's
  // text indexes into those of `out`. Test and maintenance records are judged apart: an item that
  // already has records of one kind in `out` keeps those, and its stored ones of that kind are
  // skipped.
  com::Status AppendRecordsTo(const std::vector<int32_t>& to, const std::vector<model::TextId>& texts,
                              CompactRepository* out) const override {
    const std::string key = std::to_string(id_);
    // Translates a text in two steps, from the server's id to this tree's index and from there to
    // the index in `out`. SQL NULL becomes the null text; false means an id that was not among the
    // texts read.
    const auto text = [&](const CopyRow& row, int f, model::TextId* t) -> bool {
      if (row.IsNull(f)) {
        *t = model::kNullText;
        return true;
      }
      int32_t id = 0;
      if (!row.Int32(f, &id)) return false;
      const int32_t found = text_ids_.Find(id);
      if (found < 0) return false;
      *t = texts[static_cast<std::size_t>(found)];
      return true;
    };
    // The item last seen and the decision made for it, at 0 for test records and at 1 for
    // maintenance records.
    int32_t last[2] = {-1, -1};
    bool take[2] = {false, false};
    return c_.CopyOut(
        "COPY (SELECT item, kind, status FROM kiv.tests WHERE repository = " + key +
            " ORDER BY item, seq) TO STDOUT (FORMAT binary);\n"
            "COPY (SELECT item, category, status FROM kiv.maintenance WHERE repository = " + key +
            " ORDER BY item, seq) TO STDOUT (FORMAT binary)",
        "reading the records kept",
        [&](std::size_t statement, const CopyRow& row) -> com::Status {
          int32_t item = 0;
          if (row.fields() != 3 || !row.Int32(0, &item)) return Damaged(c_.shown(), "a record of unexpected shape");
          const int32_t i = item_ids_.Find(item);
          if (i < 0) return Damaged(c_.shown(), "records of an item that is not there");
          const int32_t k = to[static_cast<std::size_t>(i)];
          const std::size_t which = statement == 0 ? 0 : 1;
          // The decision is made once, at an item's first row, and holds for the rest of its rows,
          // which ORDER BY keeps together. Asking again at the second row would find the record
          // just appended and stop after one: of an item's three stored records, one would
          // survive.
          if (i != last[which]) {
            last[which] = i;
            take[which] = k >= 0 && (which == 0 ? RecordsOf(out->tests(), static_cast<std::size_t>(k)).size()
                                                : RecordsOf(out->maintenance(), static_cast<std::size_t>(k)).size()) == 0;
          }
          if (!take[which]) return com::Status::Ok();
          model::TextId status = 0;
          if (!text(row, 2, &status)) return Damaged(c_.shown(), "a record refers to a text that is not there");
          if (which == 0) {
            int32_t kind = 0;
            if (!row.Int32(1, &kind)) return Damaged(c_.shown(), "a test record has no kind");
            out->AppendTest(k, kind, status);
          } else {
            model::TextId category = 0;
            if (!text(row, 1, &category)) return Damaged(c_.shown(), "a record refers to a text that is not there");
            out->AppendMaintenance(k, category, status);
          }
          return com::Status::Ok();
        });
  }

 private:
  PgConnection& c_;
  const int64_t id_;
  CompactRepository tree_;
  IdMap text_ids_;
  IdMap item_ids_;
};

// The history of a server repository in its reader's snapshot.
class ServerHistory final : public History {
 public:
  ServerHistory(std::unique_ptr<PgConnection> c, int64_t id, bool keeps)
      : c_(std::move(c)), id_(id), key_(std::to_string(id)), keeps_(keeps), lists_(*c_, id, keeps) {}
  ~ServerHistory() override {
    // Ends the reader's transaction. The statements of this class write nothing, so a rollback
    // loses nothing, and its status is dropped as a destructor has nobody to report to. A broken
    // connection is not asked.
    if (!c_->broken()) (void)c_->Run("ROLLBACK", "ending a read");
  }

  bool keeps_runs() const override { return keeps_; }

  // Lists the runs with the tally of one group. A run that has no tally for that path is listed
  // all the same, with an empty optional, which is different from a tally of zeros.
  com::Status Runs(std::string_view group_path, std::vector<RunTally>* runs) override {
    runs->clear();
    // A repository that keeps no runs gives an empty answer and not an error, here and in the
    // other history reads of this class that test keeps_.
    if (!keeps_) return com::Status::Ok();
    COM_RETURN_IF_ERROR(LoadRuns());
    PgResult r;
    COM_RETURN_IF_ERROR(c_->Query(
        "SELECT t.run, t.passed, t.failed, t.not_run, t.other, t.duration, t.timed FROM kiv.tallies t "
        "JOIN kiv.scopes s ON s.repository = t.repository AND s.id = t.scope "
        "WHERE t.repository = $1 AND s.path = $2",
        {key_, std::string(group_path)}, "reading tallies", &r));
    std::unordered_map<int64_t, Tally> tallies;
    for (int row = 0; row < r.rows(); ++row) {
      tallies[r.Int(row, 0)] = {r.Int(row, 1), r.Int(row, 2), r.Int(row, 3), r.Int(row, 4), r.Int(row, 5), r.Int(row, 6)};
    }
    for (const Run& run : runs_) {
      RunTally t{run, std::nullopt};
      if (auto it = tallies.find(run.number); it != tallies.end()) t.tally = it->second;
      runs->push_back(std::move(t));
    }
    return com::Status::Ok();
  }

  // Visits a run's results in the order of their test ids. The rows are fetched whole before the
  // first visit, and a status other than Ok from the visitor ends the walk and is returned.
  com::Status ResultsOfRun(int64_t run, const std::function<com::Status(const Result&)>& visit) override {
    if (!keeps_) return com::Status::Ok();
    // ResultOf looks up status texts in texts_, so they must be loaded before the first row is
    // turned into a result.
    COM_RETURN_IF_ERROR(LoadTexts());
    PgResult r;
    COM_RETURN_IF_ERROR(c_->Query(std::string("SELECT ") + kResultColumns +
                                      " FROM kiv.results WHERE repository = $1 AND run = $2 ORDER BY case_id",
                                  {key_, std::to_string(run)}, "reading results", &r));
    for (int row = 0; row < r.rows(); ++row) {
      Result result;
      COM_RETURN_IF_ERROR(ResultOf(r, row, &result));
      COM_RETURN_IF_ERROR(visit(result));
    }
    return com::Status::Ok();
  }

  com::Status FindCase(std::string_view path, std::optional<Case>* found) override {
    found->reset();
    if (!keeps_) return com::Status::Ok();
    // The last slash parts the scope from the test's name: a/b/c is test c in scope a/b. A path
    // without a slash names no test and is answered with nothing found.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return com::Status::Ok();
    PgResult r;
    COM_RETURN_IF_ERROR(c_->Query(std::string("SELECT ") + kCaseColumns +
                                      " FROM kiv.cases c JOIN kiv.scopes s ON s.repository = c.repository AND "
                                      "s.id = c.scope WHERE c.repository = $1 AND s.path = $2 AND c.name = $3",
                                  {key_, std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))},
                                  "reading the tests", &r));
    if (r.rows() > 0) *found = Public(CaseOf(r, 0).state, std::string(path));
    return com::Status::Ok();
  }

  com::Status Cases(const std::function<com::Status(const Case&)>& visit) override {
    if (!keeps_) return com::Status::Ok();
    PgResult r;
    COM_RETURN_IF_ERROR(c_->Query(std::string("SELECT ") + kCaseColumns +
                                      ", s.path FROM kiv.cases c JOIN kiv.scopes s ON s.repository = c.repository "
                                      "AND s.id = c.scope WHERE c.repository = $1 ORDER BY c.id",
                                  {key_}, "reading the tests", &r));
    for (int row = 0; row < r.rows(); ++row) {
      // Columns 0 to 7 are kCaseColumns, with the name at 2; the scope's path follows at 8. The
      // two joined by a slash give the path that FindCase takes apart.
      COM_RETURN_IF_ERROR(
          visit(Public(CaseOf(r, row).state, std::string(r.Value(row, 8)) + "/" + std::string(r.Value(row, 2)))));
    }
    return com::Status::Ok();
  }

  // Collects up to `most` results of one test, newest run first. It asks for the runs in batches,
  // so a test that ran lately is answered by one query, while one with few results can lead back
  // through the whole list of runs.
  com::Status ResultsOfCase(int64_t case_id, std::size_t most, std::vector<Result>* results) override {
    results->clear();
    if (!keeps_ || most == 0) return com::Status::Ok();
    COM_RETURN_IF_ERROR(LoadRuns());
    COM_RETURN_IF_ERROR(LoadTexts());
    // The runs newest first, a batch at a time, until `most` have a result.
    constexpr std::size_t kBatch = 64;
    // runs_ is sorted oldest first, so the walk counts down from its end. With 100 runs the first
    // batch takes indexes 99 to 36 and the second 35 to 0.
    std::size_t next = runs_.size();
    while (next > 0 && results->size() < most) {
      std::vector<int64_t> batch;
      // Remembers each run's place in the batch, 0 for the newest, for the sort below. Run numbers
      // alone would not do, as they need not follow the runs' times.
      std::unordered_map<int64_t, std::size_t> order;
      for (; next > 0 && batch.size() < kBatch; --next) {
        order[runs_[next - 1].number] = batch.size();
        batch.push_back(runs_[next - 1].number);
      }
      PgResult r;
      COM_RETURN_IF_ERROR(c_->Query(std::string("SELECT ") + kResultColumns +
                                        " FROM kiv.results WHERE repository = $1 AND case_id = $2 AND "
                                        "run = ANY($3::bigint[])",
                                    {key_, std::to_string(case_id), IntArray(batch)}, "reading results", &r));
      std::vector<Result> found(static_cast<std::size_t>(r.rows()));
      for (int row = 0; row < r.rows(); ++row) COM_RETURN_IF_ERROR(ResultOf(r, row, &found[static_cast<std::size_t>(row)]));
      // The query names no order, so the rows are put newest first here, before those beyond
      // `most` are left out; otherwise the wrong ones might go.
      std::sort(found.begin(), found.end(),
                [&](const Result& a, const Result& b) { return order[a.run] < order[b.run]; });
      for (Result& result : found) {
        if (results->size() < most) results->push_back(std::move(result));
      }
    }
    return com::Status::Ok();
  }

  // Reads one detail with three statements sent together: its row, its messages in order, and the
  // texts that either of them refers to. The texts come once each and are copied to the places
  // that name them.
  com::Status DetailOf(int64_t detail, Detail* out) override {
    *out = {};
    std::vector<PgResult> results;
    const std::string d = std::to_string(detail);
    // The last statement gathers the text ids from three columns of the detail and three of its
    // messages. UNION drops repeats, and a NULL among the ids matches no text.
    COM_RETURN_IF_ERROR(c_->Run(
        "SELECT file, line, system_out, system_err FROM kiv.details WHERE repository = " + key_ + " AND id = " + d +
            ";\nSELECT element, type, message, trace FROM kiv.detail_messages WHERE repository = " + key_ +
            " AND detail = " + d + " ORDER BY seq;\n"
            "SELECT t.id, t.text, t.cut FROM kiv.detail_texts t WHERE t.repository = " + key_ +
            " AND t.id IN (SELECT unnest(ARRAY[file, system_out, system_err]) FROM kiv.details WHERE repository = " +
            key_ + " AND id = " + d + " UNION SELECT unnest(ARRAY[type, message, trace]) FROM kiv.detail_messages "
            "WHERE repository = " + key_ + " AND detail = " + d + ")",
        "reading details", &results));
    // A detail may have no messages, but its own row must be there, as the id came from a stored
    // result.
    if (results.size() != 3 || results[0].rows() != 1) {
      return Damaged(c_->shown(), "a result refers to a detail that is not there");
    }
    std::unordered_map<int64_t, LongText> texts;
    for (int row = 0; row < results[2].rows(); ++row) {
      texts[results[2].Int(row, 0)] = {std::string(results[2].Value(row, 1)), results[2].Int(row, 2)};
    }
    // Fills an optional from a text id. NULL leaves it empty, which differs from a text that is
    // there and has no characters; an id without a text is damage.
    const auto text = [&](const PgResult& r, int row, int column, std::optional<LongText>* t) -> com::Status {
      if (r.IsNull(row, column)) return com::Status::Ok();
      const auto it = texts.find(r.Int(row, column));
      if (it == texts.end()) return Damaged(c_->shown(), "a detail refers to a text that is not there");
      *t = it->second;
      return com::Status::Ok();
    };
    const PgResult& row = results[0];
    COM_RETURN_IF_ERROR(text(row, 0, 0, &out->file));
    if (!row.IsNull(0, 1)) out->line = row.Int(0, 1);
    COM_RETURN_IF_ERROR(text(row, 0, 2, &out->system_out));
    COM_RETURN_IF_ERROR(text(row, 0, 3, &out->system_err));
    const PgResult& m = results[1];
    for (int k = 0; k < m.rows(); ++k) {
      const int64_t element = m.Int(k, 0);
      // Checked before the cast, so that a code outside 1 to kLastElement does not become an enum
      // value the callers have no case for.
      if (element < 1 || element > kLastElement) {
        return Damaged(c_->shown(), "a message of a detail comes from no element kiv knows");
      }
      Message message;
      message.element = static_cast<Element>(element);
      COM_RETURN_IF_ERROR(text(m, k, 1, &message.type));
      COM_RETURN_IF_ERROR(text(m, k, 2, &message.message));
      COM_RETURN_IF_ERROR(text(m, k, 3, &message.trace));
      out->messages.push_back(std::move(message));
    }
    return com::Status::Ok();
  }

  // This and the three calls after it are answered by lists_, which works on the same connection
  // and so in the same transaction as the reads above.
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
  // ResultOf reads these by position, so a column added here needs its index there.
  static constexpr char kResultColumns[] = "run, case_id, status, kind, outcome, duration, attempts, detail";

  // Turns a stored state into the Case that callers see. An item of 0, which is NULL in the table,
  // becomes in_tree false: the test is known from its runs but has no place in the tree now.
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

  // Loads the runs and their files once and keeps them for the object's life; inside one snapshot
  // they cannot change. They are sorted by time and then number, the order that Runs returns and
  // ResultsOfCase walks backwards.
  com::Status LoadRuns() {
    if (runs_loaded_) return com::Status::Ok();
    std::vector<PgResult> results;
    COM_RETURN_IF_ERROR(c_->Run("SELECT id, time, imported, label FROM kiv.runs WHERE repository = " + key_ +
                                    " ORDER BY time, id;\nSELECT run, name FROM kiv.run_files WHERE repository = " +
                                    key_ + " ORDER BY run, seq",
                                "reading the runs", &results));
    if (results.size() != 2) return com::Status::IoError(c_->shown() + ": the runs could not be read");
    std::unordered_map<int64_t, std::size_t> at;
    for (int row = 0; row < results[0].rows(); ++row) {
      at[results[0].Int(row, 0)] = runs_.size();
      runs_.push_back({results[0].Int(row, 0), results[0].Int(row, 1), results[0].Int(row, 2),
                       std::string(results[0].Value(row, 3)), {}});
    }
    for (int row = 0; row < results[1].rows(); ++row) {
      // A file whose run is not in the list is passed over.
      if (auto it = at.find(results[1].Int(row, 0)); it != at.end()) {
        runs_[it->second].files.emplace_back(results[1].Value(row, 1));
      }
    }
    // Set last, so that a load that failed is tried again by the next call; the returns above
    // leave runs_ empty.
    runs_loaded_ = true;
    return com::Status::Ok();
  }

  // Loads the repository's record texts once, by server id, so that results need no join to get
  // their status.
  com::Status LoadTexts() {
    if (texts_loaded_) return com::Status::Ok();
    PgResult r;
    COM_RETURN_IF_ERROR(c_->Query("SELECT id, text, exact FROM kiv.texts WHERE repository = $1", {key_},
                                  "reading texts", &r));
    for (int row = 0; row < r.rows(); ++row) {
      texts_[r.Int(row, 0)] = TextOf(r.IsNull(row, 2) ? std::string(r.Value(row, 1)) : Unhex(r.Value(row, 2)));
    }
    texts_loaded_ = true;
    return com::Status::Ok();
  }

  com::Status ResultOf(const PgResult& r, int row, Result* result) const {
    result->run = r.Int(row, 0);
    result->case_id = r.Int(row, 1);
    // A NULL status leaves the field as it was, so callers pass a fresh Result for each row.
    if (!r.IsNull(row, 2)) {
      const auto it = texts_.find(r.Int(row, 2));
      if (it == texts_.end()) return Damaged(c_->shown(), "a result refers to a text that is not there");
      result->status = it->second;
    }
    result->kind = static_cast<int32_t>(r.Int(row, 3));
    const int64_t outcome = r.Int(row, 4);
    // The range is checked before the cast to Outcome, so a value that this kiv has no name for is
    // reported and not passed on.
    if (outcome < 0 || outcome > kLastOutcome) return Damaged(c_->shown(), "a result has an outcome kiv does not know");
    result->outcome = static_cast<Outcome>(outcome);
    if (!r.IsNull(row, 5)) result->duration = r.Int(row, 5);
    result->attempts = static_cast<int32_t>(r.Int(row, 6));
    result->detail = IntOr0(r, row, 7);
    return com::Status::Ok();
  }

  std::unique_ptr<PgConnection> c_;
  const int64_t id_;
  const std::string key_;
  const bool keeps_;
  // Built from *c_ and using it by reference, so it must stay declared after c_: members are made
  // in this order and destroyed in the reverse one.
  ServerLists lists_;
  bool runs_loaded_ = false;
  std::vector<Run> runs_;
  bool texts_loaded_ = false;
  std::unordered_map<int64_t, com::Text> texts_;
};

// Puts `ids` in a temporary table `name` (one bigint column "id").
com::Status TempIds(PgConnection& c, const char* name, const std::vector<int64_t>& ids) {
  // `name` goes into the statement unquoted and must be a plain identifier chosen in the code. The
  // key makes the ids unique, so a list with a repeated id makes the COPY fail. With an empty list
  // the table still exists, empty, for the statements that name it.
  COM_RETURN_IF_ERROR(c.Run(std::string("CREATE TEMP TABLE IF NOT EXISTS ") + name +
                                " (id bigint PRIMARY KEY) ON COMMIT DROP; TRUNCATE " + name,
                            "pruning"));
  if (ids.empty()) return com::Status::Ok();
  std::size_t k = 0;
  return c.CopyIn(std::string("COPY ") + name + " (id) FROM STDIN (FORMAT binary)", "pruning",
                  [&](CopyWriter& out, bool* more) {
                    for (; k < ids.size() && out.size() < kPiece; ++k) {
                      out.BeginRow(1);
                      out.Int64(ids[k]);
                    }
                    *more = k < ids.size();
                    return com::Status::Ok();
                  });
}

}  // namespace

// Reads the tree and hands it out only when the whole of it was read; after an error `contents` is
// null, and `rows` may be partly filled and is not to be used. The contents refer to the
// connection.
com::Status ReadServerTree(PgConnection& connection, int64_t id, std::unique_ptr<Contents>* contents,
                           TreeRows* rows) {
  contents->reset();
  *rows = {};
  auto tree = std::make_unique<ServerTreeContents>(connection, id);
  COM_RETURN_IF_ERROR(tree->Read(rows));
  *contents = std::move(tree);
  return com::Status::Ok();
}

// Records a run after the tree has been written: `ids` must hold the server ids of the items and
// texts of `contents` as they are after the change.
com::Status WriteServerRun(PgConnection& connection, int64_t id, const Contents& contents,
                           const NewRun& run, const WrittenIds& ids, int64_t* number) {
  ServerRunTables tables(connection, id);
  COM_RETURN_IF_ERROR(RecordRun(tables, contents, run, ids, number));
  // Stores the number RecordRun gave, from which the next import's counters start. It is kept
  // apart from the runs, so it stays when the run itself is pruned.
  return connection.Query("UPDATE kiv.repositories SET last_run = $2 WHERE id = $1",
                          {std::to_string(id), std::to_string(*number)}, "writing the run");
}

// Empties the history of one repository and sets its run numbers back to 0. Rows that refer to
// others go before those they point to: results before runs, tests and details, messages before
// details, details before their texts, and tallies and tests before scopes.
com::Status DeleteServerHistory(PgConnection& connection, int64_t id) {
  const std::string key = std::to_string(id);
  std::string sql;
  for (const char* table : {"results", "tallies", "run_files", "runs", "detail_messages", "details",
                            "detail_texts", "cases", "scopes"}) {
    sql += std::string("DELETE FROM kiv.") + table + " WHERE repository = " + key + ";\n";
  }
  sql += "UPDATE kiv.repositories SET last_run = 0 WHERE id = " + key;
  return connection.Run(sql, "removing the runs of the repository it replaces");
}

// Makes the stored tree that of `next`, then records its run, then updates the repository's row.
// `current` and `rows` must come from ReadServerTree in this same transaction, because the plan
// names stored rows by the ids read there. Any failure returns at once with part of the change
// already sent, so the caller must roll back.
com::Status ServerChangeInPlace(PgConnection& c, int64_t id, const Contents& current,
                                const TreeRows& rows, const Contents& next, UpdateReport* report) {
  TreePlan plan;
  COM_RETURN_IF_ERROR(PlanTreeChange(current, rows, next, &plan));
  const std::string key = std::to_string(id);
  // Texts go first, as the records written below refer to them by the ids in plan.text_id.
  COM_RETURN_IF_ERROR(WriteServerTexts(c, id, next, plan.new_texts, plan.text_id));
  // The counts start from the stored ones and are moved by what is deleted and inserted, so that
  // an import need not count the whole tables.
  int64_t tests = rows.test_records;
  int64_t maintenance = rows.maintenance_records;
  std::vector<int64_t> item_ids;
  // Numbering again deletes the tree with its records and writes it whole; the other branch
  // touches only the rows that the plan names.
  if (plan.renumber) {
    const Contents* whole = &next;
    std::unique_ptr<CompactRepository> completed;
    // An import may hold the new records alone and leave out those it keeps. That is enough for a
    // change in place, but a tree written whole needs them all.
    if (const auto* compact = dynamic_cast<const CompactRepository*>(&next);
        compact && compact->kept_records_left_out()) {
      COM_RETURN_IF_ERROR(LoadWhole(next, &completed));
      completed->SetOrigins(std::make_shared<Origins>(*next.origins()));
      completed->set_kept_records_left_out(true);
      // Must come before the deletes below: the kept records still lie in the very tables that are
      // about to be emptied.
      COM_RETURN_IF_ERROR(CompleteRecords(current, completed.get()));
      whole = completed.get();
    }
    COM_RETURN_IF_ERROR(c.Run("DELETE FROM kiv.tests WHERE repository = " + key +
                                  "; DELETE FROM kiv.maintenance WHERE repository = " + key +
                                  "; DELETE FROM kiv.items WHERE repository = " + key +
                                  "; DELETE FROM kiv.groups WHERE repository = " + key,
                              "numbering the tree again"));
    COM_RETURN_IF_ERROR(WriteServerTree(c, id, *whole, plan.text_id, &item_ids));
    // The tests follow their items to their new ids, in one statement,
    // which reads the old ids before it writes the new.
    COM_RETURN_IF_ERROR(c.Run("CREATE TEMP TABLE IF NOT EXISTS kiv_item_moves (old integer PRIMARY KEY, "
                              "new integer) ON COMMIT DROP; TRUNCATE kiv_item_moves",
                              "numbering the tree again"));
    // Pairs an item's id before the change with its new one. The origin is the item's index in the
    // tree that was read, or negative for an item that is new, which no stored test can point to
    // yet. If item 4 of `next` was item 2, the pair is rows.item_id[2] and item_ids[4].
    std::vector<std::pair<int32_t, int32_t>> moves;
    const Origins* origins = next.origins();
    for (int32_t i = 0; i < next.item_count(); ++i) {
      const int32_t was = origins ? origins->item[static_cast<std::size_t>(i)] : -1;
      if (was >= 0) {
        moves.push_back({static_cast<int32_t>(rows.item_id[static_cast<std::size_t>(was)]),
                         static_cast<int32_t>(item_ids[static_cast<std::size_t>(i)])});
      }
    }
    std::size_t k = 0;
    COM_RETURN_IF_ERROR(c.CopyIn("COPY kiv_item_moves (old, new) FROM STDIN (FORMAT binary)",
                                 "numbering the tree again", [&](CopyWriter& out, bool* more) {
                                   for (; k < moves.size() && out.size() < kPiece; ++k) {
                                     out.BeginRow(2);
                                     out.Int32(moves[k].first);
                                     out.Int32(moves[k].second);
                                   }
                                   *more = k < moves.size();
                                   return com::Status::Ok();
                                 }));
    // The LEFT JOIN also covers tests whose item has no move: their new item is NULL, so they
    // leave the tree but keep their results. With moves 5 to 2 and 7 to 3, a test on item 6 ends
    // without an item.
    COM_RETURN_IF_ERROR(c.Run("UPDATE kiv.cases c SET item = m.new FROM (SELECT c2.id, t.new FROM kiv.cases c2 "
                              "LEFT JOIN kiv_item_moves t ON t.old = c2.item WHERE c2.repository = " + key +
                                  " AND c2.item IS NOT NULL) m WHERE c.repository = " + key + " AND c.id = m.id",
                              "numbering the tree again"));
    tests = static_cast<int64_t>(whole->tests().kind.size());
    maintenance = static_cast<int64_t>(whole->maintenance().status.size());
  } else {
    // Run takes no parameters and gets the ids as a literal, while the counted deletes get them as
    // a parameter.
    const std::string removed = c.Literal(IntArray(plan.removed_items));
    int64_t n = 0;
    COM_RETURN_IF_ERROR(Count(c, "WITH d AS (DELETE FROM kiv.tests WHERE repository = $1 AND item = ANY($2::integer[]) "
                                 "RETURNING 1) SELECT count(*) FROM d",
                              {key, IntArray(plan.removed_items)}, "removing test records", &n));
    tests -= n;
    COM_RETURN_IF_ERROR(Count(c, "WITH d AS (DELETE FROM kiv.maintenance WHERE repository = $1 AND item = "
                                 "ANY($2::integer[]) RETURNING 1) SELECT count(*) FROM d",
                              {key, IntArray(plan.removed_items)}, "removing maintenance records", &n));
    maintenance -= n;
    // The records of these items are gone by now, and the groups go after their items. The tests
    // are kept with item NULL, which is the state in which CasesByName can find them should the
    // path come back.
    COM_RETURN_IF_ERROR(c.Run("DELETE FROM kiv.items WHERE repository = " + key + " AND id = ANY(" + removed +
                                  "::integer[]); UPDATE kiv.cases SET item = NULL WHERE repository = " + key +
                                  " AND item = ANY(" + removed + "::integer[]); DELETE FROM kiv.groups WHERE "
                                  "repository = " + key + " AND id = ANY(" + c.Literal(IntArray(plan.removed_groups)) +
                                  "::integer[])",
                              "removing items and groups"));
    // New rows go in from the top down, groups, then items, then records, so that what a row
    // refers to is written before it or in the same COPY.
    std::size_t k = 0;
    COM_RETURN_IF_ERROR(c.CopyIn(
        "COPY kiv.groups (repository, id, parent, seq, name, name_exact) FROM STDIN (FORMAT binary)",
        "writing groups", [&](CopyWriter& out, bool* more) {
          for (; k < plan.new_groups.size() && out.size() < kPiece; ++k) {
            const TreePlan::NewGroup& g = plan.new_groups[k];
            out.BeginRow(6);
            out.Int64(id);
            out.Int32(static_cast<int32_t>(plan.group_id[static_cast<std::size_t>(g.group)]));
            // A parent_id of 0 marks a top-level group, stored as NULL, which is how Read tells
            // top groups apart.
            if (g.parent_id == 0) {
              out.Null();
            } else {
              out.Int32(static_cast<int32_t>(g.parent_id));
            }
            out.Int32(static_cast<int32_t>(g.seq));
            const com::Text& name = next.group(g.group).name;
            // A null name is stored as the empty text, since Read takes a group without a name for
            // damage.
            PutStored(out, StoreText(name.is_null() ? com::Text(u"") : name));
          }
          *more = k < plan.new_groups.size();
          return com::Status::Ok();
        }));
    // Starts again from the first new item; `k` has just counted the groups.
    k = 0;
    // Room that item_name may use for the name it returns, shared by the rows, so a name is
    // written out before the next one is asked for.
    std::string name;
    COM_RETURN_IF_ERROR(c.CopyIn(
        "COPY kiv.items (repository, id, group_id, seq, name, name_exact) FROM STDIN (FORMAT binary)",
        "writing items", [&](CopyWriter& out, bool* more) {
          for (; k < plan.new_items.size() && out.size() < kPiece; ++k) {
            const TreePlan::NewItem& i = plan.new_items[k];
            out.BeginRow(6);
            out.Int64(id);
            out.Int32(static_cast<int32_t>(plan.item_id[static_cast<std::size_t>(i.item)]));
            out.Int32(static_cast<int32_t>(i.group_id));
            out.Int32(static_cast<int32_t>(i.seq));
            PutStored(out, StoreUtf8(next.item_name(i.item, &name)));
          }
          *more = k < plan.new_items.size();
          return com::Status::Ok();
        }));
    // The records of the items that get new ones: those of their rows go
    // first.
    const auto write = [&](bool maintenance_kind, const std::vector<int32_t>& items, int64_t* count) -> com::Status {
      std::vector<int64_t> ids;
      for (int32_t i : items) ids.push_back(plan.item_id[static_cast<std::size_t>(i)]);
      int64_t gone = 0;
      COM_RETURN_IF_ERROR(Count(c,
                                std::string("WITH d AS (DELETE FROM kiv.") + (maintenance_kind ? "maintenance" : "tests") +
                                    " WHERE repository = $1 AND item = ANY($2::integer[]) RETURNING 1) SELECT count(*) FROM d",
                                {key, IntArray(ids)}, "replacing records", &gone));
      *count -= gone;
      std::size_t at = 0;
      uint32_t r = 0;
      bool started = false;
      return c.CopyIn(maintenance_kind ? "COPY kiv.maintenance (repository, item, seq, category, status) FROM STDIN "
                                         "(FORMAT binary)"
                                       : "COPY kiv.tests (repository, item, seq, kind, status) FROM STDIN (FORMAT binary)",
                      "writing records", [&](CopyWriter& out, bool* more) {
                        // The buffer's size is tested between items, so the records of one item go
                        // out in one piece, however many there are.
                        for (; at < items.size() && out.size() < kPiece; ++at, started = false) {
                          const auto i = static_cast<std::size_t>(items[at]);
                          const model::Span span = maintenance_kind ? RecordsOf(next.maintenance(), i)
                                                                    : RecordsOf(next.tests(), i);
                          if (!started) {
                            r = span.begin;
                            started = true;
                          }
                          for (; r < span.end; ++r) {
                            out.BeginRow(5);
                            out.Int64(id);
                            out.Int32(static_cast<int32_t>(plan.item_id[i]));
                            // seq starts at 0 in each item: records 40 to 42 of `next`, with the
                            // span beginning at 40, are stored as 0, 1 and 2.
                            out.Int32(static_cast<int32_t>(r - span.begin));
                            const model::TextId first =
                                maintenance_kind ? next.maintenance().category[r] : model::kNullText;
                            const model::TextId status =
                                maintenance_kind ? next.maintenance().status[r] : next.tests().status[r];
                            // The fourth column is where the two tables differ: a category, which
                            // is a text id and may be NULL, or a test's kind, which is a plain
                            // number.
                            if (maintenance_kind) {
                              if (first == model::kNullText) {
                                out.Null();
                              } else {
                                out.Int32(static_cast<int32_t>(plan.text_id[first]));
                              }
                            } else {
                              out.Int32(next.tests().kind[r]);
                            }
                            if (status == model::kNullText) {
                              out.Null();
                            } else {
                              out.Int32(static_cast<int32_t>(plan.text_id[status]));
                            }
                            ++*count;
                          }
                        }
                        *more = at < items.size();
                        return com::Status::Ok();
                      });
    };
    COM_RETURN_IF_ERROR(write(false, plan.written_tests, &tests));
    COM_RETURN_IF_ERROR(write(true, plan.written_maintenance, &maintenance));
    // Both branches leave the server ids by item index of `next` here, so the run below is
    // recorded in the same way after either.
    item_ids = plan.item_id;
  }
  int64_t number = 0;
  // Comes after the tree, as the run's tests are tied to the items' final ids. Contents without a
  // run change the tree alone, and the report then gives run 0.
  if (const NewRun* run = next.run()) {
    COM_RETURN_IF_ERROR(WriteServerRun(c, id, next, *run, {item_ids, plan.text_id}, &number));
  }
  report->groups = next.group_count();
  report->items = next.item_count();
  // The counts were adjusted and not taken anew; if the stored one was too low, the deletes could
  // bring it below zero, which the limit stops.
  report->test_records = std::max<int64_t>(tests, 0);
  report->maintenance_records = std::max<int64_t>(maintenance, 0);
  report->run = number;
  const StoredText title = StoreText(next.name());
  // Parameters are passed as text, so the title's exact bytes go as two hex digits each, a byte of
  // 79 as 4f, and decode turns them back. No exact bytes give an empty string, stored as NULL.
  std::string hex;
  for (unsigned char b : title.exact) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  // A null title travels as the flag $3, because a list of strings cannot hold NULL. The
  // generation goes up in the same transaction as the data, so a reader sees both or neither.
  return c.Query(
      "UPDATE kiv.repositories SET generation = generation + 1, "
      "title = CASE WHEN $3 THEN NULL ELSE $2 END, "
      "title_exact = CASE WHEN $4 = '' THEN NULL ELSE decode($4, 'hex') END, "
      "test_records = $5, maintenance_records = $6, written = now() WHERE id = $1",
      {key, title.text, title.null ? "true" : "false", hex, std::to_string(report->test_records),
       std::to_string(report->maintenance_records)},
      "writing the repository's row");
}

// Takes over the connection, with the transaction it is in: that ends when the History is
// destroyed, so readers must not keep the object longer than they need its snapshot.
std::unique_ptr<History> MakeServerHistory(std::unique_ptr<PgConnection> connection, int64_t id,
                                           bool keeps_runs) {
  return std::make_unique<ServerHistory>(std::move(connection), id, keeps_runs);
}

// Chooses the runs to remove by number or by date, spares those that tests still rest on, deletes
// the rest, and then clears what has lost its last reference. last_run is left alone, so a number
// that was removed is not given out again.
com::Status PruneServerHistory(PgConnection& c, int64_t id, const PruneRequest& request,
                               PruneSummary* summary) {
  *summary = {};
  const std::string key = std::to_string(id);
  const std::string& shown = c.shown();
  PgResult runs;
  COM_RETURN_IF_ERROR(c.Query("SELECT time, id FROM kiv.runs WHERE repository = $1 ORDER BY time, id", {key},
                              "reading the runs", &runs));
  if (runs.rows() == 0) return com::Status::InvalidArgument(shown + ": keeps no runs to prune");
  std::vector<int64_t> candidates;
  const auto count = static_cast<std::size_t>(runs.rows());
  // When a request carries both, `keep` decides and `before` is not looked at.
  if (request.keep) {
    if (*request.keep < 1) return com::Status::InvalidArgument("--keep must keep one run at least");
    // Limited to the number of runs there are, so that asking to keep 10 of 4 removes none.
    const auto keep = static_cast<std::size_t>(std::min<int64_t>(*request.keep, static_cast<int64_t>(count)));
    // The runs are sorted oldest first, so the ones to go are at the front: of 5 runs with 2 to
    // keep, indexes 0, 1 and 2 are candidates. Adding on the left avoids an unsigned subtraction.
    for (std::size_t k = 0; k + keep < count; ++k) candidates.push_back(runs.Int(static_cast<int>(k), 1));
  } else if (request.before) {
    if (*request.before > NowMicros()) {
      return com::Status::InvalidArgument(FormatIsoTime(*request.before) +
                                          " is in the future: a prune removes runs of the past");
    }
    for (int row = 0; row < runs.rows(); ++row) {
      // Strictly older: a run at exactly the given time stays.
      if (runs.Int(row, 0) < *request.before) candidates.push_back(runs.Int(row, 1));
    }
    if (candidates.size() == count) {
      return com::Status::InvalidArgument(
          "every run of " + shown + " is older than " + FormatIsoTime(*request.before) +
          ": a prune that removes every run is refused (--keep 1 keeps the latest)");
    }
  } else {
    return com::Status::InvalidArgument("a prune names --keep N or --before DATE");
  }
  PgResult protected_runs;
  // A test's current run holds the result behind its records, and its latest run the newest one,
  // so neither may go. last_pass_run and fail_since_run are not spared, and can afterwards name a
  // run that is gone.
  COM_RETURN_IF_ERROR(c.Query("SELECT current_run FROM kiv.cases WHERE repository = $1 AND current_run IS NOT NULL "
                              "UNION SELECT latest_run FROM kiv.cases WHERE repository = $1 AND latest_run IS NOT NULL",
                              {key}, "reading the tests", &protected_runs));
  std::unordered_set<int64_t> protect;
  for (int row = 0; row < protected_runs.rows(); ++row) protect.insert(protected_runs.Int(row, 0));
  std::vector<int64_t> removed;
  for (int64_t number : candidates) {
    if (protect.count(number)) {
      // A spared run is counted and stays, so more runs can remain than --keep asked for: with 3
      // candidates of 5 and one of them spared, 3 are left.
      ++summary->runs_kept_for_tests;
    } else {
      removed.push_back(number);
    }
  }
  summary->runs_left = static_cast<int64_t>(count - removed.size());
  // Nothing is written when no run can go, and the generation stays as it was. The summary still
  // tells how many runs were spared.
  if (removed.empty()) return com::Status::Ok();
  COM_RETURN_IF_ERROR(TempIds(c, "kiv_pruned", removed));
  // Results go before anything else: the search for unused details below depends on the results of
  // the removed runs being gone.
  COM_RETURN_IF_ERROR(Count(c, "WITH d AS (DELETE FROM kiv.results WHERE repository = $1 AND run IN (SELECT id FROM "
                               "kiv_pruned) RETURNING 1) SELECT count(*) FROM d",
                            {key}, "removing results", &summary->results_removed));
  COM_RETURN_IF_ERROR(c.Run("DELETE FROM kiv.tallies WHERE repository = " + key +
                                " AND run IN (SELECT id FROM kiv_pruned); DELETE FROM kiv.run_files WHERE repository = " +
                                key + " AND run IN (SELECT id FROM kiv_pruned)",
                            "removing runs"));
  COM_RETURN_IF_ERROR(Count(c, "WITH d AS (DELETE FROM kiv.runs WHERE repository = $1 AND id IN (SELECT id FROM "
                               "kiv_pruned) RETURNING 1) SELECT count(*) FROM d",
                            {key}, "removing runs", &summary->runs_removed));
  int64_t n = 0;
  // A detail can be shared by results of several runs, so it goes only when no result left in the
  // repository refers to it.
  COM_RETURN_IF_ERROR(Count(c, "WITH d AS (DELETE FROM kiv.details d WHERE d.repository = $1 AND NOT EXISTS (SELECT "
                               "1 FROM kiv.results r WHERE r.repository = $1 AND r.detail = d.id) RETURNING 1) "
                               "SELECT count(*) FROM d",
                            {key}, "removing details", &n));
  // Details and the texts removed below are added up in this one number.
  summary->texts_removed += n;
  // Follows the details: a message goes when its detail is no longer there.
  COM_RETURN_IF_ERROR(c.Query("DELETE FROM kiv.detail_messages m WHERE m.repository = $1 AND NOT EXISTS (SELECT 1 "
                              "FROM kiv.details d WHERE d.repository = $1 AND d.id = m.detail)",
                              {key}, "removing details"));
  // Has to come after the details and messages are deleted, or their texts would still count as
  // used. NOT EXISTS matters here, since `used` can hold a NULL from an empty column; with NOT IN,
  // that one NULL would keep every text from being removed.
  COM_RETURN_IF_ERROR(Count(c, "WITH used AS (SELECT file AS id FROM kiv.details WHERE repository = $1 UNION SELECT "
                               "system_out FROM kiv.details WHERE repository = $1 UNION SELECT system_err FROM "
                               "kiv.details WHERE repository = $1 UNION SELECT type FROM kiv.detail_messages WHERE "
                               "repository = $1 UNION SELECT message FROM kiv.detail_messages WHERE repository = $1 "
                               "UNION SELECT trace FROM kiv.detail_messages WHERE repository = $1), "
                               "d AS (DELETE FROM kiv.detail_texts t WHERE t.repository = $1 AND NOT EXISTS "
                               "(SELECT 1 FROM used WHERE used.id = t.id) RETURNING 1) SELECT count(*) FROM d",
                            {key}, "removing messages", &n));
  summary->texts_removed += n;
  // A scope stays while a tally or a test refers to it. Pruning deletes no tests, so the scope of
  // a known test remains even when its tallies are gone.
  COM_RETURN_IF_ERROR(c.Query("DELETE FROM kiv.scopes s WHERE s.repository = $1 AND NOT EXISTS (SELECT 1 FROM "
                              "kiv.tallies t WHERE t.repository = $1 AND t.scope = s.id) AND NOT EXISTS (SELECT 1 "
                              "FROM kiv.cases c WHERE c.repository = $1 AND c.scope = s.id)",
                              {key}, "removing tallies"));
  // Raises the generation, as a reader that goes by it would otherwise not see that runs have
  // gone.
  return c.Query("UPDATE kiv.repositories SET generation = generation + 1 WHERE id = $1", {key}, "pruning");
}

}  // namespace kiv::store
