/*
 * Compares `kiv tests --failed` and `kiv diff`, run as whole processes, with SQL queries that give
 * the same lists, and times the lookup of a chart cell's tests in process. Prepare generates the
 * XML files, imports them into cached repositories and runs every command and query once, failing
 * unless their counts agree. It leaves the repository paths and the counts in the object, where
 * Register and Print read them, so it must run before either. When a PostgreSQL connection is
 * given, the same two comparisons are made with repositories on the server.
 */
#include "bench/lists_bench.h"
#include "bench/figure_rows.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <ostream>
#include <set>

#include <nlohmann/json.hpp>

#include "bench/child_process.h"
#include "kiv/history/cell_tests.h"
#include "kiv/history/lists.h"
#include "kiv/store/repository.h"

namespace bench {
namespace {

// Raised whenever the files or the repositories made of them change.
constexpr int kListsShapeVersion = 1;
// With the next constant this fixes where a case lands: case 1050 is in suite 1050 / 50 = 21,
// which is module 21 / 20 = 1 and Feature 21 % 20 = 1. Changing either one changes the generated
// files, and so calls for a new kListsShapeVersion.
constexpr int kCasesPerClass = 50;
constexpr int kClassesPerModule = 20;

// The SplitMix64 step. Neighbouring inputs, such as consecutive case numbers, give unrelated
// outputs, and the result depends on the input alone, so the same cases fail whenever a file is
// generated again. The unsigned arithmetic is meant to wrap.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Returns -1 when stat fails, which keeps a missing file apart from an empty one; callers test for
// >= 0 to learn whether a file is there.
int64_t FileSize(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// A Surefire-shaped file of `cases` cases, run `variant` of them (its own
// day, its own failures): case k fails when its hash says so, one in
// `fail_one_in` (0: none fails); in variant 1 one case in a thousand has
// another name.
com::Status GenerateFile(const std::string& path, int64_t cases, uint64_t seed, int variant, int fail_one_in) {
  // The final name appears only through the rename at the end, so a run that is cut short leaves a
  // .part file that Prepare does not take for a cached one.
  const std::string part = path + ".part";
  FILE* out = std::fopen(part.c_str(), "w");
  if (!out) return com::Status::IoError("cannot create " + part);
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n", out);
  // Only the inner loop advances `written`, and it stops at `cases` too, so the last suite may be
  // shorter: 120 cases make suites of 50, 50 and 20.
  for (int64_t written = 0, suite = 0; written < cases; ++suite) {
    char name[96];
    std::snprintf(name, sizeof name, "com.example.module%lld.Feature%lldTest",
                  static_cast<long long>(suite / kClassesPerModule), static_cast<long long>(suite % kClassesPerModule));
    // Variant 0 is dated 2024-05-01 and variant 1 2024-05-02, so the two runs of a diff lie on
    // different days.
    std::fprintf(out, "  <testsuite name=\"%s\" tests=\"%d\" timestamp=\"2024-05-%02dT10:00:00\">\n", name,
                 kCasesPerClass, 1 + variant);
    for (int c = 0; c < kCasesPerClass && written < cases; ++c, ++written) {
      char test[64];
      // In variant 1 the cases 7, 1007, 2007 and so on get the suffix. Each of them gives the diff
      // two changed tests: case1007 is gone from the second run and case1007_renamed is new in it.
      std::snprintf(test, sizeof test, "case%lld%s", static_cast<long long>(written),
                    variant == 1 && written % 1000 == 7 ? "_renamed" : "");
      // The duration also follows from the case number: case 150 gives 150 * 7 % 1000 = 50 and is
      // written as 0.050.
      std::fprintf(out, "    <testcase name=\"%s\" classname=\"%s\" time=\"0.%03lld\"", test, name,
                   static_cast<long long>(written * 7 % 1000));
      // The test for 0 comes first because the remainder below would otherwise divide by zero.
      // Variant and seed are shifted above the bits that case numbers use, so each variant draws
      // its own failures from the same numbers.
      const bool fails = fail_one_in > 0 &&
                         Mix(static_cast<uint64_t>(written) ^ (static_cast<uint64_t>(variant) << 40) ^ (seed << 48)) %
                                 static_cast<uint64_t>(fail_one_in) ==
                             0;
      if (!fails) {
        std::fputs("/>\n", out);
        continue;
      }
      const long long k = written;
      // The angle brackets are written as entities because a raw < is not allowed in an attribute
      // or in text. Case 7 reads "expected: <7> but was: <8>" once parsed.
      std::fprintf(out,
                   ">\n      <failure message=\"expected: &lt;%lld&gt; but was: &lt;%lld&gt;\" "
                   "type=\"org.opentest4j.AssertionFailedError\">org.opentest4j.AssertionFailedError: "
                   "expected: &lt;%lld&gt; but was: &lt;%lld&gt;\n\tat %s.%s(Feature.java:%d)\n</failure>\n"
                   "    </testcase>\n",
                   k, k + 1, k, k + 1, name, test, 10 + c);
    }
    std::fputs("  </testsuite>\n", out);
  }
  std::fputs("</testsuites>\n", out);
  // Asked before fclose, since the stream may not be used after it.
  const bool ok = std::ferror(out) == 0;
  if (std::fclose(out) != 0 || !ok || ::rename(part.c_str(), path.c_str()) != 0) {
    ::unlink(part.c_str());
    return com::Status::IoError("cannot write " + path);
  }
  return com::Status::Ok();
}

// Runs a child to its end and turns a non-zero exit status into an error that starts with `what`.
// Its output goes to `out` whatever the child's own options say, which is why callers may leave
// that field empty.
com::Status RunOk(const ChildOptions& child, const std::string& what, const std::string& out = "/dev/null") {
  ChildOptions c = child;
  c.stdout_file = out;
  ChildRun run;
  COM_RETURN_IF_ERROR(RunChild(c, &run));
  if (run.exit_status != 0) return com::Status::Failed(what + ": exit status " + std::to_string(run.exit_status));
  return com::Status::Ok();
}

// A file that cannot be opened reads as an empty string. Lines then gives 0 and DiffTests -1, and
// neither passes the checks in Prepare.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Counts newlines, so the number of rows is right only while a row takes one line. The queries cut
// each message at its first line break, which keeps that true.
int64_t Lines(const std::string& path) {
  const std::string text = Slurp(path);
  return static_cast<int64_t>(std::count(text.begin(), text.end(), '\n'));
}

// The query a user would write for `kiv tests --failed`: the failing tests
// now (each test's result in its current run), with their kind, duration,
// runs and the first line of their message, in the repository's order.
constexpr char kFailedSql[] = R"sql(
SELECT s.path || '/' || c.name, t.text, r.kind, r.duration, c.current_run, c.fail_since_run, c.last_pass_run,
       CASE WHEN instr(m.text, char(10)) > 0 THEN substr(m.text, 1, instr(m.text, char(10)) - 1) ELSE m.text END
FROM cases c JOIN scopes s ON s.id = c.scope
JOIN results r ON r.run = c.current_run AND r.case_id = c.id
JOIN texts t ON t.id = r.status
LEFT JOIN detail_messages dm ON dm.detail = r.detail AND dm.seq = 0
LEFT JOIN detail_texts m ON m.id = dm.message
WHERE t.text = 'Fail'
ORDER BY c.item;
)sql";

// The same over the server's tables, for the repository named %s.
constexpr char kFailedServerSql[] = R"sql(
WITH repo AS (SELECT id FROM kiv.repositories WHERE name = '%s')
SELECT s.path || '/' || c.name, t.text, r.kind, r.duration, c.current_run, c.fail_since_run, c.last_pass_run,
       split_part(m.text, E'\n', 1)
FROM repo, kiv.cases c
JOIN kiv.scopes s ON s.repository = c.repository AND s.id = c.scope
JOIN kiv.results r ON r.repository = c.repository AND r.run = c.current_run AND r.case_id = c.id
JOIN kiv.texts t ON t.repository = r.repository AND t.id = r.status
LEFT JOIN kiv.detail_messages dm ON dm.repository = r.repository AND dm.detail = r.detail AND dm.seq = 0
LEFT JOIN kiv.detail_texts m ON m.repository = dm.repository AND m.id = dm.message
WHERE c.repository = repo.id AND t.text = 'Fail'
ORDER BY c.item;
)sql";

// The query for `kiv diff` of runs 1 and 2: every test that one of them
// has and the other not, or that fails in either, with both statuses, its
// change and the first message of a failure, in the order of the paths.
// SQLite's FULL JOIN of two runs is planned as a scan of one for each row
// of the other, so the query pairs them the way one writes it by hand: by
// key, and the later run's own tests apart.
constexpr char kDiffSql[] = R"sql(
WITH pairs AS (
  SELECT a.case_id, a.status AS before, b.status AS after, b.duration, b.detail
  FROM results a LEFT JOIN results b ON b.run = 2 AND b.case_id = a.case_id WHERE a.run = 1
  UNION ALL
  SELECT b.case_id, NULL, b.status, b.duration, b.detail FROM results b
  WHERE b.run = 2 AND NOT EXISTS (SELECT 1 FROM results a WHERE a.run = 1 AND a.case_id = b.case_id)),
named AS (
  SELECT p.case_id, ta.text AS before, tb.text AS after, p.duration, p.detail
  FROM pairs p LEFT JOIN texts ta ON ta.id = p.before LEFT JOIN texts tb ON tb.id = p.after),
changes AS (
  SELECT *, CASE WHEN after = 'Fail' AND before IS NOT 'Fail' THEN 'new failure'
                 WHEN before = 'Fail' AND after = 'Pass' THEN 'fixed'
                 WHEN before = 'Fail' AND after = 'Fail' THEN 'still failing' END AS change
  FROM named)
SELECT s.path || '/' || c.name, x.change, x.before IS NULL, x.after IS NULL, x.before, x.after, x.duration,
       CASE WHEN instr(m.text, char(10)) > 0 THEN substr(m.text, 1, instr(m.text, char(10)) - 1) ELSE m.text END
FROM changes x JOIN cases c ON c.id = x.case_id JOIN scopes s ON s.id = c.scope
LEFT JOIN detail_messages dm ON x.change IN ('new failure', 'still failing') AND dm.detail = x.detail AND dm.seq = 0
LEFT JOIN detail_texts m ON m.id = dm.message
WHERE x.change IS NOT NULL OR x.before IS NULL OR x.after IS NULL
ORDER BY 1;
)sql";

