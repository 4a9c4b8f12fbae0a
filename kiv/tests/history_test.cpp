// The runs a repository keeps: what an import writes of each run, read back
// through the history, over a file and over a server, through the same
// cases; a test's identity across runs, its state in the runs' order,
// prunes and their refusals, and the older formats, read as they are and
// upgraded by the first import.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/import/import.h"
#include "kiv/model/json.h"
#include "kiv/store/history.h"
#include "kiv/store/repository.h"
#include "kiv/store/run_time.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using store::Outcome;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The tests only read these folders. A fixture that an import would rewrite is copied to a scratch
// folder first.
const fs::path kFixtures = KIV_IMPORT_FIXTURES;
const fs::path kStoreFixtures = KIV_STORE_FIXTURES;

// Takes a full time with a zone or a date alone, as the prunes below pass it. A text that cannot
// be parsed fails the test, yet the call still returns, so it can stand inside an argument list.
int64_t Time(const std::string& iso) {
  int64_t micros = 0;
  std::string why;
  EXPECT_TRUE(store::ParseIsoTime(iso, &micros, &why)) << iso << ": " << why;
  return micros;
}

// Read in binary, so that two readings can be compared byte for byte.
std::string FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A result as a line: "PATH | STATUS | OUTCOME | DURATION | ATTEMPTS".
std::string Line(const std::string& path, const store::Result& r) {
  // A missing duration shows as "-", which keeps it apart from a duration of 0: a skipped test can
  // have 0 where a disabled one has none.
  return path + " | " + r.status.ToUtf8() + " | " + std::string(store::OutcomeName(r.outcome)) + " | " +
         (r.duration ? std::to_string(*r.duration) : "-") + " | " + std::to_string(r.attempts);
}

// An absent text shows as "(none)" and an empty one as nothing, so a test can tell them apart. A
// text that was shortened ends in the number of bytes cut.
std::string Shown(const std::optional<store::LongText>& t) {
  if (!t) return "(none)";
  return t->text + (t->cut ? " [" + std::to_string(t->cut) + " cut]" : "");
}

// A detail as lines: each message "ELEMENT type=.. message=.. trace=..",
// then "out=.. err=.. file=..:LINE".
std::vector<std::string> Lines(const store::Detail& d) {
  // Messages keep the order the detail holds them in. The closing line is there even for an empty
  // detail, which gives the single line "out=(none) err=(none) file=(none):-".
  std::vector<std::string> lines;
  for (const store::Message& m : d.messages) {
    lines.push_back(std::string(store::ElementName(m.element)) + " type=" + Shown(m.type) +
                    " message=" + Shown(m.message) + " trace=" + Shown(m.trace));
  }
  lines.push_back("out=" + Shown(d.system_out) + " err=" + Shown(d.system_err) + " file=" + Shown(d.file) +
                  ":" + (d.line ? std::to_string(*d.line) : "-"));
  return lines;
}

// Runs each case twice, on a repository in a file and on one on a server. The cases go through
// repository_ and the histories it opens; only the row counts and the look at item ids read the
// tables themselves, and these need to know the kind.
class HistoryTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's name over the X's in place, so it needs a buffer it may change,
    // not a constant string.
    std::string pattern = (fs::temp_directory_path() / "kiv-history-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    name_ = (dir_ / "r.kiv").string();
    // A server is shared between tests, so the repository gets a name of its own there. Otherwise
    // run numbers and row counts would include what other tests wrote.
    if (server()) {
      KIV_REQUIRE_TEST_SERVER();
      name_ = tests::ServerRepository(tests::UniqueName("history"));
    }
    ASSERT_TRUE(store::ResolveRepository(name_, &repository_).ok());
  }
  // A file repository lies in this folder and goes with it.
  void TearDown() override { fs::remove_all(dir_); }

  bool server() const { return GetParam() == "server"; }

  // Writes `name` into a folder of its own stem ("run.xml" into "run/"),
  // which results from it land below.
  std::string Write(const std::string& name, const std::string& text) {
    // A second call with the same name overwrites the first text at the same path. Tests use this
    // to import a changed report under unchanged test paths: "run.xml" with suite "s" and test "a"
    // gives "run/s/a" each time. The stream is a temporary, closed at the end of its statement, so
    // the text is on disk before the path is returned.
    const fs::path path = dir_ / fs::path(name).stem() / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  import::ImportSummary Import(const std::vector<std::string>& files, const std::string& label = "",
                               std::optional<int64_t> time = std::nullopt, bool replace = false) {
    import::Inputs inputs;
    // These checks are EXPECT and not ASSERT because ASSERT returns without a value, which a
    // function that returns a summary does not allow.
    EXPECT_TRUE(import::FindInputs(files, &inputs).ok());
    import::ImportOptions options;
    options.label = label;
    // With no time given, the import finds one itself, for instance from the timestamps in the
    // report.
    options.run_time = time;
    options.replace = replace;
    import::ImportSummary summary;
    const com::Status s = import::Import(*repository_, inputs, options, &summary);
    EXPECT_TRUE(s.ok()) << s.message();
    return summary;
  }

  // Each call opens a new history, and a history keeps to the snapshot it was opened in. A test
  // that wants to see an import must therefore call this after it.
  std::unique_ptr<store::History> History() {
    std::unique_ptr<store::History> history;
    const com::Status s = repository_->OpenHistory(&history);
    EXPECT_TRUE(s.ok()) << s.message();
    return history;
  }

  // The results of run `run` as lines, by path.
  std::vector<std::string> ResultLines(store::History& h, int64_t run) {
    // A result names its test by id only, so the cases are read first to map ids to paths. The
    // lines keep the order in which the history hands out the results, which the callers check
    // too.
    std::map<int64_t, std::string> paths;
    EXPECT_TRUE(h.Cases([&](const store::Case& c) {
                   paths[c.id] = c.path;
                   return com::Status::Ok();
                 }).ok());
    std::vector<std::string> lines;
    EXPECT_TRUE(h.ResultsOfRun(run, [&](const store::Result& r) {
                   lines.push_back(Line(paths[r.case_id], r));
                   return com::Status::Ok();
                 }).ok());
    return lines;
  }

  // An unknown path fails the test but gives back an empty case, so the caller never reads through
  // an empty optional.
  store::Case CaseOf(store::History& h, const std::string& path) {
    std::optional<store::Case> found;
    EXPECT_TRUE(h.FindCase(path, &found).ok());
    EXPECT_TRUE(found) << path;
    return found.value_or(store::Case{});
  }

  // How many rows a table of the history holds for this repository.
  int64_t Rows(const std::string& table) {
    if (server()) {
      // The 11 is the length of "repository=". What follows it to the end of the name is taken as
      // the repository, so that setting must come last in the name.
      const std::string repo = name_.substr(name_.rfind("repository=") + 11);
      // The server's tables hold the rows of many repositories, hence the join on the name. A file
      // holds one repository, and its tables are counted whole.
      return std::stoll(tests::Sql("SELECT count(*) FROM kiv." + table + " t JOIN kiv.repositories r ON "
                                   "r.id = t.repository WHERE r.name = '" + repo + "'"));
    }
    // Opens a second, read-only connection, so the count shows what was committed, not what
    // repository_ may hold in memory.
    sqlite3* db = nullptr;
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_open_v2(name_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &s, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);
    const int64_t n = sqlite3_column_int64(s, 0);
    // The statement must be finalized first: SQLite refuses to close a connection that still has
    // one open.
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
  }

  // The scratch folder for reports and, for the file kind, for the repository.
  fs::path dir_;
  // What the repository was resolved from: the path of "r.kiv", or a server name that ends in the
  // repository's.
  std::string name_;
  std::unique_ptr<store::Repository> repository_;
};

