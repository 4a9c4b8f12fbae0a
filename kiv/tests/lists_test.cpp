// The lists of kiv/history against the fixture of kiv/tests/lists (its
// README tells each test's story and so every answer below), over a file
// and over a server through the same cases, and over a repository that
// keeps no runs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/history/cell_tests.h"
#include "kiv/history/flaky.h"
#include "kiv/history/lists.h"
#include "kiv/history/run_diff.h"
#include "kiv/history/slowest.h"
#include "kiv/history/test_detail.h"
#include "kiv/history/test_list.h"
#include "kiv/history/totals.h"
#include "kiv/history/trend.h"
#include "kiv/import/import.h"
#include "kiv/model/json.h"
#include "kiv/store/repository.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Calls the functions of kiv::history in the test's own process and compares what they return with
// the story the fixture files tell. SetUp resolves repository_ as a file or on a server,
// ImportFixture() fills it, and Open() then gives the Lists that the queries read from. Rows are
// mostly flattened into short strings, so that one matcher checks their content, number and order
// together. The last test writes a model without any run and checks which answers fall back on the
// records and which stay empty with a note.
const fs::path kFixture = KIV_LISTS_FIXTURES;
// An array rather than a pointer, because Short() takes its length with sizeof.
constexpr char kCalc[] = "CI/calc/com/example/CalcTest/";

// A path below CalcTest by its name alone, other paths whole.
std::string Short(const std::string& path) {
  // rfind with position 0 tests for a prefix without searching further. sizeof counts the closing
  // null, hence the - 1: the prefix is 29 characters long, and "CI/calc/com/example/CalcTest/adds"
  // becomes "adds".
  return path.rfind(kCalc, 0) == 0 ? path.substr(sizeof kCalc - 1) : path;
}

// Keeps the order of the list, so the comparisons made with it check the order too.
std::vector<std::string> Names(const history::DiffList& list) {
  std::vector<std::string> names;
  for (const history::DiffRow& r : list.rows) names.push_back(Short(r.path));
  return names;
}

class ListsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kiv-lists-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in place, which is why it gets the string's
    // own buffer and dir_ is set afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    name_ = (dir_ / "r.kiv").string();
    if (GetParam() == "server") {
      KIV_REQUIRE_TEST_SERVER();
      name_ = tests::ServerRepository(tests::UniqueName("lists"));
    }
    // Comes last, once name_ is final for either kind.
    ASSERT_TRUE(store::ResolveRepository(name_, &repository_).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Import(const std::string& file, const std::vector<std::u16string>& into = {}) {
    import::Inputs inputs;
    ASSERT_TRUE(import::FindInputs({(kFixture / file).string()}, &inputs).ok());
    import::ImportOptions options;
    // With no groups given, options.into keeps its default, as the two CSV files need.
    if (!into.empty()) options.into = into;
    import::ImportSummary summary;
    const com::Status s = import::Import(*repository_, inputs, options, &summary);
    ASSERT_TRUE(s.ok()) << file << ": " << s.message();
  }

  // The four runs below CI, then the manual tests and the defects.
  void ImportFixture() {
    // Imported in this order the files become runs 1 to 4, the numbers used in the expectations
    // below.
    for (const char* run : {"run1.xml", "run2.xml", "run3.xml", "run4.xml"}) {
      // A failed ASSERT inside Import() leaves that function alone; this wrapper ends the fixture
      // at the first import that fails.
      ASSERT_NO_FATAL_FAILURE(Import(run, {u"CI"}));
    }
    ASSERT_NO_FATAL_FAILURE(Import("manual.csv"));
    ASSERT_NO_FATAL_FAILURE(Import("defects.csv"));
  }

  // To be called after the repository is filled. A function that returns a value cannot use
  // ASSERT, so a failure is recorded here and the caller stops on its own ASSERT_TRUE(lists).
  std::unique_ptr<history::Lists> Open() {
    std::unique_ptr<history::Lists> lists;
    const com::Status s = history::Lists::Open(*repository_, &lists);
    EXPECT_TRUE(s.ok()) << s.message();
    return lists;
  }

  fs::path dir_;
  std::string name_;
  std::unique_ptr<store::Repository> repository_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, ListsTest, ::testing::Values("file", "server"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_P(ListsTest, FailingTestsSayWhenTheyBeganToFailAndLastPassed) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  history::TestQuery query;
  query.group = "CI";
  query.failed = true;
  history::TestList list;
  ASSERT_TRUE(history::ListTests(*lists, query, &list).ok());
  EXPECT_TRUE(list.note.empty()) << list.note;
  std::vector<std::string> lines;
  for (const history::TestRow& r : list.rows) {
    lines.push_back(Short(r.path) + " since " + std::to_string(r.fail_since) + " passed " +
                    std::to_string(r.last_pass) + " run " + std::to_string(r.run) + ": " + r.message);
  }
  // "passed 0" stands for no earlier pass, as run numbers start at 1: "divides" failed from the
  // first run on, and "newTest" has no result before run 4.
  EXPECT_THAT(lines, ElementsAre("adds since 4 passed 3 run 4: expected: <4> but was: <5>",
                                 "divides since 1 passed 0 run 4: java.lang.ArithmeticException: / by zero",
                                 "flaky since 4 passed 3 run 4: timed out after 2 s",
                                 "newTest since 4 passed 0 run 4: not implemented"));
  EXPECT_EQ(list.total, 4);

  // Bounded, it still counts them all.
  query.most = 1;
  ASSERT_TRUE(history::ListTests(*lists, query, &list).ok());
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.total, 4);
}

