// The runs of a repository file (schema.h): writing a run, reading the
// history (history.h) and pruning it.
//
// Every function works within a transaction its caller holds on `db`: a
// write transaction for WriteRun and PruneHistory, a read transaction for
// the history, which reads that one snapshot for its life.
#ifndef TALLYSCOPE_KIV_STORE_FILE_HISTORY_H_
#define TALLYSCOPE_KIV_STORE_FILE_HISTORY_H_

#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/file_identity.h"
#include "kiv/store/history.h"
#include "kiv/store/run_writer.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

// Writes `run` as the file's next run (run_writer.h), records its number
// in the repository row and sets *number to it.
com::Status WriteRun(Database& db, const Contents& contents, const NewRun& run,
                     const WrittenIds& ids, int64_t* number);

// The history of the file `db` is open on, in the read transaction the
// caller began, of format `format` (a format-1 file keeps no runs). The
// history owns `db` from then on. `identity` is the file's as `db` opened
// it, for reading in parts on other connections (file_lists.h); a zero
// identity reads on `db` alone.
std::unique_ptr<History> MakeFileHistory(std::unique_ptr<Database> db, int32_t format,
                                         const FileIdentity& identity = {});

// Removes the runs `request` names (history.h), within a write transaction;
// the freed room is given back by the caller, once the transaction is done.
com::Status PruneHistory(Database& db, const PruneRequest& request, PruneSummary* summary);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_FILE_HISTORY_H_