// The parameter becomes the end of the test's name, so a failure shows which kind it came from.
// GoogleTest allows only letters, digits and underscores there, which a new kind's name must
// respect.
INSTANTIATE_TEST_SUITE_P(Kinds, HistoryTest, ::testing::Values("file", "server"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_P(HistoryTest, EveryDetailAFileGivesIsReadBack) {
  const import::ImportSummary first = Import({(kFixtures / "details.xml").string()}, "build 41");
  EXPECT_EQ(first.run, 1);
  // Its "1,5" is a decimal comma, read as such.
  EXPECT_TRUE(first.warnings.empty());
  // A time with a zone is kept as the same instant in UTC: 08:00 at +02:00 reads back as 06:00Z
  // below.
  const import::ImportSummary second =
      Import({(kFixtures / "timed.csv").string()}, "", Time("2024-05-03T08:00:00+02:00"));
  EXPECT_EQ(second.run, 2);
  ASSERT_EQ(second.warnings.size(), 1u);
  // A bad duration costs the result its duration, not its place in the run: run 2 still has three
  // results, and "Quotes" shows "-".
  EXPECT_THAT(second.warnings[0].first, HasSubstr("timed.csv: line 4, column 30: duration: \"-2\" is negative"));

  const std::unique_ptr<store::History> h = History();
  ASSERT_TRUE(h && h->keeps_runs());
  std::vector<store::RunTally> runs;
  ASSERT_TRUE(h->Runs("", &runs).ok());
  ASSERT_EQ(runs.size(), 2u);
  // The earliest timestamp of the file's suites, one without a zone as UTC.
  EXPECT_EQ(runs[0].run.number, 1);
  EXPECT_EQ(store::FormatIsoTime(runs[0].run.time), "2024-05-02T09:40:00Z");
  EXPECT_EQ(runs[0].run.label, "build 41");
  EXPECT_THAT(runs[0].run.files, ElementsAre((kFixtures / "details.xml").string()));
  EXPECT_EQ(store::FormatIsoTime(runs[1].run.time), "2024-05-03T06:00:00Z");
  EXPECT_EQ(runs[1].run.label, "");
  ASSERT_TRUE(runs[0].tally && runs[1].tally);
  // Passed, failed, not run and other statuses, then the summed microseconds and how many results
  // had a duration. For run 1: 125000 + 250000 + 10000 + 0 + 2000000 + 1500000 = 3885000 over 6 of
  // 7 results. The skipped test's 0 counts as a duration, the disabled test's missing one does
  // not.
  EXPECT_EQ(*runs[0].tally, (store::Tally{3, 2, 2, 0, 3'885'000, 6}));
  EXPECT_EQ(*runs[1].tally, (store::Tally{2, 1, 0, 0, 1'750'000, 2}));
  // Below a group, and below one of another run only.
  ASSERT_TRUE(h->Runs("import/com/example/shop/StockTest", &runs).ok());
  ASSERT_TRUE(runs[0].tally);
  EXPECT_EQ(*runs[0].tally, (store::Tally{1, 0, 1, 0, 1'500'000, 1}));
  // A run with nothing below the group stays in the list without a tally, rather than with one of
  // zeros. So index 1 is still run 2.
  EXPECT_FALSE(runs[1].tally);
  ASSERT_TRUE(h->Runs("Billing", &runs).ok());
  EXPECT_FALSE(runs[0].tally);
  EXPECT_EQ(runs[1].tally->results(), 3);

  const std::string cart = "import/com/example/shop/CartTest/";
  const std::string stock = "import/com/example/shop/StockTest/";
  // The status is the coarse word of the records, and the outcome tells apart what it lumps
  // together: failure and error are both "Fail", skipped and disabled both "Not Run". The retried
  // test counts two attempts, the flaky failure and the pass.
  EXPECT_THAT(ResultLines(*h, 1),
              ElementsAre(cart + "addsItem | Pass | passed | 125000 | 1",
                          cart + "removesItem | Fail | failure | 250000 | 1",
                          cart + "totals | Fail | error | 10000 | 1",
                          cart + "discounts | Not Run | skipped | 0 | 1",
                          cart + "checksOut | Pass | passed on a retry | 2000000 | 2",
                          stock + "reserves | Pass | passed | 1500000 | 1",
                          stock + "countsDown | Not Run | disabled | - | 1"));
  // The CSV gives no more than a status, so the outcome is empty here.
  EXPECT_THAT(ResultLines(*h, 2), ElementsAre("Billing/API/Refunds | Fail |  | 1250000 | 1",
                                              "Billing/API/Invoices | Pass |  | 500000 | 1",
                                              "Billing/API/Quotes | Pass |  | - | 1"));

  // Asks for up to five results and expects one, since each path occurs in only one of the two
  // runs. A detail id of 0 means that the result has none; the lookup is then skipped and an empty
  // detail is shown.
  const auto detail = [&](const std::string& path) {
    std::vector<store::Result> results;
    EXPECT_TRUE(h->ResultsOfCase(CaseOf(*h, path).id, 5, &results).ok());
    EXPECT_EQ(results.size(), 1u) << path;
    store::Detail d;
    if (!results.empty() && results[0].detail != 0) {
      EXPECT_TRUE(h->DetailOf(results[0].detail, &d).ok());
    }
    return Lines(d);
  };
  EXPECT_THAT(detail(cart + "addsItem"),
              ElementsAre("out=(none) err=(none) file=src/test/java/com/example/shop/CartTest.java:21"));
  EXPECT_THAT(detail(cart + "removesItem"),
              ElementsAre("failure type=org.opentest4j.AssertionFailedError message=expected: <0> but was: "
                          "<1> trace=org.opentest4j.AssertionFailedError: expected: <0> but was: <1>\n\tat "
                          "com.example.shop.CartTest.removesItem(CartTest.java:34)",
                          "out=removing 1 item err=warning: stale cache file=(none):-"));
  EXPECT_THAT(detail(cart + "totals"),
              ElementsAre("error type=java.lang.IllegalStateException message=boom "
                          "trace=java.lang.IllegalStateException: boom",
                          "out=(none) err=(none) file=(none):-"));
  EXPECT_THAT(detail(cart + "discounts"),
              ElementsAre("skipped type=(none) message=needs the pricing service trace=(none)",
                          "out=(none) err=(none) file=(none):-"));
  // The test passed in the end, but the message of its failed attempt is kept under its own
  // element name.
  EXPECT_THAT(detail(cart + "checksOut"),
              ElementsAre("flakyFailure type=java.util.concurrent.TimeoutException message=timed out "
                          "trace=java.util.concurrent.TimeoutException: timed out",
                          "out=(none) err=(none) file=(none):-"));
  // A CSV message does not say whether it was a failure or an error, so its element is plain
  // "message".
  EXPECT_THAT(detail("Billing/API/Refunds"),
              ElementsAre("message type=(none) message=refund of 10.00 left 0.01 \"owed\" trace=(none)",
                          "out=(none) err=(none) file=(none):-"));

  // Runs are numbered from 1, so a 0 in these fields means no such run: this test has not passed
  // yet. Its latest run stays 1 although run 2 exists, because run 2 has no result for it.
  const store::Case removes = CaseOf(*h, cart + "removesItem");
  EXPECT_TRUE(removes.in_tree);
  EXPECT_EQ(removes.current_run, 1);
  EXPECT_EQ(removes.latest_run, 1);
  EXPECT_EQ(removes.fail_since_run, 1);
  EXPECT_EQ(removes.last_pass_run, 0);
  std::optional<store::Case> none;
  // An unknown path is no error: the call succeeds and leaves the optional empty.
  ASSERT_TRUE(h->FindCase(cart + "noSuchTest", &none).ok());
  EXPECT_FALSE(none);
}

// Long texts are kept to their bound, cut at a character, with the bytes
// cut counted; a text that repeats, and a whole detail that repeats, is
// stored once however many runs say it.
TEST_P(HistoryTest, LongTextsAreBoundedAndRepeatsCostNothing) {
  // Each frame line is 12 bytes, as "é" takes two in UTF-8. The loop stops at kMaxLongText - 1
  // bytes or more and the ending adds 12, so the trace passes the bound whatever its value.
  std::string trace;
  while (trace.size() < store::kMaxLongText - 1) trace += "at frame \u00e9\n";
  trace += "\u00e9\u00e9 the end";  // a character across the bound
  const std::string xml = "<testsuite name=\"s\"><testcase name=\"long\"><failure message=\"m\">" + trace +
                          "</failure></testcase><testcase name=\"same\"><failure message=\"m\">x</failure>"
                          "</testcase></testsuite>";
  const std::string file = Write("run.xml", xml);
  for (int k = 0; k < 3; ++k) Import({file});
  const std::unique_ptr<store::History> h = History();
  std::vector<store::Result> results;
  ASSERT_TRUE(h->ResultsOfCase(CaseOf(*h, "run/s/long").id, 10, &results).ok());
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].run, 3);
  // Results are listed newest first, so these two are runs 3 and 1.
  EXPECT_EQ(results[0].detail, results[2].detail) << "one detail for three runs";
  store::Detail d;
  ASSERT_TRUE(h->DetailOf(results[0].detail, &d).ok());
  ASSERT_EQ(d.messages.size(), 1u);
  const store::LongText& kept = *d.messages[0].trace;
  EXPECT_LE(kept.text.size(), store::kMaxLongText);
  // A UTF-8 character has at most four bytes, so stepping back to the start of one gives up three
  // bytes at most.
  EXPECT_GT(kept.text.size(), store::kMaxLongText - 4);
  // The cut is counted in bytes, not characters, so what is kept and what is cut add up to the
  // original size.
  EXPECT_EQ(kept.text.size() + static_cast<std::size_t>(kept.cut), trace.size());
  EXPECT_EQ(trace.compare(0, kept.text.size(), kept.text), 0);
  // The first byte left out must start a character. Bytes inside one have the form 10xxxxxx: "é"
  // is C3 A9, and A9 & C0 is 80, which would mean a cut through its middle.
  EXPECT_NE(static_cast<unsigned char>(trace[kept.text.size()]) & 0xC0, 0x80) << "cut at a character";
  // Three texts (the trace, "m", "x") and two details, for six results.
  EXPECT_EQ(Rows("results"), 6);
  EXPECT_EQ(Rows("detail_texts"), 3);
  EXPECT_EQ(Rows("details"), 2);
}

