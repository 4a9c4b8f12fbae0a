#include "kiv/store/file_lists.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <string>

#include "kiv/store/errors.h"
#include "kiv/store/item_stretches.h"
#include "kiv/store/options.h"
#include "kiv/store/record_rows.h"
#include "kiv/store/threads.h"

namespace kiv::store {
namespace {

int64_t IntOr0(const Statement& row, int column) {
  return row.Type(column) == SQLITE_NULL ? 0 : row.Int(column);
}

// "?3, ?4, ?5" for `n` parameters from `first`.
std::string Placeholders(int first, std::size_t n) {
  std::string text;
  for (std::size_t k = 0; k < n; ++k) {
    if (k) text += ", ";
    text += "?" + std::to_string(first + static_cast<int>(k));
  }
  return text;
}

// The filter of `values` on `column` (parameters from *next on), "" when
// there is none; `null_too` lets a missing value match as well.
std::string Filter(const char* column, std::size_t values, bool null_too, int* next) {
  if (values == 0 && !null_too) return "";
  std::string in = values ? std::string(column) + " IN (" + Placeholders(*next, values) + ")" : "";
  *next += static_cast<int>(values);
  if (!null_too) return " AND " + in;
  return " AND (" + (in.empty() ? "" : in + " OR ") + column + " IS NULL)";
}

}  // namespace

com::Status FileLists::LoadGroups() {
  if (groups_loaded_) return com::Status::Ok();
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT id, parent, seq, name FROM groups", "reading groups"));
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (!row) break;
    groups_.Add(s.Int(0), IntOr0(s, 1), s.Int(2), std::string(s.Utf8(3)));
  }
  groups_.Finish();
  groups_loaded_ = true;
  return com::Status::Ok();
}

com::Status FileLists::LoadTexts() {
  if (texts_loaded_) return com::Status::Ok();
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT id, text FROM texts", "reading texts"));
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (!row) break;
    texts_[s.Int(0)] = s.Text(1);
  }
  texts_loaded_ = true;
  return com::Status::Ok();
}

com::Status FileLists::LoadScopes() {
  if (scopes_loaded_) return com::Status::Ok();
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT id, path FROM scopes", "reading the tests"));
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (!row) break;
    scopes_[s.Int(0)] = std::string(s.Utf8(1));
  }
  scopes_loaded_ = true;
  return com::Status::Ok();
}

const com::Text* FileLists::Text(int64_t id) const {
  const auto it = texts_.find(id);
  return it == texts_.end() ? nullptr : &it->second;
}

void FileLists::TextIds(const std::vector<com::Text>& texts, std::vector<int64_t>* ids,
                        bool* null_too) const {
  ids->clear();
  *null_too = false;
  for (const com::Text& wanted : texts) {
    if (wanted.view().empty()) *null_too = true;
    for (const auto& [id, text] : texts_) {
      // A null text and the empty one are one text here, as for the add-in.
      if (text.view() == wanted.view()) ids->push_back(id);
    }
  }
  std::sort(ids->begin(), ids->end());
  ids->erase(std::unique(ids->begin(), ids->end()), ids->end());
}

com::Status FileLists::ItemRanges(std::string_view group_path,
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
  std::vector<int64_t> items;
  Statement s;
  if (item_name) {
    COM_RETURN_IF_ERROR(
        s.Prepare(db_, "SELECT id FROM items WHERE group_id = ?1 AND name = ?2", "reading items"));
    s.BindInt(1, group);
    s.BindUtf8(2, *item_name);
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) break;
      items.push_back(s.Int(0));
    }
  } else {
    COM_RETURN_IF_ERROR(s.Prepare(db_, "SELECT id FROM items WHERE group_id = ?1", "reading items"));
    for (int64_t g : groups_.Subtree(group)) {
      s.BindInt(1, g);
      for (bool row = false;;) {
        const com::Status step = s.Step(&row);
        if (!step.ok()) {
          s.Reset();
          return step;
        }
        if (!row) break;
        items.push_back(s.Int(0));
      }
      s.Reset();
    }
  }
  *ranges = StretchesOf(std::move(items));
  return com::Status::Ok();
}

