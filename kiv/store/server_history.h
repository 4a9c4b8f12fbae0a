// The runs of a repository on a PostgreSQL server (server_schema.h): an
// update changed in place, the runs written, read and pruned, each within
// a transaction of the caller's (one that holds the repository's row for a
// write; REPEATABLE READ, read-only, for the history).
//
// What the file does in SQLite (file_update.h, file_history.h), done the
// same way here, from the same plans (tree_change.h, run_writer.h), in
// batches: each step of a run is one statement with arrays, or one binary
// COPY, never a round trip per row.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_HISTORY_H_
#define TALLYSCOPE_KIV_STORE_SERVER_HISTORY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/history.h"
#include "kiv/store/postgres.h"
#include "kiv/store/repository.h"
#include "kiv/store/run_writer.h"
#include "kiv/store/tree_change.h"

namespace kiv::store {

// The tree of repository `id` read for an update, its records left on the
// server (Contents::changes_in_place), and where its rows are.
com::Status ReadServerTree(PgConnection& connection, int64_t id, std::unique_ptr<Contents>* contents,
                           TreeRows* rows);

// Changes repository `id` from `current` (read by ReadServerTree) into
// `next`, with the run next brings; `report` is told what it holds then.
com::Status ServerChangeInPlace(PgConnection& connection, int64_t id, const Contents& current,
                                const TreeRows& rows, const Contents& next, UpdateReport* report);

// Writes `run` as repository `id`'s next run and records its number.
com::Status WriteServerRun(PgConnection& connection, int64_t id, const Contents& contents,
                           const NewRun& run, const WrittenIds& ids, int64_t* number);

// Removes every run of repository `id` (a repository replaced whole).
com::Status DeleteServerHistory(PgConnection& connection, int64_t id);

// The history of repository `id`, read in the transaction the caller began
// on `connection`, which the history owns from then on; `keeps_runs`
// false for a schema that keeps none.
std::unique_ptr<History> MakeServerHistory(std::unique_ptr<PgConnection> connection, int64_t id,
                                           bool keeps_runs);

com::Status PruneServerHistory(PgConnection& connection, int64_t id, const PruneRequest& request,
                               PruneSummary* summary);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_HISTORY_H_
