// Reading a repository from a PostgreSQL server (server_schema.h): the tree
// at once, the records when the model first asks for them.
//
// Round trips. Opening sends one query text for the schema version and the
// repository's row (with its range of item ids, and the snapshot shared
// for parts), then one for binary COPYs of its texts, groups and items; the
// rows stream in as the server makes them, nothing is held whole in a
// result. A records load is one more query text, with one binary COPY of a
// primary-key range per run of consecutive item ids (one run for the
// subtree of any group, as the store numbers them), never one per item.
// A large read is cut into parts by item id, read at once by helper
// connections in the same snapshot (server_parts.h) and put together in id
// order, as one connection would have read them.
//
// Snapshots. Every read is a REPEATABLE READ, READ ONLY transaction. What a
// model reads must be one repository, so each way of reading settles that:
//   kHold      the opening's transaction stays open while the model lives
//              and every load reads in it: one snapshot for a command's
//              whole life, which sees the repository as it was when opened
//              whatever is written meanwhile. The connection lives as long.
//   kPerRead   each load is a transaction of its own, which first checks
//              that the repository's generation is still the one opened,
//              and refuses to mix ("changed by another program since it was
//              opened"), as a file does; for readers that live long (a
//              desktop window), so as not to keep the server's old row
//              versions for hours, nor helper connections between reads.
//   kBorrowed  in the caller's transaction on the caller's connection (an
//              update reading what it replaces), which outlives the model.
// A connection lost under a held or per-read model fails that load with a
// sentence; the next load connects again and goes on in a new snapshot,
// once it has checked that the generation is still the one opened.
//
// Rows are checked as they come, as a file's are: a reference to a group,
// item or text that is not there is damage, named as such.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_READER_H_
#define TALLYSCOPE_KIV_STORE_SERVER_READER_H_

#include <cstdint>
#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/model/model.h"
#include "kiv/store/options.h"
#include "kiv/store/postgres.h"

namespace kiv::store {

enum class Snapshot { kHold, kPerRead, kBorrowed };

// What is known of an opened repository, for Describe() and the writer.
struct ServerFacts {
  int64_t id = 0;
  int64_t generation = 0;
  int32_t schema_version = 0;
};

// Reads the repository `repository` into a model. With kHold or kPerRead,
// begins the transaction itself and owns `connection` from then on (held by
// the model's record source); with kBorrowed, reads in the transaction the
// caller has open, and `connection` stays the caller's. FileNotFound when
// the database holds no such repository. `options` sets how many parts a
// read may be cut into (kBorrowed reads in one).
com::Status ReadServerRepository(PgConnection* connection, std::unique_ptr<PgConnection> owned,
                                 const std::string& repository, Snapshot snapshot,
                                 const ReadOptions& options, ServerFacts* facts,
                                 std::shared_ptr<const model::Model>* model);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_READER_H_
