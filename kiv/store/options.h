// ReadOptions and WriteOptions: how a repository is read and written, as
// the caller chooses.
//
// A large read is cut into parts read at once on connections and threads of
// their own (read_connections.h for a file, server_parts.h for a server).
// How many is the caller's choice, so that a test on a one-processor machine
// still takes the parallel path and a benchmark can compare; the default
// follows the machine that does the work.
#ifndef TALLYSCOPE_KIV_STORE_OPTIONS_H_
#define TALLYSCOPE_KIV_STORE_OPTIONS_H_

#include <atomic>
#include <cstdint>

namespace kiv::store {

struct ReadOptions {
  // The most parts one read is cut into, and so the most connections and
  // threads it uses at once. 0: DefaultParts() for a file,
  // kDefaultServerParts for a server.
  unsigned parts = 0;
  // When set, counts the parts that helper connections read, for tests and
  // benchmarks that must know the parallel path ran.
  std::atomic<uint64_t>* helper_parts = nullptr;
  // A server repository (server_reader.h): true keeps the opening's
  // snapshot for the model's life, so that every read sees the repository
  // as it was opened, whatever is written meanwhile; for a command. False
  // reads each time in a snapshot of its own, refused when the repository
  // changed since it was opened; for a reader that lives for hours (the
  // desktop window), which must not keep the server's old rows that long.
  // A file keeps reading the file it opened either way.
  bool hold_snapshot = true;
};

struct WriteOptions {
  bool overwrite = false;  // false: an existing repository is refused (InvalidArgument)
};

// One part per processor this process may run on (its affinity, as taskset
// or a container sets it), at most 4: past that, the parts wait for the
// disk and for being put together.
unsigned DefaultParts();

// A server's parts are each read by a backend of the server, on the
// server's processors, while this process only takes their rows in (a few
// tens of nanoseconds each against the server's few hundred): so the
// client's processors do not bound them. As many as PostgreSQL's own default
// for parallel workers (max_parallel_workers); the server's free
// connections bound them further (server_parts.h).
inline constexpr unsigned kDefaultServerParts = 8;

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_OPTIONS_H_
