// One large XML node: `kiv import` of a file whose single test case holds
// a CDATA section, a comment, an attribute or plain text of N MB, at a few
// sizes measured in the same run. CI logs in CDATA of hundreds of MB are
// ordinary, and a parser that looks for the end of such a node again with
// every chunk it is given takes time in the square of the node's size; the
// table shows the import's time per MB at each size against that of the
// smallest, which stays near 1 when the import is linear in the file.
// Plain text of the same size is the line to compare with.
#ifndef TALLYSCOPE_BENCH_LARGE_NODE_BENCH_H_
#define TALLYSCOPE_BENCH_LARGE_NODE_BENCH_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "bench/results_table.h"
#include "com/status.h"

namespace bench {

struct LargeNodeBenchOptions {
  std::string cache;
  std::vector<int64_t> megabytes = {12, 25, 50};
  std::string kiv;
};

class LargeNodeBench {
 public:
  // Writes the files that are not in the cache yet and imports each once
  // before anything is timed: the import must succeed with its one case.
  static com::Status Prepare(const LargeNodeBenchOptions& options,
                             std::unique_ptr<LargeNodeBench>* out);
  void Register() const;
  // Returns whether the time per MB at the largest size is within the
  // target of the smallest's, for every kind of node.
  bool Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const;

 private:
  struct File {
    int node = 0;  // index into the kinds of node
    int64_t megabytes = 0;
    std::string xml;
    std::string repository;
  };
  explicit LargeNodeBench(LargeNodeBenchOptions options) : options_(std::move(options)) {}
  LargeNodeBenchOptions options_;
  std::vector<File> files_;
};

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_LARGE_NODE_BENCH_H_
