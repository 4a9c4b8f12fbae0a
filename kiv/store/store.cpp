#include "kiv/store/store.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "com/atomic_file.h"
#include "com/guard.h"
#include "com/utf8.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE repository (
  name TEXT,
  test_records INTEGER NOT NULL,
  maintenance_records INTEGER NOT NULL
) STRICT;
CREATE TABLE texts (
  id INTEGER PRIMARY KEY,
  text TEXT NOT NULL UNIQUE
) STRICT;
CREATE TABLE groups (
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES groups (id),
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (parent, seq)
) STRICT;
CREATE TABLE items (
  id INTEGER PRIMARY KEY,
  group_id INTEGER NOT NULL REFERENCES groups (id),
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (group_id, seq)
) STRICT;
CREATE TABLE tests (
  item INTEGER NOT NULL REFERENCES items (id),
  seq INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  status INTEGER REFERENCES texts (id),
  PRIMARY KEY (item, seq)
) STRICT, WITHOUT ROWID;
CREATE TABLE maintenance (
  item INTEGER NOT NULL REFERENCES items (id),
  seq INTEGER NOT NULL,
  category INTEGER REFERENCES texts (id),
  status INTEGER REFERENCES texts (id),
  PRIMARY KEY (item, seq)
) STRICT, WITHOUT ROWID;
CREATE VIEW test_records AS
  SELECT t.item, t.seq, t.kind, s.text AS status
  FROM tests t LEFT JOIN texts s ON s.id = t.status;
CREATE VIEW maintenance_records AS
  SELECT m.item, m.seq, c.text AS category, s.text AS status
  FROM maintenance m LEFT JOIN texts c ON c.id = m.category LEFT JOIN texts s ON s.id = m.status;
)sql";

com::Status Damaged(const std::string& file, const std::string& what) {
  return com::Status::InvalidData(file + ": damaged: " + what);
}

com::Status NotRepository(const std::string& file, const std::string& why) {
  return com::Status::InvalidData(file + ": not a Kiv repository (" + why + ")");
}

com::Status Errno(const std::string& file, std::string_view doing) {
  const int error = errno;
  return com::Status::IoError(file + ": " + std::string(doing) + ": " + std::strerror(error));
}

uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// The file a path names: the same device and inode is the same file, even
// when another program has since put a new one under the name.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

bool IdentityOf(const std::string& file, FileIdentity* identity) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  *identity = {st.st_dev, st.st_ino};
  return true;
}

// Checks what the file's first 100 bytes (the SQLite header) say before
// SQLite sees the file, so that each way a file can be wrong gets its own
// message. Sets *size to the file's size and *identity to the file's.
com::Status CheckHeader(const std::string& file, uint64_t* size, FileIdentity* identity) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return com::Status::FileNotFound(file + ": no such file");
    return Errno(file, "looking at the file");
  }
  if (!S_ISREG(st.st_mode)) return NotRepository(file, "not a regular file");
  *size = static_cast<uint64_t>(st.st_size);
  *identity = {st.st_dev, st.st_ino};
  if (st.st_size == 0) return NotRepository(file, "the file is empty");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno(file, "opening");
  unsigned char header[100];
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got < 0) return Errno(file, "reading");
  static constexpr char kMagic[] = "SQLite format 3";  // and its terminating zero
  if (got < static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return NotRepository(file, "not an SQLite database");
  }
  if (BigEndian32(header + 68) != static_cast<uint32_t>(kApplicationId)) {
    return NotRepository(file, "an SQLite database of some other program");
  }
  const uint32_t format = BigEndian32(header + 60);
  if (format > static_cast<uint32_t>(kFormat)) {
    return com::Status::InvalidData(file + ": written in repository format " +
                                    std::to_string(format) + " by a newer kiv; this one reads format " +
                                    std::to_string(kFormat));
  }
  if (format < 1) return Damaged(file, "no repository format recorded");
  uint32_t page_size = (uint32_t{header[16]} << 8) | header[17];
  if (page_size == 1) page_size = 65536;
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) {
    return Damaged(file, "impossible page size " + std::to_string(page_size));
  }
  // The page count in the header is valid when written by a current SQLite,
  // which the two counters agree on.
  if (BigEndian32(header + 24) == BigEndian32(header + 92)) {
    const uint64_t expected = uint64_t{BigEndian32(header + 28)} * page_size;
    if (expected != *size) {
      return Damaged(file, "the file holds " + std::to_string(*size) + " bytes, its header says " +
                               std::to_string(expected) + " (cut short or extended)");
    }
  }
  return com::Status::Ok();
}

