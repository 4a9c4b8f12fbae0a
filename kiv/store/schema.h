// The repository file format: what a repository file holds, and how a file
// is known to be one before anything in it is read.
//
// A repository is one SQLite 3 file (PRAGMA application_id =
// kApplicationId, user_version = its format), meant to be read by people
// with the sqlite3 shell too. This kiv writes format 2 and reads formats 1
// and 2; a format-1 file is read as it is and never written in place: the
// first import into it writes it anew in format 2 (kiv/store/store.h).
//
// Format 1, the add-in's records:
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
// Format 2 has the same tables, the repository row with two more columns,
// and the runs beside them: every import of test results is a run, and
// every test case it reads a result of that run (history.h says what they
// mean; the add-in reads only the tables above, which hold each item's
// records from the last import that named it, as in format 1):
//
//   repository(..., generation INT, last_run INT)
//       generation: raised by every write, so that a reader that holds a
//       snapshot tells the parts it reads on other connections apart;
//       last_run: the highest run number ever given (numbers are not reused
//       after a prune)
//   cases(id INTEGER PRIMARY KEY, scope INT -> scopes, name TEXT,
//         item INT NULL -> items, current_run INT, latest_run INT,
//         last_pass_run INT, fail_since_run INT)
//       INDEX cases_by_item(item),
//       INDEX cases_by_name(scope, name) WHERE item IS NULL
//       a test's lasting identity: its path, the scope of its group and
//       its item's name; item is where it is now, NULL while the tree
//       has no such item (a test that disappeared, or was --replace'd
//       away). An import finds a result's test by its item, and by its
//       path only among the tests without one: a test with an item has
//       that item's path (an item is one path, and a test whose item goes
//       loses it), so the names are indexed only where they are asked
//       for, and a first import of 10^6 tests makes no index of their
//       names (34 MB and 0.5 s at 10^6 as a whole index). current_run is
//       the run of its records (the last import that named it);
//       latest_run, last_pass_run and fail_since_run follow the runs'
//       order (history.h)
//   runs(id INTEGER PRIMARY KEY, time INT, label TEXT, imported INT)
//       INDEX runs_by_time(time, id); id is the run's number; time and
//       imported in microseconds since 1970-01-01T00:00:00Z (run_time.h)
//   run_files(run INT -> runs, seq INT, name TEXT) PRIMARY KEY(run, seq)
//       WITHOUT ROWID: the files the run was read from, as named
//   results(run INT -> runs, case_id INT -> cases, status INT NULL -> texts,
//           kind INT, outcome INT, duration INT NULL, attempts INT,
//           detail INT NULL -> details)
//       PRIMARY KEY(run, case_id) WITHOUT ROWID; duration in microseconds;
//       outcome a code of history.h's Outcome; attempts: how many cases of
//       the run named the test (the last one's is the result)
//   details(id INTEGER PRIMARY KEY, digest INT, file INT NULL -> detail_texts,
//           line INT NULL, system_out INT NULL -> detail_texts,
//           system_err INT NULL -> detail_texts)
//       INDEX details_by_digest(digest)
//   detail_messages(detail INT -> details, seq INT, element INT,
//                   type INT NULL, message INT NULL, trace INT NULL, all -> detail_texts)
//       PRIMARY KEY(detail, seq) WITHOUT ROWID: each <failure>, <error>,
//       <skipped>, ... of a case in order (element: history.h's Element)
//   detail_texts(id INTEGER PRIMARY KEY, digest INT, text TEXT, cut INT)
//       INDEX detail_texts_by_digest(digest): long texts (messages,
//       traces, output), each at most 64 KiB, with how many bytes of it
//       were cut
//   scopes(id INTEGER PRIMARY KEY, path TEXT UNIQUE)
//       the groups that tallies count below, by path ("" is the whole
//       repository), so that a tally outlives the group's numbering
//   tallies(scope INT -> scopes, run INT -> runs, passed INT, failed INT,
//           not_run INT, other INT, duration INT, timed INT)
//       PRIMARY KEY(scope, run) WITHOUT ROWID: a run's results below a
//       group, counted when the run is written, for every group the run
//       touched and its ancestors; duration sums the `timed` results that
//       have one
//   view test_results(run, path, status, kind, outcome, duration, attempts,
//                     detail) with the cases' paths, the texts and the
//                     outcomes' names
//
// Every table is STRICT. A null text is SQL NULL (no texts row); the empty
// text is a texts row holding ''. Texts are stored as UTF-8 with their
// length, so every character survives, U+0000 included (an unpaired UTF-16
// surrogate, which no JSON input can hold, is stored as U+FFFD). The
// history's own texts (paths, labels, messages) are kept as a server keeps
// them, with U+0000 and bytes that are no UTF-8 as U+FFFD, so that a file
// and a server answer alike.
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
//
// An import changes a format-2 file in place, in one write transaction:
// the test records of the items it names are replaced, new groups and items
// get ids after the highest there (out of walk order, which the readers
// take in more, shorter scans: a group whose items are one range and a few
// others costs one scan per run of consecutive ids), and when the items out
// of walk order pass a bound (kRenumberAbove) the whole tree is numbered
// again in walk order in the same transaction, so that a file stays as fast
// to report on after thousands of imports as when it was written whole.
// The usual import, a new run of the same tests, adds no item and
// renumbers nothing. Measured on the 10^6-record bench file (a cold `kiv
// report` of its first group, 30 runs each, interleaved): the first item
// out of walk order costs 4 to 8 % (the tree is read in parts cut by id
// range, and the parts no longer hold as many items each), and more of
// them hardly more (1/128 of the items moved, the bound here: +7 %; 1/16:
// +9 %); numbering the tree again at every import that adds an item would
// make each such import cost what the whole repository costs to write.
//
// Why the history is shaped so. Results are keyed (run, case): a run's
// results go in at the end of the table, so an import costs what its own
// run costs, however many runs there are (a second index by case would put
// every result of a run on another page of a large file, ten thousand page
// writes for a run of ten thousand tests). What is asked per test across
// runs is kept on the test's row instead (cases: since when it fails, when
// it last passed, its current run), written with each run, and a test's
// results over the last runs are one key lookup per run. What `kiv runs`
// counts is in tallies, written with the run, so listing a thousand runs
// reads a thousand rows, never the results. A message, a trace or an
// output that repeats costs nothing per result: texts are stored once by
// content (digest, then compared), and a result's whole detail (file, line,
// output, messages) once too, so a result that says what the one before
// said costs its row alone, about twenty bytes.
//
// Journal. A format-2 file is in SQLite's WAL mode: readers read a
// snapshot and never wait for a writer, a writer never waits for readers,
// and a crash or kill -9 at any point leaves the last committed state,
// which the next reader or writer finds (store.h says how reading and
// writing go about it).
#ifndef TALLYSCOPE_KIV_STORE_SCHEMA_H_
#define TALLYSCOPE_KIV_STORE_SCHEMA_H_

