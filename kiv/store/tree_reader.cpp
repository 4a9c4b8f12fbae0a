/*
 * Loads a repository file's tree in the order its pieces depend on each other: the repository row
 * and the texts first, then the range of item ids, then the groups and items side by side, and
 * last the join that puts items under their groups. Rows are kept under the ids the file gives
 * them, while the model works with indexes, so each table fills an id map that turns one into the
 * other. The map's Finish must come before lookups and is where two rows with one id are found.
 * ReadTree runs the whole sequence; the reads of the row, the texts and the groups take a plain
 * database, so they also work without it.
 */
#include "kiv/store/tree_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "com/utf8.h"
#include "kiv/store/errors.h"
#include "kiv/store/item_parts.h"
#include "kiv/store/record_tables.h"
#include "kiv/store/threads.h"

namespace kiv::store {
namespace {

// Opening reads the items of a file with at least this many in parts.
constexpr int64_t kItemsWorthSharing = 4096;

// Both bounds are inclusive, so neighbouring parts must not share an id. The order by id is what
// lets the parts, taken one after another, give all items in id order.
constexpr const char* kItemsSql =
    "SELECT id, group_id, seq, name FROM items WHERE id BETWEEN ?1 AND ?2 ORDER BY id";

// Reads one part's id range into the part. The loop runs inside a lambda so that a failed step or
// a full part also passes the Reset below, and the statement is not left in the middle of its
// rows.
com::Status ReadItems(Statement& rows, std::size_t expected, ItemPart* part) {
  // Ids are unique, so a part holds at most as many rows as ids.
  const auto span = static_cast<uint64_t>(part->high) - static_cast<uint64_t>(part->low);
  // The one is added after the minimum: a part covering every 64-bit id has a span of 2^64 - 1,
  // and adding one to that first would wrap to 0. For ids 1 to 5000 the span is 4999 and, if more
  // are expected, 5000 rows are reserved.
  part->Reserve(static_cast<std::size_t>(std::min<uint64_t>(span, expected)) + 1);
  rows.BindInt(1, part->low);
  rows.BindInt(2, part->high);
  com::Status s = [&]() -> com::Status {
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(rows.Step(&row));
      if (!row) return com::Status::Ok();
      if (!part->Add(rows.Int(0), rows.Int(1), rows.Int(2), rows.Utf8(3))) {
        return com::Status::OutOfMemory(rows.file() + ": more item names than this kiv can hold");
      }
    }
  }();
  rows.Reset();
  return s;
}

}  // namespace

// Works in two passes, since a sub-group may be stored before its parent: the first takes in every
// row and its id, the second resolves parents once all ids are known.
com::Status ReadGroups(Database& db, model::Model::Parts& parts, IdMap* ids,
                       std::vector<int64_t>* group_seq, std::vector<int64_t>* by_index) {
  const std::string& file = db.file();
  Statement rows;
  COM_RETURN_IF_ERROR(rows.Prepare(db, "SELECT id, parent, seq, name FROM groups", "reading groups"));
  std::vector<int64_t> parents;  // INT64_MIN: top level
  std::u16string name;
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(rows.Step(&row));
    if (!row) break;
    // The index is the group's place in parts.groups, so it must be taken before the group is
    // pushed below.
    ids->Add(rows.Int(0), static_cast<int32_t>(parts.groups.size()));
    if (by_index) by_index->push_back(rows.Int(0));
    parents.push_back(rows.Type(1) == SQLITE_NULL ? std::numeric_limits<int64_t>::min()
                                                  : rows.Int(1));
    group_seq->push_back(rows.Int(2));
    const std::string_view utf8 = rows.Utf8(3);
    if (!utf8.data()) {
      parts.groups.push_back({com::Text(), -1, {}, {}});
      continue;
    }
    // UTF-16 never needs more units than UTF-8 has bytes (three bytes give one unit, four give
    // two), so this buffer is large enough. It is reused from row to row.
    name.resize(utf8.size());
    const std::size_t units = com::utf8::DecodeStrict(utf8, name.data());
    parts.groups.push_back({units == com::utf8::kMalformed
                                ? com::Text::FromUtf8(utf8)
                                : com::Text(std::u16string_view(name.data(), units)),
                            -1,
                            {},
                            {}});
  }
  if (!ids->Finish()) return Damaged(file, "two groups with one id");
  for (std::size_t g = 0; g < parts.groups.size(); ++g) {
    if (parents[g] == std::numeric_limits<int64_t>::min()) {
      parts.top_groups.push_back(static_cast<int32_t>(g));
      continue;
    }
    const int32_t parent = ids->Find(parents[g]);
    if (parent < 0) return Damaged(file, "a group's parent is not there");
    parts.groups[g].parent = parent;
    parts.groups[static_cast<std::size_t>(parent)].groups.push_back(static_cast<int32_t>(g));
  }
  return com::Status::Ok();
}

