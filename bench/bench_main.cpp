// tallyscope_bench: every figure of a report's speed at each size, measured
// in one run, printed as one table (see results_table.h).
//
//   tallyscope_bench --cache DIR [--sizes 10000,100000,...] [--seed S]
//                    [--repetitions R] [--min-time SECONDS] [--sqlite3 PATH]
//                    [--kiv PATH] [--postgres CONNINFO] [--psql PATH]
//                    [--command TEXT] [--import-cases 1000,1000000] [--xmllint PATH]
//                    [--runs-cases 10000] [--runs 1000] [--large-node-mb 12,25,50]
//                    [--lists-cases 1000000] [--lists-diff-cases 100000] [--lists-cell 100000]
//                    [--page-cases 100000] [--chromium PATH] [benchmark flags]
//
// The import of test results has a table of its own (import_bench.h), at
// its own sizes, and so have the runs a repository keeps (runs_bench.h),
// the import of one large node (large_node_bench.h), the lists of tests
// (lists_bench.h) and kiv html's page (page_bench.h): "--sizes ''",
// "--import-cases ''", "--runs-cases ''", "--large-node-mb ''",
// "--lists-cases ''" or "--page-cases ''" leaves one out.
//
// Each figure is a Google Benchmark, repeated R times; the repetitions of
// all figures are interleaved at random (--benchmark_enable_random_
// interleaving), so that a ratio's two sides meet the same machine load on
// a shared machine, and the median of each is taken.
//
// With a PostgreSQL server (--postgres, or KIV_TEST_POSTGRES as
// scripts/with-postgres sets it; scripts/bench starts a throwaway one), each
// size's repository is also written to the server, and the cold report over
// it is measured against the same recursive query run by psql there.
//
// Before anything is timed, every size is checked: the floor, both walks and
// the SQL query must count the same, and the cold report must write its
// picture; a size that disagrees stops the run.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "addin/kivaddin.h"
#include "bench/child_process.h"
#include "bench/import_bench.h"
#include "bench/large_node_bench.h"
#include "bench/lists_bench.h"
#include "bench/page_bench.h"
#include "bench/minimal_host.h"
#include "bench/runs_bench.h"
#include "bench/results_table.h"
#include "bench/workload.h"
#include "com/activation.h"
#include "graphdata/codes.h"
#include "graphdata/graph_table.h"
#include "graphdata/report_kinds.h"
#include "kiv/hostobj/headless_views.h"
#include "kiv/store/repository.h"
#include "graphdata/graph_view.h"

namespace bench {
namespace {

// The query a user would write over the repository file for the same
// counts: the records below the first top-level group, found by a recursive
// query over the tree, counted by kind and status.
constexpr char kQuerySql[] = R"sql(
WITH RECURSIVE below(id) AS (
  SELECT (SELECT id FROM groups WHERE parent IS NULL ORDER BY seq LIMIT 1)
  UNION ALL
  SELECT g.id FROM groups g JOIN below b ON g.parent = b.id
)
SELECT r.kind, r.status, count(*)
FROM below b JOIN items i ON i.group_id = b.id JOIN test_records r ON r.item = i.id
GROUP BY r.kind, r.status
ORDER BY r.kind, r.status;
)sql";

// The same query over the server's tables (kiv/store/server_schema.h), for
// the repository named %s.
constexpr char kServerQuerySql[] = R"sql(
WITH RECURSIVE repo AS (SELECT id FROM kiv.repositories WHERE name = '%s'),
below(id) AS (
  SELECT (SELECT g.id FROM kiv.groups g, repo WHERE g.repository = repo.id AND g.parent IS NULL
          ORDER BY g.seq LIMIT 1)
  UNION ALL
  SELECT g.id FROM kiv.groups g JOIN below b ON g.parent = b.id, repo WHERE g.repository = repo.id
)
SELECT r.kind, r.status, count(*)
FROM repo, below b
JOIN kiv.items i ON i.group_id = b.id
JOIN kiv.test_records r ON r.item = i.id
WHERE i.repository = repo.id AND r.repository = repo.id
GROUP BY r.kind, r.status
ORDER BY r.kind, r.status;
)sql";

