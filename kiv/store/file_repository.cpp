#include "kiv/store/file_repository.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "com/atomic_file.h"
#include "com/write_target.h"
#include "kiv/store/contents_reader.h"
#include "kiv/store/errors.h"
#include "kiv/store/file_history.h"
#include "kiv/store/file_update.h"
#include "kiv/store/schema.h"
#include "kiv/store/store.h"

namespace kiv::store {
namespace {

std::string LockPathFor(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  return path.substr(0, base) + "." + path.substr(base) + ".lock";
}

// Why nothing can be written at `path`, with errno set by a failed creation
// beside it.
com::Status CannotWrite(const std::string& path) {
  if (errno != ENOENT) return Errno(path, "cannot write there");
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                 ? std::string("/")
                                                          : path.substr(0, slash);
  return com::Status::IoError(path + ": cannot create: the folder " + folder + " does not exist");
}

// The exclusive lock of the writers of one repository file, held while it
// lives.
class WriterLock {
 public:
  // Failures name the repository as the user gave it, never the lock file,
  // which is the program's business.
  static com::Status Take(const std::string& path, std::unique_ptr<WriterLock>* out) {
    com::WriteTarget target;
    COM_RETURN_IF_ERROR(com::FindWriteTarget(path, &target));
    if (target.kind == com::WriteTarget::Kind::kOther) {
      return com::Status::InvalidArgument(path + ": " + com::DescribeFileType(target.type) +
                                          ", not a file; it is left as it is");
    }
    const std::string lock_path = LockPathFor(target.path);
    for (;;) {
      const int fd = ::open(lock_path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) return CannotWrite(path);
      int locked;
      while ((locked = ::flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
      }
      if (locked != 0) {
        com::Status s = Errno(path, "cannot lock it for writing");
        ::close(fd);
        return s;
      }
      // The holder before may have removed the name (and another made it
      // anew) while this one waited: the lock counts only on the file that
      // has the name now.
      struct stat held {}, named {};
      if (::fstat(fd, &held) == 0 && ::stat(lock_path.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        out->reset(new WriterLock(lock_path, fd));
        return com::Status::Ok();
      }
      ::close(fd);
    }
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock() {
    ::unlink(lock_path_.c_str());
    ::close(fd_);
  }

 private:
  WriterLock(std::string lock_path, int fd)
      : lock_path_(std::move(lock_path)), fd_(fd), removed_on_signal_(lock_path_) {}
  std::string lock_path_;
  int fd_;
  com::RemovedOnSignal removed_on_signal_;
};

// A writable connection to the file, for a change in place: WAL mode, the
// log kept (empty) beside the file when the connection closes, so that a
// reader in a folder it cannot write still finds it.
com::Status OpenForWriting(const std::string& path, Database* db) {
  COM_RETURN_IF_ERROR(db->Open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  int persist = 1;
  sqlite3_file_control(db->handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  return db->Execute("PRAGMA journal_mode = WAL; PRAGMA journal_size_limit = 0;",
                     "preparing to write");
}

// Ends a write transaction: committed when `s` is Ok, rolled back otherwise;
// then the log is copied into the file as far as readers let it.
com::Status Finish(Database& db, com::Status s) {
  if (!s.ok()) {
    (void)db.Execute("ROLLBACK", "ending a write");
    return s;
  }
  COM_RETURN_IF_ERROR(db.Execute("COMMIT", "committing the write"));
  (void)db.Execute("PRAGMA wal_checkpoint(PASSIVE)", "copying the log into the file");
  return com::Status::Ok();
}

class FileRepository final : public Repository {
 public:
  FileRepository(std::string path, const RepositoryOptions& options)
      : path_(std::move(path)), options_(options) {}

  const std::string& name() const override { return path_; }

  std::string Describe() const override {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return path_;
    FileFacts facts;
    const int32_t format = CheckHeader(path_, &facts).ok() ? facts.format : kFormat;
    return path_ + " (" + std::to_string(st.st_size) + " bytes, repository format " +
           std::to_string(format) + ")";
  }

  com::Status Open(std::shared_ptr<const model::Model>* model) override {
    return OpenRepository(path_, options_.read, model);
  }

  com::Status Write(const model::Model& model, const WriteOptions& options) override {
    std::unique_ptr<WriterLock> lock;
    COM_RETURN_IF_ERROR(WriterLock::Take(path_, &lock));
    return WriteRepository(model, path_, options);
  }

  using Repository::Update;
  com::Status Update(const ContentsChange& change, UpdateReport* report) override {
    std::unique_ptr<WriterLock> lock;
    COM_RETURN_IF_ERROR(WriterLock::Take(path_, &lock));
    FileFacts facts;
    const com::Status header = CheckHeader(path_, &facts);
    UpdateReport ignored;
    if (!report) report = &ignored;
    *report = {};
    if (header.Is(com::code::kFileNotFound)) {
      std::unique_ptr<Contents> next;
      COM_RETURN_IF_ERROR(change(nullptr, &next));
      if (!next) return com::Status::Ok();
      COM_RETURN_IF_ERROR(WriteRepository(*next, path_, {.overwrite = true}, &report->run));
      Written(*next, report);
      return com::Status::Ok();
    }
    COM_RETURN_IF_ERROR(header);
    if (facts.format >= 2) return UpdateInPlace(change, report);
    // An older format is read as it is and written whole in this one: if
    // anything fails, the file stays as it was, in its format.
    std::unique_ptr<Contents> current;
    COM_RETURN_IF_ERROR(ReadTreeForUpdate(path_, &current));
    std::unique_ptr<Contents> next;
    COM_RETURN_IF_ERROR(change(current.get(), &next));
    current.reset();
    if (!next) return com::Status::Ok();
    COM_RETURN_IF_ERROR(WriteRepository(*next, path_, {.overwrite = true}, &report->run));
    Written(*next, report);
    report->upgraded_from = facts.format;
    report->upgraded_to = kFormat;
    return com::Status::Ok();
  }

  com::Status OpenHistory(std::unique_ptr<History>* history) override {
    return OpenFileHistory(path_, history);
  }

  com::Status Prune(const PruneRequest& request, PruneSummary* summary) override {
    *summary = {};
    std::unique_ptr<WriterLock> lock;
    COM_RETURN_IF_ERROR(WriterLock::Take(path_, &lock));
    FileFacts facts;
    COM_RETURN_IF_ERROR(CheckHeader(path_, &facts));
    if (facts.format < 2) {
      return com::Status::InvalidArgument(path_ + ": keeps no runs (repository format " +
                                          std::to_string(facts.format) +
                                          "; the next import of test results starts keeping them)");
    }
    Database db;
    COM_RETURN_IF_ERROR(OpenForWriting(path_, &db));
    const uint64_t before = FileBytes();
    COM_RETURN_IF_ERROR(db.Execute("BEGIN IMMEDIATE", "starting to prune"));
    com::Status s = CheckSchema(db);
    if (s.ok()) s = PruneHistory(db, request, summary);
    // Freed pages go back to the file system in the same transaction when
    // the file keeps them apart (incremental vacuum), as every file this
    // kiv writes whole does.
    int64_t vacuum = 0;
    if (s.ok() && summary->runs_removed > 0) {
      Statement mode;
      s = mode.Prepare(db, "PRAGMA auto_vacuum", "pruning");
      bool row = false;
      if (s.ok()) s = mode.Step(&row);
      vacuum = row ? mode.Int(0) : 0;
      if (s.ok() && vacuum == 2) s = db.Execute("PRAGMA incremental_vacuum", "giving freed room back");
    }
    COM_RETURN_IF_ERROR(Finish(db, s));
    if (summary->runs_removed > 0) {
      // The file shrinks once the log is copied into it; a reader that
      // holds an older snapshot holds that back, and is not waited for.
      db.SetBusyTimeout(0);
      (void)db.Execute("PRAGMA wal_checkpoint(TRUNCATE)", "copying the log into the file");
      const uint64_t after = FileBytes();
      summary->bytes_freed = before > after ? static_cast<int64_t>(before - after) : 0;
      if (vacuum != 2) {
        summary->how_to_shrink =
            "the freed room is reused by later imports; to give it back now, with nobody "
            "reading the file: sqlite3 " + path_ + " VACUUM";
      }
    }
    return com::Status::Ok();
  }

 private:
  uint64_t FileBytes() const {
    struct stat st {};
    return ::stat(path_.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
  }

  // What contents written whole hold.
  static void Written(const Contents& next, UpdateReport* report) {
    report->groups = next.group_count();
    report->items = next.item_count();
    report->test_records = static_cast<int64_t>(next.tests().kind.size());
    report->maintenance_records = static_cast<int64_t>(next.maintenance().status.size());
  }

  // The change read and written in one write transaction of the file.
  com::Status UpdateInPlace(const ContentsChange& change, UpdateReport* report) {
    Database db;
    COM_RETURN_IF_ERROR(OpenForWriting(path_, &db));
    COM_RETURN_IF_ERROR(db.Execute("BEGIN IMMEDIATE", "starting to write"));
    com::Status s = [&]() -> com::Status {
      COM_RETURN_IF_ERROR(CheckSchema(db));
      std::unique_ptr<Contents> current;
      TreeRows rows;
      COM_RETURN_IF_ERROR(ReadTreeIn(db, &current, &rows));
      std::unique_ptr<Contents> next;
      COM_RETURN_IF_ERROR(change(current.get(), &next));
      if (!next) return kNothingWritten;
      return ChangeInPlace(db, *current, rows, *next, report);
    }();
    if (s.code() == com::code::kFalse) {
      (void)db.Execute("ROLLBACK", "ending a write");
      return com::Status::Ok();
    }
    return Finish(db, s);
  }

  // Ends a write without writing: rolled back, and Ok to the caller.
  static inline const com::Status kNothingWritten = com::Status(com::code::kFalse, "");

  const std::string path_;
  const RepositoryOptions options_;
};

}  // namespace

std::unique_ptr<Repository> MakeFileRepository(const std::string& path,
                                               const RepositoryOptions& options) {
  return std::make_unique<FileRepository>(path, options);
}

}  // namespace kiv::store
