#include "kiv/store/server_lists.h"

#include <algorithm>
#include <climits>
#include <limits>

#include "kiv/store/errors.h"

namespace kiv::store {
namespace {

std::string IntArray(const std::vector<int64_t>& values) {
  std::string text = "'{";
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (k) text.push_back(',');
    text += std::to_string(values[k]);
  }
  return text + "}'";
}

// The value of a text-format result as bytes: PostgreSQL sends a bytea
// as "\x" and hex digits.
std::string Unhex(std::string_view value) {
  std::string bytes;
  if (value.size() < 2 || value[0] != '\\' || value[1] != 'x') return std::string(value);
  const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  for (std::size_t k = 2; k + 1 < value.size(); k += 2) {
    bytes.push_back(static_cast<char>((digit(value[k]) << 4) | digit(value[k + 1])));
  }
  return bytes;
}

// The filter of `ids` on `column`, "" when there is none; `null_too` lets
// a missing value match as well.
std::string Filter(const char* column, const std::vector<int64_t>& ids, bool null_too) {
  if (ids.empty() && !null_too) return "";
  const std::string in = ids.empty() ? "" : std::string(column) + " = ANY(" + IntArray(ids) + "::bigint[])";
  if (!null_too) return " AND " + in;
  return " AND (" + (in.empty() ? "" : in + " OR ") + column + " IS NULL)";
}

bool OptionalInt64(const CopyRow& row, int f, int64_t* value) {
  *value = 0;
  return row.IsNull(f) || row.Int64(f, value);
}

}  // namespace

com::Status ServerLists::LoadGroups() {
  if (groups_loaded_) return com::Status::Ok();
  PgResult r;
  COM_RETURN_IF_ERROR(c_.Query("SELECT id, parent, seq, name, name_exact FROM kiv.groups WHERE repository = $1",
                               {key_}, "reading groups", &r));
  for (int row = 0; row < r.rows(); ++row) {
    groups_.Add(r.Int(row, 0), r.IsNull(row, 1) ? 0 : r.Int(row, 1), r.Int(row, 2),
                r.IsNull(row, 4) ? std::string(r.Value(row, 3)) : Unhex(r.Value(row, 4)));
  }
  groups_.Finish();
  groups_loaded_ = true;
  return com::Status::Ok();
}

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
  std::sort(ids->begin(), ids->end());
  ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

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