// The defaults apply to a run that gives nothing but --cache. Parts with several sizes are left
// out by an empty list, parts with a single case count by 0, and Run tests for these two forms
// before it prepares anything.
struct Options {
  std::string cache;
  std::vector<int64_t> sizes = {10'000, 100'000, 1'000'000, 10'000'000};
  uint64_t seed = 1;
  int repetitions = 7;
  double min_time = 0.3;  // seconds per repetition of an in-process figure
  std::string sqlite3 = "sqlite3";
  std::string kiv = KIV_BINARY;
  std::string postgres;  // a connection string; "" for no server
  std::string psql = "psql";
  std::string command;
  std::vector<int64_t> import_cases = {1'000, 1'000'000};
  std::string xmllint = "xmllint";
  int64_t runs_cases = 10'000;  // 0: no table of runs
  int64_t runs = 1'000;
  std::vector<int64_t> large_node_mb = {12, 25, 50};
  int64_t lists_cases = 1'000'000;  // 0: no table of lists
  int64_t lists_diff_cases = 100'000;
  int64_t lists_cell = 100'000;
  int64_t page_cases = 100'000;  // 0: no table of the page
  std::string chromium = TALLYSCOPE_CHROMIUM;
};

// Ends the process at once with status 1. std::exit does not unwind the stack, so the locals of
// Run, such as open workloads and prepared benches, are not destroyed.
[[noreturn]] void Die(const std::string& message) {
  std::cerr << "tallyscope_bench: " << message << std::endl;
  std::exit(1);
}

// For preparation and checking, where a failure makes the whole run worthless. A failure inside a
// timed figure goes through Fail instead, so that the other figures still run.
void Check(const com::Status& s, const std::string& doing) {
  if (!s.ok()) Die(doing + ": " + s.message());
}

// Looks a program up as a shell would: a name with a slash is taken as it is, otherwise the first
// executable match in PATH wins. With PATH "/usr/local/bin:/usr/bin", "sqlite3" is tried as
// /usr/local/bin/sqlite3 first. A name that is not found comes back unchanged, so the error
// appears when it is started.
std::string Which(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string candidate = dir + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return program;
}

std::string Machine() {
  std::string model = "unknown CPU";
  std::ifstream cpuinfo("/proc/cpuinfo");
  for (std::string line; std::getline(cpuinfo, line);) {
    if (line.rfind("model name", 0) == 0) {
      // The line reads "model name", a colon, a blank and the model, so the text starts two
      // characters after the colon. The first match is enough, as the file repeats the line for
      // each processor.
      model = line.substr(line.find(':') + 2);
      break;
    }
  }
  long pages = ::sysconf(_SC_PHYS_PAGES);
  long page = ::sysconf(_SC_PAGE_SIZE);
  char memory[32];
  // Pages times page size, divided by 2^30: 4194304 pages of 4096 bytes print as "16 GiB". The
  // product is computed as a double.
  std::snprintf(memory, sizeof memory, "%.0f GiB", static_cast<double>(pages) * page / (1 << 30));
  return model + ", " + std::to_string(std::thread::hardware_concurrency()) + " cores, " + memory;
}

// One size: its file, the workload and the host that serves the warm report.
struct Size {
  int64_t tests = 0;
  std::unique_ptr<Workload> workload;
  // Held by pointer because OpenReport gives the session this object's address. Moving the Size
  // into Run's vector must not change that address.
  std::unique_ptr<kiv::hostobj::HeadlessViews> views;
  std::string png;
};

// One add-in serves every size. It stays empty until the first OpenReport, because it is created
// by class name and its library has to be registered before that.
com::Ref<addin::IKivaddin>& AddIn() {
  static com::Ref<addin::IKivaddin> addin;
  return addin;
}

// A menu click on "Tests" in the size's session: the add-in opens its view
// and runs the report, which leaves the add-in's refresh pointing at this
// session's repository.
com::Status OpenReport(Size& size, com::Ref<graphdata::IUserControl1>* view) {
  if (!AddIn()) COM_RETURN_IF_ERROR(com::CreateObject(addin::kClassName, &AddIn()));
  kiv::hostobj::HostSession& session = size.workload->session();
  session.SetViewHost(size.views.get());
  com::Ref<host::IRepository> repository = session.repository();
  com::Text location(u"");
  COM_RETURN_IF_ERROR(
      AddIn()->Kiv_MenuClick(repository, location, u"-Graphs", graphdata::kTestsReport));
  // The click has just opened one view, so the last in the list is the one it made.
  return com::Cast(size.views->views().back().control, view, "the report's view");
}

// Marks the figure as failed. In a range-for over the state this does not leave the loop, which is
// why the callers break or return afterwards.
void Fail(benchmark::State& state, const com::Status& s) {
  state.SkipWithError(s.message().c_str());
}

// Counts into a plain array without going through any host object, as the figure the others are
// held against. The two calls after the count keep the compiler from dropping work whose result
// nobody reads.
void Floor(benchmark::State& state, const Workload* w) {
  for (auto _ : state) {
    Counts counts{};
    if (!CountFloor(w->floor(), &counts)) state.SkipWithError("a kind outside the table");
    benchmark::DoNotOptimize(counts);
    benchmark::ClobberMemory();
  }
}

// The same count as Floor, but written into the cells of a SafeArray like the one the walks fill,
// so the gap between the two figures is the price of the table. The table is made once outside the
// timing; clearing it is part of each iteration.
void FloorCells(benchmark::State& state, const Workload* w) {
  com::SafeArray table = TestsTable();
  for (auto _ : state) {
    // Zeroed like the walks' table, so that counts stay 16-bit integers;
    // zeroing a table of these bounds does not fail.
    (void)graphdata::ClearGraphArr(table);
    const com::Status s = CountFloorCells(w->floor(), table);
    if (!s.ok()) {
      Fail(state, s);
      break;
    }
    benchmark::ClobberMemory();
  }
}

// One function times every host it is given: in-memory, SQLite and minimal. The table needs no
// clearing here, as Verify also relies on when it walks twice into one table and expects the same
// counts both times.
void Walk(benchmark::State& state, com::Ref<host::IRepository> repository) {
  com::SafeArray table = TestsTable();
  for (auto _ : state) {
    const com::Status s = WalkCurrentGroup(repository, table);
    if (!s.ok()) {
      Fail(state, s);
      break;
    }
  }
}

// What a user's first report costs in the host, short of the process and
// Qt: open the file, load the group's records, walk them.
void OpenLoadWalk(benchmark::State& state, const Workload* w) {
  com::SafeArray table = TestsTable();
  for (auto _ : state) {
    // Model and session are declared inside the loop, so each iteration opens the file anew and
    // its time includes letting both go again.
    std::shared_ptr<const kiv::model::Model> model;
    com::Status s = kiv::store::OpenNamedRepository(w->file(), &model);
    if (s.ok()) {
      kiv::hostobj::HostSession session(model);
      // Selects the first top-level group, the same place where the SQL queries start. The model
      // must have at least one, or front() has nothing to return.
      session.SelectGroupIndex(model->top_groups().front());
      s = WalkCurrentGroup(session.repository(), table);
    }
    if (!s.ok()) {
      Fail(state, s);
      break;
    }
  }
}

void ReportWarm(benchmark::State& state, Size* size) {
  com::Ref<graphdata::IUserControl1> view;
  // Opened afresh for each run of this figure, outside the timing. The refresh follows graphdata's
  // module state, which all sizes share, and with random interleaving another size may have
  // pointed it at its own repository in between.
  com::Status s = OpenReport(*size, &view);
  if (!s.ok()) {
    Fail(state, s);
    return;
  }
  for (auto _ : state) {
    s = view->cmdUpdate_click();
    // Lets Qt handle the events pending after the refresh inside the timed iteration; otherwise
    // that work would escape the figure.
    QCoreApplication::processEvents();
    if (!s.ok()) {
      Fail(state, s);
      break;
    }
  }
  // Reached after a failed refresh too, since the loop is left with break, so no view stays open
  // for the next figure.
  size->views->CloseAll();
}

// Verify runs this command with a file as output to read the counts back, and the timed figure
// runs it with /dev/null. Building both here keeps the checked query and the timed query the same.
ChildOptions QueryChild(const Options& o, const Size& size, const std::string& out) {
  return {{o.sqlite3, "-readonly", size.workload->file(), kQuerySql}, {}, out};
}

std::string ServerRepositoryName(const Size& size) { return "bench_" + std::to_string(size.tests); }

// Adds the repository to the connection string: for 10000 tests it ends in "
// repository=bench_10000". The server query looks the repository up by the same name, so both must
// take it from ServerRepositoryName.
std::string ServerName(const Options& o, const Size& size) {
  return o.postgres + " repository=" + ServerRepositoryName(size);
}

ChildOptions ServerQueryChild(const Options& o, const Size& size, const std::string& out) {
  char sql[2048];
  // Fills the query's single %s, so the SQL text must contain no other percent sign. The name is
  // made of "bench_" and digits and needs no quoting.
  std::snprintf(sql, sizeof sql, kServerQuerySql, ServerRepositoryName(size).c_str());
  // Unaligned output, rows only, with "|" between the fields, gives the same "kind|status|count"
  // lines as the sqlite3 shell, so QueryCounts can read either. -X keeps a user's psqlrc from
  // changing the format.
  return {{o.psql, "-X", "-q", "-A", "-t", "-F", "|", "-d", o.postgres, "-c", sql}, {}, out};
}

ChildOptions ServerColdChild(const Options& o, const Size& size) {
  return {{o.kiv, "report", "Tests", "--repo", ServerName(o, size), "--png", size.png}, {}, "/dev/null"};
}

// Runs the report in a process of its own, so starting the program, opening the file and writing
// the picture all count towards the figure.
ChildOptions ColdChild(const Options& o, const Size& size) {
  return {{o.kiv, "report", "Tests", "--repo", size.workload->file(), "--png", size.png}, {}, "/dev/null"};
}

// The query's counts, read back from the shell's "kind|status|count" lines.
Counts QueryCounts(const std::string& file) {
  Counts counts{};
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    // The status is whatever lies between the first and the last bar. Finding both at the same
    // place means that a field is missing.
    const std::size_t a = line.find('|');
    const std::size_t b = line.rfind('|');
    if (a == std::string::npos || a == b) Die("query output: " + line);
    const int kind = std::stoi(line.substr(0, a));
    const com::Text status = com::Text::FromUtf8(line.substr(a + 1, b - a - 1));
    // Rows are shifted by one, so kinds -1 to 29 fill rows 0 to 30. The check has to come before
    // the indexing below.
    if (kind + 1 < 0 || kind + 1 > 30) Die("query output: kind " + std::to_string(kind));
    // The line "1|Pass|250" adds 250 to row 2, in the column one past the code of "Pass". It adds
    // rather than assigns, so that different status texts with the same code end up in one cell.
    counts[kind + 1][graphdata::TestStatusCode(status) + 1] += std::stoll(line.substr(b + 1));
  }
  return counts;
}

