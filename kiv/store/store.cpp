#include "kiv/store/store.h"

#include <sys/stat.h>

#include <utility>

#include <unistd.h>

#include "com/atomic_file.h"
#include "kiv/store/file_history.h"
#include "kiv/store/file_records.h"
#include "kiv/store/file_update.h"
#include "kiv/store/tree_reader.h"
#include "kiv/store/writer.h"

namespace kiv::store {

com::Status OpenRepository(const std::string& file, std::shared_ptr<const model::Model>* model) {
  return OpenRepository(file, ReadOptions{}, model);
}

com::Status OpenRepository(const std::string& file, const ReadOptions& options,
                           std::shared_ptr<const model::Model>* model) {
  model->reset();
  FileFacts facts;
  COM_RETURN_IF_ERROR(CheckHeader(file, &facts));
  std::unique_ptr<ReadConnections> connections;
  COM_RETURN_IF_ERROR(ReadConnections::Open(file, facts, options, &connections));
  Tree tree;
  tree.index.file_size = facts.data_bytes();
  COM_RETURN_IF_ERROR(connections->Read([&] {
    COM_RETURN_IF_ERROR(CheckSchema(connections->main().db()));
    return ReadTree(*connections, &tree);
  }));
  tree.parts.source = MakeFileRecords(std::move(connections), std::move(tree.index));
  *model = std::make_shared<const model::Model>(std::move(tree.parts));
  return com::Status::Ok();
}

com::Status WriteRepository(const model::Model& model, const std::string& file,
                            const WriteOptions& options) {
  std::unique_ptr<Contents> contents;
  COM_RETURN_IF_ERROR(ContentsOf(model, &contents));
  return WriteRepository(*contents, file, options);
}

namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether readers of `file` may share a log with it: its header says WAL
// mode, or a log is beside it.
bool SharesALog(const std::string& file) {
  if (IsRegularFile(file + "-wal") || IsRegularFile(file + "-shm")) return true;
  FileFacts facts;
  return CheckHeader(file, &facts).ok() && facts.wal_mode;
}

com::Status ReplaceFileInPlace(const Contents& contents, const std::string& file, int64_t* run) {
  Database db;
  COM_RETURN_IF_ERROR(db.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX));
  int persist = 1;
  sqlite3_file_control(db.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
  COM_RETURN_IF_ERROR(db.Execute("PRAGMA journal_mode = WAL; PRAGMA journal_size_limit = 0;",
                                 "preparing to write"));
  COM_RETURN_IF_ERROR(db.Execute("BEGIN IMMEDIATE", "starting to write"));
  com::Status s = ReplaceInPlace(db, contents, run);
  if (!s.ok()) {
    (void)db.Execute("ROLLBACK", "ending a write");
    return s;
  }
  COM_RETURN_IF_ERROR(db.Execute("COMMIT", "committing the write"));
  (void)db.Execute("PRAGMA wal_checkpoint(PASSIVE)", "copying the log into the file");
  return db.Close();
}

}  // namespace

com::Status OpenFileHistory(const std::string& file, std::unique_ptr<History>* history) {
  history->reset();
  FileFacts facts;
  COM_RETURN_IF_ERROR(CheckHeader(file, &facts));
  auto db = std::make_unique<Database>();
  COM_RETURN_IF_ERROR(db->Open(file, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX));
  // The file as this connection opened it, when the name still names the
  // file looked at before: what helper connections must find (file_lists.h).
  FileIdentity opened;
  const bool same = IdentityOf(file, &opened) && opened == facts.identity;
  COM_RETURN_IF_ERROR(db->Execute("BEGIN", "starting to read"));
  int32_t format = 0;
  COM_RETURN_IF_ERROR(CheckSchema(*db, &format));
  *history = MakeFileHistory(std::move(db), format, same ? opened : FileIdentity{});
  return com::Status::Ok();
}

com::Status WriteRepository(const Contents& contents, const std::string& file,
                            const WriteOptions& options, int64_t* run) {
  int64_t ignored = 0;
  if (!run) run = &ignored;
  *run = 0;
  // Refused before anything is built; a link that leads nowhere yet is no
  // repository that exists (the rename refuses one that appears later).
  struct stat st {};
  const bool exists = ::stat(file.c_str(), &st) == 0;
  if (!options.overwrite && exists) {
    return com::Status::InvalidArgument(file + ": exists already; not replaced");
  }
  if (exists && S_ISREG(st.st_mode) && SharesALog(file)) return ReplaceFileInPlace(contents, file, run);
  if (!exists) {
    // A log without its file (a repository removed by hand) would be read
    // as the new file's.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
      if (IsRegularFile(file + suffix)) ::unlink((file + suffix).c_str());
    }
  }
  std::unique_ptr<com::AtomicFile> out;
  COM_RETURN_IF_ERROR(com::AtomicFile::Begin(file, {.replace_existing = options.overwrite}, &out));
  Database db;
  COM_RETURN_IF_ERROR(
      db.Open(out->temporary_path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, file));
  COM_RETURN_IF_ERROR(WriteContents(db, contents, run));
  COM_RETURN_IF_ERROR(db.Close());
  COM_RETURN_IF_ERROR(out->Commit());
  // The log and its index are made beside the new file and kept, as every
  // writer keeps them, so that a reader never has to make them (nor can
  // fail to, in a folder it cannot write). The file is whole without them.
  Database log;
  if (log.Open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX).ok()) {
    int persist = 1;
    sqlite3_file_control(log.handle(), "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    (void)log.Execute("PRAGMA journal_size_limit = 0; PRAGMA schema_version;", "opening the log");
  }
  return com::Status::Ok();
}

}  // namespace kiv::store