// Maps the ids of a table to dense indices. Ids written by the store are
// 1..n for indices 0..n-1, found by subtraction; other ids near 0..n by
// position in a table; the rest (a file edited by hand) by binary search.
// Either way, no hashing per record.
class IdMap {
 public:
  void Reserve(std::size_t n) { pairs_.reserve(n); }
  void Add(int64_t id, int32_t index) { pairs_.push_back({id, index}); }
  // Call once all ids are in. False when an id repeats.
  bool Finish() {
    // Ids come in ascending order from a table scan; sorting is for the rest.
    if (!std::is_sorted(pairs_.begin(), pairs_.end())) std::sort(pairs_.begin(), pairs_.end());
    for (std::size_t i = 1; i < pairs_.size(); ++i) {
      if (pairs_[i].first == pairs_[i - 1].first) return false;
    }
    bool consecutive = true;
    for (std::size_t i = 0; consecutive && i < pairs_.size(); ++i) {
      consecutive = pairs_[i].second == static_cast<int32_t>(i) &&
                    static_cast<uint64_t>(pairs_[i].first) - static_cast<uint64_t>(pairs_[0].first) == i;
    }
    if (consecutive) {
      SetConsecutive(pairs_.empty() ? 0 : pairs_.front().first, pairs_.size());
    } else if (pairs_.front().first >= 0 &&
               pairs_.back().first < static_cast<int64_t>(2 * pairs_.size() + 1024)) {
      dense_.assign(static_cast<std::size_t>(pairs_.back().first) + 1, -1);
      for (const auto& [id, index] : pairs_) dense_[static_cast<std::size_t>(id)] = index;
      pairs_.clear();
      pairs_.shrink_to_fit();
    }
    return true;
  }
  // Ids first, first + 1, ... for indices 0, 1, ..., n - 1 (n < 2^31).
  void SetConsecutive(int64_t first, std::size_t n) {
    pairs_.clear();
    pairs_.shrink_to_fit();
    dense_.clear();
    first_ = first;
    consecutive_ = n;
  }
  // -1 when absent.
  int32_t Find(int64_t id) const {
    if (pairs_.empty()) {
      if (dense_.empty()) {
        const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(first_);
        return at < consecutive_ ? static_cast<int32_t>(at) : -1;
      }
      return id >= 0 && static_cast<uint64_t>(id) < dense_.size() ? dense_[static_cast<std::size_t>(id)]
                                                                   : -1;
    }
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(), std::pair<int64_t, int32_t>{id, INT32_MIN});
    return it != pairs_.end() && it->first == id ? it->second : -1;
  }

 private:
  std::vector<std::pair<int64_t, int32_t>> pairs_;
  std::vector<int32_t> dense_;
  int64_t first_ = 0;
  uint64_t consecutive_ = 0;  // with pairs_ and dense_ empty: ids first_ + [0, consecutive_)
};

// The ids of a table by index: first + i, as the store numbers them, or as
// listed.
struct IdList {
  int64_t first = 0;
  std::vector<int64_t> list;  // empty: first + i
  std::size_t count = 0;
  int64_t operator[](std::size_t i) const {
    return list.empty() ? first + static_cast<int64_t>(i) : list[i];
  }
  std::size_t size() const { return count; }
};

// Begins a read transaction and takes its lock, so that what follows reads
// one state of the file; answers the file's data version.
com::Status BeginRead(Database& db, int64_t* version) {
  COM_RETURN_IF_ERROR(db.Execute("BEGIN", "starting to read"));
  Statement statement;
  COM_RETURN_IF_ERROR(statement.Prepare(db, "PRAGMA data_version", "reading the data version"));
  bool row = false;
  COM_RETURN_IF_ERROR(statement.Step(&row));
  *version = row ? statement.Int(0) : 0;
  return com::Status::Ok();
}

// A load of at least this many items is shared out over helper connections.
// Below it, starting them costs more than it saves (a few hundred items are
// a few milliseconds of rows).
constexpr std::size_t kItemsWorthSharing = 256;
// Helper connections besides the repository's own.
constexpr unsigned kMostHelpers = 3;
// Opening reads the items of a file with at least this many in parts too.
constexpr int64_t kItemsWorthSharingAtOpening = 4096;

constexpr const char* kItemsSql =
    "SELECT id, group_id, seq, name FROM items WHERE id BETWEEN ?1 AND ?2 ORDER BY id";
constexpr const char* kTestsSql =
    "SELECT item, kind, status FROM tests WHERE item BETWEEN ?1 AND ?2 ORDER BY item, seq";
constexpr const char* kMaintenanceSql =
    "SELECT item, category, status FROM maintenance WHERE item BETWEEN ?1 AND ?2 "
    "ORDER BY item, seq";

// How many parts a read of `items` items is cut into, `worth` being the
// least worth a part of its own.
std::size_t PartsFor(std::size_t items, std::size_t worth) {
  if (items < worth) return 1;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min<std::size_t>({std::size_t{kMostHelpers} + 1, cores, items / (worth / 2)});
}

// A read-only connection of a repository's own besides the one it was
// opened with, for one part of a large read, on a thread of its own. It is
// usable only when it was seen to open the file the repository was opened
// from.
struct Helper {
  std::unique_ptr<Database> db;  // statements below are finalised first
  Statement items;
  Statement tests;
  Statement maintenance;
  bool usable = false;
};

std::unique_ptr<Helper> MakeHelper(const std::string& file, const FileIdentity& identity) {
  auto h = std::make_unique<Helper>();
  FileIdentity before, after;
  h->db = std::make_unique<Database>();
  h->usable = IdentityOf(file, &before) && before == identity &&
              h->db->Open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX).ok() &&
              h->items.Prepare(*h->db, kItemsSql, "reading items").ok() &&
              h->tests.Prepare(*h->db, kTestsSql, "reading test records").ok() &&
              h->maintenance.Prepare(*h->db, kMaintenanceSql, "reading maintenance records").ok() &&
              IdentityOf(file, &after) && after == identity;
  return h;
}