TEST_P(ListsTest, ARunsListHoldsItsOwnResults) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  history::TestQuery query;
  query.group = "CI";
  // Asks for the results as they were in run 2, not for the latest: "subtracts" fails here
  // although it passes from run 3 on.
  query.run = 2;
  history::TestList list;
  ASSERT_TRUE(history::ListTests(*lists, query, &list).ok());
  std::vector<std::string> failed, retried;
  for (const history::TestRow& r : list.rows) {
    if (r.status.ToUtf8() == "Fail") failed.push_back(Short(r.path));
    if (r.outcome == store::Outcome::kPassedOnRetry) retried.push_back(Short(r.path));
  }
  // The order is part of the check, and it is not alphabetical: "subtracts" stands before
  // "divides". A retried pass has status Pass, so it is found by its outcome and is missing from
  // the failures.
  EXPECT_THAT(failed, ElementsAre("subtracts", "divides", "flaky"));
  EXPECT_THAT(retried, ElementsAre("retried"));
  // Run 2 still names the test renamed since, and not the tests new later.
  EXPECT_EQ(list.total, 10);
  EXPECT_EQ(std::count_if(list.rows.begin(), list.rows.end(),
                          [](const history::TestRow& r) { return Short(r.path) == "oldName"; }),
            1);

  // A run that does not exist is an error, not an empty list.
  query.run = 9;
  EXPECT_FALSE(history::ListTests(*lists, query, &list).ok());
}

// An empty before or after leaves the choice of that run to DiffRuns. The five lists hold short
// names in the order expected.
struct DiffCase {
  const char* name;
  std::optional<int64_t> before, after;
  std::vector<std::string> new_failures, fixed, still_failing, new_tests, gone_tests;
};

// The lists compare just the two runs given. "sometimes" has results in runs 1 and 4 alone:
// against run 3 it is a new test, against run 1, where it failed, it is fixed, and between 2 and 3
// it is not mentioned.
const DiffCase kDiffCases[] = {
    // The last two runs by default; a new test that fails is new and a new failure.
    {"LastTwo", std::nullopt, std::nullopt, {"adds", "flaky", "newTest"}, {}, {"divides"},
     {"newTest", "sometimes"}, {"gone"}},
    // A rename is a test gone and a new one.
    {"Renamed", 2, 3, {}, {"flaky", "subtracts"}, {"divides"}, {"newName"}, {"oldName"}},
    // Given the earlier alone, the later is the latest.
    {"FromTheFirst", 1, std::nullopt, {"adds", "flaky", "newTest"}, {"sometimes", "subtracts"}, {"divides"},
     {"newName", "newTest"}, {"gone", "oldName"}},
};

