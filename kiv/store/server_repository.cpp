/*
 * Reads and writes one repository kept in a PostgreSQL database. Each operation opens a connection
 * of its own, so operations share no transaction or lock; only the description left by a
 * successful Open is kept between them. The readers pass their connection on to the model or
 * history they hand out. The writers go through InTransaction, which makes sure of the schema,
 * locks the repository's row, runs the caller's function, and then commits or rolls back.
 */
#include "kiv/store/server_repository.h"

#include <utility>
#include <vector>

#include "kiv/store/postgres.h"
#include "kiv/store/server_history.h"
#include "kiv/store/server_reader.h"
#include "kiv/store/server_schema.h"
#include "kiv/store/server_writer.h"

namespace kiv::store {
namespace {

class ServerRepository final : public Repository {
 public:
  ServerRepository(std::string name, ServerName parsed, const RepositoryOptions& options)
      : name_(std::move(name)), parsed_(std::move(parsed)), options_(options) {}

  const std::string& name() const override { return name_; }

  std::string Describe() const override {
    if (described_.empty()) return name_;
    return name_ + " (" + described_ + ")";
  }

  com::Status Open(std::shared_ptr<const model::Model>* model) override {
    model->reset();
    std::unique_ptr<PgConnection> connection;
    COM_RETURN_IF_ERROR(PgConnection::Connect(parsed_.conninfo, name_, &connection));
    // Taken before the connection is moved: the arguments of the call below are evaluated in no
    // fixed order, and that call takes the connection over. What describes the server is read
    // first for the same reason.
    PgConnection* c = connection.get();
    ServerFacts facts;
    const std::string where = Where(*c);
    const int version = c->server_version();
    COM_RETURN_IF_ERROR(ReadServerRepository(
        c, std::move(connection), parsed_.repository,
        options_.read.hold_snapshot ? Snapshot::kHold : Snapshot::kPerRead, options_.read, &facts,
        model));
    // Reached only on success, so a failed Open keeps the earlier description. A server_version of
    // 160002 gives 160002 / 10000 = 16 and 160002 % 10000 = 2, shown as "16.2".
    described_ = where + ", generation " + std::to_string(facts.generation) + ", PostgreSQL " +
                 std::to_string(version / 10000) + "." + std::to_string(version % 10000) +
                 ", schema version " + std::to_string(facts.schema_version);
    return com::Status::Ok();
  }

  com::Status Write(const model::Model& model, const WriteOptions& options) override {
    std::unique_ptr<Contents> contents;
    COM_RETURN_IF_ERROR(ContentsOf(model, &contents));
    // A repository written whole keeps the schema's version: an older kiv
    // that reads the database goes on reading it.
    return InTransaction(false, nullptr,
                         [&](PgConnection& c, int64_t id, bool exists, int32_t version) -> com::Status {
      // Checked with the row already locked, so no other writer can make the repository between
      // this test and the commit.
      if (exists && !options.overwrite) {
        return com::Status::InvalidArgument(name_ + ": exists already; not replaced");
      }
      return Replace(c, id, exists, version, *contents, nullptr);
    });
  }

  using Repository::Update;
  com::Status Update(const ContentsChange& change, UpdateReport* report) override {
    UpdateReport ignored;
    if (!report) report = &ignored;
    *report = {};
    int32_t upgraded_from = 0;
    COM_RETURN_IF_ERROR(InTransaction(
        true, &upgraded_from,
        [&](PgConnection& c, int64_t id, bool exists, int32_t version) -> com::Status {
          *report = {};
          if (!exists) {
            std::unique_ptr<Contents> next;
            COM_RETURN_IF_ERROR(change(nullptr, &next));
            // A null result means that the change wants nothing written. The rollback that follows
            // also takes back the row made for this repository and a schema upgrade done in the
            // same transaction.
            if (!next) return kNothingWritten;
            return Replace(c, id, false, version, *next, report);
          }
          // The tree is read while the row is locked; the records stay on
          // the server but for those a change in place writes anew.
          std::unique_ptr<Contents> current;
          TreeRows rows;
          COM_RETURN_IF_ERROR(ReadServerTree(c, id, &current, &rows));
          std::unique_ptr<Contents> next;
          COM_RETURN_IF_ERROR(change(current.get(), &next));
          if (!next) return kNothingWritten;
          return ServerChangeInPlace(c, id, *current, rows, *next, report);
        }));
    // Filled in only now because the function above clears the report after the upgrade has run.
    // An upgrade from version 1 is reported as 1 to 2.
    if (upgraded_from > 0) {
      report->upgraded_from = upgraded_from;
      report->upgraded_to = kServerSchemaVersion;
    }
    return com::Status::Ok();
  }

