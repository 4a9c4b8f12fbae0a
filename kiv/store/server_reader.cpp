#include "kiv/store/server_reader.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "com/utf8.h"
#include "kiv/store/errors.h"
#include "kiv/store/id_map.h"
#include "kiv/store/record_tables.h"
#include "kiv/store/server_schema.h"

namespace kiv::store {
namespace {

constexpr char kBeginSnapshot[] = "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";

// The server's table for each kind of record: the file's description
// (record_tables.h) names the columns, these the statements.
struct ServerTable {
  const char* table;
  const char* first;
};
template <class Records>
constexpr ServerTable kServerTable = {"kiv.tests", "kind"};
template <>
constexpr ServerTable kServerTable<model::MaintenanceRecords> = {"kiv.maintenance", "category"};

using RowSink = std::function<com::Status(std::size_t statement, const CopyRow&)>;

// A name from its two columns: the exact bytes when there are some.
std::string_view NameBytes(const CopyRow& row, int text, int exact) {
  return row.IsNull(exact) ? row.Bytes(text) : row.Bytes(exact);
}

com::Text TextOf(std::string_view utf8) {
  std::u16string units(utf8.size(), u'\0');
  const std::size_t n = com::utf8::DecodeStrict(utf8, units.data());
  if (n == com::utf8::kMalformed) return com::Text::FromUtf8(utf8);
  return com::Text(std::u16string_view(units.data(), n));
}

struct RecordIndexes {
  IdList item_ids;   // by item index
  IdMap item_index;  // item id to index
  IdMap text_ids;    // text id to TextId
  int64_t test_hint = 0;
  int64_t maintenance_hint = 0;
};

class ServerRecords final : public model::RecordSource {
 public:
  ServerRecords(PgConnection* connection, std::unique_ptr<PgConnection> owned, Snapshot snapshot,
                ServerFacts facts, RecordIndexes index)
      : connection_(connection),
        owned_(std::move(owned)),
        snapshot_(snapshot),
        facts_(facts),
        index_(std::move(index)),
        in_transaction_(snapshot == Snapshot::kHold || snapshot == Snapshot::kBorrowed) {}

  com::Status LoadTests(const model::Model& model, const std::vector<int32_t>& groups,
                        model::TestRecords* records) override {
    return Load(model, groups, index_.test_hint, records);
  }
  com::Status LoadMaintenance(const model::Model& model, const std::vector<int32_t>& groups,
                              model::MaintenanceRecords* records) override {
    return Load(model, groups, index_.maintenance_hint, records);
  }
  com::Status CountRecords(std::vector<uint32_t>* tests,
                           std::vector<uint32_t>* maintenance) override {
    tests->assign(index_.item_ids.size(), 0);
    maintenance->assign(index_.item_ids.size(), 0);
    const std::string id = std::to_string(facts_.id);
    std::vector<std::string> statements;
    for (const char* table : {"kiv.tests", "kiv.maintenance"}) {
      statements.push_back(std::string("COPY (SELECT item, count(*) FROM ") + table +
                           " WHERE repository = " + id +
                           " GROUP BY item) TO STDOUT (FORMAT binary)");
    }
    return Read("counting records", statements, [&](std::size_t statement, const CopyRow& row) {
      int32_t item = 0;
      int64_t count = 0;
      if (!row.Int32(0, &item) || !row.Int64(1, &count)) return Unreadable("counting records");
      const int32_t index = index_.item_index.Find(item);
      if (index < 0) {
        return Damaged(shown(), std::string(statement == 0 ? "test" : "maintenance") +
                                    " records of item " + std::to_string(item) +
                                    ", which is not there");
      }
      (statement == 0 ? *tests : *maintenance)[static_cast<std::size_t>(index)] =
          static_cast<uint32_t>(std::min<int64_t>(count, UINT32_MAX));
      return com::Status::Ok();
    });
  }

 private:
  const std::string& shown() const { return connection_->shown(); }

  com::Status Unreadable(std::string_view doing) const {
    return Damaged(shown(), "a row of unexpected shape while " + std::string(doing) +
                                " (is the schema the one this kiv writes?)");
  }

