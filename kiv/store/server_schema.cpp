/*
 * Creates the schema kiv in a database, brings it up to date and judges the version found there.
 * Creation runs in a transaction of its own, the upgrade in the caller's. Both take the same
 * advisory lock before they look at what is there, so two writers never act on the same finding. A
 * new database is made at version 1 and upgraded at once, by the same script that upgrades an old
 * one.
 */
#include "kiv/store/server_schema.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "com/quoted_value.h"

namespace kiv::store {
namespace {

// Makes version 1 only; EnsureSchema runs kUpgradeTo2 straight after it. A change made here alone
// would not reach databases that exist already. CHECK (parent < id) lets a NULL parent pass, since
// SQL refuses a row only when a check is false; a group 3 with parent 3 is refused, and cycles are
// ruled out. The views use LEFT JOIN so that a record without a status still shows, with NULL for
// it.
constexpr char kCreateSchema[] = R"sql(
CREATE SCHEMA kiv;
COMMENT ON SCHEMA kiv IS 'Kiv repositories: groups, items, test and maintenance records';
CREATE TABLE kiv.schema_version (version integer NOT NULL);
INSERT INTO kiv.schema_version (version) VALUES (1);
CREATE TABLE kiv.repositories (
  id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  name text NOT NULL UNIQUE,
  title text,
  title_exact bytea,
  generation bigint NOT NULL,
  test_records bigint NOT NULL,
  maintenance_records bigint NOT NULL,
  written timestamptz NOT NULL DEFAULT now()
);
CREATE TABLE kiv.texts (
  repository bigint NOT NULL,
  id integer NOT NULL,
  text text NOT NULL,
  exact bytea,
  PRIMARY KEY (repository, id)
);
CREATE TABLE kiv.groups (
  repository bigint NOT NULL,
  id integer NOT NULL,
  parent integer,
  seq integer NOT NULL,
  name text NOT NULL,
  name_exact bytea,
  PRIMARY KEY (repository, id),
  CHECK (parent < id)
);
CREATE INDEX groups_by_parent ON kiv.groups (repository, parent, seq);
CREATE TABLE kiv.items (
  repository bigint NOT NULL,
  id integer NOT NULL,
  group_id integer NOT NULL,
  seq integer NOT NULL,
  name text NOT NULL,
  name_exact bytea,
  PRIMARY KEY (repository, id)
);
CREATE INDEX items_by_group ON kiv.items (repository, group_id, seq);
CREATE TABLE kiv.tests (
  repository bigint NOT NULL,
  item integer NOT NULL,
  seq integer NOT NULL,
  kind integer NOT NULL,
  status integer,
  PRIMARY KEY (repository, item, seq)
);
CREATE TABLE kiv.maintenance (
  repository bigint NOT NULL,
  item integer NOT NULL,
  seq integer NOT NULL,
  category integer,
  status integer,
  PRIMARY KEY (repository, item, seq)
);
CREATE VIEW kiv.test_records AS
  SELECT t.repository, t.item, t.seq, t.kind, s.text AS status
  FROM kiv.tests t LEFT JOIN kiv.texts s ON s.repository = t.repository AND s.id = t.status;
CREATE VIEW kiv.maintenance_records AS
  SELECT m.repository, m.item, m.seq, c.text AS category, s.text AS status
  FROM kiv.maintenance m
  LEFT JOIN kiv.texts c ON c.repository = m.repository AND c.id = m.category
  LEFT JOIN kiv.texts s ON s.repository = m.repository AND s.id = m.status;
)sql";

// From version 1 to 2: the runs beside the records (server_schema.h).
constexpr char kUpgradeTo2[] = R"sql(
ALTER TABLE kiv.repositories ADD COLUMN last_run bigint NOT NULL DEFAULT 0;
CREATE TABLE kiv.scopes (
  repository bigint NOT NULL,
  id bigint NOT NULL,
  path text NOT NULL,
  PRIMARY KEY (repository, id),
  UNIQUE (repository, path)
);
CREATE TABLE kiv.cases (
  repository bigint NOT NULL,
  id bigint NOT NULL,
  scope bigint NOT NULL,
  name text NOT NULL,
  item integer,
  current_run bigint,
  latest_run bigint,
  last_pass_run bigint,
  fail_since_run bigint,
  PRIMARY KEY (repository, id)
);
CREATE INDEX cases_by_name ON kiv.cases (repository, scope, name) WHERE item IS NULL;
CREATE INDEX cases_by_item ON kiv.cases (repository, item);
CREATE TABLE kiv.runs (
  repository bigint NOT NULL,
  id bigint NOT NULL,
  time bigint NOT NULL,
  label text NOT NULL,
  imported bigint NOT NULL,
  PRIMARY KEY (repository, id)
);
CREATE INDEX runs_by_time ON kiv.runs (repository, time, id);
CREATE TABLE kiv.run_files (
  repository bigint NOT NULL,
  run bigint NOT NULL,
  seq integer NOT NULL,
  name text NOT NULL,
  PRIMARY KEY (repository, run, seq)
);
CREATE TABLE kiv.results (
  repository bigint NOT NULL,
  run bigint NOT NULL,
  case_id bigint NOT NULL,
  status integer,
  kind integer NOT NULL,
  outcome integer NOT NULL,
  duration bigint,
  attempts integer NOT NULL,
  detail bigint,
  PRIMARY KEY (repository, run, case_id)
);
CREATE TABLE kiv.details (
  repository bigint NOT NULL,
  id bigint NOT NULL,
  digest bigint NOT NULL,
  file bigint,
  line bigint,
  system_out bigint,
  system_err bigint,
  PRIMARY KEY (repository, id)
);
CREATE INDEX details_by_digest ON kiv.details (repository, digest);
CREATE TABLE kiv.detail_messages (
  repository bigint NOT NULL,
  detail bigint NOT NULL,
  seq integer NOT NULL,
  element integer NOT NULL,
  type bigint,
  message bigint,
  trace bigint,
  PRIMARY KEY (repository, detail, seq)
);
CREATE TABLE kiv.detail_texts (
  repository bigint NOT NULL,
  id bigint NOT NULL,
  digest bigint NOT NULL,
  text text NOT NULL,
  cut bigint NOT NULL,
  PRIMARY KEY (repository, id)
);
CREATE INDEX detail_texts_by_digest ON kiv.detail_texts (repository, digest);
CREATE TABLE kiv.tallies (
  repository bigint NOT NULL,
  scope bigint NOT NULL,
  run bigint NOT NULL,
  passed bigint NOT NULL,
  failed bigint NOT NULL,
  not_run bigint NOT NULL,
  other bigint NOT NULL,
  duration bigint NOT NULL,
  timed bigint NOT NULL,
  PRIMARY KEY (repository, scope, run)
);
CREATE VIEW kiv.test_results AS
  SELECT r.repository, r.run, p.path || '/' || c.name AS path, s.text AS status, r.kind,
    CASE r.outcome WHEN 1 THEN 'passed' WHEN 2 THEN 'failure' WHEN 3 THEN 'error'
      WHEN 4 THEN 'skipped' WHEN 5 THEN 'disabled' WHEN 6 THEN 'passed on a retry'
      ELSE NULL END AS outcome,
    r.duration, r.attempts, r.detail
  FROM kiv.results r
  JOIN kiv.cases c ON c.repository = r.repository AND c.id = r.case_id
  JOIN kiv.scopes p ON p.repository = c.repository AND p.id = c.scope
  LEFT JOIN kiv.texts s ON s.repository = r.repository AND s.id = r.status;
UPDATE kiv.schema_version SET version = 2;
)sql";

