#include "com/atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <string_view>
#include <utility>

#include "com/write_target.h"

namespace com {
namespace {

constexpr std::string_view kTemporaryMark = ".tmp-";
constexpr std::size_t kRandomPart = 6;  // mkstemp's XXXXXX
constexpr mode_t kTemporaryMode = 0600;  // mkstemp's, until committed

std::pair<std::string, std::string> SplitPath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// Renames without replacing: fails with EEXIST when `to` exists, even if it
// appeared after the caller looked.
int RenameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // A file system without renameat2's flag: a hard link refuses an existing
  // name as well.
  if (::link(from, to) != 0) return -1;
  ::unlink(from);
  return 0;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// --- the temporaries a signal removes ---------------------------------------
//
// A fixed table that the handler reads without locks or allocation: a slot
// is claimed (kFilling) with a compare-and-swap, filled, then published
// (kArmed); the handler unlinks the armed ones. The paths are copies, so
// that no string the handler reads is freed under it.

enum SlotState : int { kFree = 0, kFilling = 1, kArmed = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

constexpr int kSlots = 32;
Slot g_slots[kSlots];

constexpr int kCaughtSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

void RemoveTemporariesAndDie(int signal_number) {
  const int saved = errno;
  for (Slot& slot : g_slots) {
    if (slot.state.load(std::memory_order_acquire) == kArmed) ::unlink(slot.path);
  }
  // The default action ends the process as the signal would have without
  // this handler; the signal is blocked here, and arrives on return.
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
  errno = saved;
}

// Installs the handler for each signal that has its default action now; one
// the program ignores or handles itself is left as it is. Asked at every
// Begin, so that a signal the program gave back its default action is
// caught again.
void InstallHandlers() {
  for (int signal_number : kCaughtSignals) {
    struct sigaction old {};
    if (::sigaction(signal_number, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
        old.sa_handler != SIG_DFL) {
      continue;
    }
    struct sigaction action {};
    action.sa_handler = RemoveTemporariesAndDie;
    sigemptyset(&action.sa_mask);
    for (int other : kCaughtSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal_number, &action, nullptr);
  }
}

// The slot holding `path`, or -1 when the path is too long or all slots are
// taken (the temporary is then only cleared by a later writer).
int Arm(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  InstallHandlers();
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) {
      continue;
    }
    std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
    g_slots[i].state.store(kArmed, std::memory_order_release);
    return i;
  }
  return -1;
}

// Holds the caught signals back while a temporary is made and armed: one
// that came between the file's making and its slot would end the process
// with the file left behind (and before the first Arm, with no handler at
// all). Held back, it arrives once the slot is armed.
class CaughtSignalsHeld {
 public:
  CaughtSignalsHeld() {
    sigset_t caught;
    sigemptyset(&caught);
    for (int signal_number : kCaughtSignals) sigaddset(&caught, signal_number);
    held_ = ::pthread_sigmask(SIG_BLOCK, &caught, &before_) == 0;
  }
  ~CaughtSignalsHeld() {
    if (held_) ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  CaughtSignalsHeld(const CaughtSignalsHeld&) = delete;
  CaughtSignalsHeld& operator=(const CaughtSignalsHeld&) = delete;

 private:
  sigset_t before_;
  bool held_ = false;
};

void Disarm(int slot) {
  if (slot >= 0) g_slots[slot].state.store(kFree, std::memory_order_release);
}

// --- the temporaries of writers that are gone ---------------------------------

// Whether `name` is of the form "." + base + ".tmp-XXXXXX".
bool IsTemporaryName(std::string_view name) {
  if (name.size() < 1 + 1 + kTemporaryMark.size() + kRandomPart || name.front() != '.') return false;
  const std::size_t mark = name.size() - kRandomPart - kTemporaryMark.size();
  if (name.substr(mark, kTemporaryMark.size()) != kTemporaryMark) return false;
  for (char c : name.substr(name.size() - kRandomPart)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Removes the temporaries in `folder` that no writer holds: named as ours,
// a regular file of this user still in the mode mkstemp gave it, and not
// locked. A live writer holds its temporary's lock until the rename.
void ClearAbandoned(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const int dir_fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsTemporaryName(entry->d_name)) continue;
    const int fd = ::openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
        (held.st_mode & 07777) == kTemporaryMode && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        ::fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(held, named)) {
      ::unlinkat(dir_fd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace

RemovedOnSignal::RemovedOnSignal(const std::string& path) : slot_(Arm(path)) {}

RemovedOnSignal::~RemovedOnSignal() { Disarm(slot_); }

AtomicFile::AtomicFile(std::string path, std::string target, std::string temporary, int fd,
                       int slot, const AtomicFileOptions& options)
    : path_(std::move(path)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      fd_(fd),
      slot_(slot),
      options_(options) {}

AtomicFile::~AtomicFile() {
  if (!committed_ && !temporary_.empty()) ::unlink(temporary_.c_str());
  Disarm(slot_);
  if (fd_ >= 0) ::close(fd_);
}

Status AtomicFile::Failure(std::string_view doing, int error) const {
  return Status::IoError(path_ + ": " + std::string(doing) + ": " + std::strerror(error));
}

Status AtomicFile::OpenToWriteInto(const std::string& path, const std::string& target,
                                   mode_t type, const AtomicFileOptions& options,
                                   std::unique_ptr<AtomicFile>* out) {
  // Without O_NONBLOCK a FIFO's open waits for its reader for ever; with
  // it, one that has none fails at once (ENXIO), so its reader is waited
  // for here, a while. A socket has no open at all (ENXIO too).
  const int flags = O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
  int fd = -1;
  for (int waited = 0;;) {
    fd = ::open(target.c_str(), flags);
    if (fd >= 0) break;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == ENXIO && S_ISFIFO(type) && waited < kFifoReaderWaitMs) {
      constexpr int kStepMs = 10;
      const timespec step{0, kStepMs * 1000000L};
      ::nanosleep(&step, nullptr);
      waited += kStepMs;
      continue;
    }
    if (error == ENXIO && S_ISFIFO(type)) {
      return Status::IoError(path + ": a FIFO that no process reads (none opened it within " +
                             std::to_string(kFifoReaderWaitMs / 1000) +
                             " s); start its reader first");
    }
    if (error == ENXIO && S_ISSOCK(type)) {
      return Status::IoError(path + ": a socket, which cannot be written as a file");
    }
    return Status::IoError(path + ": cannot write: " + std::strerror(error));
  }
  // Writes wait for a slow reader as they would have without O_NONBLOCK.
  const int status_flags = ::fcntl(fd, F_GETFL);
  if (status_flags >= 0) ::fcntl(fd, F_SETFL, status_flags & ~O_NONBLOCK);
  struct stat st {};
  // A regular file reached through a descriptor's link (/dev/stdout to a
  // file) is emptied first, as the shell's `>` empties it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) {
    const int error = errno;
    ::close(fd);
    return Status::IoError(path + ": cannot write: " + std::strerror(error));
  }
  out->reset(new AtomicFile(path, target, std::string(), fd, -1, options));
  return Status::Ok();
}

Status AtomicFile::Begin(const std::string& path, const AtomicFileOptions& options,
                         std::unique_ptr<AtomicFile>* out) {
  out->reset();
  if (path.empty()) return Status::InvalidArgument("no file name given");
  WriteTarget target;
  COM_RETURN_IF_ERROR(FindWriteTarget(path, &target));
  if (target.kind == WriteTarget::Kind::kFolder) {
    return Status::InvalidArgument(path + ": names a folder, not a file");
  }
  if (target.kind == WriteTarget::Kind::kOther) {
    if (options.write_into_others) {
      return OpenToWriteInto(path, target.path, target.type, options, out);
    }
    return Status::InvalidArgument(path + ": " + DescribeFileType(target.type) +
                                   ", not a file; it is left as it is");
  }
  const auto [folder, base] = SplitPath(target.path);
  if (base.empty()) return Status::InvalidArgument(path + ": names a folder, not a file");
  ClearAbandoned(folder);
  // Locked, the temporary is known to be alive. Another writer clearing the
  // folder may have removed it between its making and its locking: then it
  // is made anew. (Where the file system has no locks, nobody can tell an
  // abandoned temporary, and none is removed.)
  constexpr int kAttempts = 16;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const CaughtSignalsHeld held_back;
    std::string temporary = folder + "/." + base + std::string(kTemporaryMark) +
                            std::string(kRandomPart, 'X');
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
      const int error = errno;
      return Status::IoError(path + ": cannot create: " + std::strerror(error));
    }
    ::flock(fd, LOCK_EX);
    struct stat held {}, named {};
    if (::fstat(fd, &held) == 0 && ::stat(temporary.c_str(), &named) == 0 &&
        SameFile(held, named)) {
      const int slot = Arm(temporary);
      out->reset(new AtomicFile(path, target.path, std::move(temporary), fd, slot, options));
      return Status::Ok();
    }
    ::close(fd);
  }
  return Status::IoError(path + ": cannot create: its temporary file keeps being removed");
}

Status AtomicFile::Write(std::string_view bytes) {
  // A FIFO or a socket whose reader went away answers EPIPE, and raises
  // SIGPIPE, which would end the program without a word: held back while
  // writing here, and taken if it came, unless one was pending already.
  sigset_t pipe_signal, before;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  sigset_t pending;
  sigemptyset(&pending);
  const bool was_pending = ::sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
  const bool held = !was_pending && ::pthread_sigmask(SIG_BLOCK, &pipe_signal, &before) == 0;
  Status written;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      if (error == EPIPE && held) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipe_signal, nullptr, &none) < 0 && errno == EINTR) {
        }
      }
      written = Failure("cannot write", error);
      break;
    }
    // A file size limit answers a short count before it answers EFBIG.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  if (held) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return written;
}