com::Status ServerLists::ItemRanges(std::string_view group_path,
                                    const std::optional<std::string>& item_name, bool* found,
                                    Ranges* ranges) {
  ranges->clear();
  *found = true;
  if (group_path.empty() && !item_name) {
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
    COM_RETURN_IF_ERROR(c_.Query("SELECT id FROM kiv.items WHERE repository = $1 AND group_id = $2 AND "
                                 "coalesce(name_exact, convert_to(name, 'UTF8')) = convert_to($3, 'UTF8')",
                                 {key_, std::to_string(group), *item_name}, "reading items", &r));
  } else {
    const std::vector<int64_t> below = groups_.Subtree(group);
    COM_RETURN_IF_ERROR(c_.Query("SELECT id FROM kiv.items WHERE repository = $1 AND group_id = ANY(" +
                                     IntArray(below) + "::integer[]) ORDER BY id",
                                 {key_}, "reading items", &r));
  }
  std::vector<int64_t> items;
  items.reserve(static_cast<std::size_t>(r.rows()));
  for (int row = 0; row < r.rows(); ++row) items.push_back(r.Int(row, 0));
  std::sort(items.begin(), items.end());
  for (int64_t id : items) {
    if (!ranges->empty() && ranges->back().second + 1 >= id) {
      ranges->back().second = std::max(ranges->back().second, id);
    } else {
      ranges->push_back({id, id});
    }
  }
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

com::Status ServerLists::CurrentRecords(const RecordQuery& query, RecordsAnswer* answer,
                                        const History::RecordVisit& visit) {
  *answer = {};
  Ranges ranges;
  COM_RETURN_IF_ERROR(ItemRanges(query.group_path, query.item_name, &answer->group_found, &ranges));
  if (!answer->group_found || ranges.empty() || query.most == 0) return com::Status::Ok();
  COM_RETURN_IF_ERROR(LoadTexts());
  COM_RETURN_IF_ERROR(LoadGroups());
  const bool tests = query.records == RecordKind::kTests;
  const bool history = tests && query.with_history && keeps_runs_;

  std::vector<int64_t> statuses, categories;
  bool statuses_null = false, categories_null = false;
  TextIds(query.statuses, &statuses, &statuses_null);
  TextIds(query.categories, &categories, &categories_null);
  if ((!query.statuses.empty() && statuses.empty() && !statuses_null) ||
      (!tests && !query.categories.empty() && categories.empty() && !categories_null)) {
    return com::Status::Ok();
  }
  const char* t = tests ? "t" : "m";
  std::string where = std::string(" WHERE ") + t + ".repository = " + key_ + " AND " +
                      RangeCondition(tests ? "t.item" : "m.item", ranges);
  where += Filter(tests ? "t.status" : "m.status", statuses, statuses_null);
  if (tests) {
    std::vector<int64_t> kinds(query.kinds.begin(), query.kinds.end());
    where += Filter("t.kind", kinds, false);
  } else {
    where += Filter("m.category", categories, categories_null);
  }
  const bool bounded = query.most != std::numeric_limits<std::size_t>::max();
  if (bounded) {
    PgResult r;
    COM_RETURN_IF_ERROR(c_.Query(std::string("SELECT count(*) FROM ") + (tests ? "kiv.tests t" : "kiv.maintenance m") +
                                     where,
                                 {}, "counting records", &r));
    answer->total = r.rows() > 0 ? r.Int(0, 0) : 0;
  }
  std::string sql;
  if (tests) {
    sql = "SELECT t.item, t.kind, t.status, i.group_id, i.name, i.name_exact";
    if (history) {
      sql += ", c.id, c.current_run, c.latest_run, c.last_pass_run, c.fail_since_run, r.run, r.status, "
             "r.kind, r.outcome, r.duration, r.attempts, r.detail FROM kiv.tests t JOIN kiv.items i ON "
             "i.repository = t.repository AND i.id = t.item LEFT JOIN kiv.cases c ON c.repository = "
             "t.repository AND c.item = t.item LEFT JOIN kiv.results r ON r.repository = t.repository AND "
             "r.run = c.current_run AND r.case_id = c.id";
    } else {
      sql += " FROM kiv.tests t JOIN kiv.items i ON i.repository = t.repository AND i.id = t.item";
    }
    sql += where + " ORDER BY t.item, t.seq";
  } else {
    sql = "SELECT m.item, m.category, m.status, i.group_id, i.name, i.name_exact FROM kiv.maintenance m "
          "JOIN kiv.items i ON i.repository = m.repository AND i.id = m.item" + where +
          " ORDER BY m.item, m.seq";
  }
  if (bounded) sql += " LIMIT " + std::to_string(query.most);
  std::size_t visited = 0;
  int64_t group_of_path = -1;
  std::string group_path;
  CurrentRecord record;
  Case test;
  Result result;
  const int fields = history ? 18 : 6;
  COM_RETURN_IF_ERROR(c_.CopyOut(
      "COPY (" + sql + ") TO STDOUT (FORMAT binary)", "reading records",
      [&](std::size_t, const CopyRow& row) -> com::Status {
        const auto shape = [&] { return Damaged(c_.shown(), "a record's row of unexpected shape"); };
        int32_t item = 0, group = 0;
        if (row.fields() != fields || !row.Int32(0, &item) || !row.Int32(3, &group) || row.IsNull(4)) {
          return shape();
        }
        record.item = item;
        if (group != group_of_path) {
          group_of_path = group;
          group_path = groups_.PathOf(group);
        }
        record.path = group_path;
        record.path += '/';
        record.path += row.IsNull(5) ? row.Bytes(4) : row.Bytes(5);
        if (tests) {
          int32_t kind = 0;
          if (!row.Int32(1, &kind)) return shape();
          record.kind = kind;
        } else {
          COM_RETURN_IF_ERROR(TextOf(row, 1, &record.category));
        }
        COM_RETURN_IF_ERROR(TextOf(row, 2, &record.status));
        const bool has_test = history && !row.IsNull(6);
        const bool has_result = has_test && !row.IsNull(11);
        if (has_test) {
          if (!row.Int64(6, &test.id) || !OptionalInt64(row, 7, &test.current_run) ||
              !OptionalInt64(row, 8, &test.latest_run) || !OptionalInt64(row, 9, &test.last_pass_run) ||
              !OptionalInt64(row, 10, &test.fail_since_run)) {
            return shape();
          }
          test.path = record.path;
          test.in_tree = true;
        }
        if (has_result) {
          int32_t kind = 0, outcome = 0, attempts = 0;
          int64_t duration = 0;
          if (!row.Int64(11, &result.run) || !row.Int32(13, &kind) || !row.Int32(14, &outcome) ||
              !OptionalInt64(row, 15, &duration) || !row.Int32(16, &attempts) ||
              !OptionalInt64(row, 17, &result.detail)) {
            return shape();
          }
          if (row.IsNull(12)) {
            result.status = com::Text();
          } else {
            COM_RETURN_IF_ERROR(TextOf(row, 12, &result.status));
          }
          if (outcome < 0 || outcome > kLastOutcome) {
            return Damaged(c_.shown(), "a result has an outcome kiv does not know");
          }
          result.case_id = test.id;
          result.kind = kind;
          result.outcome = static_cast<Outcome>(outcome);
          result.duration = row.IsNull(15) ? std::nullopt : std::optional<int64_t>(duration);
          result.attempts = attempts;
        }
        ++visited;
        return visit(record, has_test ? &test : nullptr, has_result ? &result : nullptr);
      }));
  if (!bounded) answer->total = static_cast<int64_t>(visited);
  return com::Status::Ok();
}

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

com::Status ServerLists::CasesById(const std::vector<int64_t>& ids,
                                   const std::function<com::Status(const Case&)>& visit) {
  if (!keeps_runs_ || ids.empty()) return com::Status::Ok();
  // Many ids over a short stretch go as the stretch, not as an array of
  // them all, and those not asked for are passed over here.
  const uint64_t span = static_cast<uint64_t>(ids.back()) - static_cast<uint64_t>(ids.front());
  const bool stretch = ids.size() * 4 > span;
  const std::string which = stretch ? "c.id BETWEEN " + std::to_string(ids.front()) + " AND " +
                                          std::to_string(ids.back())
                                    : "c.id = ANY(" + IntArray(ids) + "::bigint[])";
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
        if (stretch) {
          while (next < ids.size() && ids[next] < c.id) ++next;
          if (next == ids.size() || ids[next] != c.id) return com::Status::Ok();
        }
        c.in_tree = !row.IsNull(1);
        c.path = std::string(row.Bytes(6)) + "/" + std::string(row.Bytes(7));
        return visit(c);
      });
}