// Runs read(p) for each p below `parts`: the first on this thread, each
// other on a thread of its own with helper p - 1 when that one is usable,
// and on this thread after the others otherwise. Returns whether a helper
// read.
template <class Read>
bool RunParts(std::size_t parts, std::vector<std::unique_ptr<Helper>>& helpers,
              std::vector<com::Status>* results, Read&& read) {
  results->assign(parts, com::Status::Ok());
  std::vector<std::thread> threads;
  std::vector<bool> helped(parts, false);
  for (std::size_t p = 1; p < parts; ++p) {
    Helper* h = p - 1 < helpers.size() ? helpers[p - 1].get() : nullptr;
    if (!h || !h->usable) continue;
    try {
      threads.emplace_back([&, p, h] {
        (*results)[p] = com::Guard([&]() -> com::Status {
          COM_RETURN_IF_ERROR(h->db->Execute("BEGIN", "starting to read"));
          com::Status r = read(p, h);
          com::Status end = h->db->Execute("COMMIT", "finishing reading");
          return r.ok() ? end : r;
        });
      });
      helped[p] = true;
    } catch (const std::exception&) {
      // No thread to be had: this thread reads the part.
    }
  }
  (*results)[0] = com::Guard([&] { return read(0, nullptr); });
  for (std::thread& t : threads) t.join();
  for (std::size_t p = 1; p < parts; ++p) {
    if (!helped[p] && (*results)[0].ok()) (*results)[p] = com::Guard([&] { return read(p, nullptr); });
  }
  return std::find(helped.begin(), helped.end(), true) != helped.end();
}

// The data version of `db` in a read transaction of its own: the same as at
// the opening when nobody committed since.
com::Status CheckVersion(Database& db, Statement& version_statement, int64_t version) {
  COM_RETURN_IF_ERROR(db.Execute("BEGIN", "starting to read"));
  bool row = false;
  com::Status v = version_statement.Step(&row);
  const int64_t now = row ? version_statement.Int(0) : version;
  version_statement.Reset();
  com::Status end = db.Execute("COMMIT", "finishing reading");
  COM_RETURN_IF_ERROR(v);
  COM_RETURN_IF_ERROR(end);
  if (now != version) {
    return com::Status::InvalidData(db.file() +
                                    ": changed by another program since it was opened; open it again");
  }
  return com::Status::Ok();
}

// Reads records group by group, on first use. A group's items written by the
// store have consecutive ids, so its records are one key range: one range
// scan each. Items numbered otherwise (a file edited by hand) cost one scan
// per run of consecutive ids.
//
// SQLite spends about half a microsecond on each row it hands out, and a
// report over one product of a large repository reads a million, so a load
// of many items is shared out: the ids are cut into a few parts, read at
// once by the repository's connection and by helper connections of this
// source, one thread each, and appended in id order, so the columns come out
// as one scan would leave them. The parts must all read the file as it was
// opened: a helper is only used once it is known to have the opened file
// itself (not another one put under its name since), and a commit by
// another program since the opening, which the repository's connection sees
// after the parts are read, refuses the load. A helper that cannot be used
// leaves its part to the repository's connection.
class FileRecords final : public model::RecordSource {
 public:
  FileRecords(std::unique_ptr<Database> db, std::vector<std::unique_ptr<Helper>> helpers,
              FileIdentity identity, int64_t version, uint64_t file_size,
              IdList item_ids, IdMap item_index, IdMap text_ids, int64_t test_hint,
              int64_t maintenance_hint)
      : db_(std::move(db)),
        helpers_(std::move(helpers)),
        identity_(identity),
        version_(version),
        file_size_(file_size),
        item_ids_(std::move(item_ids)),
        item_index_(std::move(item_index)),
        text_ids_(std::move(text_ids)),
        test_hint_(test_hint),
        maintenance_hint_(maintenance_hint) {
    tests_.what = "test records";
    tests_.hint = test_hint_;
    tests_.sql = kTestsSql;
    tests_.read = &FileRecords::ReadTest;
    tests_.helper_rows = &Helper::tests;
    maintenance_.what = "maintenance records";
    maintenance_.hint = maintenance_hint_;
    maintenance_.sql = kMaintenanceSql;
    maintenance_.read = &FileRecords::ReadMaintenance;
    maintenance_.helper_rows = &Helper::maintenance;
  }
  com::Status LoadTests(const model::Model& model, const std::vector<int32_t>& groups,
                        model::TestRecords* records) override {
    if (!tests_.prepared) {
      COM_RETURN_IF_ERROR(Prepare(&tests_));
      const std::size_t n = Hint(test_hint_);
      records->kind.reserve(n);
      records->status.reserve(n);
    }
    return Load(model, groups, tests_, &records->by_item, records->status.size(),
                [&](const Chunk& chunk) {
                  records->kind.insert(records->kind.end(), chunk.first.begin(), chunk.first.end());
                  records->status.insert(records->status.end(), chunk.second.begin(),
                                         chunk.second.end());
                });
  }

  com::Status LoadMaintenance(const model::Model& model, const std::vector<int32_t>& groups,
                              model::MaintenanceRecords* records) override {
    if (!maintenance_.prepared) {
      COM_RETURN_IF_ERROR(Prepare(&maintenance_));
      const std::size_t n = Hint(maintenance_hint_);
      records->category.reserve(n);
      records->status.reserve(n);
    }
    return Load(model, groups, maintenance_, &records->by_item, records->status.size(),
                [&](const Chunk& chunk) {
                  records->category.insert(records->category.end(), chunk.first.begin(),
                                           chunk.first.end());
                  records->status.insert(records->status.end(), chunk.second.begin(),
                                         chunk.second.end());
                });
  }