// Takes the floor's counts as the reference and compares both walks and each query with them. The
// reports are checked for success, and the cold ones also for a picture. It runs before anything
// is registered, so a size that disagrees never reaches the table.
void Verify(const Options& o, Size& size) {
  Workload& w = *size.workload;
  const std::string name = "size " + std::to_string(size.tests);
  Counts floor{};
  if (!CountFloor(w.floor(), &floor)) Die(name + ": a kind outside the table");
  com::SafeArray table = TestsTable();
  Check(WalkCurrentGroup(w.memory_host().repository(), table), name + ": walk, in-memory host");
  if (CountsOf(table) != floor) Die(name + ": the walk over the in-memory host counts otherwise");
  Check(WalkCurrentGroup(w.session().repository(), table), name + ": walk, SQLite host");
  if (CountsOf(table) != floor) Die(name + ": the walk over the SQLite host counts otherwise");
  const std::string out = o.cache + "/query-" + std::to_string(size.tests) + ".txt";
  ChildRun run;
  Check(RunChild(QueryChild(o, size, out), &run), name + ": query");
  // RunChild's status and the program's exit status are separate results, so both are tested
  // before the output is read.
  if (run.exit_status != 0) Die(name + ": sqlite3 failed");
  if (QueryCounts(out) != floor) Die(name + ": the query counts otherwise");
  if (!o.postgres.empty()) {
    const std::string server_out = o.cache + "/query-postgres-" + std::to_string(size.tests) + ".txt";
    Check(RunChild(ServerQueryChild(o, size, server_out), &run), name + ": psql query");
    if (run.exit_status != 0) Die(name + ": psql failed");
    if (QueryCounts(server_out) != floor) Die(name + ": the query over the server counts otherwise");
    ::unlink(size.png.c_str());
    Check(RunChild(ServerColdChild(o, size), &run), name + ": cold report over the server");
    struct stat st {};
    // The picture was deleted just before the child started, so a file found here comes from this
    // run and not from an earlier one. An empty file counts as no picture.
    if (run.exit_status != 0 || ::stat(size.png.c_str(), &st) != 0 || st.st_size == 0) {
      Die(name + ": kiv report over the server wrote no picture");
    }
  }
  com::Ref<graphdata::IUserControl1> view;
  // Opens and refreshes once, the same two steps that ReportWarm takes, so a broken refresh is
  // found before the timing starts.
  Check(OpenReport(size, &view), name + ": warm report");
  Check(view->cmdUpdate_click(), name + ": warm report refresh");
  size.views->CloseAll();
  ::unlink(size.png.c_str());
  Check(RunChild(ColdChild(o, size), &run), name + ": cold report");
  struct stat st {};
  if (run.exit_status != 0 || ::stat(size.png.c_str(), &st) != 0 || st.st_size == 0) {
    Die(name + ": kiv report wrote no picture (exit status " + std::to_string(run.exit_status) + ")");
  }
}