Status AtomicFile::Commit() {
  if (committed_) return Status::Ok();
  if (temporary_.empty()) {
    // Devices and FIFOs have nothing to flush (EINVAL); a block device or a
    // file behind a descriptor's link has.
    if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP) {
      return Failure("cannot write to disk", errno);
    }
    committed_ = true;
    if (::close(std::exchange(fd_, -1)) != 0 && errno != EINTR) return Failure("cannot write", errno);
    return Status::Ok();
  }
  if (::fsync(fd_) != 0) return Failure("cannot write to disk", errno);
  // mkstemp made the file private: it gets the mode of the file it replaces,
  // or that of any new file, only now, so that a temporary whose writer was
  // killed still has mkstemp's mode for the next writer to know it by.
  struct stat st {};
  const mode_t mode =
      ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd_, mode) != 0) return Failure("cannot set the mode", errno);
  // The file stays open, and locked, until it has its name.
  if (options_.replace_existing) {
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return Failure("cannot replace", errno);
  } else if (RenameNoReplace(temporary_.c_str(), target_.c_str()) != 0) {
    if (errno == EEXIST) return Status::InvalidArgument(path_ + ": exists already; not replaced");
    return Failure("cannot create", errno);
  }
  committed_ = true;
  Disarm(std::exchange(slot_, -1));
  ::close(std::exchange(fd_, -1));
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(SplitPath(target_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return Status::Ok();
}

Status WriteFileAtomically(const std::string& path, std::string_view bytes,
                           const AtomicFileOptions& options) {
  std::unique_ptr<AtomicFile> file;
  COM_RETURN_IF_ERROR(AtomicFile::Begin(path, options, &file));
  COM_RETURN_IF_ERROR(file->Write(bytes));
  return file->Commit();
}

Status WriteOutputFile(const std::string& path, std::string_view bytes) {
  return WriteFileAtomically(path, bytes, {.write_into_others = true});
}

}  // namespace com
