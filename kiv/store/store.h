// The repository file: opening one for reading, and writing one whole.
//
// These are the file format's reader and writer (schema.h describes the
// format). Programs name repositories through repository.h, which chooses
// the kind of repository a name means and locks out concurrent writers;
// these two take a path and do no locking.
//
// Reading opens the file read-only and never changes it, byte for byte (in
// WAL mode it shares SQLite's log and its index beside the file, -wal and
// -shm, with the writer: sqlite.h).
// Opening reads the tree and the texts (tree_reader.h); the records of a
// group are read when first asked for (file_records.h), so a Tests report
// never reads maintenance records. Large reads are shared out over helper
// connections (read_connections.h). A file that is missing, is not a
// repository, is damaged, or has a newer format is refused with an error
// naming the file and what is wrong. A file in SQLite's rollback journal
// (format 1) changed by another program after it was opened is refused at
// the next read rather than mixed with what was read before; one replaced
// by renaming another file over it is still read as it was opened. A file
// edited by hand (ids out of walk order) reads the same, only with more,
// shorter scans.
//
// A file in WAL mode (format 2) is read in a snapshot: with
// ReadOptions::hold_snapshot (a command), the model reads the repository
// as it was when opened for its whole life, whatever is written meanwhile;
// without it (a window that stays open for hours), each read takes a
// snapshot of its own and one changed since the opening is refused, as
// above.
//
// Writing is atomic. A new file is written to a temporary file beside the
// target, flushed to disk, and renamed over it; a failure at any point
// removes the temporary file and leaves the target as it was. A file that
// readers may share a log with (one in WAL mode, or with a -wal file beside
// it) is never renamed over, since its log would then be taken for the new
// file's: it is replaced in place, in one transaction, which is as atomic
// for its readers. Log files left beside a name that holds no file (a
// repository removed by hand) go before a new file takes the name.
#ifndef TALLYSCOPE_KIV_STORE_STORE_H_
#define TALLYSCOPE_KIV_STORE_STORE_H_

#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/model/model.h"
#include "kiv/store/contents.h"
#include "kiv/store/history.h"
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
// The same for any repository's contents, with the run they record (*run,
// when given, is set to its number; 0 for none).
com::Status WriteRepository(const Contents& contents, const std::string& file,
                            const WriteOptions& options = {}, int64_t* run = nullptr);

// The runs the file keeps (history.h), read in one snapshot; a format-1
// file keeps none. Failures: those of OpenRepository.
com::Status OpenFileHistory(const std::string& file, std::unique_ptr<History>* history);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_STORE_H_
