/*
 * Times `kiv import` on JUnit files whose one test case carries a single XML node filled to a
 * given number of megabytes. Prepare writes the files, imports each once and opens the repository
 * to see the case stored; Register hands the same command lines to Google Benchmark; Print turns
 * the collected times into a table and a verdict. Prepare has to come first, since the other two
 * find nothing in files_ without it. Register and Print both build figure names with FigureName,
 * and a result is found only while they agree.
 */
#include "bench/large_node_bench.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <ostream>

#include "bench/child_process.h"
#include "kiv/store/repository.h"

namespace bench {
namespace {

// Part of every cached file's name. Raise it when kNodes, kLine or Generate changes what is
// written, or Prepare goes on using the old files.
constexpr int kShapeVersion = 1;

struct Node {
  const char* name;    // in the figure's name and the file's
  const char* label;   // in the table
  const char* before;  // around the payload, inside the test case
  const char* after;
};

// File::node is an index into this array, and Print lists the kinds in its order.
constexpr Node kNodes[] = {
    {"text", "plain text in <system-out>", "<system-out>", "</system-out>"},
    {"cdata", "CDATA in <system-out>", "<system-out><![CDATA[", "]]></system-out>"},
    {"comment", "a comment", "<!--", "-->"},
    {"attribute", "a <failure message=\"...\">", "<failure message=\"", "\"/>"},
};

// A log line with no character that any of the nodes would end at.
constexpr char kLine[] = "2024-05-02 12:00:00.000 INFO worker 7 step finished, 1234 items in 56 ms\n";

std::string FigureName(const Node& node) { return std::string("import_large_") + node.name; }

// Writes under a .part name and renames at the end, because Prepare takes a file that exists for a
// complete one.
com::Status Generate(const std::string& path, const Node& node, int64_t megabytes) {
  const std::string part = path + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return com::Status::IoError("cannot create " + part);
  std::fprintf(out,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"logs\" tests=\"1\">"
               "<testcase name=\"writesALargeLog\" classname=\"Logs\">%s",
               node.before);
  // Whole lines are written until the payload reaches this many bytes, so it may run over by less
  // than one line: with 73 bytes a line, 12 MB takes 164384 lines, or 12000032 bytes. The -1
  // leaves out the terminating null of kLine.
  const int64_t bytes = megabytes * 1'000'000;
  for (int64_t written = 0; written < bytes; written += static_cast<int64_t>(sizeof kLine - 1)) {
    std::fputs(kLine, out);
  }
  std::fprintf(out, "%s</testcase></testsuite>\n", node.after);
  const bool ok = std::ferror(out) == 0;
  // fclose comes first so that the stream is closed even after a write error; it can also fail by
  // itself while flushing the last buffer.
  if (std::fclose(out) != 0 || !ok || ::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return com::Status::IoError("cannot write " + path);
  }
  return com::Status::Ok();
}

// Shared by Prepare and Register, so the import that is checked is the one that is timed.
ChildOptions ImportChild(const std::string& kiv, const std::string& xml, const std::string& repository) {
  return {{kiv, "import", xml, "--repo", repository, "--quiet"}, {}, "/dev/null"};
}

}  // namespace

com::Status LargeNodeBench::Prepare(const LargeNodeBenchOptions& options,
                                    std::unique_ptr<LargeNodeBench>* out) {
  std::unique_ptr<LargeNodeBench> bench(new LargeNodeBench(options));
  for (int node = 0; node < static_cast<int>(std::size(kNodes)); ++node) {
    for (int64_t mb : options.megabytes) {
      File file;
      file.node = node;
      file.megabytes = mb;
      const std::string stem = options.cache + "/large-" + kNodes[node].name + "-" + std::to_string(mb) +
                               "mb-shape-" + std::to_string(kShapeVersion);
      file.xml = stem + ".xml";
      file.repository = stem + ".kiv";
      struct stat st {};
      if (::stat(file.xml.c_str(), &st) != 0) COM_RETURN_IF_ERROR(Generate(file.xml, kNodes[node], mb));
      ::unlink(file.repository.c_str());
      ChildRun run;
      COM_RETURN_IF_ERROR(RunChild(ImportChild(options.kiv, file.xml, file.repository), &run));
      if (run.exit_status != 0) {
        return com::Status::Failed(file.xml + ": kiv import failed, exit status " +
                                   std::to_string(run.exit_status));
      }
      // An exit status of 0 does not show that the case was stored, so the repository is opened
      // and must count one item with one record.
      std::shared_ptr<const kiv::model::Model> model;
      COM_RETURN_IF_ERROR(kiv::store::OpenNamedRepository(file.repository, &model));
      std::vector<uint32_t> by_item;
      std::vector<uint32_t> maintenance;
      COM_RETURN_IF_ERROR(model->CountRecords(&by_item, &maintenance));
      if (by_item.size() != 1 || by_item[0] != 1) {
        return com::Status::Failed(file.xml + ": the import does not hold its one test case");
      }
      bench->files_.push_back(std::move(file));
    }
  }
  *out = std::move(bench);
  return com::Status::Ok();
}

// Gives one figure per file, such as import_large_cdata/25, with one process per repetition and
// the time that TimedChild reports itself.
void LargeNodeBench::Register() const {
  for (const File& file : files_) {
    // Each run writes a new repository: the one before is removed first.
    benchmark::RegisterBenchmark((FigureName(kNodes[file.node]) + "/" + std::to_string(file.megabytes)).c_str(),
                                 TimedChild, ImportChild(options_.kiv, file.xml, file.repository),
                                 file.repository)
        ->Unit(benchmark::kNanosecond)
        ->UseManualTime()
        ->Iterations(1);
  }
}

bool LargeNodeBench::Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const {
  // Files exist only if there was a size to make them for, so front() and back() below never meet
  // an empty list.
  if (files_.empty()) return true;
  // Taken to be in ascending order: the first size is the base of the ratios and the last is the
  // one judged.
  const std::vector<int64_t>& sizes = options_.megabytes;
  constexpr double kTarget = 1.5;  // time per MB at the largest size, to the smallest's
  const auto pad = [](const std::string& text, std::size_t width, bool right) {
    // Text as wide as its column or wider still gets one space, so neighbouring columns do not run
    // together.
    const std::string fill(text.size() < width ? width - text.size() : 1, ' ');
    return right ? fill + text : text + fill;
  };
  out << "\nImport of one large node (kiv import FILE --repo REPO: one test case around it), one "
         "process each\non "
      << info.machine << "; " << info.repetitions << " repetitions, " << info.statistic
      << " of each\n\n"
      << pad("node of N MB", 40, false) << pad("", 7, false);
  for (int64_t mb : sizes) out << pad(std::to_string(mb) + " MB", 10, true);
  out << "  target\n";
  std::vector<std::string> misses;
  for (const Node& node : kNodes) {
    const std::string figure = FigureName(node);
    // A figure that was not collected gives no value; it prints as "-" and does not count as a
    // miss.
    const auto ms = [&](int64_t mb) -> std::optional<double> {
      const auto m = results.Get(figure, mb);
      return m ? std::optional<double>(m->seconds * 1e3) : std::nullopt;
    };
    out << pad(node.label, 40, false) << pad("ms", 7, false);
    for (int64_t mb : sizes) {
      char text[32] = "-";
      if (const auto v = ms(mb)) std::snprintf(text, sizeof text, "%.1f", *v);
      out << pad(text, 10, true);
    }
    out << "\n" << pad("  per MB, to the smallest's", 40, false) << pad("x", 7, false);
    const auto first = ms(sizes.front());
    for (int64_t mb : sizes) {
      const auto v = ms(mb);
      char text[32] = "-";
      if (v && first && *first > 0) {
        // For example, 600 ms for 12 MB is 50 ms per MB and 4000 ms for 50 MB is 80, which gives
        // 1.60 and misses the target.
        const double ratio = (*v / static_cast<double>(mb)) / (*first / static_cast<double>(sizes.front()));
        std::snprintf(text, sizeof text, "%.2f", ratio);
        // The unrounded ratio is compared, so 1.504 prints as 1.50 and is still marked.
        if (mb == sizes.back() && ratio > kTarget) {
          std::strcat(text, "!");
          misses.push_back(std::string(node.label) + " at " + std::to_string(mb) + " MB: " + text);
        }
      }
      out << pad(text, 10, true);
    }
    // The limit is written out here as text and has to change together with kTarget.
    out << "  <= 1.5 at " << sizes.back() << " MB\n";
  }
  out << "\n";
  if (misses.empty()) {
    out << "every large-node target is met: the import's time grows with the node's size alone\n";
  } else {
    out << "large-node targets missed (marked !):\n";
    for (const std::string& m : misses) out << "  " << m << "\n";
  }
  return misses.empty();
}

}  // namespace bench