TEST_P(ListsTest, TheDiffOfTwoRunsSortsTheTestsIntoFiveLists) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  for (const DiffCase& c : kDiffCases) {
    SCOPED_TRACE(c.name);
    history::DiffQuery query;
    query.group = "CI";
    query.before = c.before;
    query.after = c.after;
    history::RunDiff diff;
    ASSERT_TRUE(history::DiffRuns(*lists, query, &diff).ok());
    // Both runs are unset when there are not two to compare; the note then gives the reason.
    ASSERT_TRUE(diff.before && diff.after) << diff.note;
    EXPECT_THAT(Names(diff.new_failures), ElementsAreArray(c.new_failures));
    EXPECT_THAT(Names(diff.fixed), ElementsAreArray(c.fixed));
    EXPECT_THAT(Names(diff.still_failing), ElementsAreArray(c.still_failing));
    EXPECT_THAT(Names(diff.new_tests), ElementsAreArray(c.new_tests));
    EXPECT_THAT(Names(diff.gone_tests), ElementsAreArray(c.gone_tests));
  }
  // No run 7 was imported, and a run asked for by number must exist.
  history::DiffQuery missing;
  missing.before = 7;
  history::RunDiff diff;
  EXPECT_FALSE(history::DiffRuns(*lists, missing, &diff).ok());
}

TEST_P(ListsTest, FlakyTestsAreScoredOverTheirOwnLastRuns) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  // The score is the number of changes over the number of neighbouring pairs, runs - 1. "flaky"
  // goes pass, fail, pass, fail: 3 changes in 4 runs give 3/3 = 1.00. "adds" changes once: 1/3 =
  // 0.33. "retried" has status Pass in all four runs, so its 2 changes come from the retry in run
  // 2: 2/3 = 0.67. In a window of 2, "adds" has 1 change over 1 pair and rises to 1.00, while
  // "retried" has none left and drops out. A window of 1 has no pair to compare, so nothing is
  // listed.
  const struct {
    int64_t window;
    std::vector<std::string> rows;  // "NAME SCORE CHANGES/RUNS retried R"
  } cases[] = {
      {4,
       {"flaky 1.00 3/4 retried 0", "sometimes 1.00 1/2 retried 0", "retried 0.67 2/4 retried 1",
        "adds 0.33 1/4 retried 0", "subtracts 0.33 1/4 retried 0"}},
      // A test that skips runs reaches back further for its window.
      {2, {"adds 1.00 1/2 retried 0", "flaky 1.00 1/2 retried 0", "sometimes 1.00 1/2 retried 0"}},
      {1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window);
    history::FlakyList list;
    // SIZE_MAX sets no practical bound, so the rows and list.total must agree.
    ASSERT_TRUE(history::FindFlaky(*lists, "CI", c.window, SIZE_MAX, &list).ok());
    std::vector<std::string> rows;
    for (const history::FlakyRow& r : list.rows) {
      char score[16];
      // Two decimals make the score comparable as text: 2/3 becomes "0.67".
      std::snprintf(score, sizeof score, "%.2f", r.score);
      rows.push_back(Short(r.path) + " " + score + " " + std::to_string(r.changes) + "/" + std::to_string(r.runs) +
                     " retried " + std::to_string(r.retried));
    }
    EXPECT_THAT(rows, ElementsAreArray(c.rows));
    EXPECT_EQ(list.total, static_cast<int64_t>(c.rows.size()));
  }
}