namespace {

// A record's row as read, its texts still ids (-1 for none), so that a
// part read on another thread needs nothing of this thread's.

int64_t TextIdOr(const Statement& s, int column) { return s.Type(column) == SQLITE_NULL ? -1 : s.Int(column); }

void ReadRaw(const Statement& s, bool tests, bool history, RecordRow* r) {
  r->item = s.Int(0);
  r->kind = tests ? s.Int(1) : TextIdOr(s, 1);
  r->status = TextIdOr(s, 2);
  r->group = s.Int(3);
  r->name.assign(s.Utf8(4));
  r->has_test = history && s.Type(5) != SQLITE_NULL;
  r->has_result = r->has_test && s.Type(10) != SQLITE_NULL;
  if (r->has_test) {
    r->case_id = s.Int(5);
    r->current_run = IntOr0(s, 6);
    r->latest_run = IntOr0(s, 7);
    r->last_pass_run = IntOr0(s, 8);
    r->fail_since_run = IntOr0(s, 9);
  }
  if (r->has_result) {
    r->run = s.Int(10);
    r->result_status = TextIdOr(s, 11);
    r->result_kind = s.Int(12);
    r->outcome = s.Int(13);
    r->duration = s.Type(14) == SQLITE_NULL ? std::nullopt : std::optional<int64_t>(s.Int(14));
    r->attempts = s.Int(15);
    r->detail = IntOr0(s, 16);
  }
}

// Steps `s` over each of `ranges` (bound as ?1 and ?2), at most `most`
// rows in all, handing each to `row`.
com::Status Scan(Statement& s, const std::vector<std::pair<int64_t, int64_t>>& ranges, std::size_t most,
                 bool tests, bool history, const std::function<com::Status(const RecordRow&)>& row) {
  RecordRow raw;
  std::size_t seen = 0;
  for (const auto& [low, high] : ranges) {
    s.BindInt(1, low);
    s.BindInt(2, high);
    for (bool more = false; seen < most; ++seen) {
      com::Status step = s.Step(&more);
      if (step.ok() && !more) break;
      if (step.ok()) {
        ReadRaw(s, tests, history, &raw);
        step = row(raw);
      }
      if (!step.ok()) {
        s.Reset();
        return step;
      }
    }
    s.Reset();
    if (seen >= most) break;
  }
  return com::Status::Ok();
}

com::Status Generation(Database& db, int64_t* generation) {
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db, "SELECT generation FROM repository", "reading the generation"));
  bool row = false;
  COM_RETURN_IF_ERROR(s.Step(&row));
  if (!row) return Damaged(db.file(), "the repository row is missing");
  *generation = s.Int(0);
  return com::Status::Ok();
}

// As many parts as there are processors, up to eight: a list's parts are
// short and a join's page reads wait on little else, so more of them pay
// where a report's (options.h: DefaultParts) would not.
int64_t PartsAtMost() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp<int64_t>(cpus, 1, 8);
}

// Items a part should hold at least, for the connection and thread it
// costs (about a millisecond) to be worth it.
constexpr int64_t kItemsPerPart = 1 << 13;

// How long a helper waits for a lock before it leaves its part to the main
// connection.
constexpr int kHelperBusyMilliseconds = 20;

}  // namespace

com::Status FileLists::PartsOf(const Ranges& ranges, bool tests, std::vector<Ranges>* parts) {
  parts->assign(1, ranges);
  if (identity_.inode == 0 || !keeps_runs_ || ranges.empty()) return com::Status::Ok();
  Ranges bounded = ranges;
  if (bounded.size() == 1 && bounded[0].first == INT64_MIN) {
    Statement s;
    // Apart, so that each is one look at an end of the key (together they
    // would be a scan of every row).
    COM_RETURN_IF_ERROR(s.Prepare(db_, tests ? "SELECT (SELECT min(item) FROM tests), (SELECT max(item) FROM tests)"
                                             : "SELECT (SELECT min(item) FROM maintenance), "
                                               "(SELECT max(item) FROM maintenance)",
                                  "reading records"));
    bool row = false;
    COM_RETURN_IF_ERROR(s.Step(&row));
    if (!row || s.Type(0) == SQLITE_NULL) return com::Status::Ok();
    bounded = {{s.Int(0), s.Int(1)}};
  }
  const int64_t n = std::min<int64_t>(PartsAtMost(), SpanOf(bounded) / kItemsPerPart);
  if (n <= 1) return com::Status::Ok();
  *parts = CutIntoParts(bounded, static_cast<std::size_t>(n));
  return com::Status::Ok();
}

