// The repository store: one SQLite 3 file per repository.
//
// Schema (format 1; PRAGMA application_id = kApplicationId, user_version =
// kFormat). It is meant to be read by people with the sqlite3 shell too:
//
//   repository(name TEXT NULL, test_records INT, maintenance_records INT)
//       one row; the counts are those written, used only to size memory
//   texts(id INTEGER PRIMARY KEY, text TEXT NOT NULL UNIQUE)
//       every distinct record text (status, category) once
//   groups(id INTEGER PRIMARY KEY, parent INT NULL -> groups, seq INT, name TEXT)
//       UNIQUE(parent, seq); parent NULL for a top-level group
//   items(id INTEGER PRIMARY KEY, group_id INT -> groups, seq INT, name TEXT)
//       UNIQUE(group_id, seq)
//   tests(item INT -> items, seq INT, kind INT, status INT NULL -> texts)
//       PRIMARY KEY(item, seq) WITHOUT ROWID
//   maintenance(item INT -> items, seq INT, category INT NULL -> texts,
//               status INT NULL -> texts)
//       PRIMARY KEY(item, seq) WITHOUT ROWID
//   views test_records(item, seq, kind, status) and
//         maintenance_records(item, seq, category, status) with the texts
//
// Every table is STRICT. A null text is SQL NULL (no texts row); the empty
// text is a texts row holding ''. Texts are stored as UTF-8 with their
// length, so every character survives, U+0000 included (an unpaired UTF-16
// surrogate, which no JSON input can hold, is stored as U+FFFD).
//
// Why this shape. The store numbers groups and items in walk order (a group,
// its own items, then each sub-group's subtree), so the items of a group
// have consecutive ids; record tables without rowid, keyed (item, seq), then
// keep the records of a group together, in walk order, and the records below
// any group in one stretch of the file. Reading a group's records is one
// range scan of one table: no sort, no index lookups, no joins; a record row
// is four small integers, texts being stored once and referred to by id.
// Rows go straight into the column arrays of the model (model/model.h).
// A report over one product reads that product's part of the file and
// nothing else.
//
// Reading opens the file read-only and never changes it, byte for byte.
// Opening reads the header, then the groups, items and texts, each table in
// one pass in its stored order; the records of a group are read when first
// asked for (a Tests report never reads maintenance records). A read of many
// items or of the records of many items is shared out, by item id, over a
// few more read-only connections of the repository's own, each on a thread
// for the length of the read, and comes out as one scan would; they are used
// only while they read the file that was opened, unchanged since. A file that
// is missing, is not a repository, is damaged, or has a newer format is
// refused with an error naming the file and what is wrong. A file changed by
// another program after it was opened is refused at the next read rather
// than mixed with what was read before. A file edited by hand (ids out of
// walk order) reads the same, only with more, shorter scans.
//
// Writing is atomic: the repository is written to a temporary file beside
// the target, flushed to disk, and renamed over it; a failure at any point
// removes the temporary file and leaves the target as it was. An existing
// target is only replaced when asked to.
#ifndef TALLYSCOPE_KIV_STORE_STORE_H_
#define TALLYSCOPE_KIV_STORE_STORE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/model/model.h"

namespace kiv::store {

inline constexpr int32_t kApplicationId = 0x4B697652;  // "KivR"
inline constexpr int32_t kFormat = 1;

// Opens `file` for reading. Failures: FileNotFound (missing), InvalidData
// (not a repository, damaged, newer format), IoError, OutOfMemory; the
// detail starts with the file's name.
com::Status OpenRepository(const std::string& file, std::shared_ptr<const model::Model>* model);

struct WriteOptions {
  bool overwrite = false;  // replace an existing file
};

// Writes `model` (loading whatever records it has not loaded yet) to `file`.
// An existing file without `overwrite` is InvalidArgument and untouched.
com::Status WriteRepository(const model::Model& model, const std::string& file,
                            const WriteOptions& options = {});

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_STORE_H_
