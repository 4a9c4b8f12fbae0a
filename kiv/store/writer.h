// WriteContents: a repository's contents (contents.h) as the tables of a new
// repository file.
//
// The connection is to a private temporary file that nobody else sees until
// it is renamed into place (com/atomic_file.h), so a crash can only lose
// it: the writer turns off SQLite's journal and per-transaction syncing,
// and the caller syncs the whole file once before the rename.
//
// Groups and items are numbered in walk order (a group, its own items, then
// each sub-group's subtree; schema.h says why) and every row goes in in key
// order, so each table grows at its end. The format marks (application id,
// format) go in last: a file without them is never taken for a repository.
#ifndef TALLYSCOPE_KIV_STORE_WRITER_H_
#define TALLYSCOPE_KIV_STORE_WRITER_H_

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

// Writes the whole repository through `db`, an empty database, in one
// transaction.
com::Status WriteContents(Database& db, const Contents& contents);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_WRITER_H_