#include <cstdint>
#include <string>

#include "com/status.h"
#include "kiv/store/file_identity.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

inline constexpr int32_t kApplicationId = 0x4B697652;  // "KivR"
// The format this kiv writes, and the oldest it reads.
inline constexpr int32_t kFormat = 2;
inline constexpr int32_t kOldestFormat = 1;

// A file whose items are out of walk order in more places than this (and
// more than one in kRenumberShare of its items) is numbered again by the
// import that finds it so.
inline constexpr int64_t kRenumberAbove = 64;
inline constexpr int64_t kRenumberShare = 64;

// The statements that create the format's tables, indexes and views, for
// the writer; or those of the tables, views and partial indexes, and those
// of the other indexes apart, for a writer that fills new tables first (an
// index made at once over rows costs a sort, and an index kept as rows come
// costs a search per row).
enum class SchemaPart { kAll, kTablesAndViews, kIndexes };
const std::string& SchemaScript(SchemaPart part = SchemaPart::kAll);

// Checks what the file's first 100 bytes (the SQLite header) say before
// SQLite sees the file, so that each way a file can be wrong gets its own
// message: missing (FileNotFound), not a regular file, empty, not SQLite,
// another program's database, a newer format, or cut short (InvalidData).
// Fills `facts` with what it saw, the format among them (the file's header
// says it for a file at rest; the -wal beside it may hold a newer one,
// which CheckSchema then finds).
com::Status CheckHeader(const std::string& file, FileFacts* facts);

// Checks that the file's schema is that of its format (user_version)
// before anything is read from it: a repository comes from outside, and
// SQLite runs whatever its schema says. Each of the format's tables,
// indexes and views must be there as the writer creates it (a view or a
// virtual table under a table's name, or a table defined otherwise, is
// damage); other indexes and ordinary tables are let be, since nothing
// reads them, but any other view, any trigger and any virtual table are
// refused. Sets *format to the file's format.
com::Status CheckSchema(Database& db, int32_t* format = nullptr);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SCHEMA_H_