// Collects the medians (or, with one repetition, the runs) for the table
// and shows progress on stderr.
class Collector final : public benchmark::BenchmarkReporter {
 public:
  Collector(ResultsTable* table, int repetitions) : table_(table), repetitions_(repetitions) {}
  bool ReportContext(const Context&) override { return true; }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string& name = run.run_name.function_name;
      // A failed figure is reported and left out of the table while the rest go on. The flag makes
      // Run end with status 1.
      if (run.error_occurred) {
        std::cerr << name << ": " << run.error_message << std::endl;
        failed_ = true;
        continue;
      }
      // With repetitions the library reports every run and also aggregates such as mean and
      // median, of which only the median is kept. With a single repetition there are no
      // aggregates, so the run itself is taken.
      const bool wanted = repetitions_ > 1
                              ? run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"
                              : run.run_type == Run::RT_Iteration;
      if (!wanted) continue;
      // Names have the form figure/tests. Splitting at the last slash lets a figure's own name
      // contain slashes, and the rest is read as the number of tests.
      const std::size_t slash = name.rfind('/');
      const std::string figure = name.substr(0, slash);
      const int64_t tests = std::stoll(name.substr(slash + 1));
      Measurement m;
      // The adjusted time is given in the benchmark's own unit. The figures must therefore be
      // registered in nanoseconds, as Run does, or this factor gives wrong seconds.
      m.seconds = run.GetAdjustedRealTime() * 1e-9;
      // Taken over only where a figure set this counter; otherwise the measurement keeps its
      // default.
      if (auto it = run.counters.find("peak_rss"); it != run.counters.end()) {
        m.peak_rss_bytes = it->second.value;
      }
      table_->Add(figure, tests, m);
      std::cerr << "  " << name << ": " << m.seconds * 1e3 << " ms" << std::endl;
    }
  }
  bool failed() const { return failed_; }

 private:
  ResultsTable* table_;
  int repetitions_;
  bool failed_ = false;
};