// A test is known by its path: replaced away, gone from the tree for a
// while and back, it is the same test with the same results.
TEST_P(HistoryTest, ATestKeepsItsHistoryWhileItsItemComesAndGoes) {
  const std::string run = Write("run.xml", R"(<testsuite name="s"><testcase name="a"/><testcase name="b"><failure/></testcase></testsuite>)");
  Import({run});
  Write("run.xml", R"(<testsuite name="s"><testcase name="a"/></testsuite>)");
  // With replace, a test the new report leaves out loses its item in the tree. Its case stays in
  // the history with in_tree false.
  Import({run}, "", std::nullopt, /*replace=*/true);
  {
    const std::unique_ptr<store::History> h = History();
    const store::Case b = CaseOf(*h, "run/s/b");
    EXPECT_FALSE(b.in_tree);
    EXPECT_EQ(b.current_run, 1);
  }
  Write("run.xml", R"(<testsuite name="s"><testcase name="b"/></testsuite>)");
  // Without replace this import only adds, which brings the item of "b" back.
  Import({run});
  const std::unique_ptr<store::History> h = History();
  const store::Case b = CaseOf(*h, "run/s/b");
  EXPECT_TRUE(b.in_tree);
  // "b" was the second test of the first import. Had its return made a new case, the id would be
  // higher and the failure of run 1 would be lost to it.
  EXPECT_EQ(b.id, 2);
  std::vector<store::Result> results;
  ASSERT_TRUE(h->ResultsOfCase(b.id, 10, &results).ok());
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0].run, 3);
  EXPECT_EQ(results[0].status.ToUtf8(), "Pass");
  EXPECT_EQ(results[1].run, 1);
  EXPECT_EQ(results[1].status.ToUtf8(), "Fail");
  // The pass in run 3 ends the failing streak, so "failing since" goes back to 0.
  EXPECT_EQ(b.last_pass_run, 3);
  EXPECT_EQ(b.fail_since_run, 0);
}

