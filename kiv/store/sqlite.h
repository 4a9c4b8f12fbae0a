// A thin owner of SQLite handles for the store, so that every statement is
// prepared once, bound by parameter (never by splicing text into SQL) and
// finalised on every path.
//
// Failures become statuses whose detail names the file and SQLite's own
// message; the code tells what kind of trouble it is (InvalidData for a file
// that is not, or no longer, a sound database; IoError for the disk;
// OutOfMemory; Failed for the rest).
//
// A file name is a file's name and nothing else: SQLite takes a name that
// starts with "file:" for a URI and ":memory:" for a database in memory, so
// a relative name reaches it with "./" in front.
//
// A connection opened read-only never writes the database file: SQLite's
// checkpoint at the close of the last connection, which would copy a WAL
// file's log into it, is left to writers. In WAL mode a reader shares the
// log and its index (the -wal and -shm files beside the database) with the
// writer, and makes them when they are missing and the folder lets it; a
// reader of a file at rest in a folder it cannot write (no -wal, no -shm,
// none to be made) reads the file as it is, which is whole, as nobody can
// be writing it there either; one that cannot write the index (a full
// disk, a file size limit) keeps its own copy of it in memory, as SQLite
// does for an index it may not write.
//
// A repository comes from outside, and SQLite will run whatever a file's
// schema says (a view in place of a table, a recursive one that never
// ends). The schema is checked before anything is read (schema.h), and a
// connection can be given a budget of work as well, past which its reads
// fail as damage instead of running on.
#ifndef TALLYSCOPE_KIV_STORE_SQLITE_H_
#define TALLYSCOPE_KIV_STORE_SQLITE_H_

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "com/status.h"
#include "com/text.h"

namespace kiv::store {

class Database;

// The status for SQLite result `rc` on `db` (which may be null), with
// `doing` saying what was being done ("reading groups").
com::Status SqliteStatus(int rc, const Database* db, const std::string& file,
                         std::string_view doing);

class Database {
 public:
  Database() = default;
  // A database closed here was not closed by its owner: the owner's work
  // already failed, or only read, and a failure to close adds nothing.
  ~Database() { (void)Close(); }
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens `file`; messages name it `shown_as` when given (a temporary file
  // by the name of the file it is to become). A read-only connection is
  // set up as above; a writable one waits for another writer's
  // transaction, up to a while, rather than failing at once.
  com::Status Open(const std::string& file, int flags, const std::string& shown_as = "");
  // From now on, statements fail once they have cost `steps` of SQLite's
  // virtual machine in all (a few per row and column read) until the next
  // call; 0 lifts the limit.
  void LimitCost(uint64_t steps);
  // How long a statement waits for another connection's lock before it
  // fails as busy (0: not at all).
  void SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }
  // Whether the last failure was the limit's.
  bool over_budget() const { return over_budget_; }
  // Closes, reporting a failure to finish (a write that did not reach the disk).
  com::Status Close();
  // Runs SQL without parameters (schema, pragmas, transactions).
  com::Status Execute(const char* sql, std::string_view doing);

  sqlite3* handle() const { return db_; }
  const std::string& file() const { return file_; }

 private:
  static int OnProgress(void* self);

  sqlite3* db_ = nullptr;
  std::string file_;
  uint64_t calls_left_ = 0;  // progress calls, each after kStepsPerCall steps
  bool over_budget_ = false;
};

class Statement {
 public:
  Statement() = default;
  ~Statement() { sqlite3_finalize(statement_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  com::Status Prepare(Database& db, const char* sql, std::string_view doing);

  // Binds parameter `i` (from 1). Texts go as UTF-8 with their length, so an
  // embedded zero character is kept; a null text binds SQL NULL.
  void BindInt(int i, int64_t value) { sqlite3_bind_int64(statement_, i, value); }
  void BindNull(int i) { sqlite3_bind_null(statement_, i); }
  void BindText(int i, const com::Text& text);
  // Binds UTF-8 that the caller keeps unchanged until the statement has
  // run, without a copy.
  void BindUtf8(int i, std::string_view utf8) {
    sqlite3_bind_text64(statement_, i, utf8.data(), utf8.size(), SQLITE_STATIC, SQLITE_UTF8);
  }

  // One step: true with a row, false at the end, or a failure.
  com::Status Step(bool* row);
  // Steps a statement that yields no rows, then resets it for the next use.
  com::Status Run();
  void Reset() { sqlite3_reset(statement_); }
  const std::string& file() const { return file_; }

  int Type(int column) const { return sqlite3_column_type(statement_, column); }
  int64_t Int(int column) const { return sqlite3_column_int64(statement_, column); }
  // SQL NULL gives the null text.
  com::Text Text(int column) const;
  // The column's text as SQLite holds it (UTF-8), valid until the next step;
  // NULL gives an empty view with a null data pointer.
  std::string_view Utf8(int column) const {
    const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
    return {chars, chars ? static_cast<std::size_t>(sqlite3_column_bytes(statement_, column)) : 0};
  }
  // Appends the column's text (NULL: nothing) to *chars, decoded as Text
  // decodes it, without making a Text when it is plain ASCII.
  void AppendText(int column, std::u16string* chars) const;

 private:
  sqlite3_stmt* statement_ = nullptr;
  const Database* db_ = nullptr;
  std::string file_;
  std::string doing_;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SQLITE_H_
