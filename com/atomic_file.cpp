#include "com/atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <utility>

namespace com {
namespace {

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

}  // namespace

AtomicFile::AtomicFile(std::string path, std::string temporary, int fd,
                       const AtomicFileOptions& options)
    : path_(std::move(path)), temporary_(std::move(temporary)), fd_(fd), options_(options) {}

AtomicFile::~AtomicFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!committed_) ::unlink(temporary_.c_str());
}

Status AtomicFile::Failure(std::string_view doing, int error) const {
  return Status::IoError(path_ + ": " + std::string(doing) + ": " + std::strerror(error));
}

Status AtomicFile::Begin(const std::string& path, const AtomicFileOptions& options,
                         std::unique_ptr<AtomicFile>* out) {
  out->reset();
  if (path.empty()) return Status::InvalidArgument("no file name given");
  const auto [folder, base] = SplitPath(path);
  if (base.empty()) return Status::InvalidArgument(path + ": names a folder, not a file");
  std::string temporary = folder + "/." + base + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    return Status::IoError(path + ": cannot create: " + std::strerror(error));
  }
  out->reset(new AtomicFile(path, std::move(temporary), fd, options));
  return Status::Ok();
}

Status AtomicFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure("cannot write", errno);
    // A file size limit answers a short count before it answers EFBIG.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return Status::Ok();
}

Status AtomicFile::Commit() {
  if (committed_) return Status::Ok();
  // mkstemp made the file private: it gets the mode of the file it replaces,
  // or that of any new file.
  struct stat st {};
  const mode_t mode =
      ::stat(path_.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
  if (::fchmod(fd_, mode) != 0) return Failure("cannot set the mode", errno);
  if (::fsync(fd_) != 0) return Failure("cannot write to disk", errno);
  if (::close(std::exchange(fd_, -1)) != 0) return Failure("cannot write", errno);
  if (options_.replace_existing) {
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) return Failure("cannot replace", errno);
  } else if (RenameNoReplace(temporary_.c_str(), path_.c_str()) != 0) {
    if (errno == EEXIST) return Status::InvalidArgument(path_ + ": exists already; not replaced");
    return Failure("cannot create", errno);
  }
  committed_ = true;
  // The rename itself reaches the disk with the folder.
  const int dir = ::open(SplitPath(path_).first.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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

}  // namespace com
