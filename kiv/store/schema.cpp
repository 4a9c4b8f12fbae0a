/*
 * Keeps the SQL text of a repository database's tables, indexes and views, builds from it the
 * script for a new file, and decides whether an existing file is such a repository. One constant
 * table, in which each object carries the range of formats it belongs to, serves both directions,
 * so creation and checking can't drift apart. The header check needs nothing but the path: it
 * looks at the file's raw bytes and its sizes, without SQLite. The schema check needs an open
 * database, asks it for the format afresh, and compares what it lists with the constant table.
 */
#include "kiv/store/schema.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "kiv/store/errors.h"

namespace kiv::store {
namespace {

// The tables, indexes and views of each format, as sqlite_schema holds
// them: the writer creates format 2's from this text, and the reader checks
// a file's own against its format's.
struct SchemaObject {
  // As in sqlite_schema's type column: "table", "index" or "view". A virtual table has no entry
  // here, so one that takes the name of an object below fails the type comparison.
  const char* type;
  const char* name;
  const char* sql;
  int32_t first_format;  // the objects of format F are those with first_format <= F
  int32_t last_format;
};

// CheckSchema compares these texts byte for byte with what a file stores, so even a changed space
// in one makes existing files fail. A changed object gets a second entry with its own range
// instead, as repository has for formats 1 and 2. Scripts run in this order, so an index must
// follow its table; a REFERENCES clause may name a later one, as cases does scopes, since SQLite
// doesn't look the parent up at creation.
constexpr SchemaObject kSchema[] = {
    {"table", "repository", R"sql(CREATE TABLE repository (
  name TEXT,
  test_records INTEGER NOT NULL,
  maintenance_records INTEGER NOT NULL
) STRICT)sql", 1, 1},
    {"table", "repository", R"sql(CREATE TABLE repository (
  name TEXT,
  test_records INTEGER NOT NULL,
  maintenance_records INTEGER NOT NULL,
  generation INTEGER NOT NULL,
  last_run INTEGER NOT NULL
) STRICT)sql", 2, 2},
    {"table", "texts", R"sql(CREATE TABLE texts (
  id INTEGER PRIMARY KEY,
  text TEXT NOT NULL UNIQUE
) STRICT)sql", 1, 2},
    {"table", "groups", R"sql(CREATE TABLE groups (
  id INTEGER PRIMARY KEY,
  parent INTEGER REFERENCES groups (id),
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (parent, seq)
) STRICT)sql", 1, 2},
    {"table", "items", R"sql(CREATE TABLE items (
  id INTEGER PRIMARY KEY,
  group_id INTEGER NOT NULL REFERENCES groups (id),
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  UNIQUE (group_id, seq)
) STRICT)sql", 1, 2},
    {"table", "tests", R"sql(CREATE TABLE tests (
  item INTEGER NOT NULL REFERENCES items (id),
  seq INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  status INTEGER REFERENCES texts (id),
  PRIMARY KEY (item, seq)
) STRICT, WITHOUT ROWID)sql", 1, 2},
    {"table", "maintenance", R"sql(CREATE TABLE maintenance (
  item INTEGER NOT NULL REFERENCES items (id),
  seq INTEGER NOT NULL,
  category INTEGER REFERENCES texts (id),
  status INTEGER REFERENCES texts (id),
  PRIMARY KEY (item, seq)
) STRICT, WITHOUT ROWID)sql", 1, 2},
    {"table", "cases", R"sql(CREATE TABLE cases (
  id INTEGER PRIMARY KEY,
  scope INTEGER NOT NULL REFERENCES scopes (id),
  name TEXT NOT NULL,
  item INTEGER REFERENCES items (id),
  current_run INTEGER,
  latest_run INTEGER,
  last_pass_run INTEGER,
  fail_since_run INTEGER
) STRICT)sql", 2, 2},
    {"index", "cases_by_name", "CREATE INDEX cases_by_name ON cases (scope, name) WHERE item IS NULL", 2, 2},
    {"index", "cases_by_item", "CREATE INDEX cases_by_item ON cases (item)", 2, 2},
    {"table", "runs", R"sql(CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  time INTEGER NOT NULL,
  label TEXT NOT NULL,
  imported INTEGER NOT NULL
) STRICT)sql", 2, 2},
    {"index", "runs_by_time", "CREATE INDEX runs_by_time ON runs (time, id)", 2, 2},
    {"table", "run_files", R"sql(CREATE TABLE run_files (
  run INTEGER NOT NULL REFERENCES runs (id),
  seq INTEGER NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY (run, seq)
) STRICT, WITHOUT ROWID)sql", 2, 2},
    {"table", "results", R"sql(CREATE TABLE results (
  run INTEGER NOT NULL REFERENCES runs (id),
  case_id INTEGER NOT NULL REFERENCES cases (id),
  status INTEGER REFERENCES texts (id),
  kind INTEGER NOT NULL,
  outcome INTEGER NOT NULL,
  duration INTEGER,
  attempts INTEGER NOT NULL,
  detail INTEGER REFERENCES details (id),
  PRIMARY KEY (run, case_id)
) STRICT, WITHOUT ROWID)sql", 2, 2},
    {"table", "details", R"sql(CREATE TABLE details (
  id INTEGER PRIMARY KEY,
  digest INTEGER NOT NULL,
  file INTEGER REFERENCES detail_texts (id),
  line INTEGER,
  system_out INTEGER REFERENCES detail_texts (id),
  system_err INTEGER REFERENCES detail_texts (id)
) STRICT)sql", 2, 2},
    {"index", "details_by_digest", "CREATE INDEX details_by_digest ON details (digest)", 2, 2},
    {"table", "detail_messages", R"sql(CREATE TABLE detail_messages (
  detail INTEGER NOT NULL REFERENCES details (id),
  seq INTEGER NOT NULL,
  element INTEGER NOT NULL,
  type INTEGER REFERENCES detail_texts (id),
  message INTEGER REFERENCES detail_texts (id),
  trace INTEGER REFERENCES detail_texts (id),
  PRIMARY KEY (detail, seq)
) STRICT, WITHOUT ROWID)sql", 2, 2},
    {"table", "detail_texts", R"sql(CREATE TABLE detail_texts (
  id INTEGER PRIMARY KEY,
  digest INTEGER NOT NULL,
  text TEXT NOT NULL,
  cut INTEGER NOT NULL
) STRICT)sql", 2, 2},
    {"index", "detail_texts_by_digest",
     "CREATE INDEX detail_texts_by_digest ON detail_texts (digest)", 2, 2},
    {"table", "scopes", R"sql(CREATE TABLE scopes (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE
) STRICT)sql", 2, 2},
    {"table", "tallies", R"sql(CREATE TABLE tallies (
  scope INTEGER NOT NULL REFERENCES scopes (id),
  run INTEGER NOT NULL REFERENCES runs (id),
  passed INTEGER NOT NULL,
  failed INTEGER NOT NULL,
  not_run INTEGER NOT NULL,
  other INTEGER NOT NULL,
  duration INTEGER NOT NULL,
  timed INTEGER NOT NULL,
  PRIMARY KEY (scope, run)
) STRICT, WITHOUT ROWID)sql", 2, 2},
    {"view", "test_records", R"sql(CREATE VIEW test_records AS
  SELECT t.item, t.seq, t.kind, s.text AS status
  FROM tests t LEFT JOIN texts s ON s.id = t.status)sql", 1, 2},
    {"view", "maintenance_records", R"sql(CREATE VIEW maintenance_records AS
  SELECT m.item, m.seq, c.text AS category, s.text AS status
  FROM maintenance m LEFT JOIN texts c ON c.id = m.category LEFT JOIN texts s ON s.id = m.status)sql", 1, 2},
    {"view", "test_results", R"sql(CREATE VIEW test_results AS
  SELECT r.run, p.path || '/' || c.name AS path, s.text AS status, r.kind,
    CASE r.outcome WHEN 1 THEN 'passed' WHEN 2 THEN 'failure' WHEN 3 THEN 'error'
      WHEN 4 THEN 'skipped' WHEN 5 THEN 'disabled' WHEN 6 THEN 'passed on a retry'
      ELSE NULL END AS outcome,
    r.duration, r.attempts, r.detail
  FROM results r JOIN cases c ON c.id = r.case_id JOIN scopes p ON p.id = c.scope
    LEFT JOIN texts s ON s.id = r.status)sql", 2, 2},
};