  com::Status CountRecords(std::vector<uint32_t>* tests,
                           std::vector<uint32_t>* maintenance) override {
    COM_RETURN_IF_ERROR(Count("SELECT item, count(*) FROM tests GROUP BY item", tests));
    return Count("SELECT item, count(*) FROM maintenance GROUP BY item", maintenance);
  }

 private:
  com::Status Count(const char* sql, std::vector<uint32_t>* per_item) {
    per_item->assign(item_ids_.size(), 0);
    Statement rows;
    COM_RETURN_IF_ERROR(rows.Prepare(*db_, sql, "counting records"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(rows.Step(&row));
      if (!row) break;
      const int32_t index = item_index_.Find(rows.Int(0));
      if (index < 0) return Damaged(db_->file(), "records of an item that is not there");
      (*per_item)[static_cast<std::size_t>(index)] = static_cast<uint32_t>(rows.Int(1));
    }
    return com::Status::Ok();
  }

  // The rows of one part of a load: the two columns of the records, in the
  // model's 32-bit form, and how many records each item (by index) has, in
  // the order the items came.
  struct Chunk {
    std::vector<int32_t> first;  // kind, or category
    std::vector<model::TextId> second;  // status
    std::vector<std::pair<int32_t, uint32_t>> items;
  };
  using ReadRow = com::Status (FileRecords::*)(const Statement& row, int64_t item, int32_t* first,
                                               model::TextId* second) const;

  struct Kind {
    const char* what = "";
    const char* sql = "";
    ReadRow read = nullptr;
    Statement Helper::*helper_rows = nullptr;
    int64_t hint = 0;  // records of the kind in the file, as written
    Statement rows;
    Statement version;
    bool prepared = false;
  };

  com::Status Prepare(Kind* kind) {
    COM_RETURN_IF_ERROR(kind->rows.Prepare(*db_, kind->sql, std::string("reading ") + kind->what));
    COM_RETURN_IF_ERROR(kind->version.Prepare(*db_, "PRAGMA data_version", "checking for changes"));
    kind->prepared = true;
    return com::Status::Ok();
  }

  // Rows take a few bytes each at least, so the file's size bounds a hint
  // that a hand-edited file could make absurd. Reserving touches no memory.
  std::size_t Hint(int64_t hint) const {
    return static_cast<std::size_t>(std::clamp<int64_t>(hint, 0, static_cast<int64_t>(file_size_ / 4)));
  }

  // A record's text id: one call for the column where a plain integer could
  // be asked whether it is NULL too (NULL reads as 0, and the store gives no
  // text the id 0).
  com::Status TextOf(const Statement& row, int column, int64_t item, const char* kind,
                     model::TextId* id) const {
    const int64_t value = row.Int(column);
    if (value == 0 && row.Type(column) == SQLITE_NULL) {
      *id = model::kNullText;
      return com::Status::Ok();
    }
    const int32_t found = text_ids_.Find(value);
    if (found < 0 || (value == 0 && row.Type(column) != SQLITE_INTEGER)) {
      return Damaged(db_->file(), std::string("a ") + kind + " record of item " +
                                      std::to_string(item) + " refers to a text that is not there");
    }
    *id = static_cast<model::TextId>(found);
    return com::Status::Ok();
  }

  com::Status ReadTest(const Statement& row, int64_t item, int32_t* kind,
                       model::TextId* status) const {
    // The table is STRICT: SQLite keeps kinds integers.
    const int64_t value = row.Int(1);
    if (value < INT32_MIN || value > INT32_MAX) {
      return Damaged(db_->file(), "a test record of item " + std::to_string(item) +
                                      " has a kind beyond 32 bits");
    }
    *kind = static_cast<int32_t>(value);
    return TextOf(row, 2, item, "test", status);
  }

  com::Status ReadMaintenance(const Statement& row, int64_t item, int32_t* category,
                              model::TextId* status) const {
    model::TextId c;
    COM_RETURN_IF_ERROR(TextOf(row, 1, item, "maintenance", &c));
    *category = static_cast<int32_t>(c);
    return TextOf(row, 2, item, "maintenance", status);
  }

  // A commit by another program since the tree was read shows in the data
  // version of the repository's connection, within a read transaction (the
  // caller's).
  com::Status CheckUnchanged(Kind& kind) {
    bool row = false;
    com::Status v = kind.version.Step(&row);
    const int64_t version = row ? kind.version.Int(0) : version_;
    kind.version.Reset();
    COM_RETURN_IF_ERROR(v);
    if (version != version_) {
      return com::Status::InvalidData(db_->file() +
                                      ": changed by another program since it was opened; "
                                      "open it again");
    }
    return com::Status::Ok();
  }

  // The helpers a load of `parts` parts can use, made on first need. A
  // helper whose file is not the opened one is kept, unusable, so that it is
  // not tried again.
  void ReadyHelpers(std::size_t wanted) {
    while (helpers_.size() < wanted) helpers_.push_back(MakeHelper(db_->file(), identity_));
  }

  // Reads items ids[from, to) (ascending) with `rows`, one scan per run of
  // consecutive ids.
  com::Status ScanPart(Statement& rows, const Kind& kind, const std::vector<int64_t>& ids,
                       std::size_t from, std::size_t to, Chunk* chunk) const {
    while (from < to) {
      std::size_t end = from + 1;
      while (end < to && ids[end] == ids[end - 1] + 1) ++end;
      COM_RETURN_IF_ERROR(Scan(rows, kind, ids[from], ids[end - 1], chunk));
      from = end;
    }
    return com::Status::Ok();
  }

  com::Status Scan(Statement& rows, const Kind& kind, int64_t low, int64_t high,
                   Chunk* chunk) const {
    rows.BindInt(1, low);
    rows.BindInt(2, high);
    com::Status s = [&]() -> com::Status {
      int64_t current = 0;
      bool any = false;
      for (;;) {
        bool row = false;
        COM_RETURN_IF_ERROR(rows.Step(&row));
        if (!row) break;
        const int64_t item = rows.Int(0);
        if (!any || item != current) {
          const int32_t index = item_index_.Find(item);
          if (index < 0) {
            return Damaged(db_->file(), std::string(kind.what) + " of item " +
                                            std::to_string(item) + ", which is not there");
          }
          current = item;
          any = true;
          chunk->items.push_back({index, 0});
        }
        if (chunk->first.size() >= std::numeric_limits<uint32_t>::max()) {
          return com::Status::OutOfMemory(db_->file() + ": more " + kind.what +
                                          " than this kiv can hold");
        }
        int32_t first = 0;
        model::TextId second = 0;
        COM_RETURN_IF_ERROR((this->*kind.read)(rows, item, &first, &second));
        chunk->first.push_back(first);
        chunk->second.push_back(second);
        ++chunk->items.back().second;
      }
      return com::Status::Ok();
    }();
    rows.Reset();
    return s;
  }

  // One read transaction per connection: the scans see one state of the
  // file, and SQLite takes its lock and checks its journal once.
  template <class Append>
  com::Status Load(const model::Model& model, const std::vector<int32_t>& groups, Kind& kind,
                   std::vector<model::Span>* by_item, std::size_t loaded, Append&& append) {
    std::vector<int64_t> ids;
    for (int32_t g : groups) {
      for (int32_t i : model.group(g).items) ids.push_back(item_ids_[static_cast<std::size_t>(i)]);
    }
    std::sort(ids.begin(), ids.end());

    const std::size_t parts = PartsFor(ids.size(), kItemsWorthSharing);
    const auto bound = [&](std::size_t p) { return ids.size() * p / parts; };
    std::vector<Chunk> chunks(parts);
    // Room for as many records per item as the file has on average, and a
    // little more, so that a part's columns seldom grow and copy.
    const double per_item = item_ids_.size() == 0 ? 0.0
                            : static_cast<double>(Hint(kind.hint)) /
                                  static_cast<double>(item_ids_.size());
    for (std::size_t p = 0; p < parts; ++p) {
      const auto n = static_cast<std::size_t>(per_item * 1.1 * static_cast<double>(bound(p + 1) - bound(p)));
      chunks[p].first.reserve(n);
      chunks[p].second.reserve(n);
      chunks[p].items.reserve(bound(p + 1) - bound(p));
    }
    bool helped = false;

    COM_RETURN_IF_ERROR(db_->Execute("BEGIN", "starting to read"));
    com::Status s = [&]() -> com::Status {
      COM_RETURN_IF_ERROR(CheckUnchanged(kind));
      if (parts > 1) ReadyHelpers(parts - 1);
      std::vector<com::Status> results;
      helped = RunParts(parts, helpers_, &results, [&](std::size_t p, Helper* h) {
        Statement& rows = h ? (*h).*kind.helper_rows : kind.rows;
        return ScanPart(rows, kind, ids, bound(p), bound(p + 1), &chunks[p]);
      });
      for (const com::Status& r : results) COM_RETURN_IF_ERROR(r);
      return com::Status::Ok();
    }();
    com::Status end = db_->Execute("COMMIT", "finishing reading");
    COM_RETURN_IF_ERROR(s);
    COM_RETURN_IF_ERROR(end);
    // The helpers read in transactions of their own; no commit since the
    // opening means they read what the repository's connection would have.
    if (helped) COM_RETURN_IF_ERROR(CheckVersion(*db_, kind.version, version_));

    std::size_t total = loaded;
    for (const Chunk& chunk : chunks) total += chunk.first.size();
    if (total > std::numeric_limits<uint32_t>::max()) {
      return com::Status::OutOfMemory(db_->file() + ": more " + kind.what + " than this kiv can hold");
    }
    auto at = static_cast<uint32_t>(loaded);
    for (const Chunk& chunk : chunks) {
      for (const auto& [index, count] : chunk.items) {
        model::Span& span = (*by_item)[static_cast<std::size_t>(index)];
        span.begin = at;
        at += count;
        span.end = at;
      }
      append(chunk);
    }
    return com::Status::Ok();
  }

  std::unique_ptr<Database> db_;  // statements below are finalised first
  std::vector<std::unique_ptr<Helper>> helpers_;
  FileIdentity identity_;
  int64_t version_;
  uint64_t file_size_;
  IdList item_ids_;  // by item index
  IdMap item_index_;
  IdMap text_ids_;
  int64_t test_hint_;
  int64_t maintenance_hint_;
  Kind tests_;
  Kind maintenance_;
};

struct Tree {
  uint64_t file_size = 0;
  FileIdentity identity;
  model::Model::Parts parts;
  IdList item_ids;  // by item index
  IdMap item_index;
  IdMap text_ids;
  int64_t test_hint = 0;
  int64_t maintenance_hint = 0;
  std::vector<std::unique_ptr<Helper>> helpers;
  bool helped = false;  // a helper read a part of the tree
};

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
  com::Status status = com::Status::Ok();
  bool helped = false;  // read by a helper connection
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

// Joins the threads it was given on every way out of a scope.
struct Joiner {
  std::vector<std::thread> threads;
  ~Joiner() {
    for (std::thread& t : threads) {
      if (t.joinable()) t.join();
    }
  }
};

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

// Runs body(p) for p in [0, n) at once, each on a thread of its own where
// one is to be had and on this one otherwise. `body` throws nothing.
template <class Body>
void ParallelFor(std::size_t n, Body&& body) {
  Joiner joiner;
  std::size_t p = 1;
  for (; p < n; ++p) {
    try {
      joiner.threads.emplace_back([&body, p] { body(p); });
    } catch (const std::exception&) {
      break;
    }
  }
  if (n > 0) body(0);
  for (; p < n; ++p) body(p);
}

// Opening reads the groups on the repository's connection while helper
// connections, when the items are many, read the items in parts by id, each
// part into buffers of its own (see FileRecords); the parts are then put
// together in id order, as one scan would have read them.
com::Status ReadTree(Database& db, Tree* tree) {
  const std::string& file = db.file();
  model::Model::Parts& parts = tree->parts;
  parts.origin = file;
  {
    Statement row;
    COM_RETURN_IF_ERROR(row.Prepare(
        db, "SELECT name, test_records, maintenance_records FROM repository", "reading the repository row"));
    bool found = false;
    COM_RETURN_IF_ERROR(row.Step(&found));
    if (!found) return Damaged(file, "the repository row is missing");
    parts.name = row.Text(0);
    tree->test_hint = row.Int(1);
    tree->maintenance_hint = row.Int(2);
  }
  {
    Statement rows;
    COM_RETURN_IF_ERROR(rows.Prepare(db, "SELECT id, text FROM texts", "reading texts"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(rows.Step(&row));
      if (!row) break;
      if (rows.Type(1) == SQLITE_NULL) return Damaged(file, "a null entry in the texts table");
      tree->text_ids.Add(rows.Int(0), static_cast<int32_t>(parts.texts.Append(rows.Text(1))));
    }
    if (!tree->text_ids.Finish()) return Damaged(file, "two texts with one id");
  }
  // The largest id is the count in files the store wrote (and found without
  // a scan); it only sizes buffers, within what the file can hold.
  Statement range;
  // Two queries: SQLite finds one min() or max() without a scan, not both.
  com::Status ranged = range.Prepare(
      db, "SELECT (SELECT min(id) FROM items), (SELECT max(id) FROM items)", "reading items");
  bool any = false;
  if (ranged.ok()) ranged = range.Step(&any);
  const int64_t low = any ? range.Int(0) : 0;
  const int64_t high = any ? range.Int(1) : 0;
  const auto expected = static_cast<std::size_t>(
      std::clamp<int64_t>(high, 0, static_cast<int64_t>(tree->file_size / 16)));
  // A large file's items are read in parts by id, at once, over helper
  // connections; ids as the store numbers them, from 1 up, cut evenly.
  const std::size_t pieces =
      !ranged.ok() ? 0
      : low >= 1 && high <= INT32_MAX && high - low + 1 >= kItemsWorthSharingAtOpening
          ? PartsFor(static_cast<std::size_t>(high - low + 1),
                     static_cast<std::size_t>(kItemsWorthSharingAtOpening))
          : 1;
  const auto bound = [&](std::size_t p) {
    if (pieces == 1) return p == 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    if (p == pieces) return std::numeric_limits<int64_t>::max();
    return low + (high - low + 1) * static_cast<int64_t>(p) / static_cast<int64_t>(pieces);
  };
  Statement items;
  if (ranged.ok()) ranged = items.Prepare(db, kItemsSql, "reading items");
  std::deque<ItemPart> read(ranged.ok() ? pieces : 0);
  for (std::size_t p = 0; p < read.size(); ++p) {
    read[p].low = bound(p);
    read[p].high = p + 1 == read.size() ? std::numeric_limits<int64_t>::max() : bound(p + 1) - 1;
  }
  // Each part but the last of a file read in one part goes to a helper
  // connection on a thread of its own, opened there.
  if (read.size() > 1) tree->helpers.resize(read.size());
  Joiner joiner;
  const FileIdentity identity = tree->identity;
  for (std::size_t p = 0; p < tree->helpers.size(); ++p) {
    try {
      joiner.threads.emplace_back([&, p] {
        ItemPart& part = read[p];
        part.status = com::Guard([&]() -> com::Status {
          tree->helpers[p] = MakeHelper(file, identity);
          Helper& h = *tree->helpers[p];
          if (!h.usable) return com::Status::Ok();
          part.helped = true;
          COM_RETURN_IF_ERROR(h.db->Execute("BEGIN", "starting to read"));
          com::Status r = ReadItems(h.items, expected, &part);
          com::Status end = h.db->Execute("COMMIT", "finishing reading");
          return r.ok() ? end : r;
        });
      });
    } catch (const std::exception&) {
      break;  // no thread to be had: this thread reads the parts left
    }
  }

  // Meanwhile, the groups: read in table order, which is one sequential pass
  // (in order of position they would cost a lookup per row), and put in order
  // of position here; in files the store wrote, table order already is that
  // order.
  IdMap ids;
  std::vector<int64_t> group_seq;
  com::Status grouped = ReadGroups(db, parts, &ids, &group_seq);
  if (grouped.ok()) {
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
      grouped = Damaged(file, std::to_string(parts.groups.size() - reached) +
                                  " groups hang below no top-level group (their parents form a cycle)");
    }
  }
  // And room for the items, touched here rather than after the reading.
  const std::size_t slots = any && low <= high
                                ? static_cast<std::size_t>(std::min<uint64_t>(
                                      static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1,
                                      expected))
                                : 0;
  if (grouped.ok() && read.size() > 1) {
    parts.items.resize(slots);
    uint64_t rows = 0, units = 0;
    for (const ItemPart& part : read) {
      rows += part.progress_rows.load(std::memory_order_relaxed);
      units += part.progress_units.load(std::memory_order_relaxed);
    }
    // Names as long as those read so far, and a little more.
    if (rows >= 1024) {
      parts.item_names.resize(static_cast<std::size_t>(
          static_cast<double>(units) / static_cast<double>(rows) * 1.1 * static_cast<double>(slots)));
    }
  }
  // The parts no helper took.
  for (std::size_t p = 0; p < read.size(); ++p) {
    if (p < joiner.threads.size()) continue;
    if (!grouped.ok()) break;
    read[p].status = com::Guard([&] { return ReadItems(items, expected, &read[p]); });
    if (!read[p].status.ok()) break;
  }
  for (std::thread& t : joiner.threads) t.join();
  for (std::size_t p = 0; p < joiner.threads.size(); ++p) {
    if (read[p].helped) {
      tree->helped = true;
    } else if (grouped.ok() && read[p].status.ok()) {
      // A helper that could not be used leaves its part to this connection.
      read[p].status = com::Guard([&] { return ReadItems(items, expected, &read[p]); });
    }
  }
  // Helpers that did not come about are not kept.
  std::erase(tree->helpers, nullptr);
  COM_RETURN_IF_ERROR(grouped);
  COM_RETURN_IF_ERROR(ranged);
  for (const ItemPart& part : read) COM_RETURN_IF_ERROR(part.status);

  // The parts together, in id order.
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
      const int32_t group = ids.Find(part.group[k]);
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
  tree->item_ids.count = count;
  if (consecutive) {
    tree->item_ids.first = low;
    tree->item_index.SetConsecutive(low, count);
  } else {
    tree->item_ids.list.reserve(count);
    tree->item_index.Reserve(count);
    for (const ItemPart& part : read) {
      for (std::size_t k = 0; k < part.count; ++k) {
        const int64_t id = part.ids.size() == 0 ? part.first_id + static_cast<int64_t>(k) : part.ids[k];
        tree->item_index.Add(id, static_cast<int32_t>(tree->item_ids.list.size()));
        tree->item_ids.list.push_back(id);
      }
    }
    if (!tree->item_index.Finish()) return Damaged(file, "two items with one id");
  }
  return com::Status::Ok();
}

// --- writing ---------------------------------------------------------------

com::Status WriteContents(Database& db, const model::Model& model, const model::TestRecords& tests,
                          const model::MaintenanceRecords& maintenance) {
  // The file is a private temporary until renamed, so a crash can only lose
  // it: no journal, no syncing per transaction (the whole file is synced
  // once before the rename).
  COM_RETURN_IF_ERROR(db.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;",
                                 "preparing to write"));
  COM_RETURN_IF_ERROR(db.Execute("BEGIN", "writing"));
  COM_RETURN_IF_ERROR(db.Execute(kSchema, "creating tables"));
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db, "INSERT INTO repository (name, test_records, maintenance_records) VALUES (?1, ?2, ?3)",
        "writing its name"));
    s.BindText(1, model.name());
    s.BindInt(2, static_cast<int64_t>(tests.kind.size()));
    s.BindInt(3, static_cast<int64_t>(maintenance.status.size()));
    COM_RETURN_IF_ERROR(s.Run());
  }
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db, "INSERT INTO texts (id, text) VALUES (?1, ?2)", "writing texts"));
    for (model::TextId id = 1; id < model.texts().size(); ++id) {
      s.BindInt(1, id);
      s.BindText(2, model.texts()[id]);
      COM_RETURN_IF_ERROR(s.Run());
    }
  }
  // Groups and items are numbered in walk order: a group, its own items,
  // then each sub-group's subtree. So a group's items have consecutive ids
  // and its records are one key range, and the records below any group lie
  // together in the file, in the order a report walks them.
  struct Visit {
    int32_t group;
    int64_t seq;
  };
  std::vector<Visit> stack;
  for (std::size_t k = model.top_groups().size(); k-- > 0;) {
    stack.push_back({model.top_groups()[k], static_cast<int64_t>(k)});
  }
  std::vector<int64_t> group_id(static_cast<std::size_t>(model.group_count()), 0);
  std::vector<int32_t> item_order;
  item_order.reserve(static_cast<std::size_t>(model.item_count()));
  {
    Statement groups;
    COM_RETURN_IF_ERROR(groups.Prepare(
        db, "INSERT INTO groups (id, parent, seq, name) VALUES (?1, ?2, ?3, ?4)", "writing groups"));
    Statement items;
    COM_RETURN_IF_ERROR(items.Prepare(
        db, "INSERT INTO items (id, group_id, seq, name) VALUES (?1, ?2, ?3, ?4)", "writing items"));
    int64_t next_group = 1;
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      const model::Model::Group& group = model.group(visit.group);
      const int64_t id = next_group++;
      group_id[static_cast<std::size_t>(visit.group)] = id;
      groups.BindInt(1, id);
      if (group.parent < 0) {
        groups.BindNull(2);
      } else {
        groups.BindInt(2, group_id[static_cast<std::size_t>(group.parent)]);
      }
      groups.BindInt(3, visit.seq);
      groups.BindText(4, group.name);
      COM_RETURN_IF_ERROR(groups.Run());
      for (std::size_t k = 0; k < group.items.size(); ++k) {
        const int32_t i = group.items[k];
        item_order.push_back(i);
        items.BindInt(1, static_cast<int64_t>(item_order.size()));
        items.BindInt(2, id);
        items.BindInt(3, static_cast<int64_t>(k));
        items.BindText(4, com::Text(model.item_name(i)));
        COM_RETURN_IF_ERROR(items.Run());
      }
      for (std::size_t k = group.groups.size(); k-- > 0;) {
        stack.push_back({group.groups[k], static_cast<int64_t>(k)});
      }
    }
  }
  {
    // Rows in key order, so the tables grow at their ends.
    Statement t;
    COM_RETURN_IF_ERROR(t.Prepare(
        db, "INSERT INTO tests (item, seq, kind, status) VALUES (?1, ?2, ?3, ?4)",
        "writing test records"));
    Statement m;
    COM_RETURN_IF_ERROR(m.Prepare(
        db, "INSERT INTO maintenance (item, seq, category, status) VALUES (?1, ?2, ?3, ?4)",
        "writing maintenance records"));
    const auto bind_text_id = [](Statement& s, int i, model::TextId id) {
      if (id == model::kNullText) {
        s.BindNull(i);
      } else {
        s.BindInt(i, id);
      }
    };
    for (std::size_t k = 0; k < item_order.size(); ++k) {
      const auto id = static_cast<int64_t>(k + 1);
      const auto i = static_cast<std::size_t>(item_order[k]);
      const model::Span ts = tests.by_item[i];
      for (uint32_t r = ts.begin; r < ts.end; ++r) {
        t.BindInt(1, id);
        t.BindInt(2, r - ts.begin);
        t.BindInt(3, tests.kind[r]);
        bind_text_id(t, 4, tests.status[r]);
        COM_RETURN_IF_ERROR(t.Run());
      }
      const model::Span ms = maintenance.by_item[i];
      for (uint32_t r = ms.begin; r < ms.end; ++r) {
        m.BindInt(1, id);
        m.BindInt(2, r - ms.begin);
        bind_text_id(m, 3, maintenance.category[r]);
        bind_text_id(m, 4, maintenance.status[r]);
        COM_RETURN_IF_ERROR(m.Run());
      }
    }
  }
  // The format marks go in last: a file without them is never taken for a
  // repository.
  const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kFormat) + ";";
  COM_RETURN_IF_ERROR(db.Execute(marks.c_str(), "writing the format"));
  return db.Execute("COMMIT", "writing");
}

}  // namespace

