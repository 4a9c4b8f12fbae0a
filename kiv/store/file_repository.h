// FileRepository: a repository kept in one file (store.h), behind the
// Repository interface (repository.h).
//
// Updates. A file of this format is changed in place, in one SQLite write
// transaction (BEGIN IMMEDIATE) in which the tree is read, the change
// built and its rows written (file_update.h); a format-1 file is read and
// written anew in this format, by rename (store.h), its first import thus
// upgrading it once, and one that fails leaves it as it was. A prune is one
// write transaction too, after which the freed room goes back to the file
// system when nobody reads an older snapshot.
//
// Writers of one repository file exclude each other with an exclusive
// flock on a lock file beside it, "." + base + ".lock", beside the file at
// the end of its symbolic links (com/write_target.h), so that writers that
// name it through a link and by its own name take one lock; taken before an
// update reads the repository and held until its write is done (committed,
// or the new file renamed into place); a Write takes it too, so that it
// cannot fall between an update's reading and its writing. Another
// program's writer of the file is waited for by SQLite's own lock. The lock
// file exists only while someone holds
// it: the holder removes it before letting go, and a locker that finds
// the name pointing at another file than the one it locked (removed, made
// anew) locks again. A signal that ends the writer removes it with the
// writer's temporary (com/atomic_file.h); one left by a writer killed
// outright is taken over, and removed, by the next writer of the
// repository. Readers take no lock: they read a snapshot of the file that
// is in place (store.h).
#ifndef TALLYSCOPE_KIV_STORE_FILE_REPOSITORY_H_
#define TALLYSCOPE_KIV_STORE_FILE_REPOSITORY_H_

#include <memory>
#include <string>

#include "kiv/store/repository.h"

namespace kiv::store {

std::unique_ptr<Repository> MakeFileRepository(const std::string& path,
                                               const RepositoryOptions& options);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_FILE_REPOSITORY_H_