// The diff query over the server's tables, with %s for the repository's name. Here a FULL JOIN
// pairs the two runs, and a null on one side marks a test that the other run alone has. IS
// DISTINCT FROM treats null as a value, as SQLite's IS NOT does above, so a test that is absent
// from run 1 and fails in run 2 still counts as a new failure. Ids are joined together with their
// repository.
constexpr char kDiffServerSql[] = R"sql(
WITH repo AS (SELECT id FROM kiv.repositories WHERE name = '%s'),
a AS (SELECT case_id, status FROM kiv.results WHERE repository = (SELECT id FROM repo) AND run = 1),
b AS (SELECT case_id, status, duration, detail FROM kiv.results WHERE repository = (SELECT id FROM repo) AND run = 2),
named AS (
  SELECT coalesce(a.case_id, b.case_id) AS case_id, ta.text AS before, tb.text AS after, b.duration, b.detail
  FROM a FULL JOIN b ON a.case_id = b.case_id
  LEFT JOIN kiv.texts ta ON ta.repository = (SELECT id FROM repo) AND ta.id = a.status
  LEFT JOIN kiv.texts tb ON tb.repository = (SELECT id FROM repo) AND tb.id = b.status),
changes AS (
  SELECT *, CASE WHEN after = 'Fail' AND before IS DISTINCT FROM 'Fail' THEN 'new failure'
                 WHEN before = 'Fail' AND after = 'Pass' THEN 'fixed'
                 WHEN before = 'Fail' AND after = 'Fail' THEN 'still failing' END AS change
  FROM named)
