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
#include "kiv/store/record_tables.h"
#include "kiv/store/threads.h"

namespace kiv::store {
namespace {

// Opening reads the items of a file with at least this many in parts.
constexpr int64_t kItemsWorthSharing = 4096;

constexpr const char* kItemsSql =
    "SELECT id, group_id, seq, name FROM items WHERE id BETWEEN ?1 AND ?2 ORDER BY id";

// A growable array of a trivial type whose new room is not initialised, so
// that the thread filling it is the first to touch its pages, once.
template <class T>
class Buffer {
 public:
  std::size_t size() const { return size_; }
  const T* data() const { return data_.get(); }
  const T& operator[](std::size_t i) const { return data_[i]; }
  // Room for `more` elements after the last.
  T* Room(std::size_t more) {
    if (more > capacity_ - size_) Reserve(std::max(size_ + more, 2 * capacity_));
    return data_.get() + size_;
  }
  void Reserve(std::size_t n) {
    if (n <= capacity_) return;
    auto bigger = std::make_unique_for_overwrite<T[]>(n);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(bigger);
    capacity_ = n;
  }
  // Counts `n` elements written at Room() in.
  void Grown(std::size_t n) { size_ += n; }
  void Push(T value) {
    *Room(1) = value;
    ++size_;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The rows of the items table with ids in [low, high], in id order, as read
// by one connection.
struct ItemPart {
  int64_t low = 0;
  int64_t high = 0;
  std::size_t count = 0;
  // Ids first_id, first_id + 1, ... while `ids` is empty.
  int64_t first_id = 0;
  Buffer<int64_t> ids;
  Buffer<int64_t> group;
  Buffer<int64_t> seq;
  Buffer<uint32_t> name_end;  // in `names`, after row k's name
  Buffer<char16_t> names;
  // Rows read and their name units so far, for another thread's estimate.
  std::atomic<uint64_t> progress_rows{0};
  std::atomic<uint64_t> progress_units{0};
};

com::Status ReadItems(Statement& rows, std::size_t expected, ItemPart* part) {
  // Ids are unique, so a part holds at most as many rows as ids.
  const auto span = static_cast<uint64_t>(part->high) - static_cast<uint64_t>(part->low);
  const std::size_t capacity = static_cast<std::size_t>(std::min<uint64_t>(span, expected)) + 1;
  part->group.Reserve(capacity);
  part->seq.Reserve(capacity);
  part->name_end.Reserve(capacity);
  part->names.Reserve(capacity * 32);
  rows.BindInt(1, part->low);
  rows.BindInt(2, part->high);
  com::Status s = [&]() -> com::Status {
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(rows.Step(&row));
      if (!row) return com::Status::Ok();
      const int64_t id = rows.Int(0);
      const std::size_t k = part->count;
      if (k == 0) {
        part->first_id = id;
      } else if (part->ids.size() == 0 &&
                 static_cast<uint64_t>(id) - static_cast<uint64_t>(part->first_id) != k) {
        // Not numbered as the store numbers them: from here on, listed.
        part->ids.Reserve(capacity);
        for (std::size_t j = 0; j < k; ++j) part->ids.Push(part->first_id + static_cast<int64_t>(j));
      }
      if (part->ids.size() != 0) part->ids.Push(id);
      part->group.Push(rows.Int(1));
      part->seq.Push(rows.Int(2));
      const std::string_view utf8 = rows.Utf8(3);
      std::size_t units = com::utf8::DecodeStrict(utf8, part->names.Room(utf8.size()));
      if (units == com::utf8::kMalformed) {
        const com::Text text = com::Text::FromUtf8(utf8);
        units = text.size();
        std::memcpy(part->names.Room(units), text.data(), units * sizeof(char16_t));
      }
      part->names.Grown(units);
      if (part->names.size() > std::numeric_limits<uint32_t>::max()) {
        return com::Status::OutOfMemory(rows.file() + ": more item names than this kiv can hold");
      }
      part->name_end.Push(static_cast<uint32_t>(part->names.size()));
      part->count = k + 1;
      if ((part->count & 1023) == 0) {
        part->progress_units.store(part->names.size(), std::memory_order_relaxed);
        part->progress_rows.store(part->count, std::memory_order_relaxed);
      }
    }
  }();
  rows.Reset();
  return s;
}

com::Status ReadGroups(Database& db, model::Model::Parts& parts, IdMap* ids,
                       std::vector<int64_t>* group_seq) {
  const std::string& file = db.file();
  Statement rows;
  COM_RETURN_IF_ERROR(rows.Prepare(db, "SELECT id, parent, seq, name FROM groups", "reading groups"));
  std::vector<int64_t> parents;  // INT64_MIN: top level
  std::u16string name;
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(rows.Step(&row));
    if (!row) break;
    ids->Add(rows.Int(0), static_cast<int32_t>(parts.groups.size()));
    parents.push_back(rows.Type(1) == SQLITE_NULL ? std::numeric_limits<int64_t>::min()
                                                  : rows.Int(1));
    group_seq->push_back(rows.Int(2));
    const std::string_view utf8 = rows.Utf8(3);
    if (!utf8.data()) {
      parts.groups.push_back({com::Text(), -1, {}, {}});
      continue;
    }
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

// Puts `list` (indices into `seq`) in order of position.
void ByPosition(std::vector<int32_t>& list, const std::vector<int64_t>& seq) {
  const auto before = [&](int32_t a, int32_t b) {
    return seq[static_cast<std::size_t>(a)] < seq[static_cast<std::size_t>(b)];
  };
  if (!std::is_sorted(list.begin(), list.end(), before)) {
    std::stable_sort(list.begin(), list.end(), before);
  }
}

// The groups in order of position, every one below a top-level group.
com::Status OrderGroups(const std::string& file, const std::vector<int64_t>& group_seq,
                        model::Model::Parts& parts) {
  ByPosition(parts.top_groups, group_seq);
  for (model::Model::Group& group : parts.groups) ByPosition(group.groups, group_seq);
  // Every group must hang below a top-level one; the rest form a cycle.
  std::size_t reached = 0;
  std::vector<int32_t> queue(parts.top_groups.begin(), parts.top_groups.end());
  while (reached < queue.size()) {
    const int32_t g = queue[reached++];
    for (int32_t sub : parts.groups[static_cast<std::size_t>(g)].groups) queue.push_back(sub);
  }
  if (reached != parts.groups.size()) {
    return Damaged(file, std::to_string(parts.groups.size() - reached) +
                             " groups hang below no top-level group (their parents form a cycle)");
  }
  return com::Status::Ok();
}

// Puts the item parts together into parts.items and parts.item_names, and
// the items into their groups, in id order.
com::Status JoinItems(const std::string& file, std::deque<ItemPart>& read, int64_t low,
                      const IdMap& group_ids, Tree* tree) {
  model::Model::Parts& parts = tree->parts;
  std::size_t count = 0;
  std::size_t units = 0;
  bool consecutive = true;  // ids low, low + 1, ...: the store's numbering
  for (const ItemPart& part : read) {
    consecutive = consecutive && part.ids.size() == 0 &&
                  (part.count == 0 || static_cast<uint64_t>(part.first_id) -
                                              static_cast<uint64_t>(low) == count);
    count += part.count;
    units += part.names.size();
  }
  if (count > static_cast<std::size_t>(INT32_MAX) ||
      units > std::numeric_limits<uint32_t>::max()) {
    return com::Status::OutOfMemory(file + ": more items than this kiv can hold");
  }
  parts.items.resize(count);
  if (units > parts.item_names.size()) parts.item_names.reserve(units);
  parts.item_names.resize(units);
  if (parts.item_names.capacity() > units + units / 4 + 4096) parts.item_names.shrink_to_fit();
  // Each part to its place, at once.
  std::vector<std::size_t> item_at(read.size() + 1, 0);
  std::vector<uint32_t> name_at(read.size() + 1, 0);
  for (std::size_t p = 0; p < read.size(); ++p) {
    item_at[p + 1] = item_at[p] + read[p].count;
    name_at[p + 1] = name_at[p] + static_cast<uint32_t>(read[p].names.size());
  }
  std::vector<char> lost_group(read.size(), 0);
  ParallelFor(read.size(), [&](std::size_t p) {
    const ItemPart& part = read[p];
    if (part.names.size() > 0) {
      std::memcpy(parts.item_names.data() + name_at[p], part.names.data(),
                  part.names.size() * sizeof(char16_t));
    }
    model::Model::Item* out = parts.items.data() + item_at[p];
    uint32_t begin = 0;
    for (std::size_t k = 0; k < part.count; ++k) {
      const int32_t group = group_ids.Find(part.group[k]);
      if (group < 0) lost_group[p] = 1;
      const uint32_t end = part.name_end[k];
      out[k] = {group, name_at[p] + begin, end - begin};
      begin = end;
    }
  });
  for (char lost : lost_group) {
    if (lost) return Damaged(file, "an item's group is not there");
  }
  {
    std::vector<uint32_t> per_group(parts.groups.size(), 0);
    for (const model::Model::Item& item : parts.items)
      ++per_group[static_cast<std::size_t>(item.group)];
    for (std::size_t g = 0; g < parts.groups.size(); ++g) parts.groups[g].items.reserve(per_group[g]);
  }
  // Each group's items in id order, and whether that is their order of
  // position: within a run of one group's items, seq ascending, and no
  // group with two runs.
  bool in_position = true;
  {
    int32_t last_group = -1;
    int64_t last_seq = 0;
    std::size_t at = 0;
    for (const ItemPart& part : read) {
      for (std::size_t k = 0; k < part.count; ++k, ++at) {
        const int32_t group = parts.items[at].group;
        std::vector<int32_t>& list = parts.groups[static_cast<std::size_t>(group)].items;
        const int64_t seq = part.seq[k];
        if (group == last_group) {
          in_position = in_position && !(seq < last_seq);
        } else {
          in_position = in_position && list.empty();
        }
        last_group = group;
        last_seq = seq;
        list.push_back(static_cast<int32_t>(at));
      }
    }
  }
  if (!in_position) {
    std::vector<int64_t> item_seq;
    item_seq.reserve(count);
    for (const ItemPart& part : read) item_seq.insert(item_seq.end(), part.seq.data(), part.seq.data() + part.count);
    for (model::Model::Group& group : parts.groups) ByPosition(group.items, item_seq);
  }
  RecordIndex& index = tree->index;
  index.item_ids.count = count;
  if (consecutive) {
    index.item_ids.first = low;
    index.item_index.SetConsecutive(low, count);
  } else {
    index.item_ids.list.reserve(count);
    index.item_index.Reserve(count);
    for (const ItemPart& part : read) {
      for (std::size_t k = 0; k < part.count; ++k) {
        const int64_t id = part.ids.size() == 0 ? part.first_id + static_cast<int64_t>(k) : part.ids[k];
        index.item_index.Add(id, static_cast<int32_t>(index.item_ids.list.size()));
        index.item_ids.list.push_back(id);
      }
    }
    if (!index.item_index.Finish()) return Damaged(file, "two items with one id");
  }
  return com::Status::Ok();
}

}  // namespace

com::Status ReadTree(ReadConnections& connections, Tree* tree) {
  Database& db = connections.main().db();
  const std::string& file = connections.file();
  model::Model::Parts& parts = tree->parts;
  RecordIndex& index = tree->index;
  parts.origin = file;
  {
    Statement row;
    COM_RETURN_IF_ERROR(row.Prepare(
        db, "SELECT name, test_records, maintenance_records FROM repository", "reading the repository row"));
    bool found = false;
    COM_RETURN_IF_ERROR(row.Step(&found));
    if (!found) return Damaged(file, "the repository row is missing");
    parts.name = row.Text(0);
    index.test_hint = row.Int(1);
    index.maintenance_hint = row.Int(2);
  }
  {
    Statement rows;
    COM_RETURN_IF_ERROR(rows.Prepare(db, "SELECT id, text FROM texts", "reading texts"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(rows.Step(&row));
      if (!row) break;
      if (rows.Type(1) == SQLITE_NULL) return Damaged(file, "a null entry in the texts table");
      index.text_ids.Add(rows.Int(0), static_cast<int32_t>(parts.texts.Append(rows.Text(1))));
    }
    if (!index.text_ids.Finish()) return Damaged(file, "two texts with one id");
  }
  // The largest id is the count in files the store wrote (and found without
  // a scan); it only sizes buffers, within what the file can hold.
  Statement range;
  // Two queries: SQLite finds one min() or max() without a scan, not both.
  COM_RETURN_IF_ERROR(range.Prepare(
      db, "SELECT (SELECT min(id) FROM items), (SELECT max(id) FROM items)", "reading items"));
  bool any = false;
  COM_RETURN_IF_ERROR(range.Step(&any));
  const bool no_items = !any || range.Type(0) == SQLITE_NULL;
  const int64_t low = any ? range.Int(0) : 0;
  const int64_t high = any ? range.Int(1) : 0;
  // Records below the lowest item id or above the highest belong to no item:
  // no report would read them, so nothing may count them either.
  for (const RecordTable* table : {&kTestTable, &kMaintenanceTable}) {
    Statement extent;
    COM_RETURN_IF_ERROR(extent.Prepare(db, table->extent_sql, std::string("reading ") + table->what));
    bool row = false;
    COM_RETURN_IF_ERROR(extent.Step(&row));
    if (row && extent.Type(0) != SQLITE_NULL &&
        (no_items || extent.Int(0) < low || extent.Int(1) > high)) {
      return Damaged(file, std::string(table->what) + " of items that are not there");
    }
  }
  const auto expected = static_cast<std::size_t>(
      std::clamp<int64_t>(high, 0, static_cast<int64_t>(index.file_size / 16)));
  // A large file's items are read in parts by id; ids as the store numbers
  // them, from 1 up, cut evenly.
  const std::size_t pieces =
      low >= 1 && high <= INT32_MAX && high - low + 1 >= kItemsWorthSharing
          ? connections.PartsFor(static_cast<std::size_t>(high - low + 1),
                                 static_cast<std::size_t>(kItemsWorthSharing))
          : 1;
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
      uint64_t rows = 0, units = 0;
      for (const ItemPart& part : read) {
        rows += part.progress_rows.load(std::memory_order_relaxed);
        units += part.progress_units.load(std::memory_order_relaxed);
      }
      // Names as long as those read so far, and a little more.
      if (rows >= 1024) {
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
  return JoinItems(file, read, low, group_ids, tree);
}

}  // namespace kiv::store
