// FileIdentity: which file a path names at one moment.
//
// A repository is read over several connections, each opening the file by
// its name; another program may put a new file under that name at any time
// (an import replaces a repository by renaming a new file over it). The
// same device and inode is the same file, so comparing identities tells a
// connection to the opened file from one to its successor.
#ifndef TALLYSCOPE_KIV_STORE_FILE_IDENTITY_H_
#define TALLYSCOPE_KIV_STORE_FILE_IDENTITY_H_

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace kiv::store {

struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// What a look at a file found before SQLite opened it.
struct FileFacts {
  uint64_t size = 0;        // of the file itself
  uint64_t wal_bytes = 0;   // of its write-ahead log beside it (0: none)
  FileIdentity identity;
  int32_t format = 0;       // the repository format its header says
  bool wal_mode = false;    // its header says SQLite's WAL mode
  // What reading it may touch: the file and its log.
  uint64_t data_bytes() const { return size + wal_bytes; }
};

// The identity of the file `path` names now; false when it names none.
inline bool IdentityOf(const std::string& path, FileIdentity* identity) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  *identity = {st.st_dev, st.st_ino};
  return true;
}

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_FILE_IDENTITY_H_