  // Runs `statements` in this model's snapshot (see the header), each of
  // whose COPY rows goes to `sink` with the statement's index.
  com::Status Read(std::string_view doing, const std::vector<std::string>& statements,
                   const RowSink& sink) {
    if (connection_->broken()) {
      in_transaction_ = false;
      COM_RETURN_IF_ERROR(connection_->Reset());
    }
    if (!in_transaction_) {
      com::Status s = Begin(doing);
      // A connection that the server ended while it stood idle (a restart,
      // an idle timeout) is made anew: nothing was read in it.
      if (!s.ok() && connection_->broken() && connection_->Reset().ok()) s = Begin(doing);
      if (!s.ok()) return Abandon(s);
      in_transaction_ = true;
    }
    std::string sql;
    for (const std::string& statement : statements) sql += statement + ";\n";
    if (snapshot_ == Snapshot::kPerRead) sql += "COMMIT";
    com::Status s = connection_->CopyOut(sql, doing, sink);
    if (!s.ok()) return Abandon(s);
    if (snapshot_ == Snapshot::kPerRead) in_transaction_ = false;
    return com::Status::Ok();
  }

  // A new snapshot, which must see the repository that was opened.
  com::Status Begin(std::string_view doing) {
    std::vector<PgResult> seen;
    COM_RETURN_IF_ERROR(connection_->Run(
        std::string(kBeginSnapshot) + "; SELECT generation FROM kiv.repositories WHERE id = " +
            std::to_string(facts_.id),
        doing, &seen));
    if (seen.size() != 1 || seen[0].rows() != 1 || seen[0].Int(0, 0) != facts_.generation) {
      return ChangedSinceOpened(shown());
    }
    return com::Status::Ok();
  }

  // After a failed read: the transaction is over, on the server or here.
  com::Status Abandon(com::Status failure) {
    if (snapshot_ == Snapshot::kBorrowed) return failure;
    if (!connection_->broken()) (void)connection_->Run("ROLLBACK", "ending a read");
    in_transaction_ = false;
    return failure;
  }

