// The repository file: opening one for reading, and writing one whole.
//
// These are the file format's reader and writer (schema.h describes the
// format). Programs name repositories through repository.h, which chooses
// the kind of repository a name means and locks out concurrent writers;
// these two take a path and do no locking.
//
// Reading opens the file read-only and never changes it, byte for byte.
// Opening reads the tree and the texts (tree_reader.h); the records of a
// group are read when first asked for (file_records.h), so a Tests report
// never reads maintenance records. Large reads are shared out over helper
// connections (read_connections.h). A file that is missing, is not a
// repository, is damaged, or has a newer format is refused with an error
// naming the file and what is wrong. A file changed by another program
// after it was opened is refused at the next read rather than mixed with
// what was read before; one replaced by renaming another file over it is
// still read as it was opened. A file edited by hand (ids out of walk
// order) reads the same, only with more, shorter scans.
//
// Writing is atomic: the repository is written to a temporary file beside
// the target, flushed to disk, and renamed over it; a failure at any point
// removes the temporary file and leaves the target as it was.
#ifndef TALLYSCOPE_KIV_STORE_STORE_H_
#define TALLYSCOPE_KIV_STORE_STORE_H_

#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/model/model.h"
#include "kiv/store/contents.h"
#include "kiv/store/options.h"
#include "kiv/store/schema.h"

namespace kiv::store {

// Opens `file` for reading. Failures: FileNotFound (missing), InvalidData
// (not a repository, damaged, newer format), IoError, OutOfMemory; the
// detail starts with the file's name.
com::Status OpenRepository(const std::string& file, std::shared_ptr<const model::Model>* model);
com::Status OpenRepository(const std::string& file, const ReadOptions& options,
                           std::shared_ptr<const model::Model>* model);

// Writes `model` (loading whatever records it has not loaded yet) to `file`.
// An existing file without `overwrite` is InvalidArgument and untouched.
com::Status WriteRepository(const model::Model& model, const std::string& file,
                            const WriteOptions& options = {});
// The same for any repository's contents.
com::Status WriteRepository(const Contents& contents, const std::string& file,
                            const WriteOptions& options = {});

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_STORE_H_
