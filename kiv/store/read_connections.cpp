#include "kiv/store/read_connections.h"

#include <sched.h>

#include <algorithm>

#include "com/guard.h"
#include "kiv/store/errors.h"
#include "kiv/store/threads.h"

namespace kiv::store {
namespace {

constexpr unsigned kMostDefaultParts = 4;
// A sound file costs well under one step of SQLite's per byte to read
// whole (a record row is a dozen bytes and six steps); an index lookup per
// item in a file edited by hand costs a few dozen more per item. The limit
// leaves a wide margin over both and still ends a runaway read within
// seconds.
constexpr uint64_t kStepsPerByte = 16;
constexpr uint64_t kStepsAtLeast = 10'000'000;
constexpr int kReadFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

}  // namespace

unsigned DefaultParts() {
  cpu_set_t set;
  CPU_ZERO(&set);
  const int cpus = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  return std::clamp<unsigned>(static_cast<unsigned>(cpus), 1, kMostDefaultParts);
}

com::Status Connection::Prepared(const char* sql, std::string_view doing, Statement** statement) {
  for (auto& [text, prepared] : statements_) {
    if (text == sql) {
      *statement = prepared.get();
      return com::Status::Ok();
    }
  }
  auto prepared = std::make_unique<Statement>();
  COM_RETURN_IF_ERROR(prepared->Prepare(db_, sql, doing));
  *statement = prepared.get();
  statements_.emplace_back(sql, std::move(prepared));
  return com::Status::Ok();
}

// A helper connection: opened on the thread of its first part, and kept,
// usable or not, so that a file that turned out not to be the opened one is
// not tried again.
struct ReadConnections::Helper {
  Connection connection;
  bool usable = false;
};

ReadConnections::ReadConnections(std::string file, const FileFacts& facts,
                                 const ReadOptions& options)
    : file_(std::move(file)),
      identity_(facts.identity),
      cost_limit_(kStepsAtLeast + kStepsPerByte * facts.data_bytes()),
      options_(options),
      most_parts_(options.parts > 0 ? options.parts : DefaultParts()),
      hold_(options.hold_snapshot && facts.wal_mode && facts.format >= 2) {}

ReadConnections::~ReadConnections() = default;

com::Status ReadConnections::Open(const std::string& file, const FileFacts& facts,
                                  const ReadOptions& options,
                                  std::unique_ptr<ReadConnections>* out) {
  out->reset();
  std::unique_ptr<ReadConnections> c(new ReadConnections(file, facts, options));
  c->main_ = std::make_unique<Connection>();
  COM_RETURN_IF_ERROR(c->main_->db().Open(file, kReadFlags));
  // The name may have been given another file between the caller's look at
  // it and SQLite's opening; helpers open the name and must find the same
  // file as this connection.
  FileIdentity opened;
  if (!IdentityOf(file, &opened) || !(opened == facts.identity)) {
    return com::Status::InvalidData(file + ": replaced by another program while it was opened; "
                                           "open it again");
  }
  *out = std::move(c);
  return com::Status::Ok();
}

std::size_t ReadConnections::PartsFor(std::size_t units, std::size_t worth) const {
  if (units < worth) return 1;
  return std::min<std::size_t>(most_parts_, units / std::max<std::size_t>(1, worth / 2));
}

com::Status ReadConnections::CheckUnchanged() {
  Statement* version = nullptr;
  COM_RETURN_IF_ERROR(main_->Prepared("PRAGMA data_version", "checking for changes", &version));
  bool row = false;
  const com::Status s = version->Step(&row);
  const int64_t now = row ? version->Int(0) : version_;
  version->Reset();
  COM_RETURN_IF_ERROR(s);
  if (!version_known_) {
    version_ = now;
    version_known_ = true;
  } else if (now != version_) {
    return ChangedSinceOpened(file_);
  }
  return com::Status::Ok();
}

com::Status ReadConnections::Generation(Connection& c, int64_t* generation) {
  Statement* row = nullptr;
  COM_RETURN_IF_ERROR(c.Prepared("SELECT generation FROM repository", "reading the generation", &row));
  bool found = false;
  const com::Status s = row->Step(&found);
  *generation = found ? row->Int(0) : -1;
  row->Reset();
  return s;
}

com::Status ReadConnections::Read(const std::function<com::Status()>& body) {
  Database& db = main_->db();
  db.LimitCost(cost_limit_);
  if (hold_) {
    if (!holding_) {
      COM_RETURN_IF_ERROR(db.Execute("BEGIN", "starting to read"));
      holding_ = true;
    }
    return com::Guard(body);
  }
  COM_RETURN_IF_ERROR(db.Execute("BEGIN", "starting to read"));
  helped_ = false;
  com::Status s = CheckUnchanged();
  if (s.ok()) s = com::Guard(body);
  const com::Status end = db.Execute("COMMIT", "finishing reading");
  COM_RETURN_IF_ERROR(s);
  COM_RETURN_IF_ERROR(end);
  if (!helped_) return com::Status::Ok();
  // The helpers read in transactions of their own: what they read is what
  // this connection would have read only when nobody committed since.
  COM_RETURN_IF_ERROR(db.Execute("BEGIN", "starting to read"));
  s = CheckUnchanged();
  const com::Status checked = db.Execute("COMMIT", "finishing reading");
  COM_RETURN_IF_ERROR(s);
  return checked;
}

Connection* ReadConnections::HelperFor(std::size_t h) {
  std::unique_ptr<Helper>& helper = helpers_[h];
  if (!helper) {
    helper = std::make_unique<Helper>();
    FileIdentity before, after;
    helper->usable = IdentityOf(file_, &before) && before == identity_ &&
                     helper->connection.db().Open(file_, kReadFlags).ok() &&
                     IdentityOf(file_, &after) && after == identity_;
  }
  return helper->usable ? &helper->connection : nullptr;
}

com::Status ReadConnections::ReadParts(std::size_t n, const Part& part,
                                       const std::function<com::Status()>& meanwhile) {
  if (hold_ && generation_ < 0 && n > 1) COM_RETURN_IF_ERROR(Generation(*main_, &generation_));
  // With work of its own for this thread, helpers read every part.
  const std::size_t first_helped = meanwhile && n > 1 ? 0 : 1;
  if (n > first_helped) helpers_.resize(std::max(helpers_.size(), n - first_helped));
  std::vector<com::Status> results(n, com::Status::Ok());
  std::vector<char> started(n, 0);  // handed to a thread of its own
  std::vector<char> helped(n, 0);   // read there by a helper
  TaskThreads threads;
  for (std::size_t p = first_helped; p < n; ++p) {
    started[p] = threads.Start([&, p] {
      results[p] = com::Guard([&]() -> com::Status {
        Connection* helper = HelperFor(p - first_helped);
        if (!helper) return com::Status::Ok();  // left to this thread
        helper->db().LimitCost(cost_limit_);
        COM_RETURN_IF_ERROR(helper->db().Execute("BEGIN", "starting to read"));
        if (hold_) {
          // A part read in another snapshot than the held one is no part
          // of it: the calling thread reads it again.
          int64_t generation = -1;
          const com::Status g = Generation(*helper, &generation);
          if (!g.ok() || generation != generation_) {
            (void)helper->db().Execute("COMMIT", "finishing reading");
            return com::Status::Ok();
          }
        }
        helped[p] = 1;
        const com::Status r = part(p, *helper);
        const com::Status end = helper->db().Execute("COMMIT", "finishing reading");
        return r.ok() ? end : r;
      });
    });
  }
  const com::Status mine = meanwhile ? com::Guard(meanwhile) : com::Status::Ok();
  const auto read_here = [&](std::size_t p) {
    results[p] = com::Guard([&] { return part(p, *main_); });
    return results[p].ok();
  };
  // This thread's own parts and those no thread could be had for, while the
  // helpers read; then those whose helper could not be used.
  for (std::size_t p = 0; p < n && mine.ok(); ++p) {
    if (!started[p] && !read_here(p)) break;
  }
  threads.JoinAll();
  for (std::size_t p = 0; p < n && mine.ok(); ++p) {
    if (started[p] && !helped[p] && results[p].ok() && !read_here(p)) break;
  }
  const auto by_helpers = static_cast<uint64_t>(std::count(helped.begin(), helped.end(), 1));
  if (by_helpers > 0) {
    helped_ = true;
    if (options_.helper_parts) *options_.helper_parts += by_helpers;
  }
  COM_RETURN_IF_ERROR(mine);
  for (const com::Status& r : results) COM_RETURN_IF_ERROR(r);
  return com::Status::Ok();
}

}  // namespace kiv::store
