/*
 * Makes a test results file from a seed, has kiv import it into a cached repository and write a
 * page from it, then times the writing and Chromium's rendering as whole processes. Prepare() does
 * the untimed work and leaves the paths and counts in the object; Register() builds the timed
 * commands from those paths, and Print() sets the measured times beside the page's size. Prepare()
 * therefore has to succeed first. Both benchmarks share one page file: the first rewrites it and
 * the second loads it.
 */
#include "bench/page_bench.h"
#include "bench/figure_rows.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <vector>

#include "bench/child_process.h"

namespace bench {
namespace {

// Raised whenever the file or the repository made of it changes.
constexpr int kPageShapeVersion = 1;

// SplitMix64's mixing step. It depends on nothing but its argument, so a seed picks the same
// failing cases on every run; the multiplications rely on unsigned arithmetic wrapping.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Returns -1 when stat fails, which Prepare() reads as not made yet; an empty file gives 0 and
// counts as present.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A file that cannot be opened gives an empty string, which the check of the page in Prepare()
// then turns into a failure.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

com::Status RunOk(const ChildOptions& child, const std::string& what) {
  ChildRun run;
  COM_RETURN_IF_ERROR(RunChild(child, &run));
  if (run.exit_status != 0) return com::Status::Failed(what + ": exit status " + std::to_string(run.exit_status));
  return com::Status::Ok();
}

// Surefire's shape: fifty cases a class; one case in a hundred fails, with
// a message and a trace of a few frames.
com::Status GenerateFile(const std::string& path, int64_t cases, uint64_t seed, int64_t* failing) {
  const std::string part = path + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return com::Status::IoError("cannot create " + part);
  *failing = 0;
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n", out);
  // Case numbers run on across the classes, so no case name repeats; the last class takes what is
  // left: 120 cases make classes of 50, 50 and 20.
  for (int64_t written = 0, suite = 0; written < cases; ++suite) {
    std::fprintf(out, "  <testsuite name=\"com.example.module%lld.Feature%lldTest\" timestamp=\"2024-05-01T10:00:00\">\n",
                 static_cast<long long>(suite / 20), static_cast<long long>(suite % 20));
    for (int c = 0; c < 50 && written < cases; ++c, ++written) {
      std::fprintf(out, "    <testcase name=\"case%lld\" time=\"0.%03lld\"", static_cast<long long>(written),
                   static_cast<long long>(written * 7 % 1000));
      // The seed is shifted above bit 47, clear of the case numbers, so only its low 16 bits
      // count. The draw hits one case in a hundred on average, not exactly, which is why the
      // failures are counted and handed back.
      if (Mix(static_cast<uint64_t>(written) ^ (seed << 48)) % 100 != 0) {
        std::fputs("/>\n", out);
        continue;
      }
      ++*failing;
      const long long k = written;
      std::fprintf(out,
                   "><failure message=\"expected: &lt;%lld&gt; but was: &lt;%lld&gt;\" "
                   "type=\"org.opentest4j.AssertionFailedError\">org.opentest4j.AssertionFailedError: expected: "
                   "&lt;%lld&gt; but was: &lt;%lld&gt;\n\tat org.junit.Assert.fail(Assert.java:89)\n\tat "
                   "com.example.Feature.case%lld(Feature.java:%d)\n\tat java.base/jdk.internal.reflect.Method.invoke("
                   "Method.java:580)\n</failure></testcase>\n",
                   k, k + 1, k, k + 1, k, 10 + c);
    }
    std::fputs("  </testsuite>\n", out);
  }
  std::fputs("</testsuites>\n", out);
  // fclose writes out the last buffered bytes; if it fails, the rename is skipped and an earlier
  // file at path stays as it was.
  if (std::fclose(out) != 0 || ::rename(part.c_str(), path.c_str()) != 0) {
    return com::Status::IoError("cannot write " + path);
  }
  return com::Status::Ok();
}

int64_t Count(const std::string& text, const std::string& what) {
  int64_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

com::Status PageBench::Prepare(const PageBenchOptions& options, std::unique_ptr<PageBench>* out) {
  std::unique_ptr<PageBench> bench(new PageBench(options));
  PageBench& b = *bench;
  const PageBenchOptions& o = b.options_;
  const std::string stem = o.cache + "/page-v" + std::to_string(kPageShapeVersion) + "-seed-" +
                           std::to_string(o.seed) + "-" + std::to_string(o.cases);
  const std::string xml = stem + ".xml";
  // Written afresh even when the repository is cached, since the number of failures is kept
  // nowhere else. It agrees with the cached repository because the same seed and size give the
  // same file.
  COM_RETURN_IF_ERROR(GenerateFile(xml, o.cases, o.seed, &b.failing_));
  b.repository_ = stem + ".kiv";
  if (FileSize(b.repository_) < 0) {
    const std::string part = stem + ".part.kiv";
    // Leftovers of an interrupted import go first; only a finished import gets the cached name.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((part + suffix).c_str());
    COM_RETURN_IF_ERROR(RunOk({{o.kiv, "import", xml, "--repo", part, "--into", "CI", "--run", "build 1"}, {}, "/dev/null"},
                              "importing " + xml));
    if (::rename(part.c_str(), b.repository_.c_str()) != 0) return com::Status::IoError("cannot write " + b.repository_);
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((part + suffix).c_str());
  }
  b.registry_ = o.cache + "/page-registry.json";
  COM_RETURN_IF_ERROR(RunOk({{o.kiv, "register", TALLYSCOPE_LIBRARY}, {{"KIV_REGISTRY", b.registry_}}, "/dev/null"},
                            "registering the component"));
  b.page_ = o.cache + "/page.html";
  b.profile_ = o.cache + "/page-chromium-profile";
  b.screenshot_ = o.cache + "/page.png";
  std::filesystem::create_directories(b.profile_);
  COM_RETURN_IF_ERROR(RunOk({{o.kiv, "html", b.repository_, "--html", b.page_}, {{"KIV_REGISTRY", b.registry_}}, "/dev/null"},
                            "kiv html"));
  const std::string page = Slurp(b.page_);
  b.page_bytes_ = static_cast<int64_t>(page.size());
  // The closing parenthesis makes the count match exactly: without it, a count of 100 would also
  // match a heading that says 1003.
  if (page.find("<h2 id=\"failing\">Failing tests (" + std::to_string(b.failing_) + ")</h2>") == std::string::npos ||
      Count(page, "<svg") != 3) {
    return com::Status::Failed("the page does not name the run's " + std::to_string(b.failing_) +
                               " failing tests with its three charts");
  }
  *out = std::move(bench);
  return com::Status::Ok();
}

void PageBench::Register() const {
  const std::string n = "/" + std::to_string(options_.cases);
  benchmark::RegisterBenchmark((kPageHtml + n).c_str(), TimedChild,
                               ChildOptions{{options_.kiv, "html", repository_, "--html", page_},
                                            {{"KIV_REGISTRY", registry_}},
                                            "/dev/null"},
                               std::string())
      ->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
  std::vector<std::string> chromium = {options_.chromium, "--headless", "--disable-gpu", "--no-first-run",
                                       "--disable-background-networking", "--disable-component-update",
                                       "--disable-sync", "--hide-scrollbars", "--window-size=1280,2400",
                                       "--user-data-dir=" + profile_, "--screenshot=" + screenshot_};
  // Chromium refuses to start as root with its sandbox on.
  if (::geteuid() == 0) chromium.push_back("--no-sandbox");
  chromium.push_back("file://" + std::filesystem::absolute(page_).string());
  benchmark::RegisterBenchmark((kPageRender + n).c_str(), TimedChild,
                               ChildOptions{chromium, {}, "/dev/null"}, screenshot_)
      ->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
}

bool PageBench::Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const {
  const int64_t n = options_.cases;
  // A figure that was not run gives no value rather than 0, which would pass the target.
  const auto ms = [&](const char* figure) -> std::optional<double> {
    const auto m = results.Get(figure, n);
    return m ? std::optional<double>(m->seconds * 1e3) : std::nullopt;
  };
  // Taken from the page Prepare() checked, in units of 1,048,576 bytes, so the limit of 5 is
  // 5,242,880 bytes.
  const double mb = static_cast<double>(page_bytes_) / (1 << 20);
  const std::vector<FigureRow> rows = {
      {"the page's size", "MiB", 2, mb, "<= 5", [](double v) { return v <= 5; }},
      {"kiv html, the page written (its two reports drawn)", "ms", 1, ms(kPageHtml), "", nullptr},
      {"Chromium, its start to the page's first screenshot", "ms", 1, ms(kPageRender), "< 3000",
       [](double v) { return v < 3000; }},
  };
  out << "\nThe page of kiv html: " << failing_ << " failing of " << n
      << " tests (one run), whole processes\non " << info.machine << "; seed " << info.seed << ", "
      << info.repetitions << " repetitions, " << info.statistic << " of each\n\n";
  return PrintFigureRows(out, rows, "page");
}

}  // namespace bench
