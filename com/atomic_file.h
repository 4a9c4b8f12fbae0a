// AtomicFile: writes a file beside its target and puts it in the target's
// place in one step.
//
// Repositories, the registry and pictures are all replaced this way, so that
// a reader (another process, a window that has the file open) sees either
// the old file or the new one, whole, and a failure or a crash at any point
// leaves the target as it was. The new file reaches the disk before it takes
// the target's name, and the rename reaches it with the folder; a write that
// the file system refuses (a full disk, a file size limit) is a failure, not
// a short file.
//
// The temporary file is private to its writer until committed, lies in the
// target's folder (a rename does not cross file systems) and is named
// "." + base + ".tmp-XXXXXX". The new file gets the replaced file's mode, or
// the usual mode of a new file (0666 less the umask).
//
// A temporary never outlives its writer for long. A writer ended by SIGINT,
// SIGTERM, SIGHUP or SIGQUIT removes its temporaries on the way out: Begin
// installs a handler for each of those signals that has its default action
// (one the program ignores or handles itself is left alone), which unlinks
// every temporary in progress and then ends the process by the signal's
// default action. A writer that no signal
// handler outlives (kill -9, a crash, a power cut) leaves its temporary,
// and the next Begin in that folder removes it. A temporary is known to be
// abandoned by its lock: a writer holds an exclusive flock on its temporary
// from its making until its rename, so one named as above, of this user,
// still in mkstemp's mode 0600 and not locked, has no writer left. (A
// process id in the name would not say as much: ids are reused, and a
// folder may be shared by machines.)
//
// Failures name the target as the caller gave it, never the temporary file.
//
//   std::unique_ptr<com::AtomicFile> file;
//   COM_RETURN_IF_ERROR(com::AtomicFile::Begin(path, {}, &file));
//   COM_RETURN_IF_ERROR(file->Write(bytes));
//   return file->Commit();   // on any return before this, the target stays
#ifndef TALLYSCOPE_COM_ATOMIC_FILE_H_
#define TALLYSCOPE_COM_ATOMIC_FILE_H_

#include <memory>
#include <string>
#include <string_view>

#include "com/status.h"

namespace com {

struct AtomicFileOptions {
  // False: an existing target is refused (InvalidArgument), also when it
  // appears while the file is written.
  bool replace_existing = true;
};

class AtomicFile {
 public:
  // Creates the temporary file for `path`, first removing the abandoned
  // temporaries of its folder. IoError naming `path` when it cannot be
  // created (no such folder, no right to write there).
  static Status Begin(const std::string& path, const AtomicFileOptions& options,
                      std::unique_ptr<AtomicFile>* out);

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~AtomicFile();

  const std::string& path() const { return path_; }
  // For writers that open the file by name themselves (SQLite); they must
  // have closed it before Commit.
  const std::string& temporary_path() const { return temporary_; }

  // Appends `bytes` to the temporary file.
  Status Write(std::string_view bytes);
  // Flushes the file to disk and renames it over the target.
  Status Commit();

 private:
  AtomicFile(std::string path, std::string temporary, int fd, int slot,
             const AtomicFileOptions& options);
  Status Failure(std::string_view doing, int error) const;

  std::string path_;
  std::string temporary_;
  int fd_;    // open, and locked, until committed
  int slot_;  // where a signal handler finds temporary_; -1: none
  AtomicFileOptions options_;
  bool committed_ = false;
};

// RemovedOnSignal: while it lives, a file that the signal handler above
// removes if one of those signals ends the process; for files beside a
// target that must not outlive their writer either (a writers' lock). The
// path is copied; one too long for the handler's table, or beyond its 32
// places, is simply not removed.
class RemovedOnSignal {
 public:
  explicit RemovedOnSignal(const std::string& path);
  ~RemovedOnSignal();
  RemovedOnSignal(const RemovedOnSignal&) = delete;
  RemovedOnSignal& operator=(const RemovedOnSignal&) = delete;

 private:
  int slot_;
};

// Writes `bytes` as the whole of `path`, atomically.
Status WriteFileAtomically(const std::string& path, std::string_view bytes,
                           const AtomicFileOptions& options = {});

}  // namespace com

#endif  // TALLYSCOPE_COM_ATOMIC_FILE_H_