// "Since when" and "last passed" follow the runs' order, times and all: a
// run imported late, with a time before the latest, joins the history in
// its place, while its results become the records, as every import's do.
TEST_P(HistoryTest, ATestsStateFollowsTheRunsOrder) {
  const std::string file = (dir_ / "run" / "run.xml").string();
  // Writes the report again with the given outcome for "t", imports it as of the given time and
  // returns the run's number. Numbers follow the order of the imports, times the order of the
  // history, and this test pulls the two apart.
  const auto run = [&](const char* outcome, const char* time) {
    Write("run.xml", std::string("<testsuite name=\"s\"><testcase name=\"t\">") + outcome +
                         "</testcase><testcase name=\"u\"/></testsuite>");
    return Import({file}, "", Time(time)).run;
  };
  run("", "2024-01-01T00:00:00Z");                   // 1 passes
  run("<failure/>", "2024-01-02T00:00:00Z");         // 2 fails
  run("<skipped/>", "2024-01-03T00:00:00Z");         // 3 does not run
  const int64_t fourth = run("<failure/>", "2024-01-05T00:00:00Z");  // 4 fails
  {
    const std::unique_ptr<store::History> h = History();
    const store::Case t = CaseOf(*h, "run/s/t");
    EXPECT_EQ(t.fail_since_run, 2) << "a run that did not run neither breaks nor starts it";
    EXPECT_EQ(t.last_pass_run, 1);
    EXPECT_EQ(t.latest_run, fourth);
  }
  // In order of time the runs are now 1 pass, 2 fail, 3 skipped, 5 pass, 4 fail. Run 5 splits the
  // streak that began at run 2, so the test fails since run 4 only, and its last pass moves from 1
  // to 5.
  run("", "2024-01-04T00:00:00Z");  // 5, between 3 and 4, passes
  const std::unique_ptr<store::History> h = History();
  const store::Case t = CaseOf(*h, "run/s/t");
  EXPECT_EQ(t.latest_run, 4);
  EXPECT_EQ(t.last_pass_run, 5);
  EXPECT_EQ(t.fail_since_run, 4);
  EXPECT_EQ(t.current_run, 5) << "the records are the last import's";
  std::vector<store::RunTally> runs;
  ASSERT_TRUE(h->Runs("", &runs).ok());
  std::vector<int64_t> order;
  for (const store::RunTally& r : runs) order.push_back(r.run.number);
  EXPECT_THAT(order, ElementsAre(1, 2, 3, 5, 4));
  std::vector<store::Result> last;
  // The limit applies to the order of time as well: the last two are runs 4 and 5, not 5 and 4.
  ASSERT_TRUE(h->ResultsOfCase(t.id, 2, &last).ok());
  ASSERT_EQ(last.size(), 2u);
  EXPECT_EQ(last[0].run, 4);
  EXPECT_EQ(last[1].run, 5);
}

