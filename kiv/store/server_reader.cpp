#include "kiv/store/server_reader.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "com/utf8.h"
#include "kiv/store/errors.h"
#include "kiv/store/id_map.h"
#include "kiv/store/item_parts.h"
#include "kiv/store/record_tables.h"
#include "kiv/store/server_parts.h"
#include "kiv/store/server_schema.h"
#include "kiv/store/threads.h"

namespace kiv::store {
namespace {

// The fewest rows worth a part of their own: a helper's part costs a round
// trip (and, the first time, a connection) of a few milliseconds, which
// this many rows take to come from a backend.
constexpr std::size_t kRowsWorthSharing = 16384;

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

// Statements joined into one query text.
std::string Joined(const std::vector<std::string>& statements) {
  std::string sql;
  for (const std::string& statement : statements) {
    if (!sql.empty()) sql += ";\n";
    sql += statement;
  }
  return sql;
}

struct RecordIndexes {
  IdList item_ids;   // by item index
  IdMap item_index;  // item id to index
  IdMap text_ids;    // text id to TextId
  int64_t test_hint = 0;
  int64_t maintenance_hint = 0;
};

// What one part of a records load read: the records' two columns in the
// model's form, and how many records each item (by index) has, in the
// order the items came.
template <class Records>
struct Chunk {
  std::vector<typename RecordColumns<Records>::First> first;
  std::vector<model::TextId> status;
  std::vector<std::pair<int32_t, uint32_t>> items;
  int64_t current = std::numeric_limits<int64_t>::min();  // the item of the last row
};

class ServerRecords final : public model::RecordSource {
 public:
  ServerRecords(PgConnection* connection, std::unique_ptr<PgConnection> owned, Snapshot snapshot,
                ServerFacts facts, RecordIndexes index, std::unique_ptr<ServerParts> parts)
      : connection_(connection),
        owned_(std::move(owned)),
        snapshot_(snapshot),
        facts_(facts),
        index_(std::move(index)),
        parts_(std::move(parts)),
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
    return Read("counting records", {Joined(statements)},
                [&](std::size_t, std::size_t statement, const CopyRow& row) {
                  int32_t item = 0;
                  int64_t count = 0;
                  if (!row.Int32(0, &item) || !row.Int64(1, &count)) {
                    return Unreadable("counting records");
                  }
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

  // Runs the parts (each one or more statements) in this model's snapshot
  // (see the header), each of whose COPY rows goes to `rows` with the
  // part's and the statement's index.
  com::Status Read(std::string_view doing, const std::vector<std::string>& parts,
                   const ServerParts::Rows& rows) {
    COM_RETURN_IF_ERROR(Start(doing));
    const bool per_read = snapshot_ == Snapshot::kPerRead;
    com::Status s;
    if (parts.size() == 1) {
      // One part: its statements and the end of a per-read transaction in
      // one round trip.
      s = connection_->CopyOut(parts[0] + (per_read ? ";\nCOMMIT" : ""), doing,
                               [&](std::size_t statement, const CopyRow& row) {
                                 return rows(0, statement, row);
                               });
    } else {
      s = parts_->Read(*connection_, parts, doing, rows);
      if (s.ok() && per_read) s = connection_->Run("COMMIT", doing);
    }
    if (!s.ok()) return Abandon(s);
    if (per_read) {
      in_transaction_ = false;
      parts_->Forget();
      parts_->Release();
    }
    return com::Status::Ok();
  }

  // In this model's snapshot from here on, for a read to come: a per-read
  // model begins a transaction, a held one takes up a lost connection.
  com::Status Start(std::string_view doing) {
    if (connection_->broken()) {
      in_transaction_ = false;
      parts_->Forget();
      COM_RETURN_IF_ERROR(connection_->Reset());
    }
    if (in_transaction_) return com::Status::Ok();
    com::Status s = Begin(doing);
    // A connection that the server ended while it stood idle (a restart,
    // an idle timeout) is made anew: nothing was read in it.
    if (!s.ok() && connection_->broken() && connection_->Reset().ok()) s = Begin(doing);
    if (!s.ok()) return Abandon(s);
    in_transaction_ = true;
    return com::Status::Ok();
  }

  // A new snapshot, which must see the repository that was opened.
  com::Status Begin(std::string_view doing) {
    std::vector<PgResult> seen;
    const std::string share = parts_->ShareSql(*connection_);
    COM_RETURN_IF_ERROR(connection_->Run(
        std::string(kBeginRead) + "; SELECT generation FROM kiv.repositories WHERE id = " +
            std::to_string(facts_.id) + (share.empty() ? "" : "; " + share),
        doing, &seen));
    if (seen.empty() || seen[0].rows() != 1 || seen[0].Int(0, 0) != facts_.generation) {
      return ChangedSinceOpened(shown());
    }
    if (seen.size() == 2) parts_->Share(seen[1]);
    return com::Status::Ok();
  }

  // After a failed read: the transaction is over, on the server or here.
  com::Status Abandon(com::Status failure) {
    parts_->Forget();
    if (snapshot_ == Snapshot::kBorrowed) return failure;
    // The read's failure is the one to report; a rollback that fails leaves
    // the connection broken, and the next read opens another.
    if (!connection_->broken()) (void)connection_->Run("ROLLBACK", "ending a read");
    in_transaction_ = false;
    if (snapshot_ == Snapshot::kPerRead) parts_->Release();
    return failure;
  }

  // Reads the records of items `ids` (ascending) into one chunk per part.
  template <class Records>
  com::Status ReadChunks(const std::vector<int64_t>& ids, int64_t hint,
                         std::vector<Chunk<Records>>* chunks) {
    using Columns = RecordColumns<Records>;
    const RecordTable& table = Columns::kTable;
    const ServerTable& server = kServerTable<Records>;
    // As many records per item as the repository has on average, and a
    // little more: room that a chunk seldom outgrows, and the size of the
    // read for cutting it into parts.
    const auto all_items = static_cast<double>(std::max<std::size_t>(1, index_.item_ids.size()));
    const double per_item =
        static_cast<double>(std::clamp<int64_t>(hint, 0, INT32_MAX)) / all_items * 1.1;
    const auto expected = static_cast<std::size_t>(per_item * static_cast<double>(ids.size()));
    const std::string doing = std::string("reading ") + table.what;
    // The snapshot first: how many parts it can share out to depends on it.
    COM_RETURN_IF_ERROR(Start(doing));
    const std::size_t n =
        std::min(ids.size(), parts_->PartsFor(expected, kRowsWorthSharing));
    const auto bound = [&](std::size_t p) { return ids.size() * p / n; };
    const std::string id = std::to_string(facts_.id);
    std::vector<std::string> parts(n);
    chunks->assign(n, Chunk<Records>{});
    for (std::size_t p = 0; p < n; ++p) {
      std::vector<std::string> statements;
      for (std::size_t from = bound(p); from < bound(p + 1);) {
        std::size_t end = from + 1;
        while (end < bound(p + 1) && ids[end] == ids[end - 1] + 1) ++end;
        statements.push_back(std::string("COPY (SELECT item, ") + server.first + ", status FROM " +
                             server.table + " WHERE repository = " + id + " AND item BETWEEN " +
                             std::to_string(ids[from]) + " AND " + std::to_string(ids[end - 1]) +
                             " ORDER BY item, seq) TO STDOUT (FORMAT binary)");
        from = end;
      }
      parts[p] = Joined(statements);
      const auto room = static_cast<std::size_t>(per_item * static_cast<double>(bound(p + 1) - bound(p)));
      (*chunks)[p].first.reserve(room);
      (*chunks)[p].status.reserve(room);
      (*chunks)[p].items.reserve(bound(p + 1) - bound(p));
    }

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
    return Read(doing, parts, [&](std::size_t p, std::size_t, const CopyRow& row) -> com::Status {
      Chunk<Records>& chunk = (*chunks)[p];
      int32_t item = 0;
      if (row.fields() != 3 || !row.Int32(0, &item)) return Unreadable(doing);
      if (item != chunk.current) {
        const int32_t index = index_.item_index.Find(item);
        if (index < 0) {
          return Damaged(shown(), std::string(table.what) + " of item " + std::to_string(item) +
                                      ", which is not there");
        }
        chunk.current = item;
        chunk.items.push_back({index, 0});
      }
      if (chunk.status.size() >= std::numeric_limits<uint32_t>::max()) {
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
      chunk.first.push_back(first);
      chunk.status.push_back(status);
      ++chunk.items.back().second;
      return com::Status::Ok();
    });
  }

  // Appends the records of the items of `groups` to `records`; a load that
  // fails leaves `records` as it was (half a load is none: the model asks
  // again, from the same place).
  template <class Records>
  com::Status Load(const model::Model& model, const std::vector<int32_t>& groups, int64_t hint,
                   Records* records) {
    std::vector<int64_t> ids;
    for (int32_t g : groups) {
      for (int32_t i : model.group(g).items) {
        ids.push_back(index_.item_ids[static_cast<std::size_t>(i)]);
      }
    }
    if (ids.empty()) return com::Status::Ok();
    std::sort(ids.begin(), ids.end());
    std::vector<Chunk<Records>> chunks;
    COM_RETURN_IF_ERROR(ReadChunks<Records>(ids, hint, &chunks));

    return AppendChunks(shown(), chunks, records);
  }

  PgConnection* connection_;
  std::unique_ptr<PgConnection> owned_;
  const Snapshot snapshot_;
  const ServerFacts facts_;
  RecordIndexes index_;
  std::unique_ptr<ServerParts> parts_;
  bool in_transaction_;
};

// The bounds of item part p of n over ids [low, high]: [Bound(p), Bound(p + 1)).
int64_t Bound(std::size_t p, std::size_t n, int64_t low, int64_t high) {
  return low + (high - low + 1) * static_cast<int64_t>(p) / static_cast<int64_t>(n);
}

}  // namespace

com::Status ReadServerRepository(PgConnection* connection, std::unique_ptr<PgConnection> owned,
                                 const std::string& repository, Snapshot snapshot,
                                 const ReadOptions& options, ServerFacts* facts,
                                 std::shared_ptr<const model::Model>* model) {
  model->reset();
  const std::string& shown = connection->shown();
  const bool begins = snapshot != Snapshot::kBorrowed;
  auto shared = std::make_unique<ServerParts>(options);
  const std::string share = begins ? shared->ShareSql(*connection) : "";

  // First the row, the extent of the item ids and the snapshot to share.
  std::string sql;
  if (begins) sql += std::string(kBeginRead) + ";\n";
  sql += std::string(kSchemaVersionSql) + ";\n";
  const std::size_t header = begins ? kBeginReadStatements + 1 : 1;
  sql += "COPY (SELECT r.id, r.generation, r.title, r.title_exact, r.test_records, "
         "r.maintenance_records, (SELECT min(i.id) FROM kiv.items i WHERE i.repository = r.id), "
         "(SELECT max(i.id) FROM kiv.items i WHERE i.repository = r.id), "
         "(SELECT avg(octet_length(s.name))::int FROM (SELECT i.name FROM kiv.items i "
         "WHERE i.repository = r.id ORDER BY i.id LIMIT 64) s) "
         "FROM kiv.repositories r WHERE r.name = " + connection->Literal(repository) +
         ") TO STDOUT (FORMAT binary)";
  if (!share.empty()) sql += ";\n" + share;

  model::Model::Parts parts;
  parts.origin = shown;
  RecordIndexes index;
  bool found = false;
  bool any_items = false;
  int32_t low = 0;
  int32_t high = 0;
  int32_t name_bytes = 0;  // on average, of the first items
  const auto unreadable = [&] {
    return Damaged(shown, "a row of unexpected shape while reading the repository (is the schema "
                          "the one this kiv writes?)");
  };
  const auto fail = [&](com::Status failure) {
    shared->Forget();
    // The read's failure is the one to report (see Abandon).
    if (begins && !connection->broken()) (void)connection->Run("ROLLBACK", "ending a read");
    return failure;
  };
  std::vector<PgResult> results;
  com::Status s = connection->CopyOut(sql, "reading the repository",
                                      [&](std::size_t statement, const CopyRow& row) {
    if (statement != header) return com::Status::Ok();
    if (row.fields() != 9 || !row.Int64(0, &facts->id) || !row.Int64(1, &facts->generation) ||
        !row.Int64(4, &index.test_hint) || !row.Int64(5, &index.maintenance_hint)) {
      return unreadable();
    }
    if (!row.IsNull(2)) parts.name = TextOf(NameBytes(row, 2, 3));
    any_items = !row.IsNull(6);
    if (any_items && (!row.Int32(6, &low) || !row.Int32(7, &high))) return unreadable();
    if (!row.IsNull(8) && !row.Int32(8, &name_bytes)) return unreadable();
    found = true;
    return com::Status::Ok();
  }, &results);
  // The version is the first thing a reader looks at: a schema of another
  // version explains whatever else went wrong.
  if (!results.empty()) {
    if (com::Status v = CheckSchemaVersion(*connection, results[0], &facts->schema_version); !v.ok()) {
      return fail(v);
    }
  } else if (!s.ok()) {
    // Asked once the transaction is over.
    (void)fail(s);
    return NoSchemaFailure(*connection, s);
  }
  if (!s.ok()) return fail(s);
  if (!found) {
    return fail(com::Status::FileNotFound(shown + ": the database \"" + connection->database() +
                                          "\" holds no repository \"" + repository +
                                          "\" (kiv import ... --repo with this name makes it)"));
  }
  if (results.size() == 2) shared->Share(results[1]);

  // Then the texts, the groups and the items, the items in parts by id:
  // the texts and the groups come first on this connection.
  const std::string id = std::to_string(facts->id);
  const std::size_t pieces =
      any_items && low <= high
          ? shared->PartsFor(static_cast<std::size_t>(int64_t{high} - low + 1), kRowsWorthSharing)
          : 1;
  std::deque<ItemPart> read(pieces);
  std::vector<std::string> statements(pieces);
  for (std::size_t p = 0; p < pieces; ++p) {
    std::string range;
    if (p > 0) range += " AND id >= " + std::to_string(Bound(p, pieces, low, high));
    if (p + 1 < pieces) range += " AND id < " + std::to_string(Bound(p + 1, pieces, low, high));
    statements[p] = "COPY (SELECT id, group_id, seq, name, name_exact FROM kiv.items WHERE "
                    "repository = " + id + range + " ORDER BY id) TO STDOUT (FORMAT binary)";
    const int64_t from = p == 0 ? low : Bound(p, pieces, low, high);
    const int64_t to = p + 1 == pieces ? int64_t{high} + 1 : Bound(p + 1, pieces, low, high);
    if (any_items) read[p].Reserve(static_cast<std::size_t>(std::max<int64_t>(0, to - from)));
  }
  constexpr std::size_t kTexts = 0, kGroups = 1, kItems = 2;
  statements[0] = "COPY (SELECT id, text, exact FROM kiv.texts WHERE repository = " + id +
                  " ORDER BY id) TO STDOUT (FORMAT binary);\n"
                  "COPY (SELECT id, parent, seq, name, name_exact FROM kiv.groups WHERE "
                  "repository = " + id + " ORDER BY id) TO STDOUT (FORMAT binary);\n" +
                  statements[0];
  if (pieces == 1 && snapshot == Snapshot::kPerRead) statements[0] += ";\nCOMMIT";

  IdMap group_ids;
  std::vector<int32_t> group_parent_ids;  // INT32_MIN: top level
  std::vector<int64_t> group_seq;
  const ServerParts::Rows rows = [&](std::size_t part, std::size_t statement,
                                     const CopyRow& row) -> com::Status {
    if (part == 0 && statement == kTexts) {
      int32_t text_id = 0;
      if (row.fields() != 3 || !row.Int32(0, &text_id) || row.IsNull(1)) return unreadable();
      index.text_ids.Add(text_id, static_cast<int32_t>(parts.texts.Append(TextOf(NameBytes(row, 1, 2)))));
      return com::Status::Ok();
    }
    if (part == 0 && statement == kGroups) {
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
    if (statement != (part == 0 ? kItems : 0)) return com::Status::Ok();
    int32_t item_id = 0;
    int32_t group = 0;
    int32_t seq = 0;
    if (row.fields() != 5 || !row.Int32(0, &item_id) || !row.Int32(1, &group) ||
        !row.Int32(2, &seq) || row.IsNull(3)) {
      return unreadable();
    }
    if (!read[part].Add(item_id, group, seq, NameBytes(row, 3, 4))) {
      return com::Status::OutOfMemory(shown + ": more item names than this kiv can hold");
    }
    return com::Status::Ok();
  };
  // While the parts are read, another thread makes room for the items and
  // their names, as many as the ids and the first names suggest: a fresh
  // allocation of megabytes costs a page fault per page first touched, and
  // putting the parts together then only copies.
  TaskThreads room;
  if (pieces > 1) {
    const auto items = static_cast<std::size_t>(int64_t{high} - low + 1);
    const std::size_t units = items * static_cast<std::size_t>(std::clamp(name_bytes, 0, 256));
    (void)room.Start([&parts, items, units] {
      parts.items.resize(items);
      if (units <= std::numeric_limits<uint32_t>::max()) parts.item_names.resize(units);
    });
  }
  if (pieces == 1) {
    s = connection->CopyOut(statements[0], "reading the repository",
                            [&](std::size_t statement, const CopyRow& row) {
                              return rows(0, statement, row);
                            });
  } else {
    s = shared->Read(*connection, statements, "reading the repository", rows);
    if (s.ok() && snapshot == Snapshot::kPerRead) {
      s = connection->Run("COMMIT", "reading the repository");
    }
  }
  room.JoinAll();
  if (!s.ok()) return fail(s);
  if (snapshot == Snapshot::kPerRead) {
    shared->Forget();
    shared->Release();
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
  if (com::Status ordered = OrderGroups(shown, group_seq, parts); !ordered.ok()) {
    return fail(ordered);
  }
  if (com::Status joined =
          JoinItems(shown, read, low, group_ids, parts, &index.item_ids, &index.item_index);
      !joined.ok()) {
    return fail(joined);
  }
  parts.source = std::make_unique<ServerRecords>(connection, std::move(owned), snapshot, *facts,
                                                 std::move(index), std::move(shared));
  *model = std::make_shared<const model::Model>(std::move(parts));
  return com::Status::Ok();
}

}  // namespace kiv::store