// Both ends count: the first repository entry (1 to 1) is in format 1 and not in 2, while texts (1
// to 2) is in both. Within one format names must be unique, or CheckSchema would match the last
// entry and report the other missing.
bool InFormat(const SchemaObject& object, int32_t format) {
  return object.first_format <= format && format <= object.last_format;
}

// SQLite stores its header's integers with the high byte first, so bytes 00 00 10 00 give 4096.
// Each byte is widened before the shift, as a byte promoted to int could be shifted into the sign
// bit. Four bytes must be readable at p.
uint32_t BigEndian32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

// The references returned stay valid to the end of the program: the three scripts are built once,
// on the first call. Running the tables' script, filling in the rows and then running the indexes'
// script creates the same objects as the whole script does.
const std::string& SchemaScript(SchemaPart part) {
  static const auto script = [](SchemaPart wanted) {
    std::string text;
    for (const SchemaObject& object : kSchema) {
      // A partial index holds few of the rows a new file is given, and is
      // kept as they come rather than made by reading them all again.
      const bool after_rows = std::string_view(object.type) == "index" &&
                              std::string_view(object.sql).find(" WHERE ") == std::string_view::npos;
      // For the two partial scripts, an object is taken when being wanted as an index agrees with
      // being one made after the rows. So cases_by_item goes with the indexes, while
      // cases_by_name, which has a WHERE, goes with the tables and views.
      const bool take = wanted == SchemaPart::kAll || (wanted == SchemaPart::kIndexes) == after_rows;
      if (InFormat(object, kFormat) && take) text += std::string(object.sql) + ";\n";
    }
    return text;
  };
  static const std::string all = script(SchemaPart::kAll);
  static const std::string tables = script(SchemaPart::kTablesAndViews);
  static const std::string indexes = script(SchemaPart::kIndexes);
  return part == SchemaPart::kAll ? all : part == SchemaPart::kIndexes ? indexes : tables;
}

