// ServerParts: the helper connections of one server repository's reader,
// and the one way it reads in parts at once, all in one snapshot.
//
// A PostgreSQL backend hands out a binary COPY's rows at a few hundred
// nanoseconds each, whatever the client does with them, and opening and
// reporting over a large repository reads millions. So a large read is cut
// into parts (ranges of ids), each read by a backend of its own: the main
// connection reads the first part on the calling thread while helper connections,
// each on a thread of its own, read the others.
//
// All parts read one snapshot, the main connection's. Within its REPEATABLE
// READ transaction the main connection exports its snapshot
// (pg_export_snapshot(), ShareSql()); each helper's part is one query text
// that begins a REPEATABLE READ, READ ONLY transaction, imports that
// snapshot (SET TRANSACTION SNAPSHOT), copies and commits. The server
// imports a snapshot only while the transaction that exported it is open,
// so a helper reads exactly what the main connection would read, or fails
// to import and reads nothing. A part whose helper could not connect or
// import, or failed before its first row, is read on the main connection
// afterwards; one that failed after rows came fails the read. So the parts
// never mix two snapshots, and a read never fails for want of helpers, it
// only takes longer. Helpers connect to the server the main connection is on
// (PgConnection::ConnectAnother).
//
// Helpers take only connections the server can spare: all the readers of a
// database together have at most a quarter of the server's connections as
// helpers. Each helper is one of that many advisory locks, taken by the
// main connection in the transaction that shares its snapshot and let go
// when it ends; a reader that finds none free reads on its main connection
// alone. So many readers starting at once still leave room for each
// other's main connections and for writers.
//
// Not thread-safe itself: one read at a time, from one thread; only the
// parts of a read run on other threads.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_PARTS_H_
#define TALLYSCOPE_KIV_STORE_SERVER_PARTS_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "kiv/store/options.h"
#include "kiv/store/postgres.h"

namespace kiv::store {

class ServerParts {
 public:
  // The rows of statement `statement` (from 0, within its part) of part
  // `part`. Called on several threads at once, for different parts.
  using Rows = std::function<com::Status(std::size_t part, std::size_t statement, const CopyRow&)>;

  explicit ServerParts(const ReadOptions& options);
  ~ServerParts();
  ServerParts(const ServerParts&) = delete;
  ServerParts& operator=(const ServerParts&) = delete;

  // How many parts a read of `units` rows is cut into, `worth` being the
  // fewest rows worth a part of their own; 1 while no snapshot is shared.
  std::size_t PartsFor(std::size_t units, std::size_t worth) const;

  // A statement to run in a transaction of `main` (REPEATABLE READ), whose
  // result Share() takes: the exported snapshot and the helpers it may
  // have (their locks taken). "" when reads on `main` are not to be cut
  // into parts (one part at most, a server that cannot share snapshots).
  std::string ShareSql(const PgConnection& main) const;
  // Takes the result of ShareSql() in the transaction that `main` is in:
  // parts import that snapshot until Forget().
  void Share(const PgResult& shared);
  // The transaction that shared its snapshot is over.
  void Forget();
  // Closes the helpers' connections, for a reader that waits long between
  // reads; the next read that wants them connects again.
  void Release();

  // Runs statements[p] (one or more COPY ... TO STDOUT (FORMAT binary)) for
  // every part p at once, as described at the top, within the transaction
  // that `main` is in, whose snapshot was shared (or not: then every part
  // is read on `main`). `doing` says what for, in failures. Answers the
  // first failure of the parts in order.
  com::Status Read(PgConnection& main, const std::vector<std::string>& statements,
                   std::string_view doing, const Rows& rows);

 private:
  // Reads `statements` on helper `h` in the shared snapshot; sets *read
  // when it did, whole. Leaves *read false, having delivered no row, when
  // the helper could not connect.
  com::Status ReadOnHelper(PgConnection& main, std::size_t h, const std::string& statements,
                           std::string_view doing,
                           const std::function<com::Status(std::size_t, const CopyRow&)>& rows,
                           bool* read);

  unsigned most_parts_;
  std::atomic<uint64_t>* helper_parts_;
  std::string snapshot_;  // "" while none is shared
  std::size_t helpers_allowed_ = 0;
  std::vector<std::unique_ptr<PgConnection>> helpers_;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_PARTS_H_
