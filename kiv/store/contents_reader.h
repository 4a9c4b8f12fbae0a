// ReadContents: a repository file read whole, at once, as the contents an
// update builds on.
//
// An update (repository.h) reads the groups and items of the repository
// there, changes them and writes what changed (or, for an older format,
// all of it); it never reads them as a host does. So the file is read in
// one pass per table, in stored order, on one connection, straight into a
// CompactRepository: names stay UTF-8 as the file keeps them, and nothing
// is held twice on the way. An update reads the tree so at once, and a
// record only when it writes the file whole and keeps the record
// (ReadTreeForUpdate), or numbers the tree again (ReadTreeIn). What it
// reads is what opening the file reads (store.h): the same checks of the
// header and the schema, the same refusals of damage with the same words,
// and a file edited by hand (ids out of walk order) reads the same.
#ifndef TALLYSCOPE_KIV_STORE_CONTENTS_READER_H_
#define TALLYSCOPE_KIV_STORE_CONTENTS_READER_H_

#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/store/compact_repository.h"
#include "kiv/store/sqlite.h"
#include "kiv/store/tree_change.h"

namespace kiv::store {

// Failures: those of OpenRepository (store.h).
com::Status ReadContents(const std::string& file, std::unique_ptr<CompactRepository>* contents);

// The same reading only the tree at once: the records stay in the file,
// whose snapshot the contents keep, until a merge takes those it keeps
// (Contents::AppendRecordsTo); a merge of a new run of the same tests keeps
// none. Their damage is refused then.
com::Status ReadTreeForUpdate(const std::string& file, std::unique_ptr<Contents>* contents);

// The same within the write transaction an update holds on `db`, for a
// file changed in place: the contents say so (Contents::changes_in_place),
// read their records through `db` while it is open, and `rows` where each
// of the tree's rows is. The caller has checked the file's schema.
com::Status ReadTreeIn(Database& db, std::unique_ptr<Contents>* contents, TreeRows* rows);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_CONTENTS_READER_H_
