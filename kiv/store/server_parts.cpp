#include "kiv/store/server_parts.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "com/guard.h"
#include "kiv/store/server_schema.h"
#include "kiv/store/threads.h"

namespace kiv::store {
namespace {

// PostgreSQL 10 imports a snapshot on a standby too.
constexpr int kSharingVersion = 100000;

// The advisory locks that count the helpers of a database: one key of this
// class per helper ("KivH"; the schema's lock is a key of the other space).
constexpr int32_t kHelperLocks = 1265202760;

// The transaction a helper reads its part in begins as the main
// connection's did, imports its snapshot and shortens its lock waits, before
// the part's statements.
constexpr std::size_t kHelperPrelude = kBeginReadStatements + 2;

// How long a helper waits for a lock. The main connection already holds the
// locks of what it has read; a session that asks for an exclusive lock on
// one of those tables queues behind the main connection, and a helper's
// request queues behind that one. The server sees no cycle, since the main
// connection waits for its helpers in this program, not in the server: the
// helper gives up soon and the main connection, which needs no new lock,
// reads the part itself.
constexpr char kHelperLockTimeout[] = "SET LOCAL lock_timeout = 1000";

}  // namespace

ServerParts::ServerParts(const ReadOptions& options)
    : most_parts_(options.parts > 0 ? options.parts : kDefaultServerParts),
      helper_parts_(options.helper_parts) {}

ServerParts::~ServerParts() = default;

std::size_t ServerParts::PartsFor(std::size_t units, std::size_t worth) const {
  if (snapshot_.empty() || helpers_allowed_ == 0 || units < worth) return 1;
  return std::min<std::size_t>(helpers_allowed_ + 1,
                               units / std::max<std::size_t>(1, worth / 2));
}

std::string ServerParts::ShareSql(const PgConnection& main) const {
  if (most_parts_ < 2 || main.server_version() < kSharingVersion) return "";
  return "SELECT pg_export_snapshot(), (SELECT count(*) FROM (SELECT k FROM generate_series(0, "
         "(current_setting('max_connections')::int - "
         "current_setting('superuser_reserved_connections')::int - "
         "coalesce(current_setting('reserved_connections', true), '0')::int) / 4 - 1) k "
         "WHERE pg_try_advisory_xact_lock(" + std::to_string(kHelperLocks) + ", k) LIMIT " +
         std::to_string(most_parts_ - 1) + ") taken)";
}

void ServerParts::Share(const PgResult& shared) {
  Forget();
  if (shared.rows() != 1 || shared.IsNull(0, 0)) return;
  snapshot_ = std::string(shared.Value(0, 0));
  helpers_allowed_ = static_cast<std::size_t>(
      std::clamp<int64_t>(shared.Int(0, 1), 0, static_cast<int64_t>(most_parts_) - 1));
}

void ServerParts::Forget() {
  snapshot_.clear();
  helpers_allowed_ = 0;
}

void ServerParts::Release() { helpers_.clear(); }

com::Status ServerParts::ReadOnHelper(
    PgConnection& main, std::size_t h, const std::string& statements, std::string_view doing,
    const std::function<com::Status(std::size_t, const CopyRow&)>& rows, bool* read) {
  *read = false;
  std::unique_ptr<PgConnection>& helper = helpers_[h];
  if (helper && helper->broken()) helper.reset();
  if (!helper && !main.ConnectAnother(&helper).ok()) {
    helper.reset();
    return com::Status::Ok();  // left to the main connection
  }
  const std::string sql = std::string(kBeginRead) + ";\nSET TRANSACTION SNAPSHOT " +
                          helper->Literal(snapshot_) + ";\n" + kHelperLockTimeout + ";\n" +
                          statements + ";\nCOMMIT";
  const com::Status s = helper->CopyOut(sql, doing, [&](std::size_t statement, const CopyRow& row) {
    return rows(statement - kHelperPrelude, row);
  });
  if (s.ok()) {
    *read = true;
    return s;
  }
  if (helper->broken()) {
    helper.reset();
  } else if (!helper->Run("ROLLBACK", "ending a read").ok()) {
    helper.reset();
  }
  return s;
}

com::Status ServerParts::Read(PgConnection& main, const std::vector<std::string>& statements,
                              std::string_view doing, const Rows& rows) {
  const std::size_t n = statements.size();
  if (n == 0) return com::Status::Ok();
  if (!main.in_transaction()) {
    return com::Status::Failed(main.shown() + ": parts of a read were asked for outside the "
                                              "transaction whose snapshot they must share");
  }
  const std::size_t helped = snapshot_.empty() ? 0 : std::min(n - 1, helpers_allowed_);
  if (helpers_.size() < helped) helpers_.resize(helped);
  std::vector<com::Status> results(n, com::Status::Ok());
  std::vector<char> started(n, 0);    // handed to a helper's thread
  std::vector<char> delivered(n, 0);  // a row came, from wherever
  std::vector<char> done(n, 0);       // read whole by a helper
  TaskThreads threads;
  for (std::size_t p = 1; p <= helped; ++p) {
    started[p] = threads.Start([&, p] {
      results[p] = com::Guard([&] {
        bool read = false;
        const com::Status s = ReadOnHelper(
            main, p - 1, statements[p], doing,
            [&](std::size_t statement, const CopyRow& row) {
              delivered[p] = 1;
              return rows(p, statement, row);
            },
            &read);
        done[p] = read ? 1 : 0;
        return s;
      });
    });
  }
  const auto on_main = [&](std::size_t p) {
    results[p] = main.CopyOut(statements[p], doing, [&](std::size_t statement, const CopyRow& row) {
      return rows(p, statement, row);
    });
    return results[p].ok();
  };
  // This thread's part and those no thread could be had for, while the
  // helpers read; then those the helpers left before their first row.
  bool going = true;
  for (std::size_t p = 0; p < n && going; ++p) {
    if (!started[p]) going = on_main(p);
  }
  threads.JoinAll();
  for (std::size_t p = 0; p < n && going; ++p) {
    if (started[p] && !done[p] && !delivered[p]) going = on_main(p);
  }
  const auto by_helpers = static_cast<uint64_t>(std::count(done.begin(), done.end(), 1));
  if (helper_parts_ && by_helpers > 0) *helper_parts_ += by_helpers;
  for (const com::Status& r : results) COM_RETURN_IF_ERROR(r);
  return com::Status::Ok();
}

}  // namespace kiv::store