// Reads the format first, since it selects the entries that apply, then goes through sqlite_schema
// once, and last looks for entries that were not met. format_out may be null, and is written only
// on success.
com::Status CheckSchema(Database& db, int32_t* format_out) {
  const std::string& file = db.file();
  // The format as the database says it now: the header CheckHeader read may
  // be older than what the write-ahead log holds.
  int32_t format = 0;
  {
    Statement version;
    COM_RETURN_IF_ERROR(version.Prepare(db, "PRAGMA user_version", "reading the format"));
    bool row = false;
    COM_RETURN_IF_ERROR(version.Step(&row));
    // No row counts as 0, which is also what SQLite reports for a database where no version was
    // set.
    const int64_t v = row ? version.Int(0) : 0;
    // Compared at 64 bits, before the cast below narrows it.
    if (v > kFormat) {
      return com::Status::InvalidData(file + ": written in repository format " +
                                      std::to_string(v) + " by a newer kiv; this one reads format " +
                                      std::to_string(kFormat));
    }
    if (v < kOldestFormat) return Damaged(file, "no repository format recorded");
    format = static_cast<int32_t>(v);
  }
  Statement rows;
  COM_RETURN_IF_ERROR(
      rows.Prepare(db, "SELECT type, name, sql FROM sqlite_schema", "reading the schema"));
  // Parallel to kSchema by index, entries of other formats included; the final loop skips those.
  bool seen[std::size(kSchema)] = {};
  for (bool row = false;;) {
    COM_RETURN_IF_ERROR(rows.Step(&row));
    if (!row) break;
    const std::string name(rows.Utf8(1));
    const std::string sql(rows.Utf8(2));
    // sqlite_schema lists a virtual table with type "table", and only its SQL tells it apart.
    // Without this it would pass below as an ordinary foreign table, though reading one runs its
    // module's code.
    const bool is_virtual = strncasecmp(sql.c_str(), "CREATE VIRTUAL", 14) == 0;
    const std::string type = is_virtual ? "virtual table" : std::string(rows.Utf8(0));
    // SQLite knows names regardless of case.
    const auto same_name = [&](const char* ours) {
      return std::equal(name.begin(), name.end(), ours, ours + std::strlen(ours),
                        [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                    std::tolower(static_cast<unsigned char>(b)); });
    };
    const SchemaObject* ours = nullptr;
    for (const SchemaObject& object : kSchema) {
      // The format counts as well as the name: in a format 1 file, a table called runs matches
      // nothing here and is treated as somebody else's.
      if (InFormat(object, format) && same_name(object.name)) ours = &object;
    }
    if (ours) {
      seen[ours - kSchema] = true;
      if (type != ours->type) {
        return Damaged(file, name + " is a " + type + " where a repository has a " + ours->type);
      }
      // Exact, unlike the name: a table created as "Texts" is found by its name and then refused
      // here for its text.
      if (sql != ours->sql) {
        return Damaged(file, "the " + type + " " + name + " is not the one a repository has");
      }
      continue;
    }
    // Indexes and tables of others' own (the sqlite3 shell's ANALYZE, say)
    // are never read; anything that would run when a table is read, or be
    // read in its place, is refused.
    if (type == "index" || type == "table") continue;
    // Views, triggers and virtual tables that match no entry end here. The indexes SQLite makes
    // itself for UNIQUE constraints have type "index" and were passed over above.
    return Damaged(file, "a " + type + " " + name + " that no repository has");
  }
  // The pass above can only judge objects that exist; this one finds those the format requires and
  // the file lacks.
  for (std::size_t k = 0; k < std::size(kSchema); ++k) {
    if (!seen[k] && InFormat(kSchema[k], format)) {
      return Damaged(file, std::string("no such ") + kSchema[k].type + ": " + kSchema[k].name);
    }
  }
  if (format_out) *format_out = format;
  return com::Status::Ok();
}