  com::Status OpenHistory(std::unique_ptr<History>* history) override {
    history->reset();
    std::unique_ptr<PgConnection> connection;
    COM_RETURN_IF_ERROR(PgConnection::Connect(parsed_.conninfo, name_, &connection));
    PgConnection& c = *connection;
    std::vector<PgResult> results;
    // Five statements go out at once, but only the two SELECTs leave an entry in results: the
    // version is results[0], the id results[1]. Both come from one snapshot.
    com::Status s = c.Run(std::string(kBeginRead) + ";\n" + kSchemaVersionSql +
                              ";\nSELECT id FROM kiv.repositories WHERE name = " + c.Literal(parsed_.repository),
                          "reading the runs", &results);
    int32_t version = 0;
    // The version may have been read even though a later statement failed; it is then judged
    // first, so that a refused version is reported rather than the later error.
    if (!results.empty()) {
      COM_RETURN_IF_ERROR(CheckSchemaVersion(c, results[0], &version));
    } else if (!s.ok()) {
      return NoSchemaFailure(c, s);
    }
    COM_RETURN_IF_ERROR(s);
    if (results.size() != 2 || results[1].rows() != 1) {
      return com::Status::FileNotFound(name_ + ": the database \"" + c.database() +
                                       "\" holds no repository \"" + parsed_.repository + "\"");
    }
    // The transaction begun above is left open and goes with the connection to the history.
    // Version 1 has no tables of runs, which the last argument below tells it.
    const int64_t id = results[1].Int(0, 0);
    *history = MakeServerHistory(std::move(connection), id, version >= 2);
    return com::Status::Ok();
  }

  com::Status Prune(const PruneRequest& request, PruneSummary* summary) override {
    *summary = {};
    // InTransaction answers Ok to kNothingWritten, so a missing repository is made known to the
    // code below through this flag. Ending that way also rolls back the row InTransaction made
    // while looking.
    bool found = true;
    COM_RETURN_IF_ERROR(InTransaction(
        false, nullptr, [&](PgConnection& c, int64_t id, bool exists, int32_t version) -> com::Status {
          if (!exists) {
            found = false;
            return kNothingWritten;
          }
          if (version < 2) {
            return com::Status::InvalidArgument(
                name_ + ": keeps no runs (schema version " + std::to_string(version) +
                "; the next import of test results starts keeping them)");
          }
          return PruneServerHistory(c, id, request, summary);
        }));
    if (!found) {
      return com::Status::FileNotFound(name_ + ": no such repository");
    }
    return com::Status::Ok();
  }

 private:
  // Ends a write without writing: rolled back, and Ok to the caller.
  static inline const com::Status kNothingWritten = com::Status(com::code::kFalse, "");

  static std::string Where(const PgConnection& c) {
    return "repository on " + c.where() + ", database \"" + c.database() + "\", user \"" +
           c.user() + "\"";
  }

  // Runs `write` in a transaction that holds the repository's row locked
  // (made when missing: `exists` tells whether it held a repository), and
  // commits what it wrote; any failure rolls everything back. With
  // `upgrade`, a schema of an older version is brought to this kiv's first,
  // in the same transaction (*upgraded_from is then its version), before
  // the row is locked: the upgrade's lock of the schema comes first for
  // every writer, so that none waits for another in turn.
  template <class Write>
  com::Status InTransaction(bool upgrade, int32_t* upgraded_from, Write&& write) {
    std::unique_ptr<PgConnection> connection;
    COM_RETURN_IF_ERROR(PgConnection::Connect(parsed_.conninfo, name_, &connection));
    PgConnection& c = *connection;
    // Commits a transaction of its own, so it has to come before the BEGIN below. A schema made
    // here stays even if the write then fails.
    COM_RETURN_IF_ERROR(EnsureSchema(c));
    const std::string literal = c.Literal(parsed_.repository);
    std::vector<PgResult> results;
    // READ COMMITTED gives each statement a new snapshot. The SELECT that locks the row needs
    // this: after waiting for another writer's commit it must see the row and generation that
    // writer left.
    com::Status s = c.Run("BEGIN ISOLATION LEVEL READ COMMITTED;\n" + std::string(kSchemaVersionSql),
                          "starting to write", &results);
    int32_t version = 0;
    if (s.ok() && results.size() == 1) s = CheckSchemaVersion(c, results[0], &version);
    // The version above was read without the schema's lock. UpgradeSchema reads it again under
    // that lock and leaves from at 0 when another writer has upgraded meanwhile; on success the
    // version is the current one either way.
    if (s.ok() && upgrade && version < kServerSchemaVersion) {
      int32_t from = 0;
      s = UpgradeSchema(c, &from);
      if (s.ok()) {
        version = kServerSchemaVersion;
        if (upgraded_from) *upgraded_from = from;
      }
    }
    // A row made here is seen by no one before the commit; a writer that
    // makes the same one at once waits for this transaction, then finds it.
    if (s.ok()) {
      s = c.Run(
          "INSERT INTO kiv.repositories (name, generation, test_records, maintenance_records) "
          "VALUES (" + literal + ", 0, 0, 0) ON CONFLICT (name) DO NOTHING;\n"
          "SELECT id, generation FROM kiv.repositories WHERE name = " + literal + " FOR UPDATE",
          "locking the repository for writing", &results);
    }
    if (s.ok() && (results.size() != 1 || results[0].rows() != 1)) {
      s = com::Status::IoError(name_ + ": the repository's row could not be locked for writing");
    }
    if (s.ok()) {
      const int64_t id = results[0].Int(0, 0);
      // Generation 0: the row was made just now, for this write.
      const bool exists = results[0].Int(0, 1) > 0;
      // A function that returns Ok for a missing repository must raise the generation, as Replace
      // does from 0 to 1. A row committed at 0 would count as missing again for the next writer.
      s = write(c, id, exists, version);
    }
    // Tested by code and ahead of ok(), so that the marker reaches neither the commit nor the
    // error path.
    if (s.code() == com::code::kFalse) {
      // Nothing was to be written: a rollback that fails has nothing to
      // undo, and the connection ends with the command.
      (void)c.Run("ROLLBACK", "ending a write");
      if (upgraded_from) *upgraded_from = 0;
      return com::Status::Ok();
    }
    if (!s.ok()) {
      if (!c.broken()) (void)c.Run("ROLLBACK", "ending a write");
      if (upgraded_from) *upgraded_from = 0;
      return s;
    }
    return c.Run("COMMIT", "committing the write");
  }