com::Status FileLists::CurrentRecords(const RecordQuery& query, RecordsAnswer* answer,
                                      const History::RecordVisit& visit) {
  *answer = {};
  Ranges ranges;
  COM_RETURN_IF_ERROR(ItemRanges(query.group_path, query.item_name, &answer->group_found, &ranges));
  if (!answer->group_found || ranges.empty() || query.most == 0) return com::Status::Ok();
  COM_RETURN_IF_ERROR(LoadTexts());
  const bool tests = query.records == RecordKind::kTests;
  const bool history = tests && query.with_history && keeps_runs_;

  // Filters as parameters from ?3 on (?1 and ?2 are the stretch of items).
  std::vector<int64_t> statuses, categories;
  bool statuses_null = false, categories_null = false;
  TextIds(query.statuses, &statuses, &statuses_null);
  TextIds(query.categories, &categories, &categories_null);
  if ((!query.statuses.empty() && statuses.empty() && !statuses_null) ||
      (!tests && !query.categories.empty() && categories.empty() && !categories_null)) {
    return com::Status::Ok();  // a text no record holds
  }
  const char* table = tests ? "t" : "m";
  int next = 3;
  std::string where = std::string(" WHERE ") + table + ".item BETWEEN ?1 AND ?2";
  where += Filter(tests ? "t.status" : "m.status", statuses.size(), statuses_null, &next);
  if (tests) {
    where += Filter("t.kind", query.kinds.size(), false, &next);
  } else {
    where += Filter("m.category", categories.size(), categories_null, &next);
  }
  const auto bind_filters = [&](Statement& s) {
    int p = 3;
    for (int64_t id : statuses) s.BindInt(p++, id);
    if (tests) {
      for (int32_t kind : query.kinds) s.BindInt(p++, kind);
    } else {
      for (int64_t id : categories) s.BindInt(p++, id);
    }
  };

  const bool bounded = query.most != std::numeric_limits<std::size_t>::max();
  if (bounded) {
    // The count first, by a scan of the records alone: the rows past the
    // bound are never joined.
    Statement count;
    COM_RETURN_IF_ERROR(count.Prepare(
        db_, (std::string("SELECT count(*) FROM ") + (tests ? "tests t" : "maintenance m") + where).c_str(),
        "counting records"));
    bind_filters(count);
    for (const auto& [low, high] : ranges) {
      count.BindInt(1, low);
      count.BindInt(2, high);
      bool row = false;
      const com::Status step = count.Step(&row);
      if (step.ok() && row) answer->total += count.Int(0);
      count.Reset();
      COM_RETURN_IF_ERROR(step);
    }
  }

  std::string sql;
  if (tests) {
    sql = "SELECT t.item, t.kind, t.status, i.group_id, i.name";
    if (history) {
      sql += ", c.id, c.current_run, c.latest_run, c.last_pass_run, c.fail_since_run, r.run, r.status, "
             "r.kind, r.outcome, r.duration, r.attempts, r.detail FROM tests t CROSS JOIN items i ON "
             "i.id = t.item LEFT JOIN cases c ON c.item = t.item LEFT JOIN results r ON r.run = "
             "c.current_run AND r.case_id = c.id";
    } else {
      sql += " FROM tests t CROSS JOIN items i ON i.id = t.item";
    }
    sql += where + " ORDER BY t.item, t.seq";
  } else {
    sql = "SELECT m.item, m.category, m.status, i.group_id, i.name FROM maintenance m CROSS JOIN items i "
          "ON i.id = m.item" + where + " ORDER BY m.item, m.seq";
  }

  // Each row as the caller sees it, on this thread.
  RecordRows delivery(tests, groups_, db_.file(), [this](int64_t id) { return Text(id); }, visit);
  const auto deliver = [&](const RecordRow& r) { return delivery.Deliver(r); };

  std::vector<Ranges> parts;
  const bool filtered = !query.statuses.empty() || !query.kinds.empty() || !query.categories.empty();
  if (!bounded && filtered) {
    COM_RETURN_IF_ERROR(PartsOf(ranges, tests, &parts));
  } else {
    parts.assign(1, ranges);
  }
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db_, sql.c_str(), "reading records"));
  bind_filters(s);
  if (parts.size() == 1) {
    COM_RETURN_IF_ERROR(LoadGroups());
    COM_RETURN_IF_ERROR(Scan(s, parts[0], query.most, tests, history, deliver));
  } else {
    // Every part but the first is read by a helper meanwhile, into rows of its own;
    // a part no helper could read in this snapshot is read here after.
    int64_t generation = 0;
    COM_RETURN_IF_ERROR(Generation(db_, &generation));
    struct Helped {
      std::vector<RecordRow> rows;
      bool read = false;
    };
    std::vector<Helped> helped(parts.size());
    TaskThreads threads;
    const std::string file = db_.file();
    for (std::size_t p = 1; p < parts.size(); ++p) {
      threads.Start([&, p] {
        Helped& h = helped[p];
        Database helper;
        FileIdentity before, after;
        if (!IdentityOf(file, &before) || !(before == identity_) ||
            !helper.Open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX).ok() || !IdentityOf(file, &after) ||
            !(after == identity_)) {
          return;
        }
        // A writer that waits for this connection's read to end keeps new
        // readers out meanwhile (a format-1 file's pending lock): a helper
        // that waited for it would wait for ever, since this read ends only
        // once the helpers have. It gives up at once; its part is read on
        // the connection that holds the snapshot.
        helper.SetBusyTimeout(kHelperBusyMilliseconds);
        if (!helper.Execute("BEGIN", "starting to read").ok()) return;
        int64_t seen = -1;
        Statement part;
        h.read = Generation(helper, &seen).ok() && seen == generation &&
                 part.Prepare(helper, sql.c_str(), "reading records").ok();
        if (h.read) {
          bind_filters(part);
          h.read = Scan(part, parts[p], SIZE_MAX, tests, history, [&](const RecordRow& r) {
                     h.rows.push_back(r);
                     return com::Status::Ok();
                   }).ok();
        }
        if (!h.read) h.rows.clear();
      });
    }
    // The groups name the rows; they are read while the helpers start.
    com::Status mine = LoadGroups();
    if (mine.ok()) mine = Scan(s, parts[0], SIZE_MAX, tests, history, deliver);
    threads.JoinAll();
    COM_RETURN_IF_ERROR(mine);
    for (std::size_t p = 1; p < parts.size(); ++p) {
      if (helped[p].read) {
        for (const RecordRow& r : helped[p].rows) COM_RETURN_IF_ERROR(deliver(r));
        helped[p].rows = {};
      } else {
        COM_RETURN_IF_ERROR(Scan(s, parts[p], SIZE_MAX, tests, history, deliver));
      }
    }
  }
  if (!bounded) answer->total = static_cast<int64_t>(delivery.delivered());
  return com::Status::Ok();
}

