// The repository file format: what a repository file holds, and how a file
// is known to be one before anything in it is read.
//
// A repository is one SQLite 3 file (format 1; PRAGMA application_id =
// kApplicationId, user_version = kFormat), meant to be read by people with
// the sqlite3 shell too:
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
// A report over one product reads that product's part of the file and
// nothing else.
#ifndef TALLYSCOPE_KIV_STORE_SCHEMA_H_
#define TALLYSCOPE_KIV_STORE_SCHEMA_H_

#include <cstdint>
#include <string>

#include "com/status.h"
#include "kiv/store/file_identity.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

inline constexpr int32_t kApplicationId = 0x4B697652;  // "KivR"
inline constexpr int32_t kFormat = 1;

// The statements that create the tables and views, for the writer.
const std::string& SchemaScript();

// Checks what the file's first 100 bytes (the SQLite header) say before
// SQLite sees the file, so that each way a file can be wrong gets its own
// message: missing (FileNotFound), not a regular file, empty, not SQLite,
// another program's database, a newer format, or cut short (InvalidData).
com::Status CheckHeader(const std::string& file, FileFacts* facts);

// Checks that the file's schema is the format's before anything is read
// from it: a repository comes from outside, and SQLite runs whatever its
// schema says. Each of the format's tables and views must be there as the
// writer creates it (a view or a virtual table under a table's name, or a
// table defined otherwise, is damage); other indexes and ordinary tables
// are let be, since nothing reads them, but any other view, any trigger and
// any virtual table are refused.
com::Status CheckSchema(Database& db);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SCHEMA_H_