// Goes from the cheapest test to the most detailed, filling in facts on the way, so after a
// failure facts may be partly set. Success says the header is plausible; the tables are left to
// CheckSchema.
com::Status CheckHeader(const std::string& file, FileFacts* facts) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return com::Status::FileNotFound(file + ": no such file");
    return Errno(file, "looking at the file");
  }
  // Tested before opening, because opening a FIFO to read would wait for a writer. stat follows
  // symbolic links, so a link to a regular file passes.
  if (!S_ISREG(st.st_mode)) return NotRepository(file, "not a regular file");
  facts->size = static_cast<uint64_t>(st.st_size);
  // Device and inode together tell one file from another, whatever path led to it.
  facts->identity = {st.st_dev, st.st_ino};
  if (st.st_size == 0) return NotRepository(file, "the file is empty");
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Errno(file, "opening");
  // SQLite's database header is exactly 100 bytes, so a shorter read can't be a database.
  unsigned char header[100];
  const ssize_t got = ::pread(fd, header, sizeof header, 0);
  ::close(fd);
  if (got < 0) return Errno(file, "reading");
  static constexpr char kMagic[] = "SQLite format 3";  // and its terminating zero
  if (got < static_cast<ssize_t>(sizeof header) || std::memcmp(header, kMagic, sizeof kMagic) != 0) {
    return NotRepository(file, "not an SQLite database");
  }
  // Offset 68 holds SQLite's application_id. The constant is cast to unsigned so that the two are
  // compared bit for bit.
  if (BigEndian32(header + 68) != static_cast<uint32_t>(kApplicationId)) {
    return NotRepository(file, "an SQLite database of some other program");
  }
  // Offset 60 holds user_version, the same number CheckSchema later asks SQLite for.
  const uint32_t format = BigEndian32(header + 60);
  if (format > static_cast<uint32_t>(kFormat)) {
    return com::Status::InvalidData(file + ": written in repository format " +
                                    std::to_string(format) + " by a newer kiv; this one reads format " +
                                    std::to_string(kFormat));
  }
  if (format < static_cast<uint32_t>(kOldestFormat)) {
    return Damaged(file, "no repository format recorded");
  }
  facts->format = static_cast<int32_t>(format);
  // Bytes 18 and 19, the versions SQLite reads and writes the file with,
  // are 2 in WAL mode.
  facts->wal_mode = header[18] == 2 && header[19] == 2;
  struct stat log {};
  // Without a regular file of that name, wal_bytes stays as the caller set it.
  if (::stat((file + "-wal").c_str(), &log) == 0 && S_ISREG(log.st_mode)) {
    facts->wal_bytes = static_cast<uint64_t>(log.st_size);
  }
  uint32_t page_size = (uint32_t{header[16]} << 8) | header[17];
  // The field has 16 bits and 65536 doesn't fit, so SQLite stores 1 for it. Other sizes are read
  // as they are: bytes 10 00 give 4096.
  if (page_size == 1) page_size = 65536;
  // A power of two shares no bit with the number below it: 4096 & 4095 is 0, while 1000 & 999 is
  // not.
  if (page_size < 512 || (page_size & (page_size - 1)) != 0) {
    return Damaged(file, "impossible page size " + std::to_string(page_size));
  }
  // The page count in the header is valid when written by a current SQLite,
  // which the two counters agree on.
  if (BigEndian32(header + 24) == BigEndian32(header + 92)) {
    // Multiplied at 64 bits: 2,000,000 pages of 4096 bytes make 8,192,000,000, which 32 bits can't
    // hold.
    const uint64_t expected = uint64_t{BigEndian32(header + 28)} * page_size;
    // A change cut short may have left the file's size wrong and its journal
    // beside it, and the write-ahead log of a file in WAL mode may hold
    // pages past its end or be copying them in; SQLite says which, once it
    // has looked at the journal or the log.
    struct stat journal {};
    // An empty journal counts as none, since SQLite's TRUNCATE journal mode leaves one behind
    // after a commit.
    const bool journaled = (::stat((file + "-journal").c_str(), &journal) == 0 && journal.st_size > 0) ||
                           facts->wal_bytes > 0;
    if (expected != facts->size && !journaled) {
      return Damaged(file, "the file holds " + std::to_string(facts->size) +
                               " bytes, its header says " + std::to_string(expected) +
                               " (cut short or extended)");
    }
  }
  return com::Status::Ok();
}

}  // namespace kiv::store