com::Status ReadRepositoryRow(Database& db, RepositoryRow* out) {
  Statement row;
  COM_RETURN_IF_ERROR(row.Prepare(db,
                                  "SELECT name, test_records, maintenance_records FROM repository",
                                  "reading the repository row"));
  bool found = false;
  COM_RETURN_IF_ERROR(row.Step(&found));
  if (!found) return Damaged(db.file(), "the repository row is missing");
  out->name = row.Text(0);
  out->test_hint = row.Int(1);
  out->maintenance_hint = row.Int(2);
  return com::Status::Ok();
}

com::Status ReadTexts(Database& db, model::TextPool* texts, IdMap* ids,
                      std::vector<int64_t>* by_index) {
  Statement rows;
  COM_RETURN_IF_ERROR(rows.Prepare(db, "SELECT id, text FROM texts", "reading texts"));
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(rows.Step(&row));
    if (!row) break;
    if (rows.Type(1) == SQLITE_NULL) return Damaged(db.file(), "a null entry in the texts table");
    const int64_t id = rows.Int(0);
    const model::TextId index = texts->Append(rows.Text(1));
    ids->Add(id, static_cast<int32_t>(index));
    if (by_index) {
      // Index 0 is the null text, which has no row; growing with zeros leaves its id 0.
      by_index->resize(index + 1, 0);
      (*by_index)[index] = id;
    }
  }
  if (!ids->Finish()) return Damaged(db.file(), "two texts with one id");
  return com::Status::Ok();
}