  template <class Records>
  com::Status Load(const model::Model& model, const std::vector<int32_t>& groups, int64_t hint,
                   Records* records) {
    using Columns = RecordColumns<Records>;
    const RecordTable& table = Columns::kTable;
    const ServerTable& server = kServerTable<Records>;
    auto& first_column = records->*Columns::kFirst;
    auto& status_column = records->*Columns::kStatus;

    std::vector<int64_t> ids;
    for (int32_t g : groups) {
      for (int32_t i : model.group(g).items) {
        ids.push_back(index_.item_ids[static_cast<std::size_t>(i)]);
      }
    }
    if (ids.empty()) return com::Status::Ok();
    std::sort(ids.begin(), ids.end());
    const std::string id = std::to_string(facts_.id);
    std::vector<std::string> statements;
    for (std::size_t from = 0; from < ids.size();) {
      std::size_t end = from + 1;
      while (end < ids.size() && ids[end] == ids[end - 1] + 1) ++end;
      statements.push_back(std::string("COPY (SELECT item, ") + server.first + ", status FROM " +
                           server.table + " WHERE repository = " + id + " AND item BETWEEN " +
                           std::to_string(ids[from]) + " AND " + std::to_string(ids[end - 1]) +
                           " ORDER BY item, seq) TO STDOUT (FORMAT binary)");
      from = end;
    }
    // Room for as many records per item as the repository has on average,
    // and a little more.
    const auto all_items = static_cast<double>(std::max<std::size_t>(1, index_.item_ids.size()));
    const double bounded = static_cast<double>(std::clamp<int64_t>(hint, 0, INT32_MAX));
    const auto room = static_cast<std::size_t>(bounded / all_items * 1.1 * static_cast<double>(ids.size()));
    first_column.reserve(first_column.size() + room);
    status_column.reserve(status_column.size() + room);

    const std::string doing = std::string("reading ") + table.what;
    int64_t current = std::numeric_limits<int64_t>::min();
    model::Span* span = nullptr;
    const auto text = [&](const CopyRow& row, int f, int32_t item, model::TextId* out) {
      if (row.IsNull(f)) {
        *out = model::kNullText;
        return com::Status::Ok();
      }
      int32_t text_id = 0;
      if (!row.Int32(f, &text_id)) return Unreadable(doing);
      const int32_t found = index_.text_ids.Find(text_id);
      if (found < 0) {
        return Damaged(shown(), std::string("a ") + table.record + " record of item " +
                                    std::to_string(item) + " refers to a text that is not there");
      }
      *out = static_cast<model::TextId>(found);
      return com::Status::Ok();
    };
    const std::size_t before = status_column.size();
    com::Status s = Read(doing, statements, [&](std::size_t, const CopyRow& row) -> com::Status {
      int32_t item = 0;
      if (row.fields() != 3 || !row.Int32(0, &item)) return Unreadable(doing);
      if (item != current) {
        const int32_t index = index_.item_index.Find(item);
        if (index < 0) {
          return Damaged(shown(), std::string(table.what) + " of item " + std::to_string(item) +
                                      ", which is not there");
        }
        current = item;
        span = &records->by_item[static_cast<std::size_t>(index)];
        span->begin = span->end = static_cast<uint32_t>(status_column.size());
      }
      if (status_column.size() >= std::numeric_limits<uint32_t>::max()) {
        return com::Status::OutOfMemory(shown() + ": more " + table.what +
                                        " than this kiv can hold");
      }
      typename Columns::First first{};
      if constexpr (kFirstIsText<Records>) {
        COM_RETURN_IF_ERROR(text(row, 1, item, &first));
      } else {
        if (!row.Int32(1, &first)) {
          return Damaged(shown(), std::string("a ") + table.record + " record of item " +
                                      std::to_string(item) + " has no " + table.first);
        }
      }
      model::TextId status = 0;
      COM_RETURN_IF_ERROR(text(row, 2, item, &status));
      first_column.push_back(first);
      status_column.push_back(status);
      ++span->end;
      return com::Status::Ok();
    });
    if (!s.ok()) {
      // Half a load is none: the model asks again, from the same place.
      for (int32_t g : groups) {
        for (int32_t i : model.group(g).items) records->by_item[static_cast<std::size_t>(i)] = {};
      }
      first_column.resize(before);
      status_column.resize(before);
    }
    return s;
  }