com::Status ServerLists::FirstMessages(const std::vector<int64_t>& details,
                                       const std::function<com::Status(int64_t, const Message&)>& visit) {
  if (!keeps_runs_ || details.empty()) return com::Status::Ok();
  std::vector<int64_t> ids = details;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  const std::string start = std::to_string(History::kTraceStart);
  const std::string text =
      " LEFT JOIN kiv.detail_texts ty ON ty.repository = m.repository AND ty.id = m.type"
      " LEFT JOIN kiv.detail_texts me ON me.repository = m.repository AND me.id = m.message"
      " LEFT JOIN kiv.detail_texts tr ON tr.repository = m.repository AND tr.id = m.trace";
  return c_.CopyOut(
      "COPY (SELECT DISTINCT ON (m.detail) m.detail, m.element, ty.text, ty.cut, me.text, me.cut, left(tr.text, " +
          start + "), tr.cut, length(tr.text) > " + start + " FROM kiv.detail_messages m" + text +
          " WHERE m.repository = " + key_ + " AND m.detail = ANY(" + IntArray(ids) +
          "::bigint[]) ORDER BY m.detail, m.seq) TO STDOUT (FORMAT binary)",
      "reading messages", [&](std::size_t, const CopyRow& row) -> com::Status {
        const auto shape = [&] { return Damaged(c_.shown(), "a message's row of unexpected shape"); };
        int64_t detail = 0;
        int32_t element = 0;
        if (row.fields() != 9 || !row.Int64(0, &detail) || !row.Int32(1, &element)) return shape();
        if (element < 1 || element > kLastElement) {
          return Damaged(c_.shown(), "a message of a detail comes from no element kiv knows");
        }
        Message m;
        m.element = static_cast<Element>(element);
        for (auto [f, out] : {std::pair{2, &m.type}, std::pair{4, &m.message}, std::pair{6, &m.trace}}) {
          if (row.IsNull(f)) continue;
          int64_t cut = 0;
          if (!row.Int64(f + 1, &cut)) return shape();
          *out = LongText{std::string(row.Bytes(f)), cut};
        }
        if (m.trace && !row.IsNull(8)) {
          const std::string_view more = row.Bytes(8);  // a boolean: one byte
          if (more.size() == 1 && more[0] != 0) m.trace->cut = std::max<int64_t>(m.trace->cut, 1);
        }
        return visit(detail, m);
      });
}

}  // namespace kiv::store