com::Status FileLists::CountRecords(RecordKind records, std::string_view group_path,
                                    bool* group_found, std::vector<RecordCount>* counts) {
  counts->clear();
  Ranges ranges;
  COM_RETURN_IF_ERROR(ItemRanges(group_path, std::nullopt, group_found, &ranges));
  if (!*group_found) return com::Status::Ok();
  COM_RETURN_IF_ERROR(LoadTexts());
  const bool tests = records == RecordKind::kTests;
  Statement s;
  // Counted here rather than by GROUP BY, which would sort every record.
  COM_RETURN_IF_ERROR(s.Prepare(db_,
                                tests ? "SELECT kind, status FROM tests WHERE item BETWEEN ?1 AND ?2"
                                      : "SELECT category, status FROM maintenance WHERE item BETWEEN ?1 AND ?2",
                                "counting records"));
  struct Key {
    int64_t first, status;
    bool operator==(const Key&) const = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return std::hash<int64_t>()(k.first * 1000003 ^ k.status);
    }
  };
  // NULL texts as id -1 (no text row has a negative id... and if one had,
  // it would only merge with the missing text, which reads the same).
  std::unordered_map<Key, int64_t, Hash> found;
  for (const auto& [low, high] : ranges) {
    s.BindInt(1, low);
    s.BindInt(2, high);
    for (bool row = false;;) {
      const com::Status step = s.Step(&row);
      if (!step.ok()) {
        s.Reset();
        return step;
      }
      if (!row) break;
      const int64_t first = !tests && s.Type(0) == SQLITE_NULL ? -1 : s.Int(0);
      ++found[Key{first, s.Type(1) == SQLITE_NULL ? -1 : s.Int(1)}];
    }
    s.Reset();
  }
  const auto text = [&](int64_t id, com::Text* out) -> com::Status {
    if (id == -1) {
      *out = com::Text();
      return com::Status::Ok();
    }
    const com::Text* t = Text(id);
    if (!t) return Damaged(db_.file(), "a record refers to a text that is not there");
    *out = *t;
    return com::Status::Ok();
  };
  for (const auto& [key, n] : found) {
    RecordCount c;
    c.records = n;
    if (tests) {
      c.kind = static_cast<int32_t>(key.first);
    } else {
      COM_RETURN_IF_ERROR(text(key.first, &c.category));
    }
    COM_RETURN_IF_ERROR(text(key.status, &c.status));
    counts->push_back(std::move(c));
  }
  return com::Status::Ok();
}

