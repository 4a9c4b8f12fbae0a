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

inline constexpr int kServerSchemaVersion = 1;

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
// is not this kiv's version; Ok when it is.
com::Status CheckSchemaVersion(const PgConnection& connection, const PgResult& version_result);

// The failure of a transaction whose schema-version query failed with
// `failure` (a database without the schema, say), worded for a reader: no
// repositories yet where there is no schema kiv, and a schema of another
// program's where there is one without the version. The transaction must
// be over: the server is asked which it is.
com::Status NoSchemaFailure(PgConnection& connection, const com::Status& failure);

// Makes sure the database holds the schema, creating it in a transaction of
// its own when it holds none; refuses one of another version, and a schema
// `kiv` that is not this one. Two first imports at once create it once.
com::Status EnsureSchema(PgConnection& connection);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_SCHEMA_H_
