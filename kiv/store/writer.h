// WriteContents and WriteTree: a repository's contents (contents.h) as the
// tables of a repository file (schema.h).
//
// WriteContents writes a new file: the connection is to a private
// temporary file that nobody else sees until it is renamed into place
// (com/atomic_file.h), so a crash can only lose it: the writer turns off
// SQLite's journal and per-transaction syncing, and the caller syncs the
// whole file once before the rename. The file is left in WAL mode, with
// incremental vacuum, as every format-2 file is. The format marks
// (application id, format) go in last: a file without them is never taken
// for a repository.
//
// WriteTree writes the groups, items and records into empty tree tables of
// a file, within the caller's transaction: for WriteContents, and for an
// import that numbers the tree of a file again in place.
//
// Groups and items are numbered in walk order (a group, its own items, then
// each sub-group's subtree; schema.h says why) and every row goes in in key
// order, so each table grows at its end.
#ifndef TALLYSCOPE_KIV_STORE_WRITER_H_
#define TALLYSCOPE_KIV_STORE_WRITER_H_

#include <cstdint>
#include <vector>

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

// Writes the whole repository through `db`, an empty database, in one
// transaction, with the run the contents record (if any; *run is set to its
// number, 0 for none).
com::Status WriteContents(Database& db, const Contents& contents, int64_t* run = nullptr);

// Inserts the contents' groups, items and records, `text_ids` giving the
// id of each text of the contents in the texts table (by text id; 0 for the
// null text), and sets *item_ids to the id each item got (by index).
com::Status WriteTree(Database& db, const Contents& contents, const std::vector<int64_t>& text_ids,
                      std::vector<int64_t>* item_ids);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_WRITER_H_
