/*
 * Measures what a repository that already keeps many runs costs: importing one more run against
 * importing into an empty one, listing the runs against counting their results with sqlite3, and
 * the file's growth per repeated result. Prepare() imports one run, multiplies it by SQL instead
 * of importing the others, caches that and works on a copy. Register() turns the paths it left
 * into whole-process benchmarks, and Print() reads their times back by figure and case count,
 * adding ratios and the growth Prepare() measured. Prepare() therefore has to succeed first; the
 * server's part is there only when a connection is given.
 */
#include "bench/runs_bench.h"
#include "bench/figure_rows.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "bench/child_process.h"
#include "bench/import_bench.h"
#include "kiv/model/model.h"
#include "kiv/store/repository.h"

namespace bench {
namespace {

// Raised whenever the way the repository of many runs is made, or the
// format it is in, changes.
constexpr int kRunsShapeVersion = 2;
constexpr int64_t kHour = 3'600'000'000;  // microseconds
// How many runs repeating the last one the bytes per result are measured over.
constexpr int64_t kRepeatedRuns = 5;

// Returns -1 when stat fails, so a negative size means that the file has yet to be made; 0 is an
// empty file that exists.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Runs the statements of sql in order on a connection of its own and stops at the first that
// fails; closing the connection then rolls back a transaction left open.
com::Status Sqlite(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    // A failed open still leaves a handle that has to be closed.
    sqlite3_close(db);
    return com::Status::IoError("cannot open " + file);
  }
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // Copied before it is freed; error stays null on success, and a string cannot be made from null.
  const std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  if (rc != SQLITE_OK) return com::Status::Failed(file + ": " + message);
  return com::Status::Ok();
}

// The rows of run 1 copied as runs 2..N, all N an hour apart and the last
// the time run 1 had, so that an import now comes after them all; every
// test's state as N runs of the same results leave it.
std::string ExpandSql(int64_t runs, bool server, const std::string& repository_name) {
  // For runs = 4 and a run 1 at time T, the update moves run 1 to T - 3 h, and run k gets that
  // plus (k - 1) h: T - 2 h, T - 1 h and T. The update has to come before the insert, which reads
  // run 1's new time.
  const std::string n = std::to_string(runs);
  const std::string hour = std::to_string(kHour);
  if (!server) {
    // The journal mode cannot leave WAL inside a transaction, so it is set outside BEGIN and
    // COMMIT. SQLite keeps the written order of a CROSS JOIN: with n outermost, results go in run
    // by run, while tallies are sorted by scope and then run. A last_pass_run of NULL stays NULL,
    // since a test that did not pass in run 1 did not pass in its copies either.
    return "PRAGMA journal_mode = DELETE; PRAGMA synchronous = OFF; BEGIN;"
           "CREATE TEMP TABLE n (k INTEGER PRIMARY KEY);"
           "INSERT INTO n WITH RECURSIVE c(k) AS (SELECT 2 UNION ALL SELECT k + 1 FROM c WHERE k < " + n +
           ") SELECT k FROM c;"
           "UPDATE runs SET time = time - (" + n + " - 1) * " + hour + " WHERE id = 1;"
           "INSERT INTO runs (id, time, label, imported) SELECT k, r.time + (k - 1) * " + hour +
           ", 'bench ' || k, r.imported FROM n CROSS JOIN runs r WHERE r.id = 1;"
           "INSERT INTO run_files SELECT k, f.seq, f.name FROM n CROSS JOIN run_files f WHERE f.run = 1;"
           "INSERT INTO results SELECT k, r.case_id, r.status, r.kind, r.outcome, r.duration, r.attempts, "
           "r.detail FROM n CROSS JOIN results r WHERE r.run = 1;"
           "INSERT INTO tallies SELECT t.scope, k, t.passed, t.failed, t.not_run, t.other, t.duration, "
           "t.timed FROM tallies t CROSS JOIN n WHERE t.run = 1 ORDER BY t.scope, k;"
           "UPDATE cases SET current_run = " + n + ", latest_run = " + n +
           ", last_pass_run = CASE WHEN last_pass_run IS NULL THEN NULL ELSE " + n + " END;"
           "UPDATE repository SET last_run = " + n + ", generation = generation + 1;"
           "COMMIT; PRAGMA journal_mode = WAL;";
  }
  // The server's tables are shared by repositories, so the statements are limited to this one's
  // id, looked up by name. The cast keeps the time arithmetic in bigint, as an hour's
  // 3,600,000,000 is beyond 32 bits.
  const std::string r = "(SELECT id FROM kiv.repositories WHERE name = '" + repository_name + "')";
  return "BEGIN;"
         "UPDATE kiv.runs SET time = time - (" + n + " - 1) * " + hour + "::bigint WHERE repository = " + r +
         " AND id = 1;"
         "INSERT INTO kiv.runs SELECT repository, k, time + (k - 1) * " + hour + "::bigint, 'bench ' || k, "
         "imported FROM kiv.runs, generate_series(2, " + n + ") k WHERE repository = " + r + " AND id = 1;"
         "INSERT INTO kiv.run_files SELECT repository, k, seq, name FROM kiv.run_files, generate_series(2, " + n +
         ") k WHERE repository = " + r + " AND run = 1;"
         "INSERT INTO kiv.results SELECT repository, k, case_id, status, kind, outcome, duration, attempts, "
         "detail FROM generate_series(2, " + n + ") k, kiv.results WHERE repository = " + r +
         " AND run = 1 ORDER BY k, case_id;"
         "INSERT INTO kiv.tallies SELECT repository, scope, k, passed, failed, not_run, other, duration, timed "
         "FROM kiv.tallies, generate_series(2, " + n + ") k WHERE repository = " + r + " AND run = 1;"
         "UPDATE kiv.cases SET current_run = " + n + ", latest_run = " + n +
         ", last_pass_run = CASE WHEN last_pass_run IS NULL THEN NULL ELSE " + n + " END WHERE repository = " +
         r + ";"
         "UPDATE kiv.repositories SET last_run = " + n + ", generation = generation + 1 WHERE id = " + r + ";"
         "COMMIT;";
}

ChildOptions Import(const RunsBenchOptions& o, const std::string& xml, const std::string& repository) {
  return {{o.kiv, "import", xml, "--repo", repository}, {}, "/dev/null"};
}

com::Status RunOk(const ChildOptions& child, const std::string& what) {
  ChildRun run;
  COM_RETURN_IF_ERROR(RunChild(child, &run));
  if (run.exit_status != 0) {
    return com::Status::Failed(what + ": exit status " + std::to_string(run.exit_status));
  }
  return com::Status::Ok();
}

// Writes a power of ten as such and other numbers with commas: 1000 strips to 1 with three zeros
// and gives 10^3, 50000 strips to 5 and gives 50,000, and 1 has no zeros and stays 1.
std::string Label(int64_t n) {
  int zeros = 0;
  int64_t rest = n;
  while (rest >= 10 && rest % 10 == 0) {
    rest /= 10;
    ++zeros;
  }
  if (rest == 1 && zeros > 0) return "10^" + std::to_string(zeros);
  std::string digits = std::to_string(n), grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return grouped;
}

}  // namespace