// Walks one repository through refused prunes, a prune with a run held back, and one that can
// remove everything but the newest run.
TEST_P(HistoryTest, APruneRemovesOldRunsButNeverATestsLatestResult) {
  const std::string file = (dir_ / "run" / "run.xml").string();
  // Run 1 has the only result of "gone"; runs 2 to 4 say the same failure.
  Write("run.xml", R"(<testsuite name="s"><testcase name="gone"/><testcase name="t"><failure message="once"/></testcase></testsuite>)");
  Import({file}, "", Time("2024-01-01T00:00:00Z"));
  Write("run.xml", R"(<testsuite name="s"><testcase name="t"><failure message="again"/></testcase></testsuite>)");
  for (const char* day : {"02", "03", "04"}) Import({file}, "", Time(std::string("2024-01-") + day + "T00:00:00Z"));

  store::PruneSummary summary;
  // A bound in the future is refused for itself, before the question of what it would remove.
  com::Status s = repository_->Prune({.keep = std::nullopt, .before = Time("2999-01-01T00:00:00Z")}, &summary);
  EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << s.message();
  EXPECT_THAT(std::string(s.detail()), HasSubstr("is in the future"));
  // Every run lies before June, so this bound takes in all four. Asking to keep 0 runs comes to
  // the same and is refused too.
  s = repository_->Prune({.keep = std::nullopt, .before = Time("2024-06-01")}, &summary);
  EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << s.message();
  EXPECT_THAT(std::string(s.detail()), HasSubstr("a prune that removes every run is refused"));
  s = repository_->Prune({.keep = 0, .before = std::nullopt}, &summary);
  EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << s.message();
  EXPECT_EQ(Rows("runs"), 4) << "a refused prune removes nothing";

  // Run 4 is the one to keep, and run 1 stays because it holds the only result of "gone". Runs 2
  // and 3 go, with one result each.
  ASSERT_TRUE(repository_->Prune({.keep = 1, .before = std::nullopt}, &summary).ok());
  EXPECT_EQ(summary.runs_removed, 2);
  EXPECT_EQ(summary.results_removed, 2);
  EXPECT_EQ(summary.runs_kept_for_tests, 1);
  EXPECT_EQ(summary.runs_left, 2);
  // Run 1 stays whole, so its "once" is still in use as well, and no text is left without a
  // result.
  EXPECT_EQ(summary.texts_removed, 0) << "run 4 says what runs 2 and 3 said";
  const std::unique_ptr<store::History> h = History();
  std::vector<store::RunTally> runs;
  ASSERT_TRUE(h->Runs("", &runs).ok());
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].run.number, 1);
  EXPECT_EQ(runs[1].run.number, 4);
  std::vector<store::Result> results;
  ASSERT_TRUE(h->ResultsOfCase(CaseOf(*h, "run/s/gone").id, 5, &results).ok());
  EXPECT_EQ(results.size(), 1u);
  // The next run gets a number of its own, never one given before.
  EXPECT_EQ(Import({file}).run, 5);
  // Only run 1 is older than this bound, and it is still held by "gone". Finding nothing to remove
  // is a success, unlike a bound that takes in every run.
  ASSERT_TRUE(repository_->Prune({.keep = std::nullopt, .before = Time("2024-01-02")}, &summary).ok());
  EXPECT_EQ(summary.runs_removed, 0);
  EXPECT_EQ(summary.runs_kept_for_tests, 1);
  // "gone" pinned run 1 until it came back.
  Write("run.xml", R"(<testsuite name="s"><testcase name="gone"/><testcase name="t"/></testsuite>)");
  Import({file});
  ASSERT_TRUE(repository_->Prune({.keep = 1, .before = std::nullopt}, &summary).ok());
  // Run 6 has a newer result of "gone", so nothing holds run 1 any longer, and runs 1, 4 and 5 go.
  EXPECT_EQ(summary.runs_removed, 3);
  // The count takes texts and details together: the texts "once" and "again", and one detail for
  // each.
  EXPECT_EQ(summary.texts_removed, 4) << "the texts and details of the failures go with them";
  EXPECT_EQ(Rows("detail_texts"), 0);
}

// A history reads the snapshot it was opened in.
TEST_P(HistoryTest, AHistoryReadsOneSnapshot) {
  const std::string file = Write("run.xml", R"(<testsuite name="s"><testcase name="a"/></testsuite>)");
  Import({file});
  // Opened before the second import but first read after it, so this shows that the snapshot is
  // fixed by the opening and not by the first read. It also shows that an open history does not
  // hold up an import.
  const std::unique_ptr<store::History> h = History();
  Import({file});
  std::vector<store::RunTally> runs;
  ASSERT_TRUE(h->Runs("", &runs).ok());
  EXPECT_EQ(runs.size(), 1u);
  std::vector<store::RunTally> now;
  ASSERT_TRUE(History()->Runs("", &now).ok());
  EXPECT_EQ(now.size(), 2u);
}

