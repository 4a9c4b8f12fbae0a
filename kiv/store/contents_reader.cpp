/*
 * Reads a repository file through SQLite into a CompactRepository, either the tree alone or the
 * tree with its records. ReadTree goes first and builds the maps from row ids to indexes;
 * ScanRecords needs those maps to place each record row. FileTreeContents keeps the maps and the
 * database, so that AppendRecordsTo can scan the record tables later, while ReadContents scans
 * them at once and closes the file. A row that refers to an item, group or text that is not there
 * ends the reading with a Damaged status.
 */
#include "kiv/store/contents_reader.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "kiv/store/errors.h"
#include "kiv/store/file_identity.h"
#include "kiv/store/id_map.h"
#include "kiv/store/item_parts.h"
#include "kiv/store/record_tables.h"
#include "kiv/store/schema.h"
#include "kiv/store/tree_reader.h"
#include "kiv/store/tree_change.h"

namespace kiv::store {
namespace {

// Hands every record of one table to `sink` (item index, first value,
// status) in key order, so each item's records one after the other.
template <class Records, class Sink>
com::Status ScanRecords(Database& db, const IdMap& items, const IdMap& texts, Sink&& sink) {
  using Columns = RecordColumns<Records>;
  const RecordTable& table = Columns::kTable;
  const std::string& file = db.file();
  // Turns a text column into a text id. NULL is the null text; a value that is no integer is
  // treated like an unknown id, so both are reported as damage.
  const auto text = [&](const Statement& row, int column, int64_t item,
                        model::TextId* id) -> com::Status {
    const int type = row.Type(column);
    if (type == SQLITE_NULL) {
      *id = model::kNullText;
      return com::Status::Ok();
    }
    const int32_t found = type == SQLITE_INTEGER ? texts.Find(row.Int(column)) : -1;
    if (found < 0) {
      return Damaged(file, std::string("a ") + table.record + " record of item " +
                               std::to_string(item) + " refers to a text that is not there");
    }
    *id = static_cast<model::TextId>(found);
    return com::Status::Ok();
  };
  Statement rows;
  COM_RETURN_IF_ERROR(rows.Prepare(db, table.select_sql, std::string("reading ") + table.what));
  // The two parameters get the ends of the 64-bit range, so that no item id falls outside them.
  rows.BindInt(1, std::numeric_limits<int64_t>::min());
  rows.BindInt(2, std::numeric_limits<int64_t>::max());
  int64_t current = 0;
  int32_t index = -1;
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(rows.Step(&row));
    if (!row) return com::Status::Ok();
    const int64_t item = rows.Int(0);
    // Rows of one item follow each other, so the map is searched once per item, not once per row.
    // `index < 0` marks the first row, since `current` starts at 0, which could also be an id in
    // the file.
    if (index < 0 || item != current) {
      index = items.Find(item);
      if (index < 0) {
        return Damaged(file, std::string(table.what) + " of items that are not there (item " +
                                 std::to_string(item) + ")");
      }
      current = item;
    }
    typename Columns::First first{};
    if constexpr (kFirstIsText<Records>) {
      COM_RETURN_IF_ERROR(text(rows, 1, item, &first));
    } else {
      // An SQLite column can hold a value of another type than the one declared, so the type is
      // checked before the number is read.
      if (rows.Type(1) != SQLITE_INTEGER) {
        return Damaged(file, std::string("a ") + table.record + " record of item " +
                                 std::to_string(item) + " has a " + table.first +
                                 " that is not a whole number");
      }
      // Compared as 64 bits before the cast: 2147483648 is refused here, where a plain cast would
      // make it -2147483648.
      const int64_t value = rows.Int(1);
      if (value < INT32_MIN || value > INT32_MAX) {
        return Damaged(file, std::string("a ") + table.record + " record of item " +
                                 std::to_string(item) + " has a " + table.first + " beyond 32 bits");
      }
      first = static_cast<int32_t>(value);
    }
    model::TextId status = model::kNullText;
    COM_RETURN_IF_ERROR(text(rows, 2, item, &status));
    // A failure in the sink ends the scan at once and is what the caller gets.
    COM_RETURN_IF_ERROR(sink(index, first, status));
  }
}

// Reads every record of one table into `out`.
template <class Records>
com::Status ReadRecords(Database& db, const IdMap& items, const IdMap& texts, std::size_t hint,
                        CompactRepository& out) {
  using Columns = RecordColumns<Records>;
  Records& records = [&]() -> Records& {
    if constexpr (kFirstIsText<Records>) {
      return out.mutable_maintenance();
    } else {
      return out.mutable_tests();
    }
  }();
  (records.*Columns::kFirst).reserve(hint);
  // The hint only saves reallocations; a wrong one does not change what is read.
  records.status.reserve(hint);
  return ScanRecords<Records>(
      db, items, texts,
      [&](int32_t index, typename Columns::First first, model::TextId status) -> com::Status {
        // Spans number records with uint32_t, so an item's `end` can be at most 4294967295. The
        // check comes before the append that would pass it.
        if (records.status.size() >= std::numeric_limits<uint32_t>::max()) {
          return com::Status::OutOfMemory(db.file() + ": more " + Columns::kTable.what +
                                          " than this kiv can hold");
        }
        // Both appends require that an item's records arrive together, which the key order of the
        // scan provides.
        if constexpr (kFirstIsText<Records>) {
          out.AppendMaintenance(index, first, status);
        } else {
          out.AppendTest(index, first, status);
        }
        return com::Status::Ok();
      });
}

// What reading the records needs from reading the tree.
struct TreeIds {
  // From row ids in the file to ids in the text pool; `items` does the same for item indexes.
  IdMap texts;
  IdMap items;
  // The counts the repository row states, not counted from the record tables; ReadContents uses
  // them only to reserve room.
  int64_t test_hint = 0;
  int64_t maintenance_hint = 0;
};

// Groups must be read before items, because each item's group id is looked up in their map.
// `where`, if given, receives the row ids and positions by index, for a caller that needs to find
// the rows again. After a failure `out` and `ids` may be partly filled, so callers discard them.
com::Status ReadTree(Database& db, CompactRepository& out, TreeIds* ids, TreeRows* where = nullptr) {
  const std::string& file = db.file();
  int64_t& test_hint = ids->test_hint;
  int64_t& maintenance_hint = ids->maintenance_hint;
  {
    RepositoryRow row;
    COM_RETURN_IF_ERROR(ReadRepositoryRow(db, &row));
    out.SetName(std::move(row.name));
    test_hint = row.test_hint;
    maintenance_hint = row.maintenance_hint;
    if (where) {
      where->test_records = row.test_hint;
      where->maintenance_records = row.maintenance_hint;
    }
  }
  IdMap& texts = ids->texts;
  COM_RETURN_IF_ERROR(ReadTexts(db, &out.mutable_texts(), &texts, where ? &where->text_id : nullptr));
  // Gives every id in the pool an entry, with 0 for those that ReadTexts left without one.
  if (where) where->text_id.resize(out.texts().size(), 0);
  IdMap group_ids;
  {
    model::Model::Parts parts;
    std::vector<int64_t> group_seq;
    COM_RETURN_IF_ERROR(
        ReadGroups(db, parts, &group_ids, &group_seq, where ? &where->group_id : nullptr));
    // The groups are put in order while still in `parts`, since SetGroups then takes the vectors
    // away.
    COM_RETURN_IF_ERROR(OrderGroups(file, group_seq, parts));
    if (where) where->group_seq = group_seq;
    out.SetGroups(std::move(parts.groups), std::move(parts.top_groups));
  }
  IdMap& item_ids = ids->items;
  {
    Statement count;
    COM_RETURN_IF_ERROR(count.Prepare(db, "SELECT count(*) FROM items", "reading items"));
    bool row = false;
    COM_RETURN_IF_ERROR(count.Step(&row));
    const auto items = static_cast<std::size_t>(row ? std::max<int64_t>(count.Int(0), 0) : 0);
    // Item indexes are int32_t, so a larger table is refused before any item is read.
    if (items > static_cast<std::size_t>(INT32_MAX)) {
      return com::Status::OutOfMemory(file + ": more items than this kiv can hold");
    }
    Statement rows;
    // Order by id gives indexes that rise with the ids, which the check for consecutive ids relies
    // on. An item's place in its group comes from `seq` instead.
    COM_RETURN_IF_ERROR(rows.Prepare(db, "SELECT id, group_id, seq, name FROM items ORDER BY id",
                                     "reading items"));
    std::vector<int64_t> seq;
    seq.reserve(items);
    std::string decoded;
    out.Reserve(items, 0);
    // The store numbers items 1..n: then an id is found by subtraction,
    // without a table of them.
    int64_t first = 0;
    bool consecutive = true;
    std::vector<std::pair<int64_t, int32_t>> listed;
    for (bool more = false;;) {
      COM_RETURN_IF_ERROR(rows.Step(&more));
      if (!more) break;
      const int64_t id = rows.Int(0);
      const int32_t group = group_ids.Find(rows.Int(1));
      if (group < 0) return Damaged(file, "an item's group is not there");
      std::string_view name = rows.Utf8(3);
      // A name that is not UTF-8 (bytes edited by hand) reads as opening
      // reads it, each byte that is none replaced, so that it is the name a
      // path and an import find.
      if (std::any_of(name.begin(), name.end(), [](char c) { return (c & 0x80) != 0; })) {
        // Names of plain ASCII skip this conversion. `decoded` is declared outside the loop, so
        // `name` stays valid until it is added below.
        decoded = com::Text::FromUtf8(name).ToUtf8();
        name = decoded;
      }
      if (!out.HasRoomFor(name)) {
        return com::Status::OutOfMemory(file + ": more item names than this kiv can hold");
      }
      const int32_t i = out.AddItemOnly(group, name);
      if (i == 0) first = id;
      // The first gap switches to a list of pairs and fills in the items already read. With ids 5,
      // 6, 9, item 2 should have id 7, so (5, 0) and (6, 1) are listed, then (9, 2). A repeated id
      // breaks the run as well and so reaches the check in Finish.
      if (consecutive && id != first + i) {
        consecutive = false;
        for (int32_t k = 0; k < i; ++k) listed.push_back({first + k, k});
      }
      if (!consecutive) listed.push_back({id, i});
      seq.push_back(rows.Int(2));
      if (where) where->item_id.push_back(id);
      out.mutable_group(group).items.push_back(i);
    }
    if (consecutive) {
      item_ids.SetConsecutive(first, static_cast<std::size_t>(out.item_count()));
    } else {
      for (const auto& [id, i] : listed) item_ids.Add(id, i);
      listed = {};
      if (!item_ids.Finish()) return Damaged(file, "two items with one id");
    }
    // The lists were filled in id order; this puts each in the order of `seq`, which must happen
    // before `seq` is moved into `where`.
    for (int32_t g = 0; g < out.group_count(); ++g) ByPosition(out.mutable_group(g).items, seq);
    if (where) where->item_seq = std::move(seq);
  }
  return com::Status::Ok();
}

// Opens `file` for reading whole, in one snapshot that lasts until
// `db` is closed.
com::Status OpenWhole(const std::string& file, Database* db) {
  FileFacts facts;
  COM_RETURN_IF_ERROR(CheckHeader(file, &facts));
  // With NOMUTEX SQLite does not serialize calls on this connection, so two threads must not use
  // it at the same time.
  COM_RETURN_IF_ERROR(db->Open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  FileIdentity opened;
  // The header was checked by path before SQLite opened that path. If the identity has changed in
  // between, the facts checked belong to another file.
  if (!IdentityOf(file, &opened) || !(opened == facts.identity)) {
    return com::Status::InvalidData(file + ": replaced by another program while it was opened; "
                                           "open it again");
  }
  // A plain BEGIN takes no snapshot yet; the first read after it does. So the schema check and
  // everything read later see the same state of the file.
  COM_RETURN_IF_ERROR(db->Execute("BEGIN", "reading"));
  return CheckSchema(*db);
}

// A repository file's tree in memory, its records left in the file until a
// merge asks for those it keeps.
class FileTreeContents final : public Contents {
 public:
  // The transaction begun by OpenWhole stays open as long as these contents live, so records
  // scanned later still match the ids read now.
  static com::Status Read(const std::string& file, std::unique_ptr<Contents>* contents) {
    std::unique_ptr<FileTreeContents> read(new FileTreeContents);
    read->owned_ = std::make_unique<Database>();
    read->db_ = read->owned_.get();
    COM_RETURN_IF_ERROR(OpenWhole(file, read->db_));
    COM_RETURN_IF_ERROR(ReadTree(*read->db_, read->tree_, &read->ids_));
    *contents = std::move(read);
    return com::Status::Ok();
  }
  // `db` remains the caller's and must outlive the contents. No transaction is begun here: the
  // maps fit the record tables only as long as the caller keeps the rows they name unchanged.
  static com::Status ReadIn(Database& db, std::unique_ptr<Contents>* contents, TreeRows* rows) {
    std::unique_ptr<FileTreeContents> read(new FileTreeContents);
    read->db_ = &db;
    read->in_place_ = true;
    COM_RETURN_IF_ERROR(ReadTree(db, read->tree_, &read->ids_, rows));
    *contents = std::move(read);
    return com::Status::Ok();
  }

  const com::Text& name() const override { return tree_.name(); }
  const model::TextPool& texts() const override { return tree_.texts(); }
  const std::vector<int32_t>& top_groups() const override { return tree_.top_groups(); }
  int32_t group_count() const override { return tree_.group_count(); }
  const model::Model::Group& group(int32_t g) const override { return tree_.group(g); }
  int32_t item_count() const override { return tree_.item_count(); }
  std::string_view item_name(int32_t i, std::string*) const override {
    return tree_.item_name(i);
  }
  const model::TestRecords& tests() const override { return tree_.tests(); }
  const model::MaintenanceRecords& maintenance() const override { return tree_.maintenance(); }
  bool records_in_memory() const override { return false; }
  bool changes_in_place() const override { return in_place_; }

  // Each call scans both tables from start to end, however few records are kept. `to` needs an
  // entry for every item that has records, and `texts` for every text id, the null text's
  // included.
  com::Status AppendRecordsTo(const std::vector<int32_t>& to,
                              const std::vector<model::TextId>& texts,
                              CompactRepository* out) const override {
    // An item of `out` takes a kind of records only when it has none of
    // that kind yet; an item's records come one after the other.
    int32_t last = -1;
    // Decided on an item's first row and held for its other rows. Asking on each row would stop
    // after one: if item 3 has four records and to[3] is 7, the first append already leaves item 7
    // with records.
    bool take = false;
    COM_RETURN_IF_ERROR(ScanRecords<model::TestRecords>(
        *db_, ids_.items, ids_.texts,
        [&](int32_t i, int32_t kind, model::TextId status) -> com::Status {
          const int32_t k = to[static_cast<std::size_t>(i)];
          if (i != last) {
            last = i;
            take = k >= 0 && RecordsOf(out->tests(), static_cast<std::size_t>(k)).size() == 0;
          }
          if (take) out->AppendTest(k, kind, texts[status]);
          return com::Status::Ok();
        }));
    // Without this, if the first item here were also the last one with tests, it would reuse the
    // answer given for its tests.
    last = -1;
    return ScanRecords<model::MaintenanceRecords>(
        *db_, ids_.items, ids_.texts,
        [&](int32_t i, model::TextId category, model::TextId status) -> com::Status {
          const int32_t k = to[static_cast<std::size_t>(i)];
          if (i != last) {
            last = i;
            take =
                k >= 0 && RecordsOf(out->maintenance(), static_cast<std::size_t>(k)).size() == 0;
          }
          if (take) out->AppendMaintenance(k, texts[category], texts[status]);
          return com::Status::Ok();
        });
  }

 private:
  FileTreeContents() = default;

  // Statements are made and ended by each scan; the database is only read.
  std::unique_ptr<Database> owned_;
  // Points to `owned_` after Read and to the caller's database after ReadIn.
  Database* db_ = nullptr;
  bool in_place_ = false;
  CompactRepository tree_;
  TreeIds ids_;
};

}  // namespace

com::Status ReadTreeForUpdate(const std::string& file, std::unique_ptr<Contents>* contents) {
  contents->reset();
  return FileTreeContents::Read(file, contents);
}

// `rows` must not be null; it is emptied first, so nothing from an earlier read remains in it.
com::Status ReadTreeIn(Database& db, std::unique_ptr<Contents>* contents, TreeRows* rows) {
  contents->reset();
  *rows = {};
  return FileTreeContents::ReadIn(db, contents, rows);
}

// Nothing of the file is needed after the return: `db` closes here, and `contents` is set only
// once every read and the COMMIT have succeeded.
com::Status ReadContents(const std::string& file, std::unique_ptr<CompactRepository>* contents) {
  contents->reset();
  Database db;
  COM_RETURN_IF_ERROR(OpenWhole(file, &db));
  auto read = std::make_unique<CompactRepository>();
  TreeIds ids;
  COM_RETURN_IF_ERROR(ReadTree(db, *read, &ids));
  // The counts come from the file and may be negative; cast directly, -1 would become an enormous
  // size, while here it gives 0.
  const auto hint = [](int64_t n) {
    return static_cast<std::size_t>(std::clamp<int64_t>(n, 0, INT32_MAX));
  };
  COM_RETURN_IF_ERROR(
      ReadRecords<model::TestRecords>(db, ids.items, ids.texts, hint(ids.test_hint), *read));
  COM_RETURN_IF_ERROR(ReadRecords<model::MaintenanceRecords>(db, ids.items, ids.texts,
                                                             hint(ids.maintenance_hint), *read));
  COM_RETURN_IF_ERROR(db.Execute("COMMIT", "reading"));
  *contents = std::move(read);
  return com::Status::Ok();
}

}  // namespace kiv::store