com::Status FileLists::CasesById(const std::vector<int64_t>& ids,
                                 const std::function<com::Status(const Case&)>& visit) {
  if (!keeps_runs_ || ids.empty()) return com::Status::Ok();
  COM_RETURN_IF_ERROR(LoadScopes());
  const char* columns =
      "SELECT id, scope, name, item, current_run, latest_run, last_pass_run, fail_since_run FROM cases ";
  const auto visit_row = [&](const Statement& s) -> com::Status {
    const auto scope = scopes_.find(s.Int(1));
    if (scope == scopes_.end()) {
      return Damaged(db_.file(), "a test's group is not among the groups of the history");
    }
    Case c;
    c.id = s.Int(0);
    c.path = scope->second + "/" + std::string(s.Utf8(2));
    c.in_tree = s.Type(3) != SQLITE_NULL;
    c.current_run = IntOr0(s, 4);
    c.latest_run = IntOr0(s, 5);
    c.last_pass_run = IntOr0(s, 6);
    c.fail_since_run = IntOr0(s, 7);
    return visit(c);
  };
  Statement s;
  // A lookup costs about what a few rows of a scan cost: many ids over a
  // short stretch are read in one scan of it.
  const uint64_t span = static_cast<uint64_t>(ids.back()) - static_cast<uint64_t>(ids.front());
  if (ids.size() * 4 > span) {
    COM_RETURN_IF_ERROR(s.Prepare(db_, (std::string(columns) + "WHERE id BETWEEN ?1 AND ?2 ORDER BY id").c_str(),
                                  "reading the tests"));
    s.BindInt(1, ids.front());
    s.BindInt(2, ids.back());
    std::size_t next = 0;
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) return com::Status::Ok();
      const int64_t id = s.Int(0);
      while (next < ids.size() && ids[next] < id) ++next;
      if (next == ids.size()) return com::Status::Ok();
      if (ids[next] == id) COM_RETURN_IF_ERROR(visit_row(s));
    }
  }
  COM_RETURN_IF_ERROR(s.Prepare(db_, (std::string(columns) + "WHERE id = ?1").c_str(), "reading the tests"));
  for (std::size_t k = 0; k < ids.size(); ++k) {
    if (k > 0 && ids[k] == ids[k - 1]) continue;
    s.BindInt(1, ids[k]);
    bool row = false;
    com::Status step = s.Step(&row);
    if (step.ok() && row) step = visit_row(s);
    s.Reset();
    COM_RETURN_IF_ERROR(step);
  }
  return com::Status::Ok();
}

com::Status FileLists::FirstMessages(const std::vector<int64_t>& details,
                                     const std::function<com::Status(int64_t, const Message&)>& visit) {
  if (!keeps_runs_ || details.empty()) return com::Status::Ok();
  std::vector<int64_t> ids = details;
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  Statement s;
  const std::string sql =
      "SELECT m.element, ty.text, ty.cut, me.text, me.cut, substr(tr.text, 1, " +
      std::to_string(History::kTraceStart) + "), tr.cut, length(tr.text) > " +
      std::to_string(History::kTraceStart) +
      " FROM detail_messages m LEFT JOIN detail_texts ty ON ty.id = m.type "
      "LEFT JOIN detail_texts me ON me.id = m.message LEFT JOIN detail_texts tr ON tr.id = m.trace "
      "WHERE m.detail = ?1 ORDER BY m.seq LIMIT 1";
  COM_RETURN_IF_ERROR(s.Prepare(db_, sql.c_str(), "reading messages"));
  for (int64_t id : ids) {
    s.BindInt(1, id);
    bool row = false;
    com::Status step = s.Step(&row);
    if (step.ok() && row) {
      Message m;
      const int64_t element = s.Int(0);
      if (element < 1 || element > kLastElement) {
        step = Damaged(db_.file(), "a message of a detail comes from no element kiv knows");
      } else {
        m.element = static_cast<Element>(element);
        if (s.Type(1) != SQLITE_NULL) m.type = LongText{std::string(s.Utf8(1)), s.Int(2)};
        if (s.Type(3) != SQLITE_NULL) m.message = LongText{std::string(s.Utf8(3)), s.Int(4)};
        if (s.Type(5) != SQLITE_NULL) {
          m.trace = LongText{std::string(s.Utf8(5)), s.Int(7) != 0 ? std::max<int64_t>(s.Int(6), 1) : s.Int(6)};
        }
        step = visit(id, m);
      }
    }
    s.Reset();
    COM_RETURN_IF_ERROR(step);
  }
  return com::Status::Ok();
}

}  // namespace kiv::store