TEST_P(ListsTest, TheSlowestTestsComeWithTheirEarlierDurations) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  history::SlowList list;
  // One row at most, with up to 10 durations for it; the fixture has four, one from each run.
  ASSERT_TRUE(history::SlowestTests(*lists, "CI", 1, 10, &list).ok());
  ASSERT_TRUE(list.run);
  EXPECT_EQ(list.run->number, 4);
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(Short(list.rows[0].path), "slow");
  EXPECT_EQ(list.rows[0].duration, 9'500'000);
  std::vector<int64_t> recent;
  // A result without a duration would show as -1 and fail the match, instead of being dropped
  // unseen.
  for (const history::RecentDuration& d : list.rows[0].recent) recent.push_back(d.duration.value_or(-1));
  EXPECT_THAT(recent, ElementsAre(9'500'000, 7'000'000, 6'000'000, 5'000'000));
  // Counts the timed tests of run 4, not the rows returned: the bound of one row leaves it at 11,
  // which is also the sum of that run's tally, 6 + 4 + 1.
  EXPECT_EQ(list.timed, 11);
}

TEST_P(ListsTest, OneTestIsShownWithItsResultsLatestFirst) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  history::TestDetail detail;
  ASSERT_TRUE(history::ShowTest(*lists, std::string(kCalc) + "retried", 10, &detail).ok());
  ASSERT_TRUE(detail.found);
  std::vector<std::string> results;
  for (const history::TestResultLine& r : detail.results) {
    results.push_back(std::to_string(r.run.number) + " " + r.status.ToUtf8() + " " +
                      std::string(store::OutcomeName(r.outcome)));
  }
  // Status and outcome are kept apart: run 2 reads Pass like the others, and its retry shows in
  // the outcome.
  EXPECT_THAT(results, ElementsAre("4 Pass passed", "3 Pass passed", "2 Pass passed on a retry", "1 Pass passed"));

  // The bound of 2 cuts the results to the latest two of four; detail.latest still has the message
  // of run 4.
  ASSERT_TRUE(history::ShowTest(*lists, std::string(kCalc) + "adds", 2, &detail).ok());
  ASSERT_TRUE(detail.latest);
  EXPECT_EQ(detail.latest->run.number, 4);
  ASSERT_FALSE(detail.detail.messages.empty());
  ASSERT_TRUE(detail.detail.messages[0].message);
  EXPECT_EQ(detail.detail.messages[0].message->text, "expected: <4> but was: <5>");
  EXPECT_EQ(detail.results.size(), 2u);

  // An unknown path is an answer, not an error: the call succeeds and found is false. Callers have
  // to look at both.
  ASSERT_TRUE(history::ShowTest(*lists, std::string(kCalc) + "nosuch", 10, &detail).ok());
  EXPECT_FALSE(detail.found);
}

TEST_P(ListsTest, TheTrendAndTotalsCountEachRunBelowTheGroup) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  history::Trend trend;
  ASSERT_TRUE(history::RunTrend(*lists, "CI", 3, &trend).ok());
  std::vector<std::string> points;
  for (const history::TrendPoint& p : trend.points) {
    // A point's run is optional, since a trend drawn from records has none; 0 would mark such a
    // point here.
    points.push_back(std::to_string(p.run ? p.run->number : 0) + ": " + std::to_string(p.tally.passed) + "/" +
                     std::to_string(p.tally.failed) + "/" + std::to_string(p.tally.not_run));
  }
  // The bound of 3 keeps the latest runs, yet they come oldest first. The tallies fit the other
  // lists: run 2 adds up to 6 + 3 + 1 = 10 results, and run 4 has the 4 failures listed for CI.
  EXPECT_THAT(points, ElementsAre("2: 6/3/1", "3: 8/1/1", "4: 6/4/1"));

  history::Totals totals;
  // Takes a nested group by its path. Passed and failed need not add up to the records: here 2 and
  // 1 of 5.
  ASSERT_TRUE(history::CurrentTotals(*lists, "Manual/Checkout", &totals).ok());
  EXPECT_EQ(totals.records, 5);
  EXPECT_EQ(totals.passed, 2);
  EXPECT_EQ(totals.failed, 1);

  // A group that does not exist still gives an ok status; group_found is what tells it from an
  // empty group.
  ASSERT_TRUE(history::CurrentTotals(*lists, "Nowhere", &totals).ok());
  EXPECT_FALSE(totals.group_found);
}