com::Status ReadTree(ReadConnections& connections, Tree* tree) {
  Database& db = connections.main().db();
  const std::string& file = connections.file();
  model::Model::Parts& parts = tree->parts;
  RecordIndex& index = tree->index;
  parts.origin = file;
  {
    RepositoryRow row;
    COM_RETURN_IF_ERROR(ReadRepositoryRow(db, &row));
    parts.name = std::move(row.name);
    index.test_hint = row.test_hint;
    index.maintenance_hint = row.maintenance_hint;
  }
  COM_RETURN_IF_ERROR(ReadTexts(db, &parts.texts, &index.text_ids));
  // The largest id is the count in files the store wrote (and found without
  // a scan); it only sizes buffers, within what the file can hold.
  Statement range;
  // Two queries: SQLite finds one min() or max() without a scan, not both.
  COM_RETURN_IF_ERROR(range.Prepare(
      db, "SELECT (SELECT min(id) FROM items), (SELECT max(id) FROM items)", "reading items"));
  bool any = false;
  COM_RETURN_IF_ERROR(range.Step(&any));
  // An aggregate over an empty table still returns a row, with NULL in it, so having a row does
  // not mean there are items.
  const bool no_items = !any || range.Type(0) == SQLITE_NULL;
  const int64_t low = any ? range.Int(0) : 0;
  const int64_t high = any ? range.Int(1) : 0;
  // Records below the lowest item id or above the highest belong to no item:
  // no report would read them, so nothing may count them either.
  for (const RecordTable* table : {&kTestTable, &kMaintenanceTable}) {
    // With items 1 to 100, a record of item 101 is refused here. A record of an id missing between
    // the two ends passes this check.
    Statement extent;
    COM_RETURN_IF_ERROR(extent.Prepare(db, table->extent_sql, std::string("reading ") + table->what));
    bool row = false;
    COM_RETURN_IF_ERROR(extent.Step(&row));
    if (row && extent.Type(0) != SQLITE_NULL &&
        (no_items || extent.Int(0) < low || extent.Int(1) > high)) {
      return Damaged(file, std::string(table->what) + " of items that are not there");
    }
  }
  // The file's size caps what a stray high id can claim: a file of 1600 bytes expects at most 100
  // items. The caller must therefore have set file_size before this.
  const auto expected = static_cast<std::size_t>(
      std::clamp<int64_t>(high, 0, static_cast<int64_t>(index.file_size / 16)));
  // A large file's items are read in parts by id; ids as the store numbers
  // them, from 1 up, cut evenly.
  const std::size_t pieces =
      low >= 1 && high <= INT32_MAX && high - low + 1 >= kItemsWorthSharing
          ? connections.PartsFor(static_cast<std::size_t>(high - low + 1),
                                 static_cast<std::size_t>(kItemsWorthSharing))
          : 1;
  // The first id of part p. With ids 1 to 10000 in two pieces, bound(1) is 1 + 10000 * 1 / 2 =
  // 5001, so the parts are 1 to 5000 and 5001 upward. The product cannot overflow, as ids above
  // INT32_MAX are read in one piece, which spans all 64-bit ids, negative ones included.
  const auto bound = [&](std::size_t p) {
    if (pieces == 1) {
      return p == 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    if (p == pieces) return std::numeric_limits<int64_t>::max();
    return low + (high - low + 1) * static_cast<int64_t>(p) / static_cast<int64_t>(pieces);
  };
  std::deque<ItemPart> read(pieces);
  for (std::size_t p = 0; p < read.size(); ++p) {
    read[p].low = bound(p);
    read[p].high = p + 1 == read.size() ? std::numeric_limits<int64_t>::max() : bound(p + 1) - 1;
  }

  // While helpers read the items, this thread reads the groups and makes
  // room for the items, touched here rather than after the reading.
  IdMap group_ids;
  const auto groups = [&]() -> com::Status {
    std::vector<int64_t> group_seq;
    COM_RETURN_IF_ERROR(ReadGroups(db, parts, &group_ids, &group_seq));
    COM_RETURN_IF_ERROR(OrderGroups(file, group_seq, parts));
    if (read.size() > 1) {
      const std::size_t slots =
          any && low <= high ? static_cast<std::size_t>(std::min<uint64_t>(
                                   static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1,
                                   expected))
                             : 0;
      parts.items.resize(slots);
      // The counters may still be moving while they are read; relaxed loads will do because the
      // sums only size a buffer.
      uint64_t rows = 0, units = 0;
      for (const ItemPart& part : read) {
        rows += part.progress_rows.load(std::memory_order_relaxed);
        units += part.progress_units.load(std::memory_order_relaxed);
      }
      // Names as long as those read so far, and a little more.
      if (rows >= 1024) {
        // With 2048 rows and 40960 units read so far, names average 20 units; 10000 slots then get
        // room for about 220000.
        parts.item_names.resize(static_cast<std::size_t>(static_cast<double>(units) /
                                                         static_cast<double>(rows) * 1.1 *
                                                         static_cast<double>(slots)));
      }
    }
    return com::Status::Ok();
  };
  COM_RETURN_IF_ERROR(connections.ReadParts(
      read.size(),
      [&](std::size_t p, Connection& c) -> com::Status {
        Statement* rows = nullptr;
        COM_RETURN_IF_ERROR(c.Prepared(kItemsSql, "reading items", &rows));
        return ReadItems(*rows, expected, &read[p]);
      },
      groups));
  // Joining needs every part complete and the group ids finished, so it waits until both reads
  // have succeeded.
  return JoinItems(file, read, low, group_ids, parts, &index.item_ids, &index.item_index);
}

}  // namespace kiv::store
