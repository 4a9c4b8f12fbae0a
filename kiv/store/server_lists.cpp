/*
 * Reads lists of a repository's records, their counts, test cases and first messages from
 * PostgreSQL, handing rows to the caller's visitor or vector. A query's group and item name first
 * become stretches of item ids, and its statuses and categories become text ids, so the SQL
 * compares numbers. The group tree and the texts are loaded once per object and kept, and must be
 * there before rows are turned back into names. Large reads may be cut into parts that share one
 * snapshot, and their rows are then delivered in the order a single statement would give.
 */
#include "kiv/store/server_lists.h"

#include <algorithm>
#include <climits>
#include <functional>
#include <limits>

#include "kiv/store/errors.h"
#include "kiv/store/item_stretches.h"
#include "kiv/store/record_rows.h"

namespace kiv::store {
namespace {

// Gives a quoted array literal, so {3, 5} becomes '{3,5}' and no values become '{}'. It holds only
// digits, signs and commas, so nothing needs escaping; the caller appends the cast.
std::string IntArray(const std::vector<int64_t>& values) {
  std::string text = "'{";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) text.push_back(',');
    text += std::to_string(values[k]);
  }
  return text + "}'";
}

// The filter of `ids` on `column`, "" when there is none; `null_too` lets
// a missing value match as well.
std::string Filter(const char* column, const std::vector<int64_t>& ids, bool null_too) {
  // The result starts with AND, to be appended to a WHERE that already has a condition. Ids {4, 9}
  // on t.status with null_too give " AND (t.status = ANY('{4,9}'::bigint[]) OR t.status IS NULL)".
  // No ids and no null_too means no restriction, so a caller whose wanted texts were not found
  // must stop before it gets here.
  if (ids.empty() && !null_too) return "";
  const std::string in = ids.empty() ? "" : std::string(column) + " = ANY(" + IntArray(ids) + "::bigint[])";
  if (!null_too) return " AND " + in;
  return " AND (" + (in.empty() ? "" : in + " OR ") + column + " IS NULL)";
}

// A null field succeeds and reads as 0; false means a value was there but could not be read.
bool OptionalInt64(const CopyRow& row, int f, int64_t* value) {
  *value = 0;
  return row.IsNull(f) || row.Int64(f, value);
}

}  // namespace

// The flag is set only after the rows are in, so a failed query leaves the groups marked as not
// loaded.
com::Status ServerLists::LoadGroups() {
  if (groups_loaded_) return com::Status::Ok();
  PgResult r;
  COM_RETURN_IF_ERROR(c_.Query("SELECT id, parent, seq, name, name_exact FROM kiv.groups WHERE repository = $1",
                               {key_}, "reading groups", &r));
  for (int row = 0; row < r.rows(); ++row) {
    // A null parent becomes 0, the same value ItemRanges takes as no group. Where name_exact is
    // set, its bytes, sent as hex, replace the name.
    groups_.Add(r.Int(row, 0), r.IsNull(row, 1) ? 0 : r.Int(row, 1), r.Int(row, 2),
                r.IsNull(row, 4) ? std::string(r.Value(row, 3)) : Unhex(r.Value(row, 4)));
  }
  // The query sets no order, so a child may be added before its parent; Finish has to wait until
  // the last row is in.
  groups_.Finish();
  groups_loaded_ = true;
  return com::Status::Ok();
}

// Keeps the repository's texts in memory by id, so record queries can fetch ids alone and need no
// join for status or category.
com::Status ServerLists::LoadTexts() {
  if (texts_loaded_) return com::Status::Ok();
  PgResult r;
  COM_RETURN_IF_ERROR(
      c_.Query("SELECT id, text, exact FROM kiv.texts WHERE repository = $1", {key_}, "reading texts", &r));
  for (int row = 0; row < r.rows(); ++row) {
    texts_[r.Int(row, 0)] =
        com::Text::FromUtf8(r.IsNull(row, 2) ? std::string(r.Value(row, 1)) : Unhex(r.Value(row, 2)));
  }
  texts_loaded_ = true;
  return com::Status::Ok();
}

