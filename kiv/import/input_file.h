// InputFile and Progress: the files an import reads, read as they come, and
// how far the import has got through all of them.
//
// Results files can be far larger than the repository they make (a JUnit
// file repeats its tags and attributes for every test), so readers never
// hold a file whole: they take it in chunks, and the chunk is all of it
// that is in memory at a time.
//
// Progress counts the bytes read of all the import's files against their
// size in all, and tells whoever watches (the desktop's progress bar) after
// every chunk. The watcher may stop the import there: the reader's next
// step fails with kCancelled, and nothing is written.
#ifndef TALLYSCOPE_KIV_IMPORT_INPUT_FILE_H_
#define TALLYSCOPE_KIV_IMPORT_INPUT_FILE_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "com/status.h"

namespace kiv::import {

// The detail of the failure an import stopped by its watcher returns.
inline constexpr std::string_view kCancelled = "the import was stopped; nothing was written";

class Progress {
 public:
  // Gets the bytes read so far and in all; false stops the import.
  using Watcher = std::function<bool(uint64_t done, uint64_t total)>;

  Progress() = default;
  Progress(Watcher watcher, uint64_t total) : watcher_(std::move(watcher)), total_(total) {}

  // Counts `bytes` more read. Fails (code kFailed, detail kCancelled) when
  // the watcher stops the import.
  com::Status Advance(uint64_t bytes);
  // Starts counting again from nothing, for reading the same files again.
  void Restart() { done_ = 0; }

 private:
  Watcher watcher_;
  uint64_t total_ = 0;
  uint64_t done_ = 0;
};

class InputFile {
 public:
  static constexpr std::size_t kChunkBytes = std::size_t{1} << 16;

  // Opens `path` for reading. FileNotFound when there is no such file;
  // InvalidArgument for a folder or a file that cannot be read. Messages
  // start with the path.
  static com::Status Open(const std::string& path, std::unique_ptr<InputFile>* file);
  // Standard input, named "standard input" in messages.
  static com::Status OpenStandardInput(std::unique_ptr<InputFile>* file);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  const std::string& path() const { return path_; }
  // The size when it was opened (0 for what is no regular file).
  uint64_t size() const { return size_; }
  // A file rather than a pipe or a device: one that can be read again.
  bool regular() const { return regular_; }

  // The next chunk of the file, counted in `progress`; empty at the end.
  // The view holds until the next call. Failures name the path.
  com::Status Next(Progress& progress, std::string_view* chunk);

  // The most Peek holds.
  static constexpr std::size_t kMostPeeked = std::size_t{16} << 20;
  // The file's start, read before anything else: its bytes up to and with
  // the first that is neither a byte-order mark nor blank (all of it when
  // it holds no other, but at most kMostPeeked), which tell what the file
  // holds. They are handed out again by Next, so that a pipe, which cannot
  // be read twice, is looked at and then read on from where it was.
  com::Status Peek(std::string_view* start);

 private:
  InputFile(std::string path, int fd, bool regular, uint64_t size);
  com::Status ReadSome(std::string_view* chunk);

  const std::string path_;
  const int fd_;
  const bool regular_;
  const uint64_t size_;
  std::unique_ptr<char[]> buffer_;
  std::string peeked_;       // what Peek read, until Next has handed it out
  bool peeked_given_ = false;
  bool ended_ = false;       // the file's end was read
};

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_INPUT_FILE_H_
