#include "kiv/store/sqlite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "com/utf8.h"
#include "kiv/store/errors.h"

namespace kiv::store {
namespace {

constexpr int kStepsPerCall = 1000;
// How long a connection waits for another one's lock: a reader only meets
// one while the log's index is rebuilt after a crash, a writer while
// another program writes (kiv's own writers wait for each other's lock file
// first).
constexpr int kBusyMilliseconds = 30'000;

// SQLite counts every allocation under one lock for the whole process
// unless told otherwise before its first use; a reader's threads, each
// parsing the schema and reading its part, then wait on each other there
// (10^6 records: a file opened and its tree read in 5.6 ms rather than
// 7.6). Nothing in kiv reads the counts. Told once, before the first
// connection; a process that used SQLite before is left as it is (SQLite
// refuses the setting then).
void CountNoAllocations() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A URI naming `path` (absolute) for SQLite, every byte that is not
// plainly safe escaped.
std::string FileUri(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:";
  for (unsigned char c : path) {
    if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 15]);
    }
  }
  return uri;
}

}  // namespace

// Call this before anything else touches the connection, since sqlite3_errmsg tells of the latest
// call only. The low byte of `rc` is the primary code: SQLITE_IOERR_READ, 266, gives 10,
// SQLITE_IOERR, and so an IoError.
com::Status SqliteStatus(int rc, const Database* db, const std::string& file,
                         std::string_view doing) {
  // Tested on the whole code, because its low byte is plain SQLITE_READONLY, which would end as an
  // IoError below.
  if (rc == SQLITE_READONLY_ROLLBACK) return HotJournal(file);
  if ((rc & 0xFF) == SQLITE_INTERRUPT && db && db->over_budget()) {
    return Damaged(file, "reading it costs far more than any sound repository of its size "
                         "(its tables are not what kiv writes)");
  }
  const char* message = db && db->handle() ? sqlite3_errmsg(db->handle()) : sqlite3_errstr(rc);
  std::string detail = file + ": ";
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      detail += "damaged: ";
      break;
    default:
      break;
  }
  detail += std::string(doing) + ": " + message;
  switch (rc & 0xFF) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
    case SQLITE_SCHEMA:
    case SQLITE_ERROR:  // "no such table", "no such column": not our schema
    case SQLITE_MISMATCH:
    case SQLITE_CONSTRAINT:
      return com::Status::InvalidData(detail);
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
      return com::Status::IoError(detail);
    case SQLITE_NOMEM:
      return com::Status::OutOfMemory(detail);
    default:
      return com::Status::Failed(detail);
  }
}

com::Status Database::Open(const std::string& file, int flags, const std::string& shown_as) {
  COM_RETURN_IF_ERROR(Close());
  file_ = shown_as.empty() ? file : shown_as;
  if (file.empty()) return com::Status::InvalidArgument("no file name given");
  CountNoAllocations();
  const std::string path = file.front() == '/' ? file : "./" + file;
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags & ~SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    com::Status s = SqliteStatus(rc, this, file_, "opening");
    // The handle a failed open still gives is released; the open's failure
    // is the one to report.
    (void)Close();
    return s;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyMilliseconds);
  if ((flags & SQLITE_OPEN_READONLY) == 0) return com::Status::Ok();
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  // In WAL mode the first read opens the log and its index, and the first
  // connection to them sets the index up, a write of the -shm file.
  rc = sqlite3_exec(db_, "PRAGMA schema_version", nullptr, nullptr, nullptr);
  const int primary = rc & 0xFF;
  if (rc == SQLITE_OK || rc == SQLITE_READONLY_ROLLBACK ||
      (primary != SQLITE_READONLY && primary != SQLITE_CANTOPEN && primary != SQLITE_IOERR)) {
    return com::Status::Ok();
  }
  // A folder that lets nobody make the log holds a file at rest, read as
  // it is; an index that cannot be written (a full disk, a file size
  // limit, another's file) is kept in this process's memory instead.
  const bool at_rest = !Exists(file + "-wal") && !Exists(file + "-shm") &&
                       !Exists(file + "-journal") && ::access(FolderOf(file).c_str(), W_OK) != 0;
  // This connection read nothing and is opened again below: how its close
  // went says nothing of the file.
  (void)Close();
  file_ = shown_as.empty() ? file : shown_as;
  char* absolute = ::realpath(file.c_str(), nullptr);
  const std::string uri =
      FileUri(absolute ? absolute : path) + (at_rest ? "?immutable=1" : "?readonly_shm=1");
  std::free(absolute);
  rc = sqlite3_open_v2(uri.c_str(), &db_, flags | SQLITE_OPEN_URI, nullptr);
  if (rc != SQLITE_OK) {
    com::Status s = SqliteStatus(rc, this, file_, "opening");
    (void)Close();  // the opening's failure is the one to tell
    return s;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyMilliseconds);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  return com::Status::Ok();
}