// What a repository without runs (written whole from JSON or by the demo)
// says: none, and the next import starts them.
TEST_P(HistoryTest, ARepositoryWrittenWholeHasNoRunsUntilItsFirstImport) {
  // The JSON has the same path the import will use, "run/s/a", with a status of "Fail". The test
  // thus shows that records written whole do not count as a run.
  model::ParsedRepository parsed;
  ASSERT_TRUE(model::ParseRepositoryJsonText(
                  R"({"groups": [{"name": "run", "groups": [{"name": "s", "items": [{"name": "a", "tests": [{"kind": 1, "status": "Fail"}]}]}]}]})",
                  {}, &parsed)
                  .ok());
  ASSERT_TRUE(repository_->Write(*parsed.model, {}).ok());
  std::vector<store::RunTally> runs;
  ASSERT_TRUE(History()->Runs("", &runs).ok());
  EXPECT_TRUE(runs.empty());
  Import({Write("run.xml", R"(<testsuite name="s"><testcase name="a"/></testsuite>)")});
  const std::unique_ptr<store::History> h = History();
  ASSERT_TRUE(h->Runs("", &runs).ok());
  EXPECT_EQ(runs.size(), 1u);
  // The import's run is number 1, and its pass is the first thing the history knows of this test.
  EXPECT_EQ(CaseOf(*h, "run/s/a").last_pass_run, 1);
}

// Items an import adds get ids after the highest there, out of walk
// order. The readers read a group's records by runs of consecutive ids:
// a load of one group reads its own items' records, never those of the
// items whose ids lie between.
TEST_P(HistoryTest, ItemsOutOfWalkOrderAreReadByTheirOwnRanges) {
  // The first import gives ids to a1, a2 and b1 in that order, and the second gives a3 the next
  // one. Group A's items are then no longer consecutive, with b1's id in the gap.
  const std::string file = (dir_ / "run" / "run.xml").string();
  Write("run.xml", R"(<testsuites><testsuite name="A"><testcase name="a1"/><testcase name="a2"/></testsuite>
      <testsuite name="B"><testcase name="b1"><failure/></testcase></testsuite></testsuites>)");
  Import({file});
  Write("run.xml", R"(<testsuites><testsuite name="A"><testcase name="a3"><skipped/></testcase></testsuite></testsuites>)");
  Import({file});
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(repository_->Open(&model).ok());
  int32_t a = -1, a3 = -1, b1 = -1;
  ASSERT_TRUE(model->FindGroup(com::Text(u"run/A"), &a).ok());
  ASSERT_TRUE(model->FindItem(com::Text(u"run/A/a3"), &a3).ok());
  ASSERT_TRUE(model->FindItem(com::Text(u"run/B/b1"), &b1).ok());
  const model::TestRecords* tests = nullptr;
  // The last argument is the group whose records are loaded. b1 does have a record, as the JSON
  // below shows, so an empty range for it here means that it was not read.
  ASSERT_TRUE(model->TestsOf(a3, &tests, a).ok());
  EXPECT_EQ(tests->by_item[static_cast<std::size_t>(a3)].size(), 1u);
  EXPECT_EQ(tests->by_item[static_cast<std::size_t>(b1)].size(), 0u) << "b1's id lies between A's";
  // The item gives a range of records, a record's status is an index into the model's texts, and
  // the text there is the word itself.
  EXPECT_EQ(model->texts()[tests->status[tests->by_item[static_cast<std::size_t>(a3)].begin]].ToUtf8(),
            "Not Run");
  // The whole tree comes out in walk order: a3 stands with its group, ahead of b1, although its id
  // is higher.
  nlohmann::json json;
  ASSERT_TRUE(model::RepositoryToJson(*model, &json).ok());
  EXPECT_EQ(json, nlohmann::json::parse(R"({"name": null, "groups": [{"name": "run", "items": [], "groups": [
      {"name": "A", "groups": [], "items": [
         {"name": "a1", "tests": [{"kind": 1, "status": "Pass"}], "maintenance": []},
         {"name": "a2", "tests": [{"kind": 1, "status": "Pass"}], "maintenance": []},
         {"name": "a3", "tests": [{"kind": 1, "status": "Not Run"}], "maintenance": []}]},
      {"name": "B", "groups": [], "items": [
         {"name": "b1", "tests": [{"kind": 1, "status": "Fail"}], "maintenance": []}]}]}]})"));
}

