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
// The target is what the path leads to (write_target.h): through a symbolic
// link, or a chain of them, the file at its end is replaced and the links
// stay; a link that leads nowhere yet gets its file. A target that exists
// and is no regular file (a device, a FIFO, a socket) is never replaced:
// a writer of files that are the program's own (a repository, the registry)
// is refused there, and one of outputs the user names writes into it
// directly, as the shell does with `>`, with no temporary: what it gets is
// then only as whole as the writes that reached it, and a failed write (a
// full device, a reader that went away) is the writer's failure. A FIFO is
// opened without waiting for ever: a reader that is not there within
// kFifoReaderWaitMs is a failure, since nothing would ever read what is
// written.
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
  // What becomes of a target that exists and is no regular file: false, it
  // is refused (InvalidArgument) and left as it is; true, it is written
  // into (for outputs the user names: /dev/null, a FIFO, a terminal).
  bool write_into_others = false;
};

// How long a write into a FIFO waits for a process to open it for reading:
// long enough for a reader started just before (`cat fifo & kiv ...`).
inline constexpr int kFifoReaderWaitMs = 2000;

class AtomicFile {
 public:
  // Creates the temporary file for `path`'s target, first removing the
  // abandoned temporaries of its folder, or opens what is to be written
  // into. IoError naming `path` when it cannot be created (no such folder,
  // no right to write there) or opened; InvalidArgument for a folder, and
  // for what is no regular file unless it is to be written into.
  static Status Begin(const std::string& path, const AtomicFileOptions& options,
                      std::unique_ptr<AtomicFile>* out);

  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~AtomicFile();

  const std::string& path() const { return path_; }
  // For writers that open the file by name themselves (SQLite); they must
  // have closed it before Commit. Empty when the target is written into.
  const std::string& temporary_path() const { return temporary_; }

  // Appends `bytes` to the temporary file.
  Status Write(std::string_view bytes);
  // Flushes the file to disk and renames it over the target (or, written
  // into, flushes and closes it).
  Status Commit();

 private:
  AtomicFile(std::string path, std::string target, std::string temporary, int fd, int slot,
             const AtomicFileOptions& options);
  static Status OpenToWriteInto(const std::string& path, const std::string& target, mode_t type,
                                const AtomicFileOptions& options, std::unique_ptr<AtomicFile>* out);
  Status Failure(std::string_view doing, int error) const;

  std::string path_;
  std::string target_;     // where the links of path_ lead
  std::string temporary_;  // empty: target_ is written into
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
// The same for an output the user named: what is no regular file is
// written into.
Status WriteOutputFile(const std::string& path, std::string_view bytes);

}  // namespace com

#endif  // TALLYSCOPE_COM_ATOMIC_FILE_H_
