// The repository schema on a PostgreSQL server: what a database that holds
// Kiv repositories has, and how a connection makes sure it has it.
//
// Everything lives in the schema `kiv`, beside whatever else the database
// holds. One database holds many repositories, each a row of
// kiv.repositories, and the rows of every other table carry the
// repository's id first. The data is the repository file's (schema.h), in
// the same numbering:
//
//   schema_version(version)                  one row: kServerSchemaVersion
//   repositories(id, name UNIQUE, title, title_exact, generation,
//                test_records, maintenance_records, written)
//   texts(repository, id, text, exact)       PRIMARY KEY (repository, id)
//   groups(repository, id, parent, seq, name, name_exact)
//       PRIMARY KEY (repository, id), CHECK (parent < id),
//       INDEX (repository, parent, seq)
//   items(repository, id, group_id, seq, name, name_exact)
//       PRIMARY KEY (repository, id), INDEX (repository, group_id, seq)
//   tests(repository, item, seq, kind, status)
//   maintenance(repository, item, seq, category, status)
//       PRIMARY KEY (repository, item, seq)
//   views test_records and maintenance_records, with the texts
//
// Version 2 adds the runs, as a file's format 2 keeps them (schema.h says
// what each holds and why it is shaped so), each table with the
// repository's id first:
//
//   repositories(..., last_run)
//   scopes(repository, id, path)             UNIQUE (repository, path)
//   cases(repository, id, scope, name, item, current_run, latest_run,
//         last_pass_run, fail_since_run)     INDEX (repository, item),
//                                            INDEX (repository, scope, name)
//                                              WHERE item IS NULL
//   runs(repository, id, time, label, imported)   INDEX (repository, time, id)
//   run_files(repository, run, seq, name)
//   results(repository, run, case_id, status, kind, outcome, duration,
//           attempts, detail)                PRIMARY KEY (repository, run, case_id)
//   details(repository, id, digest, file, line, system_out, system_err)
//                                            INDEX (repository, digest)
//   detail_messages(repository, detail, seq, element, type, message, trace)
//   detail_texts(repository, id, digest, text, cut)  INDEX (repository, digest)
//   tallies(repository, scope, run, passed, failed, not_run, other,
//           duration, timed)                 PRIMARY KEY (repository, scope, run)
//   view test_results, with the paths, texts and outcomes' names
//
// Ids are bigint but for those of groups, items and texts (integer, as in
// version 1); times and durations are microseconds (bigint). The texts of
// the history (paths, messages) hold no U+0000, which the store writes as
// U+FFFD in a file too, so that both give the same answers.
//
// Versions. A database of version 1 is read as it is (it keeps no runs).
// The first import into any of its repositories upgrades the whole schema
// to version 2 within its own transaction, under the schema's advisory
// lock taken before any repository's row (so that writers of different
// repositories never wait for each other in turn); the ALTER of
// kiv.repositories waits for the readers that hold the table, and an
// import that fails leaves version 1. A repository written whole (kiv demo,
// a JSON import) keeps the version it finds, so that an older kiv that
// reads the database goes on reading it.
//
// Why this shape. `name` is what ?repository= names; `title` is the
// repository's own name (the JSON's "name"), NULL for none. Groups and items
// are numbered in walk order as in a file, so the records below any group
// are one range of item ids: a report reads them with one range scan of the
// primary key per kind, in the order it walks them. The indexes by parent
// and by group serve queries that go down the tree by hand (the recursive
// query of scripts/bench). `generation` counts the writes of a repository:
// every write raises it in the transaction that writes, so that a reader
// that has seen generation G knows everything it reads under G belongs
// together.
//
// Texts are UTF-8. PostgreSQL's text cannot hold U+0000, which a file can;
// a text that holds it is kept with U+0000 as U+FFFD in the text column, for
// people, and exactly, as UTF-8 bytes, in the *_exact column beside it,
// which is NULL otherwise. Kiv reads the exact bytes when there are some.
//
// Record rows carry no foreign keys: a check per row would cost an import of
// millions of records more than the rows themselves, and the reader checks
// every reference anyway, as it does in a file.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_SCHEMA_H_
#define TALLYSCOPE_KIV_STORE_SERVER_SCHEMA_H_

#include <cstddef>
#include <string>

#include "com/status.h"
#include "kiv/store/postgres.h"

namespace kiv::store {

// The version this kiv writes, and the oldest it reads (and upgrades).
inline constexpr int kServerSchemaVersion = 2;
inline constexpr int kOldestServerSchemaVersion = 1;

// The statement that reads the schema version, first in every transaction
// of the store, so that a schema of another version is refused before
// anything else is read.
inline constexpr char kSchemaVersionSql[] = "SELECT version FROM kiv.schema_version";

// How every read of the store begins: one snapshot, read-only, for
// statements that each want rows in the order of a primary key, which an
// index scan gives as it goes. With many repositories in a table the
// planner may think a range of one of them cheaper read by a bitmap scan and
// sorted, which for millions of record rows costs several times the scan,
// and compile it to machine code first, which costs more than such a scan
// saves; neither changes what is read. Three statements.
inline constexpr char kBeginRead[] =
    "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; SET LOCAL enable_sort = off; "
    "SET LOCAL jit = off";
inline constexpr std::size_t kBeginReadStatements = 3;

// The failure to answer when `version_result` (the rows of kSchemaVersionSql)
// is a version this kiv does not read; Ok, with *found set to it, when it
// reads it.
com::Status CheckSchemaVersion(const PgConnection& connection, const PgResult& version_result,
                               int32_t* found = nullptr);

// Within the caller's transaction, brings the schema to this kiv's version,
// under the lock that makes two writers at once do it once; *from is the
// version it was at when that took an upgrade, 0 when it was current. A
// failure rolls back with the caller's transaction: the schema stays as it
// was.
com::Status UpgradeSchema(PgConnection& connection, int32_t* from);

// The failure of a transaction whose schema-version query failed with
// `failure` (a database without the schema, say), worded for a reader: no
// repositories yet where there is no schema kiv, and a schema of another
// program's where there is one without the version. The transaction must
// be over: the server is asked which it is.
com::Status NoSchemaFailure(PgConnection& connection, const com::Status& failure);

// Makes sure the database holds the schema, creating it (in this kiv's
// version) in a transaction of its own when it holds none; refuses one of a
// version it does not read, and a schema `kiv` that is not this one. Two
// first imports at once create it once.
com::Status EnsureSchema(PgConnection& connection);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_SCHEMA_H_