// Needs LoadTexts first. Each wanted text is compared with the whole map, and one that is not
// stored adds no id. An empty wanted text also sets null_too, because a record without a text has
// NULL in its column.
void ServerLists::TextIds(const std::vector<com::Text>& texts, std::vector<int64_t>* ids,
                          bool* null_too) const {
  ids->clear();
  *null_too = false;
  for (const com::Text& wanted : texts) {
    if (wanted.view().empty()) *null_too = true;
    for (const auto& [id, text] : texts_) {
      if (text.view() == wanted.view()) ids->push_back(id);
    }
  }
  // Two equal wanted texts would give the same id twice, so the list is sorted and made unique.
  std::sort(ids->begin(), ids->end());
  ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

// A null field is an empty text and no error, while an id that LoadTexts did not bring counts as
// damage.
com::Status ServerLists::TextOf(const CopyRow& row, int field, com::Text* text) const {
  *text = com::Text();
  if (row.IsNull(field)) return com::Status::Ok();
  int32_t id = 0;
  if (!row.Int32(field, &id)) return Damaged(c_.shown(), "a record's row of unexpected shape");
  const auto it = texts_.find(id);
  if (it == texts_.end()) return Damaged(c_.shown(), "a record refers to a text that is not there");
  *text = it->second;
  return com::Status::Ok();
}

// Sets found to false only when the group path leads nowhere; an item name that matches nothing
// leaves it true, so callers test the ranges as well.
com::Status ServerLists::ItemRanges(std::string_view group_path,
                                    const std::optional<std::string>& item_name, bool* found,
                                    Ranges* ranges) {
  ranges->clear();
  *found = true;
  if (group_path.empty() && !item_name) {
    // The full range stands for the whole repository and costs no query. RangeCondition and
    // PartsOf recognise it by its first end, INT64_MIN.
    ranges->push_back({INT64_MIN, INT64_MAX});
    return com::Status::Ok();
  }
  COM_RETURN_IF_ERROR(LoadGroups());
  const int64_t group = groups_.Find(group_path);
  if (group == 0) {
    *found = false;
    return com::Status::Ok();
  }
  PgResult r;
  if (item_name) {
    // Names are compared as bytes, name_exact before name, and only among items directly in this
    // group, not in the groups below it.
    COM_RETURN_IF_ERROR(c_.Query("SELECT id FROM kiv.items WHERE repository = $1 AND group_id = $2 AND "
                                 "coalesce(name_exact, convert_to(name, 'UTF8')) = convert_to($3, 'UTF8')",
                                 {key_, std::to_string(group), *item_name}, "reading items", &r));
  } else {
    // Without an item name, the items of the groups Subtree returns are taken together, in id
    // order.
    const std::vector<int64_t> below = groups_.Subtree(group);
    COM_RETURN_IF_ERROR(c_.Query("SELECT id FROM kiv.items WHERE repository = $1 AND group_id = ANY(" +
                                     IntArray(below) + "::integer[]) ORDER BY id",
                                 {key_}, "reading items", &r));
  }
  std::vector<int64_t> items;
  items.reserve(static_cast<std::size_t>(r.rows()));
  for (int row = 0; row < r.rows(); ++row) items.push_back(r.Int(row, 0));
  *ranges = StretchesOf(std::move(items));
  return com::Status::Ok();
}

std::string ServerLists::RangeCondition(const char* column, const Ranges& ranges) {
  if (ranges.size() == 1 && ranges[0].first == INT64_MIN) return "TRUE";
  std::string text = "(";
  for (std::size_t k = 0; k < ranges.size(); ++k) {
    if (k) text += " OR ";
    text += std::string(column) + " BETWEEN " + std::to_string(ranges[k].first) + " AND " +
            std::to_string(ranges[k].second);
  }
  return text + ")";
}

namespace {

// A record's row, from a binary COPY or from a result in text, its texts
// still ids (-1 for none).

// The columns of a row, as the two ways of reading them give them.
struct Fields {
  // The callbacks take a column's position in the SELECT. They read the row they were bound to, so
  // they hold only while that row does.
  std::function<bool(int)> null;
  std::function<bool(int, int64_t*)> integer;
  std::function<std::string(int)> bytes;  // a text's, or a bytea's
};

// The column numbers follow the SELECT built in CurrentRecords and must change with it: 0 to 6 are
// the record and its item, 7 to 11 the case, 12 to 18 the result. False means a required column
// was null or unreadable. Columns from 7 on are touched only with history, as they are not
// selected otherwise.
bool Decode(const Fields& f, bool tests, bool history, RecordRow* r) {
  // Text ids fall back to -1 when null, while run numbers, the duration and the detail fall back
  // to 0.
  const auto id_or = [&](int c, int64_t* v) { *v = -1; return f.null(c) || f.integer(c, v); };
  const auto zero_or = [&](int c, int64_t* v) { *v = 0; return f.null(c) || f.integer(c, v); };
  if (!f.integer(0, &r->item) || !f.integer(1, &r->seq) || f.null(4) || !f.integer(4, &r->group) || f.null(5)) {
    return false;
  }
  // The kind field serves both lists: a test's kind, which must be present, or the text id of a
  // maintenance record's category, which may be null.
  if (tests ? !f.integer(2, &r->kind) : !id_or(2, &r->kind)) return false;
  if (!id_or(3, &r->status)) return false;
  r->name = f.null(6) ? f.bytes(5) : f.bytes(6);
  // A LEFT JOIN that found no case leaves c.id null, and one that found no result leaves r.run
  // null; these two columns decide what else is read.
  r->has_test = history && !f.null(7);
  r->has_result = r->has_test && !f.null(12);
  if (r->has_test && (!f.integer(7, &r->case_id) || !zero_or(8, &r->current_run) || !zero_or(9, &r->latest_run) ||
                      !zero_or(10, &r->last_pass_run) || !zero_or(11, &r->fail_since_run))) {
    return false;
  }
  if (r->has_result) {
    int64_t duration = 0;
    if (!f.integer(12, &r->run) || !id_or(13, &r->result_status) || !f.integer(14, &r->result_kind) ||
        !f.integer(15, &r->outcome) || !zero_or(16, &duration) || !f.integer(17, &r->attempts) ||
        !zero_or(18, &r->detail)) {
      return false;
    }
    // The duration was read as 0 when null, so the column is asked again to keep "no duration"
    // apart from a duration of 0.
    r->duration = f.null(16) ? std::nullopt : std::optional<int64_t>(duration);
  }
  return true;
}

// Tells bigint from integer by the field's eight bytes and widens the smaller one, so Decode need
// not know each column's width.
bool CopyInt(const CopyRow& row, int f, int64_t* value) {
  if (row.Bytes(f).size() == 8) return row.Int64(f, value);
  int32_t v = 0;
  if (!row.Int32(f, &v)) return false;
  *value = v;
  return true;
}


}  // namespace

// Items (and details) a part should hold at least, for the backend it
// takes to be worth it.
constexpr std::size_t kItemsPerPart = 1 << 13;
constexpr std::size_t kDetailsPerPart = 1 << 10;

// Sharing happens once per object, when a read first may be cut. The result of the share statement
// goes to parts_, so that the other backends can read the state this connection sees.
com::Status ServerLists::EnsureParts() {
  if (parts_) return com::Status::Ok();
  parts_ = std::make_unique<ServerParts>(ReadOptions{});
  const std::string share = parts_->ShareSql(c_);
  if (share.empty()) return com::Status::Ok();
  PgResult shared;
  COM_RETURN_IF_ERROR(c_.Query(share, {}, "sharing the snapshot", &shared));
  parts_->Share(shared);
  return com::Status::Ok();
}

com::Status ServerLists::PartsOf(const Ranges& ranges, bool tests, std::vector<Ranges>* parts) {
  // One part holding the whole ranges is already a valid answer, so the early returns below need
  // not set anything.
  parts->assign(1, ranges);
  if (!keeps_runs_ || ranges.empty()) return com::Status::Ok();
  COM_RETURN_IF_ERROR(EnsureParts());
  Ranges bounded = ranges;
  // The full range says nothing about how much there is to read, so it is narrowed to the lowest
  // and highest item that have records.
  if (bounded.size() == 1 && bounded[0].first == INT64_MIN) {
    PgResult r;
    const char* table = tests ? "kiv.tests" : "kiv.maintenance";
    COM_RETURN_IF_ERROR(c_.Query(std::string("SELECT (SELECT min(item) FROM ") + table + " WHERE repository = " + key_ +
                                     "), (SELECT max(item) FROM " + table + " WHERE repository = " + key_ + ")",
                                 {}, "reading records", &r));
    // min over no rows still returns one row, with a null: there are no records and nothing to
    // cut.
    if (r.rows() == 0 || r.IsNull(0, 0)) return com::Status::Ok();
    bounded = {{r.Int(0, 0), r.Int(0, 1)}};
  }
  // The measure is the span of item ids, not the number of records, weighed against 8192 items to
  // a part.
  const std::size_t n = parts_->PartsFor(static_cast<std::size_t>(SpanOf(bounded)), kItemsPerPart);
  if (n <= 1) return com::Status::Ok();
  *parts = CutIntoParts(bounded, n);
  return com::Status::Ok();
}

com::Status ServerLists::CurrentRecords(const RecordQuery& query, RecordsAnswer* answer,
                                        const History::RecordVisit& visit) {
  *answer = {};
  Ranges ranges;
  COM_RETURN_IF_ERROR(ItemRanges(query.group_path, query.item_name, &answer->group_found, &ranges));
  // These cases end well without calling visit; group_found tells an unknown group from an empty
  // one. With most at 0 the total is not counted either.
  if (!answer->group_found || ranges.empty() || query.most == 0) return com::Status::Ok();
  COM_RETURN_IF_ERROR(LoadTexts());
  COM_RETURN_IF_ERROR(LoadGroups());
  const bool tests = query.records == RecordKind::kTests;
  // Only tests are joined to cases and results, and this flag fixes both the columns selected and
  // those Decode reads.
  const bool history = tests && query.with_history && keeps_runs_;

  std::vector<int64_t> statuses, categories;
  bool statuses_null = false, categories_null = false;
  TextIds(query.statuses, &statuses, &statuses_null);
  TextIds(query.categories, &categories, &categories_null);
  // If none of the wanted statuses is stored, no record can match. Going on would be wrong, since
  // Filter turns an empty id list into no filter and the list would hold everything. Categories
  // matter only for maintenance records.
  if ((!query.statuses.empty() && statuses.empty() && !statuses_null) ||
      (!tests && !query.categories.empty() && categories.empty() && !categories_null)) {
    return com::Status::Ok();
  }
  const char* t = tests ? "t" : "m";
  std::string filters = Filter(tests ? "t.status" : "m.status", statuses, statuses_null);
  if (tests) {
    // Kinds are stored as numbers, so they need no lookup among the texts.
    std::vector<int64_t> kinds(query.kinds.begin(), query.kinds.end());
    filters += Filter("t.kind", kinds, false);
  } else {
    filters += Filter("m.category", categories, categories_null);
  }
  // Takes the ranges as an argument so that the parts can each have their own while sharing the
  // same filters.
  const auto where_of = [&](const Ranges& r) {
    return std::string(" WHERE ") + t + ".repository = " + key_ + " AND " +
           RangeCondition(tests ? "t.item" : "m.item", r) + filters;
  };
  const std::string where = where_of(ranges);
  const bool bounded = query.most != std::numeric_limits<std::size_t>::max();
  // A limited list delivers at most query.most rows, so the total has to be counted apart, under
  // the same condition.
  if (bounded) {
    PgResult r;
    COM_RETURN_IF_ERROR(c_.Query(std::string("SELECT count(*) FROM ") + (tests ? "kiv.tests t" : "kiv.maintenance m") +
                                     where,
                                 {}, "counting records", &r));
    answer->total = r.rows() > 0 ? r.Int(0, 0) : 0;
  }
  // The records first, then each one's item, test and result looked up by
  // key (LATERAL; OFFSET 0 keeps the item's lookup a lookup): the planner,
  // which cannot know how few records a status picks, would otherwise join
  // every item of the repository to them.
  std::string sql = std::string("SELECT ") + t + ".item, " + t + ".seq, " + (tests ? "t.kind" : "m.category") + ", " +
                    t + ".status, i.group_id, i.name, i.name_exact";
  if (history) {
    sql += ", c.id, c.current_run, c.latest_run, c.last_pass_run, c.fail_since_run, r.run, r.status, r.kind, "
           "r.outcome, r.duration, r.attempts, r.detail";
  }
  sql += std::string(" FROM ") + (tests ? "kiv.tests t" : "kiv.maintenance m") +
         " CROSS JOIN LATERAL (SELECT group_id, name, name_exact FROM kiv.items WHERE repository = " + key_ +
         " AND id = " + t + ".item OFFSET 0) i";
  if (history) {
    // LEFT JOIN keeps a test that has no case or no result for its current run. LIMIT 1 keeps a
    // test from being listed twice should several cases name its item.
    sql += " LEFT JOIN LATERAL (SELECT id, current_run, latest_run, last_pass_run, fail_since_run FROM kiv.cases "
           "WHERE repository = " + key_ + " AND item = t.item LIMIT 1) c ON TRUE LEFT JOIN LATERAL (SELECT run, "
           "status, kind, outcome, duration, attempts, detail FROM kiv.results WHERE repository = " + key_ +
           " AND run = c.current_run AND case_id = c.id) r ON TRUE";
  }
  // Kept without its WHERE, because each part adds a condition of its own.
  const std::string head = sql;
  sql += where;
  // Seven columns for the record and its item, then five of the case and seven of the result make
  // 19. A row with another number is reported as damage.
  const int fields = history ? 19 : 7;
  std::vector<RecordRow> rows;  // read whole, for a list with a filter
  RecordRow raw;
  // Delivery resolves ids through the groups and texts loaded above; an id with no text is passed
  // on as a null pointer.
  RecordRows delivery(tests, groups_, c_.shown(),
                      [this](int64_t id) -> const com::Text* {
                        const auto it = texts_.find(id);
                        return it == texts_.end() ? nullptr : &it->second;
                      },
                      visit);
  const auto deliver = [&](const RecordRow& r) { return delivery.Deliver(r); };
  const auto shape = [&] { return Damaged(c_.shown(), "a record's row of unexpected shape"); };
  const bool filtered = !query.statuses.empty() || !query.kinds.empty() || !query.categories.empty();
  std::vector<Ranges> parts(1, ranges);
  // Parts are held in memory until they have all been read, so only a list narrowed by a filter is
  // cut. A limit applies to the list as a whole and could not be given to the parts separately.
  if (filtered && !bounded) COM_RETURN_IF_ERROR(PartsOf(ranges, tests, &parts));
  if (parts.size() > 1) {
    // Cut into parts, each read by a backend of its own, and put together
    // here in order.
    std::vector<std::string> statements;
    for (const Ranges& p : parts) statements.push_back("COPY (" + head + where_of(p) + ") TO STDOUT (FORMAT binary)");
    // Rows are gathered by part number, so it does not matter in which order the parts' rows
    // arrive.
    std::vector<std::vector<RecordRow>> read(parts.size());
    COM_RETURN_IF_ERROR(parts_->Read(c_, statements, "reading records",
                                     [&](std::size_t p, std::size_t, const CopyRow& one) -> com::Status {
                                       const Fields f{[&](int c) { return one.IsNull(c); },
                                                      [&](int c, int64_t* v) { return CopyInt(one, c, v); },
                                                      [&](int c) { return std::string(one.Bytes(c)); }};
                                       RecordRow r;
                                       if (one.fields() != fields || !Decode(f, tests, history, &r)) return shape();
                                       read[p].push_back(std::move(r));
                                       return com::Status::Ok();
                                     }));
    for (std::vector<RecordRow>& part : read) {
      // The part statements have no ORDER BY. Sorting within a part by item and seq, then taking
      // the parts in turn, gives the order of the streamed branch below.
      std::sort(part.begin(), part.end(), [](const RecordRow& a, const RecordRow& b) {
        return a.item != b.item ? a.item < b.item : a.seq < b.seq;
      });
      for (const RecordRow& one : part) COM_RETURN_IF_ERROR(deliver(one));
      part = {};
    }
  } else {
    // Streamed in key order, as the records are kept: nothing held.
    sql += std::string(" ORDER BY ") + t + ".item, " + t + ".seq";
    // The limit follows the ORDER BY, so it keeps the first records by item and seq.
    if (bounded) sql += " LIMIT " + std::to_string(query.most);
    // The callbacks in f are made once and read through this pointer, so it must be set to the
    // current row before Decode runs.
    const CopyRow* row = nullptr;
    const Fields f{[&](int c) { return row->IsNull(c); }, [&](int c, int64_t* v) { return CopyInt(*row, c, v); },
                   [&](int c) { return std::string(row->Bytes(c)); }};
    COM_RETURN_IF_ERROR(c_.CopyOut("COPY (" + sql + ") TO STDOUT (FORMAT binary)", "reading records",
                                   [&](std::size_t, const CopyRow& one) -> com::Status {
                                     row = &one;
                                     // raw is reused from row to row: case and result fields that
                                     // Decode skips keep older values, and count only when
                                     // has_test or has_result is set.
                                     if (one.fields() != fields || !Decode(f, tests, history, &raw)) return shape();
                                     return deliver(raw);
                                   }));
  }
  // Without a limit the whole list was delivered, so its length is the total and no count query
  // was needed.
  if (!bounded) answer->total = static_cast<int64_t>(delivery.delivered());
  return com::Status::Ok();
}

// Gives one count for each pair of kind or category and status found, in no set order. SQL groups
// nulls together, and they come out here as an empty text.
com::Status ServerLists::CountRecords(RecordKind records, std::string_view group_path, bool* group_found,
                                      std::vector<RecordCount>* counts) {
  counts->clear();
  Ranges ranges;
  COM_RETURN_IF_ERROR(ItemRanges(group_path, std::nullopt, group_found, &ranges));
  if (!*group_found || ranges.empty()) return com::Status::Ok();
  COM_RETURN_IF_ERROR(LoadTexts());
  const bool tests = records == RecordKind::kTests;
  PgResult r;
  COM_RETURN_IF_ERROR(c_.Query(std::string("SELECT ") + (tests ? "kind" : "category") +
                                   ", status, count(*) FROM " + (tests ? "kiv.tests" : "kiv.maintenance") +
                                   " WHERE repository = " + key_ + " AND " + RangeCondition("item", ranges) +
                                   " GROUP BY 1, 2",
                               {}, "counting records", &r));
  // Does for a result in text form what TextOf does for a COPY row.
  const auto text = [&](int row, int column, com::Text* out) -> com::Status {
    *out = com::Text();
    if (r.IsNull(row, column)) return com::Status::Ok();
    const auto it = texts_.find(r.Int(row, column));
    if (it == texts_.end()) return Damaged(c_.shown(), "a record refers to a text that is not there");
    *out = it->second;
    return com::Status::Ok();
  };
  for (int row = 0; row < r.rows(); ++row) {
    RecordCount c;
    if (tests) {
      c.kind = static_cast<int32_t>(r.Int(row, 0));
    } else {
      COM_RETURN_IF_ERROR(text(row, 0, &c.category));
    }
    COM_RETURN_IF_ERROR(text(row, 1, &c.status));
    c.records = r.Int(row, 2);
    counts->push_back(std::move(c));
  }
  return com::Status::Ok();
}

// The ids must be ascending, since the first and last are taken as the ends of the stretch. Cases
// are visited in id order, and an id without a case is passed over silently.
com::Status ServerLists::CasesById(const std::vector<int64_t>& ids,
                                   const std::function<com::Status(const Case&)>& visit) {
  if (!keeps_runs_ || ids.empty()) return com::Status::Ok();
  // Many ids over a short stretch go as the stretch, not as an array of
  // them all, and those not asked for are passed over here.
  const uint64_t span = static_cast<uint64_t>(ids.back()) - static_cast<uint64_t>(ids.front());
  // The stretch is used when more than about one id in four is wanted. Ids 10, 12 and 15 span 5,
  // and 12 > 5 gives BETWEEN 10 AND 15; ids 1 and 1000 span 999, and 8 is not above it, so they go
  // as an array.
  const bool stretch = ids.size() * 4 > span;
  const std::string which = stretch ? "c.id BETWEEN " + std::to_string(ids.front()) + " AND " +
                                          std::to_string(ids.back())
                                    : "c.id = ANY(" + IntArray(ids) + "::bigint[])";
  // Marks the place reached in ids. It only moves forward, which works because the rows come
  // ordered by c.id.
  std::size_t next = 0;
  return c_.CopyOut(
      "COPY (SELECT c.id, c.item, c.current_run, c.latest_run, c.last_pass_run, c.fail_since_run, s.path, "
      "c.name FROM kiv.cases c JOIN kiv.scopes s ON s.repository = c.repository AND s.id = c.scope WHERE "
      "c.repository = " + key_ + " AND " + which + " ORDER BY c.id) TO STDOUT (FORMAT binary)",
      "reading the tests", [&](std::size_t, const CopyRow& row) -> com::Status {
        Case c;
        int32_t item = 0;
        if (row.fields() != 8 || !row.Int64(0, &c.id) || (!row.IsNull(1) && !row.Int32(1, &item)) ||
            !OptionalInt64(row, 2, &c.current_run) || !OptionalInt64(row, 3, &c.latest_run) ||
            !OptionalInt64(row, 4, &c.last_pass_run) || !OptionalInt64(row, 5, &c.fail_since_run) ||
            row.IsNull(6) || row.IsNull(7)) {
          return Damaged(c_.shown(), "a test's row of unexpected shape");
        }
        // With 10, 12 and 15 wanted, the row of case 11 moves next to 12, finds no match and is
        // skipped without a visit.
        if (stretch) {
          while (next < ids.size() && ids[next] < c.id) ++next;
          if (next == ids.size() || ids[next] != c.id) return com::Status::Ok();
        }
        // A case whose item is null still has its row and its run numbers, but is no longer in the
        // tree.
        c.in_tree = !row.IsNull(1);
        c.path = std::string(row.Bytes(6)) + "/" + std::string(row.Bytes(7));
        return visit(c);
      });
}

// Visits at most one message per detail, the one with the lowest seq, in ascending order of
// detail. A detail without messages gets no visit.
com::Status ServerLists::FirstMessages(const std::vector<int64_t>& details,
                                       const std::function<com::Status(int64_t, const Message&)>& visit) {
  if (!keeps_runs_ || details.empty()) return com::Status::Ok();
  // The caller's list may be unordered and hold duplicates; the parts cut below rely on sorted,
  // distinct ids.
  std::vector<int64_t> ids = details;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const std::string start = std::to_string(History::kTraceStart);
  // DISTINCT ON keeps the first row of each detail, so the ORDER BY must begin with m.detail and
  // then m.seq. The trace is shortened on the server to save sending it whole, and the last column
  // tells whether that dropped anything.
  const auto statement = [&](const std::vector<int64_t>& some) {
    return "COPY (SELECT DISTINCT ON (m.detail) m.detail, m.element, ty.text, ty.cut, me.text, me.cut, "
           "left(tr.text, " + start + "), tr.cut, length(tr.text) > " + start +
           " FROM kiv.detail_messages m"
           " LEFT JOIN kiv.detail_texts ty ON ty.repository = m.repository AND ty.id = m.type"
           " LEFT JOIN kiv.detail_texts me ON me.repository = m.repository AND me.id = m.message"
           " LEFT JOIN kiv.detail_texts tr ON tr.repository = m.repository AND tr.id = m.trace"
           " WHERE m.repository = " + key_ + " AND m.detail = ANY(" + IntArray(some) +
           "::bigint[]) ORDER BY m.detail, m.seq) TO STDOUT (FORMAT binary)";
  };
  const auto decode = [&](const CopyRow& row, std::pair<int64_t, Message>* out) -> com::Status {
    const auto shape = [&] { return Damaged(c_.shown(), "a message's row of unexpected shape"); };
    int32_t element = 0;
    if (row.fields() != 9 || !row.Int64(0, &out->first) || !row.Int32(1, &element)) return shape();
    // The number is checked before the cast, so no value outside the known elements reaches the
    // enum.
    if (element < 1 || element > kLastElement) {
      return Damaged(c_.shown(), "a message of a detail comes from no element kiv knows");
    }
    Message& m = out->second;
    m = Message{};
    m.element = static_cast<Element>(element);
    // Each text is followed by its cut count: columns 2 and 3, 4 and 5, 6 and 7. A null text
    // leaves the message's member unset.
    for (auto [f, text] : {std::pair{2, &m.type}, std::pair{4, &m.message}, std::pair{6, &m.trace}}) {
      if (row.IsNull(f)) continue;
      int64_t cut = 0;
      if (!row.Int64(f + 1, &cut)) return shape();
      *text = LongText{std::string(row.Bytes(f)), cut};
    }
    // A trace shortened by the query must show as cut even if it was stored whole: a stored cut of
    // 0 becomes 1, while 500 stays 500.
    if (m.trace && !row.IsNull(8)) {
      const std::string_view more = row.Bytes(8);  // a boolean: one byte
      if (more.size() == 1 && more[0] != 0) m.trace->cut = std::max<int64_t>(m.trace->cut, 1);
    }
    return com::Status::Ok();
  };
  // Many details are looked up in parts at once, as records are read.
  std::size_t n = 1;
  // Below 2048 ids two full parts cannot be filled, so n stays 1 and no sharing is set up.
  if (ids.size() >= kDetailsPerPart * 2) {
    COM_RETURN_IF_ERROR(EnsureParts());
    n = parts_->PartsFor(ids.size(), kDetailsPerPart);
  }
  // Messages go straight to visit here, and one can be reused because decode resets it for each
  // row.
  if (n <= 1) {
    std::pair<int64_t, Message> one;
    return c_.CopyOut(statement(ids), "reading messages", [&](std::size_t, const CopyRow& row) -> com::Status {
      COM_RETURN_IF_ERROR(decode(row, &one));
      return visit(one.first, one.second);
    });
  }
  std::vector<std::string> statements;
  // Rounded up, so there are never more than n statements: 5000 ids in 3 parts give a share of
  // 1667, and the last part holds 1666.
  const std::size_t share = (ids.size() + n - 1) / n;
  for (std::size_t k = 0; k < ids.size(); k += share) {
    statements.push_back(statement(std::vector<int64_t>(ids.begin() + static_cast<std::ptrdiff_t>(k),
                                                        ids.begin() + static_cast<std::ptrdiff_t>(std::min(k + share, ids.size())))));
  }
  std::vector<std::vector<std::pair<int64_t, Message>>> read(statements.size());
  // Nothing is visited until the parts have all been read, so a failed read returns before the
  // first visit.
  COM_RETURN_IF_ERROR(parts_->Read(c_, statements, "reading messages",
                                   [&](std::size_t p, std::size_t, const CopyRow& row) -> com::Status {
                                     read[p].emplace_back();
                                     return decode(row, &read[p].back());
                                   }));
  // The parts are consecutive slices of sorted ids, so going through them in turn keeps the
  // details ascending, as in the single statement.
  for (const auto& part : read) {
    for (const auto& [detail, message] : part) COM_RETURN_IF_ERROR(visit(detail, message));
  }
  return com::Status::Ok();
}

}  // namespace kiv::store