SELECT s.path || '/' || c.name, x.change, x.before IS NULL, x.after IS NULL, x.before, x.after, x.duration,
       split_part(m.text, E'\n', 1)
FROM changes x
JOIN kiv.cases c ON c.repository = (SELECT id FROM repo) AND c.id = x.case_id
JOIN kiv.scopes s ON s.repository = c.repository AND s.id = c.scope
LEFT JOIN kiv.detail_messages dm ON x.change IN ('new failure', 'still failing') AND dm.repository = c.repository
  AND dm.detail = x.detail AND dm.seq = 0
LEFT JOIN kiv.detail_texts m ON m.repository = dm.repository AND m.id = dm.message
WHERE x.change IS NOT NULL OR x.before IS NULL OR x.after IS NULL
ORDER BY 1;
)sql";

// Replaces the first %s only. The query must contain one: otherwise find returns npos and replace
// throws std::out_of_range.
std::string WithName(const char* sql, const std::string& name) {
  std::string text(sql);
  const std::size_t at = text.find("%s");
  return text.replace(at, 2, name);
}

// -X skips the user's psqlrc, and -A and -t leave out alignment, headers and the row count, so the
// output has one line per row and Lines can count it. The /dev/null holds for the timed runs; in
// Prepare, RunOk puts the answer file in its place.
ChildOptions Psql(const ListsBenchOptions& o, const std::string& sql) {
  return {{o.psql, "-X", "-q", "-A", "-t", "-F", "|", "-d", o.postgres, "-c", sql}, {}, "/dev/null"};
}

