// The page kiv html writes (kiv/cli/html_page.h) for a run of 10^5 tests
// of which one in a hundred fails, each failure with a message and a
// trace: how large it is (at most 5 MB), how long `kiv html` takes to
// write it (its two reports drawn by `kiv report` included), and how long
// headless Chromium takes from its start to the page's first screenshot
// (under 3 s), each a whole process, timed in the same run.
//
// The results file is generated from the seed and imported once into a
// repository cached below the bench's cache; the component is registered
// into a registry of the bench's own there. Before anything is timed, the
// page is written and checked: it names as many failing tests as the run
// has.
#ifndef TALLYSCOPE_BENCH_PAGE_BENCH_H_
#define TALLYSCOPE_BENCH_PAGE_BENCH_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "bench/results_table.h"
#include "com/status.h"

namespace bench {

inline constexpr char kPageHtml[] = "page_kiv_html";
inline constexpr char kPageRender[] = "page_chromium_render";

struct PageBenchOptions {
  std::string cache;
  int64_t cases = 100'000;
  uint64_t seed = 1;
  std::string kiv;
  std::string chromium;
};

class PageBench {
 public:
  static com::Status Prepare(const PageBenchOptions& options, std::unique_ptr<PageBench>* out);
  void Register() const;
  // Returns whether every target was met.
  bool Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const;

 private:
  explicit PageBench(PageBenchOptions options) : options_(std::move(options)) {}
  PageBenchOptions options_;
  std::string repository_;
  std::string registry_;
  std::string page_;
  std::string profile_;
  std::string screenshot_;
  int64_t failing_ = 0;
  int64_t page_bytes_ = 0;
};

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_PAGE_BENCH_H_