// The limit is coarse: 2500 steps give 2500 / 1000 + 1 = 3 calls that pass, and the fourth, at
// about 4000 steps, interrupts.
void Database::LimitCost(uint64_t steps) {
  over_budget_ = false;
  calls_left_ = steps / kStepsPerCall + 1;
  sqlite3_progress_handler(db_, steps == 0 ? 0 : kStepsPerCall, steps == 0 ? nullptr : &OnProgress,
                           this);
}

// The count stays at 0 once spent, so later statements that run long enough to reach a call are
// interrupted as well, until LimitCost sets it anew.
int Database::OnProgress(void* self) {
  auto* db = static_cast<Database*>(self);
  if (db->calls_left_ == 0) {
    db->over_budget_ = true;
    return 1;  // interrupts the statement
  }
  --db->calls_left_;
  return 0;
}

com::Status Database::Close() {
  if (!db_) return com::Status::Ok();
  // Plain sqlite3_close comes first because it reports unfinished statements, where
  // sqlite3_close_v2 would accept them silently. On failure the handle is still open, so its
  // message can be read before it is let go.
  const int rc = sqlite3_close(db_);
  com::Status s = rc == SQLITE_OK ? com::Status::Ok() : SqliteStatus(rc, this, file_, "closing");
  if (rc != SQLITE_OK) sqlite3_close_v2(db_);  // statements are ours and already gone
  db_ = nullptr;
  return s;
}

com::Status Database::Execute(const char* sql, std::string_view doing) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &error);
  sqlite3_free(error);  // the same text as sqlite3_errmsg, which SqliteStatus reads
  if (rc != SQLITE_OK) return SqliteStatus(rc, this, file_, doing);
  return com::Status::Ok();
}

com::Status Statement::Prepare(Database& db, const char* sql, std::string_view doing) {
  sqlite3_finalize(statement_);
  statement_ = nullptr;
  db_ = &db;
  file_ = db.file();
  doing_ = doing;
  const int rc = sqlite3_prepare_v2(db.handle(), sql, -1, &statement_, nullptr);
  if (rc != SQLITE_OK) return SqliteStatus(rc, db_, file_, doing_);
  return com::Status::Ok();
}

void Statement::BindText(int i, const com::Text& text) {
  if (text.is_null()) {
    sqlite3_bind_null(statement_, i);
    return;
  }
  const std::string utf8 = text.ToUtf8();
  // SQLITE_TRANSIENT makes SQLite take its own copy, as `utf8` is gone when this returns.
  sqlite3_bind_text64(statement_, i, utf8.data(), utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

com::Status Statement::Step(bool* row) {
  const int rc = sqlite3_step(statement_);
  if (rc == SQLITE_ROW) {
    *row = true;
    return com::Status::Ok();
  }
  *row = false;
  if (rc == SQLITE_DONE) return com::Status::Ok();
  return SqliteStatus(rc, db_, file_, doing_);
}

com::Status Statement::Run() {
  bool row = false;
  com::Status s = Step(&row);
  // Resets after a failure too, so the statement can run again; bound values survive a reset. The
  // result is dropped because it would only repeat the failure of the step.
  sqlite3_reset(statement_);
  return s;
}

com::Text Statement::Text(int column) const {
  if (sqlite3_column_type(statement_, column) == SQLITE_NULL) return com::Text();
  // The text is asked for before its length, since fetching it may convert the value and the byte
  // count must be that of the UTF-8 form.
  const auto* chars = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
  const int bytes = sqlite3_column_bytes(statement_, column);
  return com::Text::FromUtf8(std::string_view(chars ? chars : "", static_cast<std::size_t>(bytes)));
}

void Statement::AppendText(int column, std::u16string* chars) const {
  const std::string_view utf8 = Utf8(column);
  if (!utf8.data()) return;
  // Well-formed UTF-8 is decoded here, straight into *chars (never more
  // units than bytes); anything else goes to Text::FromUtf8, whose
  // replacement of malformed bytes is the rule.
  const std::size_t start = chars->size();
  // Grown to the upper bound first, then cut to what was decoded: a 3-byte text of 2 units
  // appended to 10 units makes 13, then 12.
  chars->resize(start + utf8.size());
  const std::size_t units = com::utf8::DecodeStrict(utf8, chars->data() + start);
  if (units == com::utf8::kMalformed) {
    // Drops whatever the strict decoder wrote before it met the malformed byte.
    chars->resize(start);
    chars->append(com::Text::FromUtf8(utf8).view());
    return;
  }
  chars->resize(start + units);
}

}  // namespace kiv::store
