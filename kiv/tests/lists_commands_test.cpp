// The commands over the lists (kiv tests, show, diff), run as a user runs
// them on the fixture of kiv/tests/lists, over a file and over the test
// server through the same cases; and each cell of a report's chart against
// the tests the drill-down lists for it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/history/cell_tests.h"
#include "kiv/history/lists.h"
#include "kiv/store/repository.h"
#include "kiv/tests/kiv_process.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tests::Result;

// Runs the built program through Kiv() and judges it by exit status, standard output and standard
// error. The parameter, "file" or "server", decides in SetUp what repo_ names; a test then fills
// that repository itself, with ImportFixture() or `kiv demo`, before it asks anything of it. The
// report test also opens the same repository in its own process through Name(), to hold the
// numbers the program printed against history::ListCellTests.
const fs::path kFixture = KIV_LISTS_FIXTURES;

class ListsCommandsTest : public tests::KivProcessTest, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    KivProcessTest::SetUp();
    // Kiv() changes into dir_ before it starts the program, so this relative name is a file there.
    // The test's own process does not change folder and has to go through Name().
    repo_ = "r.kiv";
    if (GetParam() == "server") {
      KIV_REQUIRE_TEST_SERVER();
      repo_ = tests::ServerRepository(tests::UniqueName("lists_commands"));
    }
  }

  // An ASSERT in here returns from this helper alone, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop as well.
  void ImportFixture() {
    // The order matters: tests name the runs by number, 1 to 4. "adds", for one, is expected to
    // fail since run 4 and to have passed last in run 3.
    for (const char* run : {"run1.xml", "run2.xml", "run3.xml", "run4.xml"}) {
      const Result r = Kiv({"import", (kFixture / run).string(), "--repo", repo_, "--into", "CI"});
      ASSERT_EQ(r.status, 0) << run << ": " << r.err;
    }
    // Without --into, these records are expected below groups of their own, Manual and Tracker,
    // which the report test charts.
    for (const char* file : {"manual.csv", "defects.csv"}) {
      const Result r = Kiv({"import", (kFixture / file).string(), "--repo", repo_});
      ASSERT_EQ(r.status, 0) << file << ": " << r.err;
    }
  }

  // The repository as the test's own process reads it.
  std::string Name() const { return GetParam() == "server" ? repo_ : (dir_ / repo_).string(); }

  std::string repo_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, ListsCommandsTest, ::testing::Values("file", "server"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_P(ListsCommandsTest, FailingTestsAreWrittenAsCsvWithWhenTheyBeganToFail) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  const Result r = Kiv({"tests", repo_, "--group", "CI", "--failed", "--csv", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Comparing the whole output also pins the header, the CRLF row ends and that nothing else
  // reaches standard output. An empty last_pass means no earlier pass: "divides" has failed since
  // run 1, and "newTest" first appears in run 4.
  EXPECT_EQ(r.out,
            "path,status,kind,duration,run,outcome,attempts,fail_since,last_pass,message\r\n"
            "CI/calc/com/example/CalcTest/adds,Fail,1,0.013,4,failure,1,4,3,expected: <4> but was: <5>\r\n"
            "CI/calc/com/example/CalcTest/divides,Fail,1,0.033,4,failure,1,1,,java.lang.ArithmeticException: / by "
            "zero\r\n"
            "CI/calc/com/example/CalcTest/flaky,Fail,1,0.043,4,failure,1,4,3,timed out after 2 s\r\n"
            "CI/calc/com/example/CalcTest/newTest,Fail,1,0.113,4,failure,1,4,,not implemented\r\n");
}

TEST_P(ListsCommandsTest, TheDiffCountsEachListAndShowTellsOfARetry) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  Result r = Kiv({"diff", repo_, "2", "3", "--group", "CI", "--json", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json diff = nlohmann::json::parse(r.out);
  EXPECT_EQ(diff["before"]["number"], 2);
  EXPECT_EQ(diff["after"]["number"], 3);
  EXPECT_EQ(diff["new_failures"]["total"], 0);
  EXPECT_EQ(diff["fixed"]["total"], 2);
  EXPECT_EQ(diff["still_failing"]["total"], 1);
  // A renamed test is not matched up: the old path counts as gone and the new one as new.
  EXPECT_EQ(diff["gone_tests"]["tests"][0]["path"], "CI/calc/com/example/CalcTest/oldName");
  EXPECT_EQ(diff["new_tests"]["tests"][0]["path"], "CI/calc/com/example/CalcTest/newName");

  r = Kiv({"show", repo_, "CI/calc/com/example/CalcTest/retried"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The status is a plain Pass; the retry shows in the outcome beside it.
  EXPECT_THAT(r.out, HasSubstr("  2  2024-05-02T10:00:00Z  -      Pass    passed on a retry  0.051\n"));
}

TEST_P(ListsCommandsTest, EveryNameTypedWrongGetsTheNearest) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  // A wrong group, status or path is answered with the nearest known one; a run number gets a
  // plain refusal.
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"tests", repo_, "--group", "CJ"}, "no group \"CJ\"; did you mean \"CI\"?"},
      {{"tests", repo_, "--status", "Fial"}, "has status \"Fial\"; did you mean \"Fail\"?"},
      {{"show", repo_, "CI/calc/com/example/CalcTest/add"},
       "no test \"CI/calc/com/example/CalcTest/add\"; did you mean \"CI/calc/com/example/CalcTest/adds\"?"},
      {{"diff", repo_, "--group", "Manul"}, "did you mean \"Manual\"?"},
      {{"tests", repo_, "--run", "12"}, "no run 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    const Result r = Kiv(c.args);
    EXPECT_NE(r.status, 0);
    EXPECT_THAT(r.err, HasSubstr(c.said));
    // The complaint belongs on standard error, so that output piped elsewhere holds no message in
    // place of data.
    EXPECT_EQ(r.out, "");
  }
}

// Every cell the chart draws counts exactly the tests the drill-down lists
// for it, and the report's line of records left out makes up the rest.
TEST_P(ListsCommandsTest, EachCellOfAReportIsTheRecordsItsLookupLists) {
  ASSERT_NO_FATAL_FAILURE(ImportFixture());
  RegisterComponent();
  std::unique_ptr<store::Repository> repository;
  ASSERT_TRUE(store::ResolveRepository(Name(), &repository).ok());
  for (const auto& [report, group] : {std::pair{"Tests", "Manual"}, std::pair{"Tests", "CI"},
                                      std::pair{"Maintenance", "Tracker"}}) {
    SCOPED_TRACE(std::string(report) + " " + group);
    const Result r = Kiv({"report", report, repo_, "--group", group, "--json", "-"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json chart = nlohmann::json::parse(r.out);
    std::unique_ptr<history::Lists> lists;
    ASSERT_TRUE(history::Lists::Open(*repository, &lists).ok());
    int64_t shown = 0;
    for (std::size_t i = 0; i < chart["rows"].size(); ++i) {
      for (std::size_t j = 0; j < chart["columns"].size(); ++j) {
        history::CellQuery query;
        query.report = com::Text::FromUtf8(report);
        query.group = group;
        // The chart's own labels lead back to the cell, so a label the lookup does not know fails
        // here rather than being passed over.
        ASSERT_TRUE(history::CellOfLabels(query.report, com::Text::FromUtf8(chart["rows"][i].get<std::string>()),
                                          com::Text::FromUtf8(chart["columns"][j].get<std::string>()),
                                          &query.cell));
        history::CellTests cell;
        ASSERT_TRUE(history::ListCellTests(*lists, query, &cell).ok());
        const int64_t value = chart["values"][i][j];
        EXPECT_EQ(cell.total, value) << chart["rows"][i] << " " << chart["columns"][j];
        // query.most keeps its default, which must not cut the rows short here: they are as many
        // as the total.
        EXPECT_EQ(static_cast<int64_t>(cell.rows.size()), value);
        shown += value;
      }
    }
    EXPECT_EQ(chart["records"]["shown"], shown);
    // For Manual, 5 records lie below the group and 1 is left out, so the cells must add up to 4.
    EXPECT_EQ(chart["records"]["below_group"].get<int64_t>() - chart["records"]["left_out"].get<int64_t>(), shown);
  }
}

TEST_P(ListsCommandsTest, ARepositoryWithoutRunsIsListedFromItsRecords) {
  // The demo data brings records but no runs, so the commands below must succeed with what the
  // records can tell instead of failing.
  ASSERT_EQ(Kiv({"demo", "--repo", repo_, "--records", "20"}).status, 0);
  Result r = Kiv({"tests", repo_, "--failed"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("holds no runs of test results"));
  EXPECT_THAT(r.out, HasSubstr("these are its current records"));
  r = Kiv({"diff", repo_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("there are no two runs to compare"));
  EXPECT_THAT(r.out, HasSubstr("in the repository: 20 test records, "));
}

}  // namespace
}  // namespace kiv
