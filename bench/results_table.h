// ResultsTable: the figures of one benchmark run, by figure and size, and
// the one table scripts/bench prints from them.
//
// Each measured figure is a time per run (a walk, a refresh, a process) and
// possibly a peak memory; the table derives the rest: time per record for
// the walks, each ratio to its comparison (walks to the floor, the cold and
// warm report to the query), bytes per record, and the growth of every
// figure from 10^6 to 10^7 test records, each checked against its target.
#ifndef TALLYSCOPE_BENCH_RESULTS_TABLE_H_
#define TALLYSCOPE_BENCH_RESULTS_TABLE_H_

#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// The measured figures, by the names the benchmarks register.
inline constexpr char kFloor[] = "floor";
inline constexpr char kFloorCells[] = "floor_cells";
inline constexpr char kWalkMemory[] = "walk_memory_host";
inline constexpr char kWalkSqlite[] = "walk_sqlite_host";
inline constexpr char kWalkMinimal[] = "walk_minimal_host";
inline constexpr char kOpenWalk[] = "open_load_walk";
inline constexpr char kReportWarm[] = "report_warm";
inline constexpr char kReportCold[] = "report_cold";
inline constexpr char kQuery[] = "query_sqlite3";
// The same report and query over the repository on a PostgreSQL server.
inline constexpr char kReportColdServer[] = "report_cold_postgres";
inline constexpr char kQueryServer[] = "query_psql";

struct Measurement {
  double seconds = 0;  // per run (median of the repetitions)
  std::optional<double> peak_rss_bytes;
};

struct SizeInfo {
  int64_t tests = 0;    // test records in the repository
  int64_t records = 0;  // test records below the group, counted by every figure
};

struct RunInfo {
  std::string machine;
  std::string command;
  std::string group;
  uint64_t seed = 1;
  int repetitions = 1;
  std::string statistic;  // "median"
  std::vector<SizeInfo> sizes;
};

class ResultsTable {
 public:
  void Add(const std::string& figure, int64_t tests, Measurement m);
  std::optional<Measurement> Get(const std::string& figure, int64_t tests) const;
  // Returns whether every target that could be checked was met.
  bool Print(std::ostream& out, const RunInfo& info) const;

 private:
  std::map<std::pair<std::string, int64_t>, Measurement> figures_;
};

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_RESULTS_TABLE_H_