// Past a bound of places out of walk order, an import numbers the tree
// again: the file stays as fast to read as one written whole, and every
// test keeps its records and its results.
TEST_P(HistoryTest, ManyImportsThatAddItemsNumberTheTreeAgain) {
  const std::string file = (dir_ / "run" / "run.xml").string();
  // Counts the places where the next item in walk order does not have the next id. It reads the
  // tables of the file, so on a server it gives -1 and the checks that use it are left out.
  const auto breaks = [&]() -> int64_t {
    if (server()) return -1;
    // The items' ids in walk order, from the tables themselves.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(name_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    // (seq, id) of the groups by parent (0: the top) and of the items by group.
    std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> children, items;
    const auto read = [&](const char* sql, std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>>* into) {
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), SQLITE_OK);
      while (sqlite3_step(s) == SQLITE_ROW) {
        (*into)[sqlite3_column_int64(s, 0)].push_back({sqlite3_column_int64(s, 1), sqlite3_column_int64(s, 2)});
      }
      sqlite3_finalize(s);
      // The pairs are sorted by their first part, seq, which is the order of siblings. The ids
      // play no part in it.
      for (auto& [key, list] : *into) std::sort(list.begin(), list.end());
    };
    // A top group has no parent. The coalesce files it under 0, which is where the walk starts.
    read("SELECT coalesce(parent, 0), seq, id FROM groups", &children);
    read("SELECT group_id, seq, id FROM items", &items);
    sqlite3_close(db);
    std::vector<int64_t> walk;
    std::vector<int64_t> stack;
    // Groups go on the stack in reverse, so that the first sibling is taken off first. A group's
    // own items come before those of its subgroups.
    for (auto it = children[0].rbegin(); it != children[0].rend(); ++it) stack.push_back(it->second);
    while (!stack.empty()) {
      const int64_t g = stack.back();
      stack.pop_back();
      for (const auto& [seq, id] : items[g]) walk.push_back(id);
      for (auto it = children[g].rbegin(); it != children[g].rend(); ++it) stack.push_back(it->second);
    }
    int64_t n = 0;
    // Each comparison adds 0 or 1: for the ids 1, 3, 2, 4 all three steps break, which gives 3.
    // That is the state after the second import, with a0 and a1 followed by b0 and b1.
    for (std::size_t k = 1; k < walk.size(); ++k) n += walk[k] != walk[k - 1] + 1;
    return n;
  };
  int64_t most = 0;
  bool renumbered = false;
  // Each import adds one item to A and one to B, and so two more breaks. After n imports there
  // would be 2n - 1, or 79 after 40, so the limit checked below cannot hold unless the tree is
  // numbered again.
  for (int k = 0; k < 40; ++k) {
    Write("run.xml", "<testsuites><testsuite name=\"A\"><testcase name=\"a" + std::to_string(k) +
                         "\"/></testsuite><testsuite name=\"B\"><testcase name=\"b" + std::to_string(k) +
                         "\"><failure/></testcase></testsuite></testsuites>");
    Import({file});
    const int64_t now = breaks();
    // The count only grows while ids are appended, so a drop below the highest seen shows a
    // renumbering. On a server the -1 sets this at once, which is why it is checked for files
    // only.
    if (now < most) renumbered = true;
    most = std::max(most, now);
  }
  if (!server()) {
    EXPECT_TRUE(renumbered);
    EXPECT_LE(most, 66);
  }
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(repository_->Open(&model).ok());
  const model::TestRecords* tests = nullptr;
  ASSERT_TRUE(model->Tests(&tests).ok());
  // 40 imports with two tests each: the renumbering lost no record and doubled none.
  EXPECT_EQ(tests->kind.size(), 80u);
  int32_t b7 = -1;
  ASSERT_TRUE(model->FindItem(com::Text(u"run/B/b7"), &b7).ok());
  EXPECT_EQ(model->texts()[tests->status[tests->by_item[static_cast<std::size_t>(b7)].begin]].ToUtf8(), "Fail");
  const std::unique_ptr<store::History> h = History();
  // The first item, the last one and one from the middle, so that items from before and after a
  // renumbering are checked. Each name was imported once and must have exactly one result.
  for (const char* path : {"run/A/a0", "run/B/b39", "run/B/b7"}) {
    const store::Case c = CaseOf(*h, path);
    EXPECT_TRUE(c.in_tree) << path;
    std::vector<store::Result> results;
    ASSERT_TRUE(h->ResultsOfCase(c.id, 5, &results).ok());
    EXPECT_EQ(results.size(), 1u) << path;
  }
  std::vector<store::RunTally> runs;
  ASSERT_TRUE(h->Runs("run/B", &runs).ok());
  ASSERT_EQ(runs.size(), 40u);
  EXPECT_EQ(runs.back().tally->failed, 1);
}

// ---------------------------------------------------------------------------
// Older formats