  PgConnection* connection_;
  std::unique_ptr<PgConnection> owned_;
  const Snapshot snapshot_;
  const ServerFacts facts_;
  RecordIndexes index_;
  bool in_transaction_;
};

// Puts `list` (indices into `seq`) in order of position.
void ByPosition(std::vector<int32_t>& list, const std::vector<int32_t>& seq) {
  const auto before = [&](int32_t a, int32_t b) {
    return seq[static_cast<std::size_t>(a)] < seq[static_cast<std::size_t>(b)];
  };
  if (!std::is_sorted(list.begin(), list.end(), before)) {
    std::stable_sort(list.begin(), list.end(), before);
  }
}

}  // namespace

com::Status ReadServerRepository(PgConnection* connection, std::unique_ptr<PgConnection> owned,
                                 const std::string& repository, Snapshot snapshot,
                                 ServerFacts* facts, std::shared_ptr<const model::Model>* model) {
  model->reset();
  const std::string& shown = connection->shown();
  const std::string literal = connection->Literal(repository);
  const std::string id = "(SELECT id FROM kiv.repositories WHERE name = " + literal + ")";
  const bool begins = snapshot != Snapshot::kBorrowed;
  std::string sql;
  if (begins) sql += std::string(kBeginSnapshot) + ";\n";
  sql += std::string(kSchemaVersionSql) + ";\n";
  const std::size_t first = begins ? 2 : 1;
  enum Part { kHeader, kTexts, kGroups, kItems };
  sql += "COPY (SELECT id, generation, title, title_exact, test_records, maintenance_records "
         "FROM kiv.repositories WHERE name = " + literal + ") TO STDOUT (FORMAT binary);\n";
  sql += "COPY (SELECT id, text, exact FROM kiv.texts WHERE repository = " + id +
         " ORDER BY id) TO STDOUT (FORMAT binary);\n";
  sql += "COPY (SELECT id, parent, seq, name, name_exact FROM kiv.groups WHERE repository = " + id +
         " ORDER BY id) TO STDOUT (FORMAT binary);\n";
  sql += "COPY (SELECT id, group_id, seq, name, name_exact FROM kiv.items WHERE repository = " + id +
         " ORDER BY id) TO STDOUT (FORMAT binary)";
  if (snapshot == Snapshot::kPerRead) sql += ";\nCOMMIT";

  model::Model::Parts parts;
  parts.origin = shown;
  RecordIndexes index;
  bool found = false;
  IdMap group_ids;
  std::vector<int32_t> group_parent_ids;  // INT32_MIN: top level
  std::vector<int32_t> group_seq;
  std::vector<int32_t> item_group_ids;
  std::vector<int32_t> item_seq;
  std::vector<int32_t> item_list;
  bool items_consecutive = true;
  std::u16string units;
  const std::string doing = "reading the repository";
  const auto unreadable = [&] {
    return Damaged(shown, "a row of unexpected shape while reading the repository (is the schema "
                          "the one this kiv writes?)");
  };
  std::vector<PgResult> results;
  com::Status s = connection->CopyOut(sql, doing, [&](std::size_t statement, const CopyRow& row) -> com::Status {
    if (statement < first) return com::Status::Ok();
    switch (static_cast<Part>(statement - first)) {
      case kHeader:
        if (row.fields() != 6 || !row.Int64(0, &facts->id) || !row.Int64(1, &facts->generation) ||
            !row.Int64(4, &index.test_hint) || !row.Int64(5, &index.maintenance_hint)) {
          return unreadable();
        }
        if (!row.IsNull(2)) parts.name = TextOf(NameBytes(row, 2, 3));
        found = true;
        return com::Status::Ok();
      case kTexts: {
        int32_t text_id = 0;
        if (row.fields() != 3 || !row.Int32(0, &text_id) || row.IsNull(1)) return unreadable();
        index.text_ids.Add(text_id, static_cast<int32_t>(parts.texts.Append(TextOf(NameBytes(row, 1, 2)))));
        return com::Status::Ok();
      }
      case kGroups: {
        int32_t group_id = 0;
        int32_t parent = std::numeric_limits<int32_t>::min();
        int32_t seq = 0;
        if (row.fields() != 5 || !row.Int32(0, &group_id) || !row.Int32(2, &seq) || row.IsNull(3) ||
            (!row.IsNull(1) && !row.Int32(1, &parent))) {
          return unreadable();
        }
        group_ids.Add(group_id, static_cast<int32_t>(parts.groups.size()));
        group_parent_ids.push_back(parent);
        group_seq.push_back(seq);
        parts.groups.push_back({TextOf(NameBytes(row, 3, 4)), -1, {}, {}});
        return com::Status::Ok();
      }
      case kItems: {
        int32_t item_id = 0;
        int32_t group = 0;
        int32_t seq = 0;
        if (row.fields() != 5 || !row.Int32(0, &item_id) || !row.Int32(1, &group) ||
            !row.Int32(2, &seq) || row.IsNull(3)) {
          return unreadable();
        }
        const std::size_t k = item_list.size();
        if (k > 0 && static_cast<int64_t>(item_id) - item_list.front() != static_cast<int64_t>(k)) {
          items_consecutive = false;
        }
        if (k >= static_cast<std::size_t>(INT32_MAX)) {
          return com::Status::OutOfMemory(shown + ": more items than this kiv can hold");
        }
        item_list.push_back(item_id);
        item_group_ids.push_back(group);
        item_seq.push_back(seq);
        const std::string_view utf8 = NameBytes(row, 3, 4);
        units.resize(utf8.size());
        std::size_t n = com::utf8::DecodeStrict(utf8, units.data());
        if (n == com::utf8::kMalformed) {
          const com::Text t = com::Text::FromUtf8(utf8);
          units.assign(t.view());
          n = units.size();
        }
        if (parts.item_names.size() + n > std::numeric_limits<uint32_t>::max()) {
          return com::Status::OutOfMemory(shown + ": more item names than this kiv can hold");
        }
        parts.AddItem(-1, std::u16string_view(units.data(), n));
        return com::Status::Ok();
      }
    }
    return com::Status::Ok();
  }, &results);
  const auto fail = [&](com::Status failure) {
    if (begins && !connection->broken()) (void)connection->Run("ROLLBACK", "ending a read");
    return failure;
  };
  // The version is the first thing a reader looks at: a schema of another
  // version explains whatever else went wrong.
  if (!results.empty()) {
    if (com::Status v = CheckSchemaVersion(*connection, results[0]); !v.ok()) return fail(v);
  } else if (!s.ok()) {
    return fail(NoSchemaFailure(*connection, s));
  }
  if (!s.ok()) return fail(s);
  if (!found) {
    return fail(com::Status::FileNotFound(shown + ": the database \"" + connection->database() +
                                          "\" holds no repository \"" + repository +
                                          "\" (kiv import ... --repo with this name makes it)"));
  }
  if (!index.text_ids.Finish()) return fail(Damaged(shown, "two texts with one id"));
  if (!group_ids.Finish()) return fail(Damaged(shown, "two groups with one id"));
  for (std::size_t g = 0; g < parts.groups.size(); ++g) {
    if (group_parent_ids[g] == std::numeric_limits<int32_t>::min()) {
      parts.top_groups.push_back(static_cast<int32_t>(g));
      continue;
    }
    const int32_t parent = group_ids.Find(group_parent_ids[g]);
    if (parent < 0) return fail(Damaged(shown, "a group's parent is not there"));
    parts.groups[g].parent = parent;
    parts.groups[static_cast<std::size_t>(parent)].groups.push_back(static_cast<int32_t>(g));
  }
  ByPosition(parts.top_groups, group_seq);
  for (model::Model::Group& group : parts.groups) ByPosition(group.groups, group_seq);
  {
    std::size_t reached = 0;
    std::vector<int32_t> queue(parts.top_groups.begin(), parts.top_groups.end());
    while (reached < queue.size()) {
      const int32_t g = queue[reached++];
      for (int32_t sub : parts.groups[static_cast<std::size_t>(g)].groups) queue.push_back(sub);
    }
    if (reached != parts.groups.size()) {
      return fail(Damaged(shown, std::to_string(parts.groups.size() - reached) +
                                     " groups hang below no top-level group (their parents form "
                                     "a cycle)"));
    }
  }
  for (std::size_t i = 0; i < parts.items.size(); ++i) {
    const int32_t group = group_ids.Find(item_group_ids[i]);
    if (group < 0) return fail(Damaged(shown, "an item's group is not there"));
    parts.items[i].group = group;
    parts.groups[static_cast<std::size_t>(group)].items.push_back(static_cast<int32_t>(i));
  }
  for (model::Model::Group& group : parts.groups) ByPosition(group.items, item_seq);
  index.item_ids.count = item_list.size();
  if (items_consecutive) {
    index.item_ids.first = item_list.empty() ? 0 : item_list.front();
    index.item_index.SetConsecutive(index.item_ids.first, item_list.size());
  } else {
    index.item_ids.list.assign(item_list.begin(), item_list.end());
    for (std::size_t i = 0; i < item_list.size(); ++i) {
      index.item_index.Add(item_list[i], static_cast<int32_t>(i));
    }
    if (!index.item_index.Finish()) return fail(Damaged(shown, "two items with one id"));
  }
  parts.source = std::make_unique<ServerRecords>(connection, std::move(owned), snapshot, *facts,
                                                 std::move(index));
  *model = std::make_shared<const model::Model>(std::move(parts));
  return com::Status::Ok();
}

}  // namespace kiv::store