// Any number, as long as nothing else in the database takes the same
// advisory lock: "KivR".
constexpr char kSchemaLock[] = "SELECT pg_advisory_xact_lock(1265202770)";

// A schema kiv that some other program made: neither ours to read nor to
// fill.
com::Status NotAStore(const PgConnection& connection) {
  return com::Status::InvalidData(
      connection.shown() + ": the database \"" + connection.database() +
      "\" has a schema \"kiv\" that is not a store of Kiv repositories; name another database");
}

}  // namespace

// Runs no query: it judges the rows its caller has read, within whatever transaction that caller
// holds. found may be null, and is set only when the answer is Ok.
com::Status CheckSchemaVersion(const PgConnection& connection, const PgResult& version,
                               int32_t* found) {
  const std::string where = connection.shown() + ": the database \"" + connection.database() + "\"";
  // No row, several rows or a NULL all mean that the table does not follow this schema; no attempt
  // is made to choose among rows.
  if (version.rows() != 1 || version.IsNull(0, 0)) {
    return com::Status::InvalidData(where + " has a table kiv.schema_version without its one "
                                            "version; it is not a store of Kiv repositories");
  }
  // Read exactly: a version column of another program's making may hold
  // any text, and "1; drop" is no version 1.
  const std::string_view text = version.Value(0, 0);
  int64_t v = 0;
  // from_chars accepts no leading blank or plus sign, and reports a number too large for int64_t
  // as an error. For "1; drop" it reads 1 and stops at the semicolon, so end falls short of the
  // text's end and the value is refused.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return com::Status::InvalidData(where + " has a table kiv.schema_version whose version " +
                                    com::QuotedValue(text) +
                                    " is not a number; it is not a store of Kiv repositories");
  }
  if (v >= kOldestServerSchemaVersion && v <= kServerSchemaVersion) {
    if (found) *found = static_cast<int32_t>(v);
    return com::Status::Ok();
  }
  // With 1 and 2 as the bounds above, 3 lands here. What falls through to the last return is below
  // the oldest version, such as 0 or -1.
  if (v > kServerSchemaVersion) {
    return com::Status::InvalidData(where + " holds Kiv repositories in schema version " +
                                    std::to_string(v) + ", written by a newer kiv; this one knows "
                                    "version " + std::to_string(kServerSchemaVersion));
  }
  return com::Status::InvalidData(where + " holds Kiv repositories in schema version " +
                                  std::to_string(v) + ", which this kiv does not know (it knows "
                                  "version " + std::to_string(kServerSchemaVersion) + ")");
}