// The distinct tests of a `kiv diff --json` document's lists.
int64_t DiffTests(const std::string& json) {
  // Exceptions are turned off, so text that is not JSON comes back as a discarded value and gives
  // -1, which no line count can equal.
  const nlohmann::json d = nlohmann::json::parse(json, nullptr, false);
  if (d.is_discarded()) return -1;
  // A test may stand in two lists, as one that is both new and failing, while the query gives it a
  // single row. The set counts its path once.
  std::set<std::string> paths;
  for (const char* list : {"new_failures", "fixed", "still_failing", "new_tests", "gone_tests"}) {
    for (const auto& t : d[list]["tests"]) paths.insert(t["path"].get<std::string>());
  }
  return static_cast<int64_t>(paths.size());
}

// Writes a power of ten as such and any other number in full: 1000000 has six zeros and leaves 1,
// so it becomes 10^6, while 250000 leaves 25 and stays 250000. 1 has no zeros and stays 1.
std::string Label(int64_t n) {
  int zeros = 0;
  for (int64_t rest = n; rest >= 10 && rest % 10 == 0; rest /= 10) ++zeros;
  int64_t rest = n;
  for (int k = 0; k < zeros; ++k) rest /= 10;
  if (rest == 1 && zeros > 0) return "10^" + std::to_string(zeros);
  return std::to_string(n);
}

// The cell lookup as the window makes it after a click: the history
// opened, the cell's tests listed (`most` of them), the history closed.
void CellLookup(benchmark::State& state, std::string repository, std::size_t most, int64_t expected) {
  for (auto _ : state) {
    // Declared inside the loop so that opening and closing are both timed in each iteration.
    // Locals are destroyed in reverse order, so the lists go before the repository they were
    // opened on.
    std::unique_ptr<kiv::store::Repository> repo;
    std::unique_ptr<kiv::history::Lists> lists;
    kiv::history::CellQuery query;
    query.report = com::Text(u"Tests");
    query.most = most;
    kiv::history::CellTests cell;
    com::Status s = kiv::store::ResolveRepository(repository, &repo);
    if (s.ok()) s = kiv::history::Lists::Open(*repo, &lists);
    // Finds the cell by its two labels. The generated file for this figure has no failures, so its
    // records are expected under Pass.
    if (s.ok() && !kiv::history::CellOfLabels(query.report, com::Text(u"Unit"), com::Text(u"Pass"), &query.cell)) {
      s = com::Status::Failed("no cell Unit, Pass");
    }
    if (s.ok()) s = kiv::history::ListCellTests(*lists, query, &cell);
    // The total is held against the whole cell even when `most` limits the rows: the figure for
    // the first 1000 also expects every record to be counted. SkipWithError does not leave the
    // loop by itself, so the return is needed.
    if (!s.ok() || cell.total != expected) {
      state.SkipWithError(s.ok() ? "the cell counts otherwise" : s.message().c_str());
      return;
    }
    // Keeps the compiler from treating the listed rows as unused and dropping work.
    benchmark::DoNotOptimize(cell.rows.data());
  }
}

}  // namespace

