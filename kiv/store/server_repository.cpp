#include "kiv/store/server_repository.h"

#include <utility>
#include <vector>

#include "kiv/store/postgres.h"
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
    PgConnection* c = connection.get();
    ServerFacts facts;
    const std::string where = Where(*c);
    const int version = c->server_version();
    COM_RETURN_IF_ERROR(ReadServerRepository(
        c, std::move(connection), parsed_.repository,
        options_.read.hold_snapshot ? Snapshot::kHold : Snapshot::kPerRead, options_.read, &facts,
        model));
    described_ = where + ", generation " + std::to_string(facts.generation) + ", PostgreSQL " +
                 std::to_string(version / 10000) + "." + std::to_string(version % 10000) +
                 ", schema version " + std::to_string(kServerSchemaVersion);
    return com::Status::Ok();
  }

  com::Status Write(const model::Model& model, const WriteOptions& options) override {
    std::unique_ptr<Contents> contents;
    COM_RETURN_IF_ERROR(ContentsOf(model, &contents));
    return InTransaction([&](PgConnection& c, int64_t id, bool exists) -> com::Status {
      if (exists && !options.overwrite) {
        return com::Status::InvalidArgument(name_ + ": exists already; not replaced");
      }
      return Replace(c, id, exists, *contents);
    });
  }

  using Repository::Update;
  com::Status Update(const ContentsChange& change) override {
    return InTransaction([&](PgConnection& c, int64_t id, bool exists) -> com::Status {
      std::shared_ptr<const model::Model> current;
      std::unique_ptr<Contents> current_contents;
      if (exists) {
        ServerFacts facts;
        COM_RETURN_IF_ERROR(
            ReadServerRepository(&c, nullptr, parsed_.repository, Snapshot::kBorrowed,
                                 options_.read, &facts, &current));
        // Read whole while the row is locked: `change` may look at any of it.
        COM_RETURN_IF_ERROR(ContentsOf(*current, &current_contents));
      }
      std::unique_ptr<Contents> next;
      COM_RETURN_IF_ERROR(change(current_contents.get(), &next));
      current_contents.reset();
      current.reset();
      if (!next) return kNothingWritten;
      return Replace(c, id, exists, *next);
    });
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
  // commits what it wrote; any failure rolls everything back.
  template <class Write>
  com::Status InTransaction(Write&& write) {
    std::unique_ptr<PgConnection> connection;
    COM_RETURN_IF_ERROR(PgConnection::Connect(parsed_.conninfo, name_, &connection));
    PgConnection& c = *connection;
    COM_RETURN_IF_ERROR(EnsureSchema(c));
    const std::string literal = c.Literal(parsed_.repository);
    std::vector<PgResult> results;
    // A row made here is seen by no one before the commit; a writer that
    // makes the same one at once waits for this transaction, then finds it.
    com::Status s = c.Run(
        "BEGIN ISOLATION LEVEL READ COMMITTED;\n" + std::string(kSchemaVersionSql) +
            ";\nINSERT INTO kiv.repositories (name, generation, test_records, maintenance_records) "
            "VALUES (" + literal + ", 0, 0, 0) ON CONFLICT (name) DO NOTHING;\n"
            "SELECT id, generation FROM kiv.repositories WHERE name = " + literal + " FOR UPDATE",
        "locking the repository for writing", &results);
    if (s.ok() && results.size() == 2) s = CheckSchemaVersion(c, results[0]);
    if (s.ok() && (results.size() != 2 || results[1].rows() != 1)) {
      s = com::Status::IoError(name_ + ": the repository's row could not be locked for writing");
    }
    if (s.ok()) {
      const int64_t id = results[1].Int(0, 0);
      // Generation 0: the row was made just now, for this write.
      const bool exists = results[1].Int(0, 1) > 0;
      s = write(c, id, exists);
    }
    if (s.code() == com::code::kFalse) {
      // Nothing was to be written: a rollback that fails has nothing to
      // undo, and the connection ends with the command.
      (void)c.Run("ROLLBACK", "ending a write");
      return com::Status::Ok();
    }
    if (!s.ok()) {
      if (!c.broken()) (void)c.Run("ROLLBACK", "ending a write");
      return s;
    }
    return c.Run("COMMIT", "committing the write");
  }

  com::Status Replace(PgConnection& c, int64_t id, bool exists, const Contents& model) {
    const std::string key = std::to_string(id);
    if (exists) {
      COM_RETURN_IF_ERROR(c.Run("DELETE FROM kiv.tests WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.maintenance WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.items WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.groups WHERE repository = " + key +
                                    ";\nDELETE FROM kiv.texts WHERE repository = " + key,
                                "removing the repository it replaces"));
    }
    COM_RETURN_IF_ERROR(WriteServerContents(c, id, model));
    const StoredText title = StoreText(model.name());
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

std::unique_ptr<Repository> MakeServerRepository(const std::string& name, ServerName parsed,
                                                 const RepositoryOptions& options) {
  return std::make_unique<ServerRepository>(name, std::move(parsed), options);
}

}  // namespace kiv::store