// Takes out the bench's own options and writes the others back into argv, with argc lowered to
// match, so that the benchmark library sees only what is left. Missing or impossible values end
// the run through Die.
Options ParseOptions(int& argc, char** argv) {
  Options o;
  std::vector<char*> rest = {argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Steps i on to the value, so the loop does not look at it again as an option. An option at
    // the very end has no value and stops the run.
    const auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die(arg + " needs a value");
      return argv[++i];
    };
    if (arg == "--cache") {
      o.cache = value();
    } else if (arg == "--sizes") {
      // Cleared first, so a given list replaces the default instead of adding to it.
      // "10000,100000" gives two sizes, and an empty text gives none, because getline finds
      // nothing to read.
      o.sizes.clear();
      std::stringstream list(value());
      for (std::string n; std::getline(list, n, ',');) o.sizes.push_back(std::stoll(n));
    } else if (arg == "--seed") {
      o.seed = std::stoull(value());
    } else if (arg == "--min-time") {
      o.min_time = std::stod(value());
    } else if (arg == "--repetitions") {
      o.repetitions = std::stoi(value());
    } else if (arg == "--sqlite3") {
      o.sqlite3 = value();
    } else if (arg == "--kiv") {
      o.kiv = value();
    } else if (arg == "--postgres") {
      o.postgres = value();
    } else if (arg == "--psql") {
      o.psql = value();
    } else if (arg == "--command") {
      o.command = value();
    } else if (arg == "--import-cases") {
      o.import_cases.clear();
      std::stringstream list(value());
      for (std::string n; std::getline(list, n, ',');) o.import_cases.push_back(std::stoll(n));
    } else if (arg == "--large-node-mb") {
      o.large_node_mb.clear();
      std::stringstream list(value());
      for (std::string n; std::getline(list, n, ',');) o.large_node_mb.push_back(std::stoll(n));
    } else if (arg == "--xmllint") {
      o.xmllint = value();
    } else if (arg == "--runs-cases") {
      const std::string v = value();
      // std::stoll throws on an empty text, so that is turned into 0, the value that leaves the
      // part out.
      o.runs_cases = v.empty() ? 0 : std::stoll(v);
    } else if (arg == "--runs") {
      o.runs = std::stoll(value());
    } else if (arg == "--lists-cases") {
      const std::string v = value();
      o.lists_cases = v.empty() ? 0 : std::stoll(v);
    } else if (arg == "--lists-diff-cases") {
      o.lists_diff_cases = std::stoll(value());
    } else if (arg == "--lists-cell") {
      o.lists_cell = std::stoll(value());
    } else if (arg == "--page-cases") {
      const std::string v = value();
      o.page_cases = v.empty() ? 0 : std::stoll(v);
    } else if (arg == "--chromium") {
      o.chromium = value();
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (o.cache.empty()) Die("--cache DIR is required (repository files are kept there)");
  if (o.repetitions < 1) Die("--repetitions must be at least 1");
  // rest starts with the program name and holds no more entries than argv, so it can be copied
  // back in place.
  for (int i = 0; i < static_cast<int>(rest.size()); ++i) argv[i] = rest[static_cast<std::size_t>(i)];
  argc = static_cast<int>(rest.size());
  o.sqlite3 = Which(o.sqlite3);
  o.psql = Which(o.psql);
  // The environment counts only when --postgres was not given or was empty.
  if (o.postgres.empty() && std::getenv("KIV_TEST_POSTGRES")) o.postgres = std::getenv("KIV_TEST_POSTGRES");
  o.xmllint = Which(o.xmllint);
  return o;
}

// Loads the library and calls its own registration export, after which its classes can be created
// by name. KIV_REGISTRY must be set by then, so that the entries land in the bench's registry.
void RegisterLibrary(const std::string& path) {
  com::ServerExports exports;
  Check(com::LoadServer(path, true, &exports), "loading " + path);
  Check(com::StatusFromExport(exports.register_server()), "registering " + path);
}

// The order matters: environment first, then the benchmark flags, Qt and the libraries, then each
// size is generated and verified, and only then are figures registered and run. Returns 0 when all
// went well, 1 when a figure failed and 2 for an unknown argument.
int Run(int argc, char** argv) {
  Options o = ParseOptions(argc, argv);
  ::mkdir(o.cache.c_str(), 0777);
  // The reports run without a screen and against the bench's own registry,
  // in this process and in the cold report's.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string runtime = o.cache + "/xdg-runtime";
  ::mkdir(runtime.c_str(), 0700);
  // Set before the QApplication is made, and inherited by the child processes. A directory the
  // user already has is left alone.
  if (!std::getenv("XDG_RUNTIME_DIR")) ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("KIV_REGISTRY", (o.cache + "/registry.json").c_str(), 1);

  // flags keeps pointers into this string and into the array below, so both must live until the
  // library has read them.
  std::string repetitions = "--benchmark_repetitions=" + std::to_string(o.repetitions);
  std::vector<char*> flags(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (o.repetitions > 1) {
    flags.insert(flags.begin() + 1, repetitions.data());
    flags.insert(flags.begin() + 2, interleave);
  }
  int flag_count = static_cast<int>(flags.size());
  benchmark::Initialize(&flag_count, flags.data());
  // Initialize takes out the flags it knows, so anything left is a mistake. It is caught here,
  // before any repository is generated.
  if (benchmark::ReportUnrecognizedArguments(flag_count, flags.data())) return 2;

  // Qt is shown the program name only. QApplication keeps a reference to this count, so it has to
  // live as long as the application.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  RegisterLibrary(TALLYSCOPE_LIBRARY);
  RegisterLibrary(TSCHART_LIBRARY);

  std::vector<Size> sizes;
  ChildRun vacuum_run;
  for (int64_t tests : o.sizes) {
    Size size;
    size.tests = tests;
    std::string file;
    bool generated = false;
    const auto start = std::chrono::steady_clock::now();
    // The file stays in the cache directory, and generated is set only when it had to be made, so
    // the time is printed just for that case.
    Check(EnsureRepositoryFile(o.cache, tests, o.seed, &file, &generated), "generating");
    if (generated) {
      std::cerr << "generated " << file << " in "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()
                << " s" << std::endl;
    }
    Check(Workload::Open(file, tests, &size.workload), "opening " + file);
    if (!o.postgres.empty()) {
      // Written from the file, once per run: the server is the run's own.
      const auto written = std::chrono::steady_clock::now();
      std::shared_ptr<const kiv::model::Model> model;
      Check(kiv::store::OpenNamedRepository(file, &model), "reading " + file);
      std::unique_ptr<kiv::store::Repository> server;
      Check(kiv::store::ResolveRepository(ServerName(o, size), &server), "naming the server repository");
      // Overwriting lets a server that still has a repository of this name be used again.
      Check(server->Write(*model, {.overwrite = true}), "writing " + file + " to the server");
      // Gives the server fresh statistics after the bulk write, so that its planner does not
      // choose a plan for the timed query on outdated numbers.
      Check(RunChild({{o.psql, "-X", "-q", "-d", o.postgres, "-c", "VACUUM ANALYZE"}, {}, "/dev/null"},
                     &vacuum_run),
            "vacuum");
      std::cerr << "wrote " << file << " to the server in "
                << std::chrono::duration<double>(std::chrono::steady_clock::now() - written).count()
                << " s" << std::endl;
    }
    size.views = std::make_unique<kiv::hostobj::HeadlessViews>();
    size.png = o.cache + "/report-" + std::to_string(tests) + ".png";
    Verify(o, size);
    sizes.push_back(std::move(size));
  }

  // Declared here and not inside the block, because its table is printed at the very end, after
  // the benchmarks have run. The same goes for the other four benches below.
  std::unique_ptr<ImportBench> import_bench;
  if (!o.import_cases.empty()) {
    Check(ImportBench::Prepare({o.cache, o.import_cases, o.seed, o.kiv, o.xmllint}, &import_bench),
          "preparing the import");
    import_bench->Register();
  }

  std::unique_ptr<LargeNodeBench> large_node_bench;
  if (!o.large_node_mb.empty()) {
    Check(LargeNodeBench::Prepare({o.cache, o.large_node_mb, o.kiv}, &large_node_bench),
          "preparing the large nodes");
    large_node_bench->Register();
  }

  std::unique_ptr<RunsBench> runs_bench;
  if (o.runs_cases > 0) {
    const auto start = std::chrono::steady_clock::now();
    Check(RunsBench::Prepare({o.cache, o.runs_cases, o.runs, o.seed, o.kiv, o.sqlite3, o.postgres, o.psql},
                             &runs_bench),
          "preparing the runs");
    std::cerr << "prepared the runs in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
              << std::endl;
    runs_bench->Register();
  }

  std::unique_ptr<ListsBench> lists_bench;
  if (o.lists_cases > 0) {
    const auto start = std::chrono::steady_clock::now();
    Check(ListsBench::Prepare({o.cache, o.lists_cases, o.lists_diff_cases, o.lists_cell, o.seed, o.kiv, o.sqlite3,
                               o.postgres, o.psql},
                              &lists_bench),
          "preparing the lists");
    std::cerr << "prepared the lists in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
              << std::endl;
    lists_bench->Register(o.min_time);
  }

  std::unique_ptr<PageBench> page_bench;
  if (o.page_cases > 0) {
    const auto start = std::chrono::steady_clock::now();
    Check(PageBench::Prepare({o.cache, o.page_cases, o.seed, o.kiv, o.chromium}, &page_bench), "preparing the page");
    std::cerr << "prepared the page in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() << " s"
              << std::endl;
    page_bench->Register();
  }

  // The benchmarks keep pointers into sizes and run only later. From here on the vector must not
  // grow or shrink, since that could move or destroy its elements.
  for (Size& size : sizes) {
    const std::string n = "/" + std::to_string(size.tests);
    Workload* w = size.workload.get();
    // Measures wall time, and repeats iterations until min_time is reached.
    const auto in_process = [&o](benchmark::internal::Benchmark* b) {
      b->Unit(benchmark::kNanosecond)->MinTime(o.min_time)->UseRealTime();
    };
    in_process(benchmark::RegisterBenchmark((kFloor + n).c_str(), Floor, w));
    in_process(benchmark::RegisterBenchmark((kFloorCells + n).c_str(), FloorCells, w));
    in_process(benchmark::RegisterBenchmark((kWalkMemory + n).c_str(), Walk,
                                            w->memory_host().repository()));
    in_process(benchmark::RegisterBenchmark((kWalkSqlite + n).c_str(), Walk,
                                            w->session().repository()));
    in_process(benchmark::RegisterBenchmark((kWalkMinimal + n).c_str(), Walk,
                                            MakeMinimalHost(w->shared_model(), w->group())));
    in_process(benchmark::RegisterBenchmark((kOpenWalk + n).c_str(), OpenLoadWalk, w));
    in_process(benchmark::RegisterBenchmark((kReportWarm + n).c_str(), ReportWarm, &size));
    // Starting a process is one whole measurement, so each repetition is a single iteration whose
    // time TimedChild reports itself; min_time has no effect on it.
    benchmark::RegisterBenchmark((kQuery + n).c_str(), TimedChild,
                                 QueryChild(o, size, "/dev/null"), std::string())
        ->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
    benchmark::RegisterBenchmark((kReportCold + n).c_str(), TimedChild, ColdChild(o, size),
                                 std::string())
        ->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
    if (!o.postgres.empty()) {
      benchmark::RegisterBenchmark((kQueryServer + n).c_str(), TimedChild,
                                   ServerQueryChild(o, size, "/dev/null"), std::string())
          ->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
      benchmark::RegisterBenchmark((kReportColdServer + n).c_str(), TimedChild,
                                   ServerColdChild(o, size), std::string())
          ->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
    }
  }

  ResultsTable results;
  Collector collector(&results, o.repetitions);
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  RunInfo info;
  info.machine = Machine();
  info.command = o.command;
  // With "--sizes ''" there is no first workload to name the group, and front() on an empty vector
  // is undefined.
  info.group = sizes.empty() ? "" : sizes.front().workload->group_name().ToUtf8();
  info.seed = o.seed;
  info.repetitions = o.repetitions;
  // Must match the choice Collector makes from the same repetition count, as it labels those
  // numbers.
  info.statistic = o.repetitions > 1 ? "median" : "single run";
  for (const Size& s : sizes) info.sizes.push_back({s.tests, s.workload->records()});
  std::cout << "\n";
  // The main table needs at least one size; the other benches print their own tables from the same
  // results.
  if (!sizes.empty()) results.Print(std::cout, info);
  if (import_bench) import_bench->Print(std::cout, results, info);
  if (large_node_bench) large_node_bench->Print(std::cout, results, info);
  if (runs_bench) runs_bench->Print(std::cout, results, info);
  if (lists_bench) lists_bench->Print(std::cout, results, info);
  if (page_bench) page_bench->Print(std::cout, results, info);
  // The tables are printed even when a figure failed, so a caller has to look at the exit status
  // to notice gaps.
  return collector.failed() ? 1 : 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) { return bench::Run(argc, argv); }
