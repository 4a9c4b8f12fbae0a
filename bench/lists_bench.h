// The lists of tests (kiv/history): `kiv tests --failed` at a million test
// records of which one in a hundred fails, and `kiv diff` of two runs of a
// hundred thousand tests, each a whole process against the query a user
// would write instead for the same answer (sqlite3 on the same file, psql
// on the same server repository), timed in the same run; and the lookup of
// a chart cell's tests (the window's drill-down) at a cell of a hundred
// thousand records, in process, as the window makes it: the history
// opened and the cell's tests listed.
//
// The repositories are imported from JUnit files generated from the seed
// (Surefire's shape: fifty cases a class, twenty classes a module; each
// failure with a message and a trace of its own) and cached below the
// bench's cache; a run of the server imports them there each time. The
// second run of the diff fails another one in a hundred, and renames one
// test in a thousand (a test gone and a new one). Before anything is
// timed, each command's answer is checked against its query's: as many
// tests, and the cell's total against the records it should count.
#ifndef TALLYSCOPE_BENCH_LISTS_BENCH_H_
#define TALLYSCOPE_BENCH_LISTS_BENCH_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "bench/results_table.h"
#include "com/status.h"

namespace bench {

inline constexpr char kListsFailed[] = "lists_failed";
inline constexpr char kListsFailedSqlite[] = "lists_failed_sqlite3";
inline constexpr char kListsFailedServer[] = "lists_failed_postgres";
inline constexpr char kListsFailedPsql[] = "lists_failed_psql";
inline constexpr char kListsDiff[] = "lists_diff";
inline constexpr char kListsDiffSqlite[] = "lists_diff_sqlite3";
inline constexpr char kListsDiffServer[] = "lists_diff_postgres";
inline constexpr char kListsDiffPsql[] = "lists_diff_psql";
inline constexpr char kListsCell[] = "lists_cell";
inline constexpr char kListsCellPage[] = "lists_cell_page";

struct ListsBenchOptions {
  std::string cache;
  int64_t failed_cases = 1'000'000;
  int64_t diff_cases = 100'000;
  int64_t cell_records = 100'000;
  uint64_t seed = 1;
  std::string kiv;
  std::string sqlite3 = "sqlite3";
  std::string postgres;  // "" for no server
  std::string psql = "psql";
};

class ListsBench {
 public:
  // Generates and imports what is not cached yet, imports into the server,
  // and checks every figure's answer once before anything is timed.
  static com::Status Prepare(const ListsBenchOptions& options, std::unique_ptr<ListsBench>* out);
  void Register(double min_time) const;
  // Returns whether every target was met.
  bool Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const;

 private:
  explicit ListsBench(ListsBenchOptions options) : options_(std::move(options)) {}

  ListsBenchOptions options_;
  std::string failed_;  // the repository files
  std::string diff_;
  std::string cell_;
  std::string server_failed_;  // the server repositories' names
  std::string server_diff_;
  int64_t failing_ = 0;   // the failing tests of failed_
  int64_t changed_ = 0;   // the tests the diff lists
};

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_LISTS_BENCH_H_