// Works in a fixed order: XML files, repositories made from them, the local answers, then the
// server's. Each step uses the results of the one before, and `out` is set only when all have
// succeeded.
com::Status ListsBench::Prepare(const ListsBenchOptions& options, std::unique_ptr<ListsBench>* out) {
  std::unique_ptr<ListsBench> bench(new ListsBench(options));
  ListsBench& b = *bench;
  const ListsBenchOptions& o = b.options_;
  // The version and the seed are in every file name below, and each name adds its size, so other
  // options get their own files and do not pick up these.
  const std::string stem = o.cache + "/lists-v" + std::to_string(kListsShapeVersion) + "-seed-" + std::to_string(o.seed);
  const auto xml = [&](const std::string& what, int64_t cases, int variant, int fail_one_in) -> com::Status {
    if (FileSize(what) >= 0) return com::Status::Ok();
    return GenerateFile(what, cases, o.seed, variant, fail_one_in);
  };
  const std::string failed_xml = stem + "-failed-" + std::to_string(o.failed_cases) + ".xml";
  const std::string diff_xml[2] = {stem + "-diff-" + std::to_string(o.diff_cases) + "-1.xml",
                                   stem + "-diff-" + std::to_string(o.diff_cases) + "-2.xml"};
  const std::string cell_xml = stem + "-cell-" + std::to_string(o.cell_records) + ".xml";
  // One case in a hundred fails in the files for the lists, about 1000 of 100000. The two diff
  // files differ in their variant, and the cell file has no failures, so that all its records fall
  // into the cell CellLookup asks for.
  COM_RETURN_IF_ERROR(xml(failed_xml, o.failed_cases, 0, 100));
  COM_RETURN_IF_ERROR(xml(diff_xml[0], o.diff_cases, 0, 100));
  COM_RETURN_IF_ERROR(xml(diff_xml[1], o.diff_cases, 1, 100));
  COM_RETURN_IF_ERROR(xml(cell_xml, o.cell_records, 0, 0));
  // Each repository is made whole under another name and then named, so
  // that an interrupted making leaves nothing the next run would take.
  const auto repository = [&](const std::string& file, const std::vector<std::string>& xmls) -> com::Status {
    if (FileSize(file) >= 0) return com::Status::Ok();
    const std::string part = file + ".part";
    // Clears what an interrupted making may have left, including SQLite's side files, which belong
    // to the old database and must not be found beside the new one.
    for (const char* suffix : {"", "-wal", "-shm"}) ::unlink((part + suffix).c_str());
    // Imports run in the order given. The diff queries name runs 1 and 2, so the earlier file has
    // to come first.
    for (const std::string& x : xmls) {
      COM_RETURN_IF_ERROR(RunOk({{o.kiv, "import", x, "--repo", part, "--into", "CI"}, {}, "/dev/null"},
                                "importing " + x));
    }
    // Moves everything in the write-ahead log into the main file. The rename below carries the
    // main file alone and the log is deleted before it, so pages still in the log would be lost.
    COM_RETURN_IF_ERROR(RunOk({{o.sqlite3, part, "PRAGMA wal_checkpoint(TRUNCATE)"}, {}, "/dev/null"}, "checkpoint"));
    for (const char* suffix : {"-wal", "-shm"}) ::unlink((part + suffix).c_str());
    if (::rename(part.c_str(), file.c_str()) != 0) return com::Status::IoError("cannot write " + file);
    return com::Status::Ok();
  };
  b.failed_ = stem + "-failed-" + std::to_string(o.failed_cases) + ".kiv";
  b.diff_ = stem + "-diff-" + std::to_string(o.diff_cases) + ".kiv";
  b.cell_ = stem + "-cell-" + std::to_string(o.cell_records) + ".kiv";
  COM_RETURN_IF_ERROR(repository(b.failed_, {failed_xml}));
  COM_RETURN_IF_ERROR(repository(b.diff_, {diff_xml[0], diff_xml[1]}));
  COM_RETURN_IF_ERROR(repository(b.cell_, {cell_xml}));

  // The answers, checked: as many failing tests, as many tests changed.
  const std::string listed = o.cache + "/lists-answer";
  // This one file takes each answer in turn, so it has to be counted before the next command
  // overwrites it. Here kiv writes it through --csv, while the queries reach it through their
  // standard output.
  COM_RETURN_IF_ERROR(RunOk({{o.kiv, "tests", b.failed_, "--failed", "--csv", listed}, {}, ""}, "kiv tests"));
  // The first line of the CSV is its header.
  b.failing_ = Lines(listed) - 1;
  COM_RETURN_IF_ERROR(RunOk({{o.sqlite3, "-readonly", b.failed_, kFailedSql}, {}, ""}, "sqlite3", listed));
  // An empty list is refused as well, even if both sides agree on it, since timing it would say
  // nothing about listing failures.
  if (Lines(listed) != b.failing_ || b.failing_ <= 0) {
    return com::Status::Failed("kiv tests --failed lists " + std::to_string(b.failing_) + " tests, the query " +
                               std::to_string(Lines(listed)));
  }
  COM_RETURN_IF_ERROR(RunOk({{o.kiv, "diff", b.diff_, "--json", listed}, {}, ""}, "kiv diff"));
  // A document that does not parse gives -1 here and is caught by the <= 0 test below.
  b.changed_ = DiffTests(Slurp(listed));
  COM_RETURN_IF_ERROR(RunOk({{o.sqlite3, "-readonly", b.diff_, kDiffSql}, {}, ""}, "sqlite3", listed));
  if (Lines(listed) != b.changed_ || b.changed_ <= 0) {
    return com::Status::Failed("kiv diff lists " + std::to_string(b.changed_) + " tests, the query " +
                               std::to_string(Lines(listed)));
  }

  if (!o.postgres.empty()) {
    // The names after repository= must be the ones WithName puts into the queries, both below and
    // in Register; otherwise psql would be asked about a different repository.
    b.server_failed_ = o.postgres + " repository=bench_lists_failed";
    b.server_diff_ = o.postgres + " repository=bench_lists_diff";
    COM_RETURN_IF_ERROR(RunOk({{o.kiv, "import", failed_xml, "--repo", b.server_failed_, "--into", "CI"}, {}, ""},
                              "importing into the server"));
    for (const std::string& x : diff_xml) {
      COM_RETURN_IF_ERROR(RunOk({{o.kiv, "import", x, "--repo", b.server_diff_, "--into", "CI"}, {}, ""},
                                "importing into the server"));
    }
    // Refreshes the planner's statistics after the imports, so that the queries are planned for
    // the tables as they now are.
    COM_RETURN_IF_ERROR(RunOk({{o.psql, "-X", "-q", "-d", o.postgres, "-c", "VACUUM ANALYZE"}, {}, ""}, "vacuum"));
    COM_RETURN_IF_ERROR(
        RunOk({{o.kiv, "tests", b.server_failed_, "--failed", "--csv", listed}, {}, ""}, "kiv tests on the server"));
    // The server's answers are compared with the counts from the local repositories, which hold
    // the same XML files, so all four ways of listing must agree.
    if (Lines(listed) - 1 != b.failing_) return com::Status::Failed("kiv tests --failed on the server lists otherwise");
    COM_RETURN_IF_ERROR(RunOk(Psql(o, WithName(kFailedServerSql, "bench_lists_failed")), "psql", listed));
    if (Lines(listed) != b.failing_) return com::Status::Failed("the query on the server lists otherwise");
    COM_RETURN_IF_ERROR(RunOk({{o.kiv, "diff", b.server_diff_, "--json", listed}, {}, ""}, "kiv diff on the server"));
    if (DiffTests(Slurp(listed)) != b.changed_) return com::Status::Failed("kiv diff on the server lists otherwise");
    COM_RETURN_IF_ERROR(RunOk(Psql(o, WithName(kDiffServerSql, "bench_lists_diff")), "psql", listed));
    if (Lines(listed) != b.changed_) return com::Status::Failed("the diff query on the server lists otherwise");
  }
  ::unlink(listed.c_str());
  *out = std::move(bench);
  return com::Status::Ok();
}

