// The import of test results: `kiv import` of a JUnit XML file against the
// floor for reading that file, `xmllint --noout --stream` (libxml2's own
// streaming parse, nothing kept), each a whole process measured in the same
// run, and the import's peak memory against the repository it writes.
//
// Files are generated from a number of test cases and a seed into the
// bench's cache and found there on later runs: Maven Surefire's shape
// (suites of fifty cases per class, their properties and output, a few
// failures with stack traces, errors and skipped cases), about 130 bytes per
// case. The memory target reads "at most the repository plus a constant":
// the peak of the largest import, less the size of the repository it wrote,
// is at most the peak of the smallest import, whose repository is next to
// nothing.
#ifndef TALLYSCOPE_BENCH_IMPORT_BENCH_H_
#define TALLYSCOPE_BENCH_IMPORT_BENCH_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bench/results_table.h"
#include "com/status.h"

namespace bench {

// The measured figures, by the names the benchmarks register.
inline constexpr char kImportNew[] = "import_junit_new";
inline constexpr char kImportAgain[] = "import_junit_again";
inline constexpr char kXmllint[] = "xmllint_stream";

struct ImportBenchOptions {
  std::string cache;
  std::vector<int64_t> cases = {1'000, 1'000'000};
  uint64_t seed = 1;
  std::string kiv;
  std::string xmllint = "xmllint";
};

// Writes a Surefire-shaped file of `cases` test cases to `path` (atomically),
// the same for the same seed: the import's files, and the runs' (runs_bench.h).
com::Status GenerateJUnit(const std::string& path, int64_t cases, uint64_t seed);
// Where that file is cached for `cases` and `seed` below `cache`.
std::string JUnitFile(const std::string& cache, int64_t cases, uint64_t seed);

class ImportBench {
 public:
  // Generates the files that are not in the cache yet, and imports each
  // once before anything is timed: the import must succeed and hold every
  // case; the repository of each is kept for the import again.
  static com::Status Prepare(const ImportBenchOptions& options, std::unique_ptr<ImportBench>* out);

  // Registers the figures of every size with Google Benchmark.
  void Register() const;

  // The import's table from the figures collected, under a line that says
  // how they were taken; returns whether every target that could be
  // checked was met.
  bool Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const;

 private:
  struct Size {
    int64_t cases = 0;
    std::string xml;
    int64_t xml_bytes = 0;
    std::string fresh_repository;  // removed before every run
    std::string merged_repository;
    int64_t repository_bytes = 0;
    int64_t merged_bytes = 0;  // the repository the import again writes
  };
  explicit ImportBench(ImportBenchOptions options) : options_(std::move(options)) {}

  ImportBenchOptions options_;
  std::vector<Size> sizes_;
};

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_IMPORT_BENCH_H_
