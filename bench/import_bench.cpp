/*
 * Measures kiv import on generated JUnit files of several sizes, with xmllint on the same file as
 * the floor. Prepare must come first: it makes or reuses each file, imports it into two
 * repositories, checks the record counts and fills sizes_. Register turns each entry of sizes_
 * into three benchmarks, one of which relies on a repository that Prepare left behind. Print then
 * looks the results up by figure name and case count, and judges the targets at the last size.
 */
#include "bench/import_bench.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ostream>
#include <random>
#include <sstream>

#include "bench/child_process.h"
#include "kiv/store/repository.h"

namespace bench {
namespace {

// Raised whenever the generated shape changes, so that cached files of an
// older shape are not measured as if they were of this one.
constexpr int kShapeVersion = 1;
// With 50 cases to a class and 40 classes to a module, 100000 cases make 2000 suites in 50
// modules.
constexpr int kCasesPerClass = 50;
constexpr int kClassesPerModule = 40;

// Returns -1 when stat fails, which lets Prepare tell a missing file from an empty one.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

}  // namespace

// Writes to a ".part" file and renames it at the end, so an interrupted run leaves nothing under
// the final name that Prepare would take for a finished file. Each case draws one number from the
// seeded generator, and that number decides both its outcome and its time.
com::Status GenerateJUnit(const std::string& path, int64_t cases, uint64_t seed) {
  const std::string part = path + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return com::Status::IoError("cannot create " + part);
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n", out);
  // written runs on across suites, so case names stay unique in the whole file. Suite 83 is class
  // 3 of module 2, since 83 / 40 is 2 with 3 left over.
  for (int64_t written = 0, suite = 0; written < cases; ++suite) {
    const int64_t module = suite / kClassesPerModule;
    char name[96];
    std::snprintf(name, sizeof name, "com.example.module%lld.Feature%lldTest",
                  static_cast<long long>(module), static_cast<long long>(suite % kClassesPerModule));
    std::fprintf(out,
                 "  <testsuite name=\"%s\" time=\"0.412\" tests=\"%d\" errors=\"0\" skipped=\"0\" "
                 "failures=\"0\">\n    <properties>\n"
                 "      <property name=\"java.version\" value=\"17.0.9\"/>\n"
                 "      <property name=\"user.dir\" value=\"/home/ci/app\"/>\n    </properties>\n",
                 name, kCasesPerClass);
    for (int c = 0; c < kCasesPerClass && written < cases; ++c, ++written) {
      // Of the rolls 0 to 99, the first 90 pass, 90 to 94 fail, 95 is an error and 96 to 99 are
      // skipped. The time follows from the roll too: 95 gives 665, written as 0.665.
      const int roll = percent(random);
      std::fprintf(out, "    <testcase name=\"shouldHandleCase%lld\" classname=\"%s\" time=\"0.%03d\"",
                   static_cast<long long>(written), name, roll * 7 % 1000);
      if (roll < 90) {
        std::fputs("/>\n", out);
      } else if (roll < 95) {
        std::fprintf(out,
                     ">\n      <failure message=\"expected: &lt;%d&gt; but was: &lt;%d&gt;\" "
                     "type=\"org.opentest4j.AssertionFailedError\"><![CDATA[org.opentest4j."
                     "AssertionFailedError: expected: <%d> but was: <%d>\n"
                     "\tat %s.shouldHandleCase%lld(Feature.java:%d)\n]]></failure>\n"
                     "    </testcase>\n",
                     roll, roll + 1, roll, roll + 1, name, static_cast<long long>(written), 10 + c);
      } else if (roll < 96) {
        std::fprintf(out,
                     ">\n      <error message=\"boom\" type=\"java.lang.IllegalStateException\">"
                     "java.lang.IllegalStateException: boom</error>\n    </testcase>\n");
      } else {
        std::fputs(">\n      <skipped message=\"not on this platform\"/>\n    </testcase>\n", out);
      }
    }
    std::fputs("    <system-out><![CDATA[started\nfinished\n]]></system-out>\n  </testsuite>\n", out);
  }
  std::fputs("</testsuites>\n", out);
  // Read before fclose, after which the stream may no longer be used.
  const bool ok = std::ferror(out) == 0;
  // fclose stands first so that the file is closed whatever happened before; it can also fail by
  // itself, when the last buffered bytes are flushed. The rename is reached only if all writing
  // succeeded.
  if (std::fclose(out) != 0 || !ok || ::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return com::Status::IoError("cannot write " + path);
  }
  return com::Status::Ok();
}

// The name carries everything the content depends on, so a changed count, seed or shape leads to a
// new file: 1000 cases with seed 7 give junit-1000-seed-7-shape-1.xml.
std::string JUnitFile(const std::string& cache, int64_t cases, uint64_t seed) {
  return cache + "/junit-" + std::to_string(cases) + "-seed-" + std::to_string(seed) + "-shape-" +
         std::to_string(kShapeVersion) + ".xml";
}

namespace {

// Prepare and Register both build their command here, so the import that is checked is the same
// one that is timed.
ChildOptions ImportChild(const ImportBenchOptions& o, const std::string& xml,
                         const std::string& repository) {
  return {{o.kiv, "import", xml, "--repo", repository}, {}, "/dev/null"};
}

ChildOptions XmllintChild(const ImportBenchOptions& o, const std::string& xml) {
  return {{o.xmllint, "--noout", "--stream", xml}, {}, "/dev/null"};
}

// Opens the repository in this process and adds up its per-item record counts; the maintenance
// counts are required by the call but left out of the sum.
com::Status CountTests(const std::string& repository, int64_t* tests) {
  std::shared_ptr<const kiv::model::Model> model;
  COM_RETURN_IF_ERROR(kiv::store::OpenNamedRepository(repository, &model));
  std::vector<uint32_t> by_item;
  std::vector<uint32_t> maintenance;
  COM_RETURN_IF_ERROR(model->CountRecords(&by_item, &maintenance));
  *tests = 0;
  for (uint32_t n : by_item) *tests += n;
  return com::Status::Ok();
}

}  // namespace

// Stops at the first size that fails and sets *out only when every size is ready, so a caller
// never receives a half-prepared bench.
com::Status ImportBench::Prepare(const ImportBenchOptions& options,
                                 std::unique_ptr<ImportBench>* out) {
  std::unique_ptr<ImportBench> bench(new ImportBench(options));
  for (int64_t cases : options.cases) {
    Size size;
    size.cases = cases;
    size.xml = JUnitFile(options.cache, cases, options.seed);
    // Drops the four characters of ".xml", so both repositories sit beside the file and share its
    // count, seed and shape.
    const std::string stem = size.xml.substr(0, size.xml.size() - 4);
    size.fresh_repository = stem + "-new.kiv";
    size.merged_repository = stem + "-merged.kiv";
    // A file already in the cache is reused as it is, without being generated again.
    if (FileSize(size.xml) < 0) COM_RETURN_IF_ERROR(GenerateJUnit(size.xml, cases, options.seed));
    size.xml_bytes = FileSize(size.xml);
    const std::string name = std::to_string(cases) + " test cases";
    // Old repositories are removed first, so both imports start from nothing. The merged one is
    // then kept for the timed second import, which needs a repository that already holds these
    // tests.
    for (const std::string* repository : {&size.fresh_repository, &size.merged_repository}) {
      ::unlink(repository->c_str());
      ChildRun run;
      COM_RETURN_IF_ERROR(RunChild(ImportChild(options, size.xml, *repository), &run));
      if (run.exit_status != 0) {
        return com::Status::Failed(name + ": kiv import failed, exit status " +
                                   std::to_string(run.exit_status));
      }
      int64_t tests = 0;
      COM_RETURN_IF_ERROR(CountTests(*repository, &tests));
      // An import that drops or doubles cases would give a meaningless time, so the count has to
      // match exactly.
      if (tests != cases) {
        return com::Status::Failed(name + ": the import holds " + std::to_string(tests) +
                                   " test records");
      }
    }
    // Both sizes are taken after a single import each, before the timed runs touch the files.
    size.repository_bytes = FileSize(size.fresh_repository);
    size.merged_bytes = FileSize(size.merged_repository);
    ChildRun run;
    // An untimed run, to learn now rather than during the measurement that xmllint accepts the
    // file.
    COM_RETURN_IF_ERROR(RunChild(XmllintChild(options, size.xml), &run));
    if (run.exit_status != 0) return com::Status::Failed(name + ": xmllint refuses the file");
    bench->sizes_.push_back(std::move(size));
  }
  *out = std::move(bench);
  return com::Status::Ok();
}

void ImportBench::Register() const {
  for (const Size& size : sizes_) {
    const std::string n = "/" + std::to_string(size.cases);
    // One iteration means one process per repetition; manual time makes the benchmark use the
    // seconds that TimedChild reports.
    const auto once = [](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
    };
    once(benchmark::RegisterBenchmark((kXmllint + n).c_str(), TimedChild,
                                      XmllintChild(options_, size.xml), std::string()));
    // The repository is passed a second time as the file to remove, so each run creates it anew.
    once(benchmark::RegisterBenchmark((kImportNew + n).c_str(), TimedChild,
                                      ImportChild(options_, size.xml, size.fresh_repository),
                                      size.fresh_repository));
    // Nothing is removed here: the import has to find the repository from Prepare, or from the run
    // before.
    once(benchmark::RegisterBenchmark((kImportAgain + n).c_str(), TimedChild,
                                      ImportChild(options_, size.xml, size.merged_repository),
                                      std::string()));
  }
}

// Builds each row as a function from a size to an optional value, then prints one column per size.
// Returns false if a checked target is missed, and true without printing anything when there are
// no sizes.
bool ImportBench::Print(std::ostream& out, const ResultsTable& results,
                        const RunInfo& info) const {
  if (sizes_.empty()) return true;
  using Value = std::optional<double>;
  const auto get = [&](const char* figure, const Size& s) {
    return results.Get(figure, s.cases);
  };
  const auto ms = [&](const char* figure) {
    // figure is captured by value because the parameter is gone by the time the returned lambda is
    // called; the rest is captured by reference and lives as long as Print.
    return [&, figure](const Size& s) -> Value {
      const auto m = get(figure, s);
      return m ? Value(m->seconds * 1e3) : std::nullopt;
    };
  };
  const auto to_xmllint = [&](const char* figure) {
    return [&, figure](const Size& s) -> Value {
      const auto a = get(figure, s);
      const auto b = get(kXmllint, s);
      // No ratio without both results, nor with a floor of zero, which would divide by zero. An
      // import of 1.2 s against 0.5 s for xmllint gives 2.40.
      if (!a || !b || b->seconds <= 0) return std::nullopt;
      return a->seconds / b->seconds;
    };
  };
  const auto peak = [&](const char* figure) {
    return [&, figure](const Size& s) -> Value {
      const auto m = get(figure, s);
      return m && m->peak_rss_bytes ? Value(*m->peak_rss_bytes / 1e6) : std::nullopt;
    };
  };
  // Front and back count as smallest and largest only if ImportBenchOptions::cases is in ascending
  // order, since Prepare keeps that order.
  const Size& smallest = sizes_.front();
  const Size& largest = sizes_.back();
  const Value constant = peak(kImportNew)(smallest);
  // Peak memory less the size of the repository on disk: a peak of 180 MB with a 120 MB repository
  // leaves 60 MB. Held against the whole peak at the smallest size, this lets memory grow with the
  // repository but not beyond it.
  const auto above_repository = [&](const Size& s) -> Value {
    const Value p = peak(kImportNew)(s);
    return p ? Value(*p - static_cast<double>(s.repository_bytes) / 1e6) : std::nullopt;
  };
  const auto again_above_repository = [&](const Size& s) -> Value {
    const Value p = peak(kImportAgain)(s);
    return p ? Value(*p - static_cast<double>(s.merged_bytes) / 1e6) : std::nullopt;
  };

  struct Row {
    std::string label;
    std::string unit;
    int decimals;
    std::function<Value(const Size&)> value;
    std::string target;
    std::function<bool(double)> ok;  // checked at the largest size
  };
  // The memory target is printed rounded but checked unrounded: a smallest peak of 41.6 shows as
  // "<= 42", yet 41.8 is a miss. Without that peak the target shows "?" and a measured value
  // counts as missed.
  const std::vector<Row> rows = {
      {"file size", "MB", 1, [](const Size& s) -> Value { return s.xml_bytes / 1e6; }, "", nullptr},
      {"xmllint --noout --stream (floor)", "ms", 1, ms(kXmllint), "", nullptr},
      {"kiv import, new repository", "ms", 1, ms(kImportNew), "", nullptr},
      {"  to xmllint", "x", 2, to_xmllint(kImportNew), "<= 3", [](double v) { return v <= 3.0; }},
      {"kiv import again, merged into it", "ms", 1, ms(kImportAgain), "", nullptr},
      {"  to xmllint", "x", 2, to_xmllint(kImportAgain), "", nullptr},
      {"repository written", "MB", 1,
       [](const Size& s) -> Value { return s.repository_bytes / 1e6; }, "", nullptr},
      {"peak memory, import into a new one", "MB", 1, peak(kImportNew), "", nullptr},
      {"  less the repository", "MB", 1, above_repository,
       "<= " + (constant ? std::to_string(static_cast<int>(*constant + 0.5)) : std::string("?")) +
           " (the 10^3 peak)",
       [&](double v) { return constant && v <= *constant; }},
      {"peak memory, import again", "MB", 1, peak(kImportAgain), "", nullptr},
      {"  less the repository", "MB", 1, again_above_repository, "", nullptr},
      {"peak memory, xmllint", "MB", 1, peak(kXmllint), "", nullptr},
  };

  // Shortens exact powers of ten: 1000 becomes "10^3", while 2000 is reduced to 2 and so stays
  // "2000". A plain 1 has no zeros and stays "1".
  const auto label = [](int64_t n) {
    std::string text = std::to_string(n);
    int zeros = 0;
    while (n >= 10 && n % 10 == 0) {
      n /= 10;
      ++zeros;
    }
    return n == 1 && zeros > 0 ? "10^" + std::to_string(zeros) : text;
  };
  const auto pad = [](const std::string& text, std::size_t width, bool right) {
    const std::string fill(text.size() < width ? width - text.size() : 1, ' ');
    return right ? fill + text : text + fill;
  };
  std::vector<std::string> misses;
  out << "\nImport of JUnit XML (kiv import FILE --repo REPO), one process each, against xmllint "
         "--noout --stream on the same file\non "
      << info.machine << "; seed " << info.seed << ", " << info.repetitions << " repetitions, "
      << info.statistic << " of each\n\n"
      << pad("test cases in the file", 40, false) << pad("", 7, false);
  for (const Size& s : sizes_) out << pad(label(s.cases), 10, true);
  out << "  target\n";
  for (const Row& row : rows) {
    out << pad(row.label, 40, false) << pad(row.unit, 7, false);
    for (const Size& s : sizes_) {
      const Value v = row.value(s);
      char text[64] = "-";
      if (v) std::snprintf(text, sizeof text, "%.*f", row.decimals, *v);
      std::string cell = text;
      // Compares addresses, which works because s refers to the element of sizes_ itself. Only the
      // last column is judged, so a ratio above 3 at a smaller size is printed without a mark.
      if (v && row.ok && &s == &largest && !row.ok(*v)) {
        cell += "!";
        misses.push_back(row.label + " at " + label(s.cases) + ": " + text + " " + row.unit +
                         " (target " + row.target + ")");
      }
      out << pad(cell, 10, true);
    }
    if (!row.target.empty()) out << "  " << row.target << " at " << label(largest.cases);
    out << "\n";
  }
  out << "\n";
  // Figures that were not measured print "-" and add no miss, hence "checked" in the message.
  if (misses.empty()) {
    out << "every import target checked is met\n";
  } else {
    out << "import targets missed (marked !):\n";
    for (const std::string& m : misses) out << "  " << m << "\n";
  }
  return misses.empty();
}

}  // namespace bench
