// Changing a repository file in place, within one write transaction the
// caller holds (BEGIN IMMEDIATE) on a writable connection: an import's
// update, and a whole repository written over a file that readers may hold
// (store.h says when each is used).
//
// ChangeInPlace carries a tree plan out (tree_change.h): the rows that go
// are deleted (a test whose item goes keeps its history, with no item), the
// new ones inserted, the records of the items that get new ones replaced,
// and the run the contents bring written beside them; or, when the plan
// says so, the tree is written anew in walk order and the tests are told
// their items' new ids. Then the repository row's counts and generation.
#ifndef TALLYSCOPE_KIV_STORE_FILE_UPDATE_H_
#define TALLYSCOPE_KIV_STORE_FILE_UPDATE_H_

#include "com/status.h"
#include "kiv/store/contents.h"
#include "kiv/store/repository.h"
#include "kiv/store/sqlite.h"
#include "kiv/store/tree_change.h"

namespace kiv::store {

// `current` was read by ReadTreeIn on `db` (rows: where its rows are);
// `next` is what the change built of it. `report` is told what the file
// holds then, and the run written.
com::Status ChangeInPlace(Database& db, const Contents& current, const TreeRows& rows,
                          const Contents& next, UpdateReport* report);

// Replaces every table and row of the database `db` holds with a format-2
// repository of `contents`, keeping the file and its mode of journal.
com::Status ReplaceInPlace(Database& db, const Contents& contents, int64_t* run);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_FILE_UPDATE_H_