// Row and column are the labels of the chart, which CellOfLabels turns into numbers; the paths are
// in the order expected.
struct CellCase {
  const char* report;
  const char* group;
  const char* row;
  const char* column;
  std::vector<std::string> paths;
};

TEST_P(ListsTest, ACellListsTheRecordsTheChartCountsThere) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  // Labels are written as the lookup takes them: the column "Failed" holds the records with status
  // "Fail", and "Deffered" stands as it is. Rows are records, not paths, so "Tracker/Web/login
  // page" with two records is listed twice. An empty group means the whole repository, and a cell
  // without records, as in the last case, is a valid answer with total 0.
  const CellCase cases[] = {
      // "pass" is not "Pass": that record is in no cell.
      {"Tests", "Manual", "Integration", "Pass", {"Manual/Checkout/pays by card"}},
      {"Tests", "Manual", "Unit", "Pass", {"Manual/Checkout/exports"}},
      {"Tests", "Manual/Checkout", "Integration", "Deffered", {"Manual/Checkout/refunds"}},
      {"Tests", "CI", "Unit", "Failed",
       {std::string(kCalc) + "adds", std::string(kCalc) + "divides", std::string(kCalc) + "flaky",
        std::string(kCalc) + "newTest"}},
      {"Maintenance", "Tracker", "Defects", "New", {"Tracker/Web/login page", "Tracker/Web/login page"}},
      {"Maintenance", "", "Changes", "Complete", {"Tracker/Web/search"}},
      {"Maintenance", "Tracker", "Issues", "New", {}},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(std::string(c.report) + " " + c.group + " " + c.row + "/" + c.column);
    history::CellQuery query;
    query.report = com::Text::FromUtf8(c.report);
    query.group = c.group;
    ASSERT_TRUE(history::CellOfLabels(query.report, com::Text::FromUtf8(c.row), com::Text::FromUtf8(c.column), &query.cell));
    history::CellTests cell;
    ASSERT_TRUE(history::ListCellTests(*lists, query, &cell).ok());
    std::vector<std::string> paths;
    for (const history::CellRow& r : cell.rows) paths.push_back(r.path);
    EXPECT_THAT(paths, ElementsAreArray(c.paths));
    EXPECT_EQ(cell.total, static_cast<int64_t>(c.paths.size()));
  }
  // Labels are looked up within their report: "Defects" is a row of Maintenance, not of Tests. An
  // unknown report is refused in the same way.
  history::Cell cell;
  EXPECT_FALSE(history::CellOfLabels(com::Text::FromUtf8("Tests"), com::Text::FromUtf8("Defects"), com::Text::FromUtf8("Pass"), &cell));
  EXPECT_FALSE(history::CellOfLabels(com::Text::FromUtf8("Sales"), com::Text::FromUtf8("Unit"), com::Text::FromUtf8("Pass"), &cell));
}

// The cells a chart draws hold every record below its group but those it
// leaves out ("pass", "Open"), so that the report's line of hidden records
// and the cells' lists add up to the records below the group.
TEST_P(ListsTest, TheDrawnCellsAndTheRecordsLeftOutAddUpToTheRecordsBelow) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const auto lists = Open();
  ASSERT_TRUE(lists);
  // CI has 13 records though run 4 has 11 results: the other two are those of "oldName" and
  // "gone".
  const struct {
    const char* report;
    const char* group;
    int64_t below, left_out;
  } cases[] = {// The tests an import no longer names keep their records (oldName, gone).
               {"Tests", "Manual", 5, 1}, {"Tests", "CI", 13, 0}, {"Maintenance", "Tracker", 6, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    int64_t in_cells = 0;
    // Cells are numbered from 1. Here they are addressed by number rather than by label, so a cell
    // counts whether or not its labels are known to the test.
    for (int32_t row = 1; row <= 5; ++row) {
      for (int32_t column = 1; column <= 6; ++column) {
        history::CellQuery query;
        query.report = com::Text::FromUtf8(c.report);
        query.group = c.group;
        query.cell = {row, column};
        // Asks for no rows at all; total still counts every record of the cell, which is all this
        // sum needs.
        query.most = 0;
        history::CellTests cell;
        ASSERT_TRUE(history::ListCellTests(*lists, query, &cell).ok());
        in_cells += cell.total;
      }
    }
    EXPECT_EQ(in_cells, c.below - c.left_out);
  }
}