  // Writes the contents anew under the same id. The row in kiv.repositories is kept throughout: it
  // carries the lock, and its generation has to go on counting.
  com::Status Replace(PgConnection& c, int64_t id, bool exists, int32_t version, const Contents& model,
                      UpdateReport* report) {
    const std::string key = std::to_string(id);
    if (exists) {
      COM_RETURN_IF_ERROR(c.Run("DELETE FROM kiv.tests WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.maintenance WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.items WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.groups WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.texts WHERE repository = " + key,
                                "removing the repository it replaces"));
      // Version 1 lacks these tables, and a statement on a missing table would abort the whole
      // transaction.
      if (version >= 2) COM_RETURN_IF_ERROR(DeleteServerHistory(c, id));
    }
    WrittenIds ids;
    COM_RETURN_IF_ERROR(WriteServerContents(c, id, model, &ids.item));
    int64_t number = 0;
    if (const NewRun* run = model.run(); run && version >= 2) {
      // In contents written whole, the text at index t has id t: three texts have the ids 0, 1 and
      // 2.
      ids.text.resize(model.texts().size());
      for (std::size_t t = 0; t < ids.text.size(); ++t) ids.text[t] = static_cast<int64_t>(t);
      COM_RETURN_IF_ERROR(WriteServerRun(c, id, model, *run, ids, &number));
    }
    if (report) {
      report->groups = model.group_count();
      report->items = model.item_count();
      report->test_records = static_cast<int64_t>(model.tests().kind.size());
      report->maintenance_records = static_cast<int64_t>(model.maintenance().status.size());
      report->run = number;
    }
    const StoredText title = StoreText(model.name());
    // Raises the generation in the transaction that wrote the rows, so no snapshot shows new rows
    // under the old number. When title.exact holds no bytes, Hex gives no digits and title_exact
    // becomes NULL.
    return c.Query(
        "UPDATE kiv.repositories SET generation = generation + 1, "
        "title = CASE WHEN $3 THEN NULL ELSE $2 END, "
        "title_exact = CASE WHEN $4 = '' THEN NULL ELSE decode($4, 'hex') END, "
        "test_records = $5, maintenance_records = $6, written = now() WHERE id = $1",
        {key, title.text, title.null ? "true" : "false", Hex(title.exact),
         std::to_string(model.tests().kind.size()),
         std::to_string(model.maintenance().status.size())},
        "writing the repository's row");
  }

  static std::string Hex(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    // The unsigned type keeps the index in range where char is signed: byte 0xC3 gives 0xC3 >> 4 =
    // 12, then 0xC3 & 15 = 3, so "c3".
    for (unsigned char b : bytes) {
      hex.push_back(kDigits[b >> 4]);
      hex.push_back(kDigits[b & 15]);
    }
    return hex;
  }

  const std::string name_;
  const ServerName parsed_;
  const RepositoryOptions options_;
  std::string described_;
};

}  // namespace

// No connection is made here, so a server that cannot be reached shows only at the first call that
// reads or writes.
std::unique_ptr<Repository> MakeServerRepository(const std::string& name, ServerName parsed,
                                                 const RepositoryOptions& options) {
  return std::make_unique<ServerRepository>(name, std::move(parsed), options);
}

}  // namespace kiv::store
