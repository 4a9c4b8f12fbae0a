// The runs a repository keeps: what an import of a run costs in a
// repository that holds a thousand runs like it against an empty one, in a
// file and on a server; what a run whose messages repeat the last costs in
// the file; and `kiv runs` over those thousand runs against sqlite3
// counting their results, and under both the start of a process that does
// nothing: `kiv --version` against sqlite3 answering SELECT 1 in memory.
// Each figure is a whole process, timed in the
// same run as the one it is compared with.
//
// The repository of many runs is written directly: one import of the run
// (the import bench's Surefire-shaped file, import_bench.h), then its rows
// copied as the runs before it, an hour apart, in one statement per table
// (a few seconds for ten million results), and cached below the bench's
// cache; a run of the server writes it to the server the same way. The
// timed imports go into a copy of it, each adding a run (so the
// thousandth becomes the thousand and seventh: the same cost).
#ifndef TALLYSCOPE_BENCH_RUNS_BENCH_H_
#define TALLYSCOPE_BENCH_RUNS_BENCH_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "bench/results_table.h"
#include "com/status.h"

namespace bench {

inline constexpr char kRunsImportEmpty[] = "runs_import_empty";
inline constexpr char kRunsImportFull[] = "runs_import_full";
inline constexpr char kRunsImportEmptyServer[] = "runs_import_empty_postgres";
inline constexpr char kRunsImportFullServer[] = "runs_import_full_postgres";
inline constexpr char kRunsList[] = "runs_list";
inline constexpr char kRunsCount[] = "runs_count_sqlite3";
// The floor under every command: a process that starts and does nothing.
inline constexpr char kStartKiv[] = "start_kiv_version";
inline constexpr char kStartSqlite3[] = "start_sqlite3";

struct RunsBenchOptions {
  std::string cache;
  int64_t cases = 10'000;
  int64_t runs = 1'000;
  uint64_t seed = 1;
  std::string kiv;
  std::string sqlite3 = "sqlite3";
  std::string postgres;  // "" for no server
  std::string psql = "psql";
};

class RunsBench {
 public:
  // Generates what is not cached yet, writes the server's repositories,
  // measures the bytes a repeated run costs, and checks every figure's
  // command once before anything is timed.
  static com::Status Prepare(const RunsBenchOptions& options, std::unique_ptr<RunsBench>* out);
  void Register() const;
  // Returns whether every target was met.
  bool Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const;

 private:
  explicit RunsBench(RunsBenchOptions options) : options_(std::move(options)) {}

  RunsBenchOptions options_;
  std::string xml_;
  std::string empty_;     // the file imported into anew each time
  std::string full_;      // the copy of the cached file of many runs
  std::string server_empty_;
  std::string server_full_;
  double bytes_per_result_ = 0;
  int64_t repeated_runs_ = 0;
};

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_RUNS_BENCH_H_