com::Status NoSchemaFailure(PgConnection& connection, const com::Status& failure) {
  // Kept before the query below, which is a command of its own on the same connection.
  const std::string state = connection.last_sqlstate();
  // 3F000, 42P01: no schema kiv, or no table in it; the server says the
  // same of a missing schema and a missing table in it.
  if (state == "3F000" || state == "42P01") {
    PgResult schema;
    // to_regnamespace gives NULL for a missing schema instead of an error. When this question
    // itself fails, the caller gets the failure it came with, not the new one.
    if (!connection.Query("SELECT to_regnamespace('kiv') IS NOT NULL", {},
                          "looking for the repositories' schema", &schema)
             .ok() ||
        schema.rows() != 1) {
      return failure;
    }
    // A schema kiv without the table, which an import would refuse too:
    // said now, rather than an import suggested.
    if (schema.Value(0, 0) == "t") return NotAStore(connection);
    return com::Status::FileNotFound(connection.shown() + ": the database \"" +
                                     connection.database() +
                                     "\" holds no Kiv repositories yet (kiv import ... --repo "
                                     "with this name makes the first)");
  }
  return failure;
}

com::Status UpgradeSchema(PgConnection& connection, int32_t* from) {
  *from = 0;
  std::vector<PgResult> results;
  // The version is read again once the lock is granted, because the caller's reading may be old.
  // Two writers may both have read 1: the first upgrades and commits, the second waits here, then
  // reads 2 and leaves *from at 0. This needs a READ COMMITTED transaction, as InTransaction
  // begins. The lock lasts until that transaction ends, so others wait for the whole import and
  // not just for the upgrade.
  COM_RETURN_IF_ERROR(connection.Run(std::string(kSchemaLock) + "; " + kSchemaVersionSql,
                                     "upgrading the repositories' schema", &results));
  int32_t version = 0;
  // Both statements return a row: the lock's is results[0], the version is results[1].
  if (results.size() != 2) {
    return com::Status::IoError(connection.shown() + ": the schema version could not be read");
  }
  COM_RETURN_IF_ERROR(CheckSchemaVersion(connection, results[1], &version));
  if (version == kServerSchemaVersion) return com::Status::Ok();
  // The script's last statement sets the version to 2, so tables and version change together or
  // not at all. Version 1 is the only one that can get this far; with more versions a choice of
  // scripts would be needed here.
  COM_RETURN_IF_ERROR(connection.Run(kUpgradeTo2, "upgrading the repositories' schema"));
  *from = version;
  return com::Status::Ok();
}

// Runs before each write, also when the schema is there already. It accepts version 1 and leaves
// it so; moving an old database on is left to UpgradeSchema.
com::Status EnsureSchema(PgConnection& connection) {
  std::vector<PgResult> results;
  // While another writer creates or upgrades the schema, this waits for the lock until that
  // transaction is over, and only then looks. The two to_reg functions give NULL for a missing
  // name, so neither question fails in a new database.
  COM_RETURN_IF_ERROR(connection.Run(
      std::string("BEGIN; ") + kSchemaLock +
          "; SELECT to_regnamespace('kiv') IS NOT NULL, to_regclass('kiv.schema_version') IS NOT NULL",
      "looking for the repositories' schema", &results));
  const auto fail = [&](com::Status s) {
    // `s` is the failure to report; the rollback only ends the transaction.
    (void)connection.Run("ROLLBACK", "ending a transaction");
    return s;
  };
  const bool have_schema = results.size() == 2 && results[1].Value(0, 0) == "t";
  const bool have_version = results.size() == 2 && results[1].Value(0, 1) == "t";
  // Refused before anything is created, so another program's schema stays as it is.
  if (have_schema && !have_version) return fail(NotAStore(connection));
  if (!have_schema) {
    // Both scripts run in the transaction begun above, and PostgreSQL rolls back CREATE statements
    // too: a failure, for want of rights say, leaves no half-made schema.
    if (com::Status s = connection.Run(std::string(kCreateSchema) + kUpgradeTo2,
                                       "creating the repositories' schema");
        !s.ok()) {
      return fail(s);
    }
  }
  // Read after a creation as well, so that new and old databases pass the same check.
  PgResult version;
  if (com::Status s = connection.Query(kSchemaVersionSql, {}, "reading the schema version", &version);
      !s.ok()) {
    return fail(s);
  }
  if (com::Status s = CheckSchemaVersion(connection, version); !s.ok()) return fail(s);
  // Ends the transaction even when nothing was made, and releases the advisory lock with it,
  // before the caller begins its own.
  return connection.Run("COMMIT", "creating the repositories' schema");
}

}  // namespace kiv::store