com::Status RunsBench::Prepare(const RunsBenchOptions& options, std::unique_ptr<RunsBench>* out) {
  std::unique_ptr<RunsBench> bench(new RunsBench(options));
  RunsBench& b = *bench;
  const RunsBenchOptions& o = b.options_;
  b.xml_ = JUnitFile(o.cache, o.cases, o.seed);
  if (FileSize(b.xml_) < 0) COM_RETURN_IF_ERROR(GenerateJUnit(b.xml_, o.cases, o.seed));
  const std::string cached = o.cache + "/runs-" + std::to_string(o.cases) + "x" + std::to_string(o.runs) +
                             "-seed-" + std::to_string(o.seed) + "-v" + std::to_string(kRunsShapeVersion) + ".kiv";
  if (FileSize(cached) < 0) {
    // Built under another name and renamed when complete, so an interrupted build is not taken for
    // the cached repository.
    const std::string part = cached + ".part";
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((part + suffix).c_str());
    COM_RETURN_IF_ERROR(RunOk(Import(o, b.xml_, part), "the first run of the runs' repository"));
    COM_RETURN_IF_ERROR(Sqlite(part, ExpandSql(o.runs, false, "")));
    // The rename moves the main file alone, so what is in the log has to be brought into it before
    // the log is deleted.
    COM_RETURN_IF_ERROR(Sqlite(part, "PRAGMA wal_checkpoint(TRUNCATE)"));
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((part + suffix).c_str());
    if (::rename(part.c_str(), cached.c_str()) != 0) return com::Status::IoError("cannot write " + cached);
  }
  b.full_ = o.cache + "/runs-work.kiv";
  b.empty_ = o.cache + "/runs-empty.kiv";
  // Imports add runs, so they go to a copy and the cached file keeps its number of runs. The old
  // copy goes first: copy_file fails on an existing target, and an old log does not belong to the
  // new file.
  for (const std::string& file : {b.full_, b.empty_}) {
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((file + suffix).c_str());
  }
  std::error_code copied;
  std::filesystem::copy_file(cached, b.full_, copied);
  if (copied) return com::Status::IoError("cannot copy " + cached + ": " + copied.message());

  // What a run that says what the run before said costs the file: runs
  // imported one after the other, the log copied in after each.
  COM_RETURN_IF_ERROR(Sqlite(b.full_, "PRAGMA wal_checkpoint(TRUNCATE)"));
  // Without the checkpoint above, bytes still in the log would be missing from this size and be
  // charged to the repeated runs.
  const int64_t before = FileSize(b.full_);
  for (int64_t k = 0; k < kRepeatedRuns; ++k) {
    COM_RETURN_IF_ERROR(RunOk(Import(o, b.xml_, b.full_), "a repeated run"));
  }
  COM_RETURN_IF_ERROR(Sqlite(b.full_, "PRAGMA wal_checkpoint(TRUNCATE)"));
  b.repeated_runs_ = kRepeatedRuns;
  // The growth shared out over the results added: 20,000,000 bytes after 5 runs of 100,000 cases
  // are 20,000,000 / 500,000 = 40 bytes each.
  b.bytes_per_result_ = static_cast<double>(FileSize(b.full_) - before) /
                        static_cast<double>(kRepeatedRuns * o.cases);
  COM_RETURN_IF_ERROR(RunOk({{o.kiv, "runs", b.full_}, {}, "/dev/null"}, "kiv runs"));
  COM_RETURN_IF_ERROR(RunOk({{o.sqlite3, "-readonly", b.full_, "SELECT count(*) FROM results"}, {}, "/dev/null"},
                            "sqlite3"));

  if (!o.postgres.empty()) {
    b.server_empty_ = o.postgres + " repository=bench_runs_empty";
    // The name has to be the one given to ExpandSql() below, which finds the repository's rows by
    // it.
    b.server_full_ = o.postgres + " repository=bench_runs_full";
    COM_RETURN_IF_ERROR(RunOk(Import(o, b.xml_, b.server_full_), "the first run on the server"));
    COM_RETURN_IF_ERROR(RunOk({{o.psql, "-X", "-q", "-v", "ON_ERROR_STOP=1", "-d", o.postgres, "-c",
                                ExpandSql(o.runs, true, "bench_runs_full")},
                               {}, "/dev/null"},
                              "the runs on the server"));
    // A command of its own, since VACUUM cannot run inside a transaction block; it also refreshes
    // the planner's statistics after the bulk insert.
    COM_RETURN_IF_ERROR(RunOk({{o.psql, "-X", "-q", "-d", o.postgres, "-c", "VACUUM ANALYZE"}, {}, "/dev/null"},
                              "vacuum"));
  }
  *out = std::move(bench);
  return com::Status::Ok();
}