// Registers the figures under the names and sizes that Print looks up. `min_time` applies to the
// two cell lookups only; the processes run once per repetition.
void ListsBench::Register(double min_time) const {
  const ListsBenchOptions& o = options_;
  // The time comes from TimedChild and not from the loop around it, hence manual time; one
  // iteration means one process for each repetition.
  const auto once = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kNanosecond)->UseManualTime()->Iterations(1);
  };
  const std::string failed = "/" + std::to_string(o.failed_cases);
  const std::string diff = "/" + std::to_string(o.diff_cases);
  const std::string cell = "/" + std::to_string(o.cell_records);
  once(benchmark::RegisterBenchmark((kListsFailed + failed).c_str(), TimedChild,
                                    ChildOptions{{o.kiv, "tests", failed_, "--failed"}, {}, "/dev/null"},
                                    std::string()));
  // The same query text that Prepare checked, so the time belongs to an answer known to have as
  // many rows as kiv's.
  once(benchmark::RegisterBenchmark((kListsFailedSqlite + failed).c_str(), TimedChild,
                                    ChildOptions{{o.sqlite3, "-readonly", failed_, kFailedSql}, {}, "/dev/null"},
                                    std::string()));
  once(benchmark::RegisterBenchmark((kListsDiff + diff).c_str(), TimedChild,
                                    ChildOptions{{o.kiv, "diff", diff_}, {}, "/dev/null"}, std::string()));
  once(benchmark::RegisterBenchmark((kListsDiffSqlite + diff).c_str(), TimedChild,
                                    ChildOptions{{o.sqlite3, "-readonly", diff_, kDiffSql}, {}, "/dev/null"},
                                    std::string()));
  // The same condition as in Prepare and Print: without a connection the server's paths are empty
  // and these figures are neither registered nor printed.
  if (!o.postgres.empty()) {
    once(benchmark::RegisterBenchmark((kListsFailedServer + failed).c_str(), TimedChild,
                                      ChildOptions{{o.kiv, "tests", server_failed_, "--failed"}, {}, "/dev/null"},
                                      std::string()));
    once(benchmark::RegisterBenchmark((kListsFailedPsql + failed).c_str(), TimedChild,
                                      Psql(o, WithName(kFailedServerSql, "bench_lists_failed")), std::string()));
    once(benchmark::RegisterBenchmark((kListsDiffServer + diff).c_str(), TimedChild,
                                      ChildOptions{{o.kiv, "diff", server_diff_}, {}, "/dev/null"}, std::string()));
    once(benchmark::RegisterBenchmark((kListsDiffPsql + diff).c_str(), TimedChild,
                                      Psql(o, WithName(kDiffServerSql, "bench_lists_diff")), std::string()));
  }
  // SIZE_MAX as the limit asks for every test in the cell. Real time is used so that waiting for
  // the disk counts, as it would for a user.
  benchmark::RegisterBenchmark((kListsCell + cell).c_str(), CellLookup, cell_, SIZE_MAX, o.cell_records)
      ->Unit(benchmark::kNanosecond)->MinTime(min_time)->UseRealTime();
  // Lists at most 1000 rows but still expects the total of the whole cell.
  benchmark::RegisterBenchmark((kListsCellPage + cell).c_str(), CellLookup, cell_, std::size_t{1000}, o.cell_records)
      ->Unit(benchmark::kNanosecond)->MinTime(min_time)->UseRealTime();
}