TEST_P(ListsTest, ARepositoryWithoutRunsAnswersFromItsRecordsAndSaysSo) {
  // The model is written straight to the repository instead of being imported, so there are
  // records but no run. One "Fail" and one "Pass" below "web" give the counts expected further
  // down.
  model::ParsedRepository parsed;
  ASSERT_TRUE(model::ParseRepositoryJsonText(
                  R"({"groups": [{"name": "web", "items": [
                        {"name": "a", "tests": [{"kind": 1, "status": "Fail"}]},
                        {"name": "b", "tests": [{"kind": 2, "status": "Pass"}]}]}]})",
                  {}, &parsed)
                  .ok());
  ASSERT_TRUE(repository_->Write(*parsed.model, {}).ok());
  const auto lists = Open();
  ASSERT_TRUE(lists);

  history::TestList list;
  history::TestQuery query;
  query.failed = true;
  ASSERT_TRUE(history::ListTests(*lists, query, &list).ok());
  // The flag tells a caller that these rows are current records and not the results of a run.
  EXPECT_TRUE(list.from_records);
  ASSERT_EQ(list.rows.size(), 1u);
  EXPECT_EQ(list.rows[0].path, "web/a");
  EXPECT_THAT(list.note, HasSubstr("holds no runs"));

  // Having no runs is no error for a default query: before stays unset, the note says why, and
  // current carries the totals of the records in place of the five lists.
  history::RunDiff diff;
  ASSERT_TRUE(history::DiffRuns(*lists, {}, &diff).ok());
  EXPECT_FALSE(diff.before);
  EXPECT_THAT(diff.note, HasSubstr("no two runs to compare"));
  ASSERT_TRUE(diff.current);
  EXPECT_EQ(diff.current->records, 2);
  EXPECT_EQ(diff.current->failed, 1);

  // Flakiness and earlier durations need a history, so these two do not fall back on the records:
  // the lists stay empty and the note gives the reason.
  history::FlakyList flaky;
  ASSERT_TRUE(history::FindFlaky(*lists, "", 10, SIZE_MAX, &flaky).ok());
  EXPECT_TRUE(flaky.rows.empty());
  EXPECT_THAT(flaky.note, HasSubstr("holds no runs"));

  history::SlowList slow;
  ASSERT_TRUE(history::SlowestTests(*lists, "", 5, 10, &slow).ok());
  EXPECT_TRUE(slow.rows.empty());
  EXPECT_THAT(slow.note, HasSubstr("holds no runs"));

  history::Trend trend;
  ASSERT_TRUE(history::RunTrend(*lists, "web", 10, &trend).ok());
  EXPECT_TRUE(trend.from_records);
  // The records make up a single point, however many were asked for: one passed, one failed.
  ASSERT_EQ(trend.points.size(), 1u);
  EXPECT_EQ(trend.points[0].tally.passed, 1);
  EXPECT_EQ(trend.points[0].tally.failed, 1);

  history::TestDetail detail;
  ASSERT_TRUE(history::ShowTest(*lists, "web/b", 10, &detail).ok());
  EXPECT_TRUE(detail.found);
  // Without results to list, the test is still found by its path and described by its record; kind
  // 2 is the value written for "b" above.
  ASSERT_EQ(detail.records.size(), 1u);
  EXPECT_EQ(detail.records[0].kind, 2);
  EXPECT_THAT(detail.note, HasSubstr("holds no runs"));
}

}  // namespace
}  // namespace kiv
