// ReadConnections: the read-only connections of one opened repository file,
// and the one way the store reads a file in parts at once.
//
// SQLite hands out rows on one connection at about half a microsecond each,
// and a report over a large repository reads millions of them. So a large
// read is cut into parts by id, read at once by helper connections of the
// repository's own, each on a thread of its own, while the calling thread
// reads a part itself (or does other work), and the caller puts the parts
// together in id order, as one scan would have left them.
//
// All parts must read the file as it was opened, and one check sees to it:
//   - a helper is used only when it was seen to open the file the
//     repository was opened from (the same device and inode under the name
//     before and after it opened), not one put under the name since;
//   - every read runs in one read transaction of the repository's own
//     connection and starts by comparing that connection's data version
//     with the one it had when the file was opened; a read that helpers
//     took part in (each in a transaction of its own) compares again at its
//     end. Unchanged means nobody committed to the file in between, so every
//     part saw what the repository's connection would have. A change is
//     refused ("changed by another program") rather than mixed with what
//     was read before.
// A file in WAL mode opened to hold its snapshot (ReadOptions::hold_
// snapshot) is read otherwise: the repository's connection keeps the read
// transaction of its first read open for its life, so that every read sees
// the file as it was opened, and a helper's part counts only when the
// helper's own snapshot has the repository's generation (schema.h) that
// the repository's connection sees; a part read in a later snapshot is read
// again by the calling thread.
//
// A helper that cannot be used, or a thread that cannot be had, leaves its
// part to the calling thread.
//
// Not thread-safe itself: one read at a time, from one thread; only the
// parts of a read run on other threads.
#ifndef TALLYSCOPE_KIV_STORE_READ_CONNECTIONS_H_
#define TALLYSCOPE_KIV_STORE_READ_CONNECTIONS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/status.h"
#include "kiv/store/file_identity.h"
#include "kiv/store/options.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

// A connection and the statements prepared on it, each prepared once.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  Database& db() { return db_; }
  // The statement for `sql`, a string with static storage (it is known by
  // its address), prepared on first use.
  com::Status Prepared(const char* sql, std::string_view doing, Statement** statement);

 private:
  Database db_;  // closed after the statements below are finalised
  std::vector<std::pair<const char*, std::unique_ptr<Statement>>> statements_;
};

class ReadConnections {
 public:
  // One part of a read: reads part `p` with `connection`, on any thread.
  using Part = std::function<com::Status(std::size_t p, Connection& connection)>;

  // Opens the repository's connection to `file`, which must (still) be the
  // file `facts` describe. Every read, and every part of one, may cost what
  // reading the whole of a sound file of that size could, and a good margin
  // more; past that it fails as damage.
  static com::Status Open(const std::string& file, const FileFacts& facts,
                          const ReadOptions& options, std::unique_ptr<ReadConnections>* out);
  ~ReadConnections();

  const std::string& file() const { return file_; }
  // The repository's own connection, for reads on the calling thread.
  Connection& main() { return *main_; }

  // How many parts a read of `units` rows is cut into, `worth` being the
  // fewest rows worth a part of their own.
  std::size_t PartsFor(std::size_t units, std::size_t worth) const;

  // Runs `body` in one read transaction of the repository's connection,
  // between the checks described at the top.
  com::Status Read(const std::function<com::Status()>& body);

  // Within Read: runs part(p, ...) for every p in [0, n) at once. Without
  // `meanwhile`, this thread reads the first part and helpers read the others; with
  // it, this thread runs `meanwhile` while helpers read every part (when
  // there is more than one). Answers the first failure: meanwhile's, then
  // the parts' in order.
  com::Status ReadParts(std::size_t n, const Part& part,
                        const std::function<com::Status()>& meanwhile = nullptr);

 private:
  struct Helper;
  ReadConnections(std::string file, const FileFacts& facts, const ReadOptions& options);
  // The data version of the repository's connection against the one at the
  // opening (recorded by the first call), within a read transaction.
  com::Status CheckUnchanged();
  // The repository's generation in the transaction open on `db`.
  static com::Status Generation(Connection& c, int64_t* generation);
  // Helper `h`, opened (on the calling thread) when first wanted; null when
  // it is not usable.
  Connection* HelperFor(std::size_t h);

  std::string file_;
  FileIdentity identity_;
  uint64_t cost_limit_;  // in SQLite's steps, for one read or part
  ReadOptions options_;
  unsigned most_parts_;
  std::unique_ptr<Connection> main_;
  std::vector<std::unique_ptr<Helper>> helpers_;
  int64_t version_ = 0;
  bool version_known_ = false;
  bool helped_ = false;  // a helper read a part in the current read
  bool hold_ = false;    // the snapshot is held (above)
  bool holding_ = false; // its transaction has begun
  int64_t generation_ = -1;  // in the held snapshot; -1 until first wanted
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_READ_CONNECTIONS_H_