com::Status OpenRepository(const std::string& file, std::shared_ptr<const model::Model>* model) {
  model->reset();
  uint64_t size = 0;
  Tree tree;
  COM_RETURN_IF_ERROR(CheckHeader(file, &size, &tree.identity));
  auto db = std::make_unique<Database>();
  COM_RETURN_IF_ERROR(db->Open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  // The name may have been given another file between the look at the
  // header and SQLite's opening; helper connections open the name and must
  // find the file looked at.
  FileIdentity opened;
  if (!IdentityOf(file, &opened) || !(opened == tree.identity)) {
    return com::Status::InvalidData(file + ": replaced by another program while it was opened; "
                                    "open it again");
  }
  int64_t version = 0;
  tree.file_size = size;
  COM_RETURN_IF_ERROR(BeginRead(*db, &version));
  com::Status s = ReadTree(*db, &tree);
  com::Status end = db->Execute("COMMIT", "finishing reading");
  COM_RETURN_IF_ERROR(s);
  COM_RETURN_IF_ERROR(end);
  if (tree.helped) {
    // Helpers read in transactions of their own: what they read is what
    // this connection read only when nobody committed since.
    Statement data_version;
    COM_RETURN_IF_ERROR(data_version.Prepare(*db, "PRAGMA data_version", "checking for changes"));
    COM_RETURN_IF_ERROR(CheckVersion(*db, data_version, version));
  }
  const FileIdentity identity = tree.identity;
  tree.parts.source = std::make_unique<FileRecords>(
      std::move(db), std::move(tree.helpers), identity, version, size, std::move(tree.item_ids),
      std::move(tree.item_index), std::move(tree.text_ids), tree.test_hint, tree.maintenance_hint);
  *model = std::make_shared<const model::Model>(std::move(tree.parts));
  return com::Status::Ok();
}

com::Status WriteRepository(const model::Model& model, const std::string& file,
                            const WriteOptions& options) {
  const model::TestRecords* tests = nullptr;
  const model::MaintenanceRecords* maintenance = nullptr;
  COM_RETURN_IF_ERROR(model.Tests(&tests));
  COM_RETURN_IF_ERROR(model.Maintenance(&maintenance));
  struct stat st {};
  if (!options.overwrite && ::lstat(file.c_str(), &st) == 0) {
    return com::Status::InvalidArgument(file + ": exists already; not replaced");
  }

  std::unique_ptr<com::AtomicFile> out;
  COM_RETURN_IF_ERROR(
      com::AtomicFile::Begin(file, {.replace_existing = options.overwrite}, &out));
  Database db;
  COM_RETURN_IF_ERROR(
      db.Open(out->temporary_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  COM_RETURN_IF_ERROR(WriteContents(db, model, *tests, *maintenance));
  COM_RETURN_IF_ERROR(db.Close());
  return out->Commit();
}

}  // namespace kiv::store