void RunsBench::Register() const {
  const std::string n = "/" + std::to_string(options_.cases);
  // One iteration, because an import changes the repository it goes into; the time is the one the
  // benchmark function reports, not the loop's.
  const auto once = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
  };
  const RunsBenchOptions& o = options_;
  once(benchmark::RegisterBenchmark((kRunsImportEmpty + n).c_str(), TimedChild, Import(o, xml_, empty_), empty_));
  once(benchmark::RegisterBenchmark((kRunsImportFull + n).c_str(), TimedChild, Import(o, xml_, full_),
                                    std::string()));
  once(benchmark::RegisterBenchmark((kRunsList + n).c_str(), TimedChild,
                                    ChildOptions{{o.kiv, "runs", full_}, {}, "/dev/null"}, std::string()));
  once(benchmark::RegisterBenchmark(
      (kRunsCount + n).c_str(), TimedChild,
      ChildOptions{{o.sqlite3, "-readonly", full_, "SELECT count(*) FROM results"}, {}, "/dev/null"},
      std::string()));
  once(benchmark::RegisterBenchmark((kStartKiv + n).c_str(), TimedChild,
                                    ChildOptions{{o.kiv, "--version"}, {}, "/dev/null"}, std::string()));
  once(benchmark::RegisterBenchmark((kStartSqlite3 + n).c_str(), TimedChild,
                                    ChildOptions{{o.sqlite3, ":memory:", "SELECT 1"}, {}, "/dev/null"},
                                    std::string()));
  if (o.postgres.empty()) return;
  // The server's empty repository is emptied before each import: written
  // whole with nothing in it, its runs gone.
  const std::string empty = server_empty_;
  // Captures a copy of the name, as the benchmark calls this after Register() has returned.
  const std::function<com::Status()> emptied = [empty] {
    std::unique_ptr<kiv::store::Repository> repository;
    COM_RETURN_IF_ERROR(kiv::store::ResolveRepository(empty, &repository));
    return repository->Write(kiv::model::Model(kiv::model::Model::Parts{}), {.overwrite = true});
  };
  once(benchmark::RegisterBenchmark((kRunsImportEmptyServer + n).c_str(), TimedChildAfter,
                                    Import(o, xml_, server_empty_), emptied));
  // Has nothing to do beforehand, but goes through TimedChildAfter too, so that both server
  // imports are timed by the same function.
  once(benchmark::RegisterBenchmark((kRunsImportFullServer + n).c_str(), TimedChildAfter,
                                    Import(o, xml_, server_full_),
                                    std::function<com::Status()>([] { return com::Status::Ok(); })));
}

