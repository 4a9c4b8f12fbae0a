/*
 * Reads a file through one reused buffer, a chunk at a time, and adds the length of each chunk to
 * a byte count whose watcher can stop the work. Opening does the checks, so an InputFile that
 * exists owns an open descriptor, which it closes when destroyed. Callers ask for chunks until one
 * is empty; a stop by the watcher reaches them as the failure of that same call.
 */
#include "kiv/import/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiv::import {

com::Status Progress::Advance(uint64_t bytes) {
  done_ += bytes;
  if (watcher_ && !watcher_(done_, total_)) return com::Status(com::code::kFailed, kCancelled);
  return com::Status::Ok();
}

InputFile::InputFile(std::string path, int fd, bool regular, uint64_t size)
    : path_(std::move(path)), fd_(fd), regular_(regular), size_(size),
      buffer_(new char[kChunkBytes]) {}

InputFile::~InputFile() { ::close(fd_); }

com::Status InputFile::Open(const std::string& path, std::unique_ptr<InputFile>* file) {
  file->reset();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return com::Status::FileNotFound(path + ": no such file");
    return com::Status::InvalidArgument(path + ": cannot be read: " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    // The message is built before the close, which may change errno.
    const com::Status s =
        com::Status::InvalidArgument(path + ": cannot be read: " + std::strerror(errno));
    ::close(fd);
    return s;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return com::Status::InvalidArgument(path + ": a folder, not a file");
  }
  const bool regular = S_ISREG(st.st_mode);
  file->reset(new InputFile(path, fd, regular, regular ? static_cast<uint64_t>(st.st_size) : 0));
  return com::Status::Ok();
}

com::Status InputFile::Next(Progress& progress, std::string_view* chunk) {
  *chunk = {};
  ssize_t n;
  // A signal can interrupt the read before it has any data; that is no failure, so it is tried
  // again.
  while ((n = ::read(fd_, buffer_.get(), kChunkBytes)) < 0 && errno == EINTR) {
  }
  if (n < 0) return com::Status::IoError(path_ + ": cannot be read: " + std::strerror(errno));
  *chunk = std::string_view(buffer_.get(), static_cast<std::size_t>(n));
  return progress.Advance(static_cast<uint64_t>(n));
}

}  // namespace kiv::import