bool ListsBench::Print(std::ostream& out, const ResultsTable& results, const RunInfo& info) const {
  using Value = std::optional<double>;
  const ListsBenchOptions& o = options_;
  // Seconds to milliseconds; a figure that was not collected stays without a value, and so does
  // any ratio made from it.
  const auto ms = [&](const char* figure, int64_t size) -> Value {
    const auto m = results.Get(figure, size);
    return m ? Value(m->seconds * 1e3) : std::nullopt;
  };
  // The time of `a` over that of `b`, so less than 1 means `a` is faster: 45 ms against 60 ms
  // gives 0.75. A divisor of zero gives no value.
  const auto ratio = [&](const char* a, const char* b, int64_t size) -> Value {
    const Value x = ms(a, size), y = ms(b, size);
    return x && y && *y > 0 ? Value(*x / *y) : std::nullopt;
  };
  const auto at_most_one = [](double v) { return v <= 1.0; };
  const std::string f = Label(o.failed_cases), d = Label(o.diff_cases), c = Label(o.cell_records);
  // Each row holds a label, a unit, the number of decimals, the value, the target as text and the
  // test for it. Text and test are separate, so a changed target has to be changed in both; rows
  // with nullptr are shown without being judged.
  std::vector<FigureRow> rows = {
      {"kiv tests --failed, " + f + " test records", "ms", 1, ms(kListsFailed, o.failed_cases), "", nullptr},
      {"sqlite3, the same list", "ms", 1, ms(kListsFailedSqlite, o.failed_cases), "", nullptr},
      {"  kiv to sqlite3", "x", 2, ratio(kListsFailed, kListsFailedSqlite, o.failed_cases), "<= 1", at_most_one},
  };
  if (!o.postgres.empty()) {
    rows.push_back({"kiv tests --failed on the server", "ms", 1, ms(kListsFailedServer, o.failed_cases), "", nullptr});
    rows.push_back({"psql, the same list", "ms", 1, ms(kListsFailedPsql, o.failed_cases), "", nullptr});
    rows.push_back({"  kiv to psql", "x", 2, ratio(kListsFailedServer, kListsFailedPsql, o.failed_cases), "<= 1",
                    at_most_one});
  }
  rows.push_back({"kiv diff, two runs of " + d + " tests", "ms", 1, ms(kListsDiff, o.diff_cases), "", nullptr});
  rows.push_back({"sqlite3, the same lists", "ms", 1, ms(kListsDiffSqlite, o.diff_cases), "", nullptr});
  rows.push_back({"  kiv to sqlite3", "x", 2, ratio(kListsDiff, kListsDiffSqlite, o.diff_cases), "<= 1", at_most_one});
  if (!o.postgres.empty()) {
    rows.push_back({"kiv diff on the server", "ms", 1, ms(kListsDiffServer, o.diff_cases), "", nullptr});
    rows.push_back({"psql, the same lists", "ms", 1, ms(kListsDiffPsql, o.diff_cases), "", nullptr});
    rows.push_back({"  kiv to psql", "x", 2, ratio(kListsDiffServer, kListsDiffPsql, o.diff_cases), "<= 1",
                    at_most_one});
  }
  // Strictly below 100 ms: exactly 100 is a miss. Only the full listing has a target, and the page
  // of 1000 is there to compare with.
  rows.push_back({"a chart cell's tests, " + c + " records, all", "ms", 1, ms(kListsCell, o.cell_records), "< 100",
                  [](double v) { return v < 100; }});
  rows.push_back({"  the first 1000 of them", "ms", 1, ms(kListsCellPage, o.cell_records), "", nullptr});

  // The failing and changed counts are the ones Prepare found to agree between kiv and the
  // queries.
  out << "\nLists of tests: " << failing_ << " failing of " << f << " test records (one run), " << changed_
      << " tests changed between two runs of " << d << ", whole processes against the same answer from sqlite3 "
      << "(and psql); a cell of " << c << " records looked up in process\non " << info.machine << "; seed "
      << info.seed << ", " << info.repetitions << " repetitions, " << info.statistic << " of each\n\n";
  return PrintFigureRows(out, rows, "lists");
}

}  // namespace bench