bool RunsBench::Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const {
  using Value = std::optional<double>;
  const int64_t cases = options_.cases;
  const auto ms = [&](const char* figure) -> Value {
    const auto m = results.Get(figure, cases);
    return m ? Value(m->seconds * 1e3) : std::nullopt;
  };
  // No value if either time is missing or the divisor is 0; 180 ms over 150 ms gives 1.2, within a
  // limit of 1.5.
  const auto ratio = [&](const char* a, const char* b) -> Value {
    const Value x = ms(a), y = ms(b);
    return x && y && *y > 0 ? Value(*x / *y) : std::nullopt;
  };
  const std::string many = Label(options_.runs) + " runs (" + Label(options_.runs * cases) + " results)";
  std::vector<FigureRow> rows = {
      {"kiv import, an empty repository", "ms", 1, ms(kRunsImportEmpty), "", nullptr},
      {"kiv import, one of " + many, "ms", 1, ms(kRunsImportFull), "", nullptr},
      {"  to the empty one", "x", 2, ratio(kRunsImportFull, kRunsImportEmpty), "<= 1.5",
       [](double v) { return v <= 1.5; }},
  };
  if (!options_.postgres.empty()) {
    rows.push_back({"kiv import, an empty server repository", "ms", 1, ms(kRunsImportEmptyServer), "", nullptr});
    rows.push_back({"kiv import, one of " + many + " on the server", "ms", 1, ms(kRunsImportFullServer), "",
                    nullptr});
    rows.push_back({"  to the empty one", "x", 2, ratio(kRunsImportFullServer, kRunsImportEmptyServer), "<= 1.5",
                    [](double v) { return v <= 1.5; }});
  }
  // Comes from Prepare(), not from the results, so it has a value even when no benchmark ran.
  rows.push_back({"a run repeating the last one's messages", "B/res", 1, Value(bytes_per_result_), "<= 64",
                  [](double v) { return v <= 64; }});
  rows.push_back({"kiv runs over " + Label(options_.runs) + " runs", "ms", 1, ms(kRunsList), "", nullptr});
  rows.push_back({"sqlite3 counting their results", "ms", 1, ms(kRunsCount), "", nullptr});
  // The listing must take under a fifth of the count's time: 30 ms against 200 ms is 0.15 and
  // meets it.
  rows.push_back({"  kiv runs to sqlite3", "x", 3, ratio(kRunsList, kRunsCount), "< 0.2",
                  [](double v) { return v < 0.2; }});
  rows.push_back({"kiv --version: a process's start", "ms", 2, ms(kStartKiv), "", nullptr});
  rows.push_back({"sqlite3 :memory: 'SELECT 1'", "ms", 2, ms(kStartSqlite3), "", nullptr});
  rows.push_back({"  kiv's start to sqlite3's", "x", 2, ratio(kStartKiv, kStartSqlite3), "", nullptr});

  out << "\nRuns kept: a run of " << Label(cases) << " test cases (kiv import FILE --repo REPO), one process "
      << "each; kiv runs REPO against sqlite3 REPO 'SELECT count(*) FROM results'\non " << info.machine
      << "; seed " << info.seed << ", " << info.repetitions << " repetitions, " << info.statistic
      << " of each; bytes per result over " << repeated_runs_ << " runs\n\n";
  return PrintFigureRows(out, rows, "runs");
}

}  // namespace bench
