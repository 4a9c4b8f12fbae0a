/*
 * Reads a file, a pipe or standard input forward in chunks, and lets a caller look at the start
 * without losing it. Peek gathers the first bytes in peeked_; Next gives those out first and then
 * goes on with ReadSome, telling Progress of each chunk. The views handed out point into the
 * object's own buffers, so a chunk must be used before the next call.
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
  // The watcher is asked after the bytes are counted; its false becomes the kCancelled failure,
  // which ends the reading.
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
    // The message is made before close, which may change errno.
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

com::Status InputFile::OpenStandardInput(std::unique_ptr<InputFile>* file) {
  file->reset();
  // A duplicate, because the destructor closes its descriptor and the process's own standard input
  // must stay open.
  const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) {
    const com::Status s =
        com::Status::InvalidArgument(std::string("standard input: cannot be read: ") + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return s;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return com::Status::InvalidArgument("standard input: a folder, not a file");
  }
  // Standard input is read once, as it comes, even when it is a file.
  file->reset(new InputFile("standard input", fd, false, 0));
  return com::Status::Ok();
}

com::Status InputFile::ReadSome(std::string_view* chunk) {
  *chunk = {};
  if (ended_) return com::Status::Ok();
  ssize_t n;
  // A read that a signal interrupts before it has any data is simply tried again.
  while ((n = ::read(fd_, buffer_.get(), kChunkBytes)) < 0 && errno == EINTR) {
  }
  if (n < 0) return com::Status::IoError(path_ + ": cannot be read: " + std::strerror(errno));
  // The empty chunk is the sign of the end, and later calls give it again without another read.
  if (n == 0) ended_ = true;
  *chunk = std::string_view(buffer_.get(), static_cast<std::size_t>(n));
  return com::Status::Ok();
}

com::Status InputFile::Peek(std::string_view* start) {
  // True once a byte that can tell the kind is there. A NUL past the first two bytes is skipped
  // like a blank, since it may be half of a UTF-16 blank.
  const auto told = [](std::string_view bytes) {
    std::size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) at = 2;
    for (; at < bytes.size(); ++at) {
      const char c = bytes[at];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && (c != '\0' || at < 2)) return true;
    }
    return false;
  };
  while (!peeked_given_ && !ended_ && peeked_.size() < kMostPeeked && !told(peeked_)) {
    std::string_view chunk;
    COM_RETURN_IF_ERROR(ReadSome(&chunk));
    // Copied, because the next ReadSome overwrites buffer_.
    peeked_.append(chunk);
  }
  *start = peeked_;
  return com::Status::Ok();
}

com::Status InputFile::Next(Progress& progress, std::string_view* chunk) {
  *chunk = {};
  if (!peeked_.empty()) {
    if (!peeked_given_) {
      peeked_given_ = true;
      *chunk = peeked_;
      return progress.Advance(peeked_.size());
    }
    // Freed only one call later, as the chunk given before pointed into it; swapping releases the
    // memory, which clear need not do.
    std::string().swap(peeked_);
  }
  // Set even when nothing was peeked, so that a later Peek takes no bytes away from Next.
  peeked_given_ = true;
  COM_RETURN_IF_ERROR(ReadSome(chunk));
  return progress.Advance(chunk->size());
}

}  // namespace kiv::import