// A format-1 file opens and reads as it did, and is not written by being
// read; its first import writes it in this format, once, and says so.
TEST(OlderFormatTest, AFormat1FileIsReadAsItIsAndUpgradedByItsFirstImport) {
  std::string pattern = (fs::temp_directory_path() / "kiv-format1-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  const fs::path file = dir / "old.kiv";
  // The import below rewrites the repository in place, so it works on a copy and the fixture stays
  // in format 1.
  fs::copy_file(kStoreFixtures / "results-format1.kiv", file);
  const std::string bytes = FileBytes(file);
  std::unique_ptr<store::Repository> repository;
  ASSERT_TRUE(store::ResolveRepository(file.string(), &repository).ok());
  EXPECT_THAT(repository->Describe(), HasSubstr("repository format 1"));
  // Kept outside the block to be compared after the upgrade. The block itself ends the model and
  // the history, so the bytes are compared once nothing reads the file any more.
  nlohmann::json before;
  {
    std::shared_ptr<const model::Model> model;
    ASSERT_TRUE(repository->Open(&model).ok());
    ASSERT_TRUE(model::RepositoryToJson(*model, &before).ok());
    std::unique_ptr<store::History> history;
    // An older format still opens a history. It says that it keeps no runs and gives an empty
    // list, so callers need no special error path.
    ASSERT_TRUE(repository->OpenHistory(&history).ok());
    EXPECT_FALSE(history->keeps_runs());
    std::vector<store::RunTally> runs;
    EXPECT_TRUE(history->Runs("", &runs).ok());
    EXPECT_TRUE(runs.empty());
  }
  EXPECT_EQ(FileBytes(file), bytes);
  // A single entry means that SQLite left no journal or other side file next to the repository.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing beside it";

  // In a folder "gtest", which its results land below, as they did.
  fs::create_directory(dir / "gtest");
  std::ofstream(dir / "gtest" / "gtest.xml") << FileBytes(kFixtures / "gtest.xml");
  import::Inputs inputs;
  ASSERT_TRUE(import::FindInputs({(dir / "gtest" / "gtest.xml").string()}, &inputs).ok());
  import::ImportSummary summary;
  ASSERT_TRUE(import::Import(*repository, inputs, {}, &summary).ok());
  EXPECT_EQ(summary.upgraded_from, 1);
  EXPECT_EQ(summary.upgraded_to, 2);
  // The records that were there before the upgrade are not turned into a run, so the import's own
  // is number 1.
  EXPECT_EQ(summary.run, 1);
  EXPECT_THAT(repository->Describe(), HasSubstr("repository format 2"));
  // The same records as before: gtest's results were there already.
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(repository->Open(&model).ok());
  nlohmann::json after;
  ASSERT_TRUE(model::RepositoryToJson(*model, &after).ok());
  EXPECT_EQ(after, before);
  // The same inputs again: the file is in the new format now, so upgraded_from stays 0 while the
  // run number goes on.
  ASSERT_TRUE(import::Import(*repository, inputs, {}, &summary).ok());
  EXPECT_EQ(summary.upgraded_from, 0) << "once";
  EXPECT_EQ(summary.run, 2);
  fs::remove_all(dir);
}

// A server of schema version 1 is read as it is; the first import upgrades
// it within its own transaction, and one that fails leaves version 1.
TEST(OlderFormatTest, AServerOfSchemaVersion1IsUpgradedByItsFirstImport) {
  KIV_REQUIRE_TEST_SERVER();
  // The test drops tables and sets back the version for a whole database, so it needs one of its
  // own. In a shared one it would break the other tests' repositories.
  tests::ScratchDatabase db;
  ASSERT_TRUE(db.created());
  const std::string name = tests::ServerRepository("web", db.setting());
  std::unique_ptr<store::Repository> repository;
  ASSERT_TRUE(store::ResolveRepository(name, &repository).ok());
  model::ParsedRepository parsed;
  ASSERT_TRUE(model::ParseRepositoryJsonText(R"({"groups": [{"name": "g"}]})", {}, &parsed).ok());
  // Writing sets up the schema in the present version, which the statements below then take back
  // to version 1.
  ASSERT_TRUE(repository->Write(*parsed.model, {}).ok());
  // The schema as version 1 left it.
  ASSERT_EQ(tests::Sql("DROP VIEW kiv.test_results; DROP TABLE kiv.scopes, kiv.cases, kiv.runs, kiv.run_files, "
                       "kiv.results, kiv.details, kiv.detail_messages, kiv.detail_texts, kiv.tallies; "
                       "ALTER TABLE kiv.repositories DROP COLUMN last_run; UPDATE kiv.schema_version SET version = 1",
                       db.setting()),
            "");
  std::unique_ptr<store::History> history;
  ASSERT_TRUE(repository->OpenHistory(&history).ok());
  EXPECT_FALSE(history->keeps_runs());
  // The history holds a snapshot, and the upgrade waits for readers to end. Kept open here, it
  // would have the import wait for something this same thread holds.
  history.reset();
  {
    // A reader holds its snapshot, and the upgrade waits for it to end.
    std::shared_ptr<const model::Model> model;
    ASSERT_TRUE(repository->Open(&model).ok());
    EXPECT_THAT(repository->Describe(), HasSubstr("schema version 1"));
  }

  std::string pattern = (fs::temp_directory_path() / "kiv-schema1-XXXXXX").string();
  ASSERT_NE(mkdtemp(pattern.data()), nullptr);
  const fs::path dir = pattern;
  // The tag is never closed, so this report cannot be parsed.
  std::ofstream(dir / "bad.xml") << "<testsuite><testcase name=\"t\" ";
  std::ofstream(dir / "run.xml") << "<testsuite><testcase name=\"t\"/></testsuite>";
  import::Inputs inputs;
  import::ImportSummary summary;
  // A good report and a bad one in a single import: the failure must undo the upgrade as well,
  // which the version read over a separate query confirms.
  ASSERT_TRUE(import::FindInputs({(dir / "run.xml").string(), (dir / "bad.xml").string()}, &inputs).ok());
  EXPECT_FALSE(import::Import(*repository, inputs, {}, &summary).ok());
  EXPECT_EQ(tests::Sql("SELECT version FROM kiv.schema_version", db.setting()), "1");
  // The same repository object goes on after the failure, and the good report alone now upgrades
  // the schema.
  ASSERT_TRUE(import::FindInputs({(dir / "run.xml").string()}, &inputs).ok());
  ASSERT_TRUE(import::Import(*repository, inputs, {}, &summary).ok());
  EXPECT_EQ(summary.upgraded_from, 1);
  EXPECT_EQ(summary.upgraded_to, 2);
  EXPECT_EQ(tests::Sql("SELECT version FROM kiv.schema_version", db.setting()), "2");
  ASSERT_TRUE(repository->OpenHistory(&history).ok());
  std::vector<store::RunTally> runs;
  ASSERT_TRUE(history->Runs("", &runs).ok());
  // One run, not two: the failed import left none behind, although one of its reports was good.
  EXPECT_EQ(runs.size(), 1u);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kiv
