// The commands of the runs a repository keeps, run as a user runs them,
// over a file and over the test server through the same cases: what an
// import says of its run, what `kiv runs` lists and writes, what `kiv
// prune` removes and refuses, and the options that cannot be used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/tests/kiv_process.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::Result;

class RunsCommandsTest : public tests::KivProcessTest,
                         public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override {
    KivProcessTest::SetUp();
    repo_ = "r.kiv";
    if (GetParam() == "server") {
      KIV_REQUIRE_TEST_SERVER();
      repo_ = tests::ServerRepository(tests::UniqueName("runs"));
    }
  }

  void WriteFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }

  // Imports `xml` (as run.xml) as a run with a label and a time.
  // Imports `xml` from run/run.xml, so that it lands below "run".
  Result Run(const std::string& xml, const std::string& label, const std::string& time) {
    fs::create_directories(dir_ / "run");
    WriteFile("run/run.xml", xml);
    return Kiv({"import", "run/run.xml", "--repo", repo_, "--run", label, "--run-time", time});
  }

  std::string repo_;
};

INSTANTIATE_TEST_SUITE_P(Kinds, RunsCommandsTest, ::testing::Values("file", "server"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_P(RunsCommandsTest, RunsAreListedWithTheirCountsBelowAGroup) {
  const Result first = Run(R"(<testsuite name="s"><testcase name="a" time="0.5"/>
      <testcase name="b" time="1.25"><failure message="no"/></testcase></testsuite>)",
                           "build 1", "2024-05-01T10:00:00");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_THAT(first.out, HasSubstr("run 1 at 2024-05-01T10:00:00Z, \"build 1\": 2 test results\n"));
  ASSERT_EQ(Run(R"(<testsuites><testsuite name="s"><testcase name="a"/></testsuite>
      <testsuite name="t"><testcase name="c"><skipped/></testcase></testsuite></testsuites>)",
                "build 2", "2024-05-02T10:00:00+02:00")
                .status,
            0);

  Result r = Kiv({"runs", repo_});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "run  time                  label    pass  fail  not run  other  duration s  files\n"
            "  1  2024-05-01T10:00:00Z  build 1     1     1        0      0        1.75  run/run.xml\n"
            "  2  2024-05-02T08:00:00Z  build 2     1     0        1      0           -  run/run.xml\n");
  r = Kiv({"runs", repo_, "--group", "run/t"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "run  time                  label    pass  fail  not run  other  duration s  files\n"
            "  2  2024-05-02T08:00:00Z  build 2     0     0        1      0           -  run/run.xml\n"
            "1 more run of the repository has no results below \"run/t\"\n");
  r = Kiv({"runs", repo_, "--csv", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "run,time,label,pass,fail,not run,other,duration,timed,files\r\n"
            "1,2024-05-01T10:00:00Z,build 1,1,1,0,0,1.75,2,run/run.xml\r\n"
            "2,2024-05-02T08:00:00Z,build 2,1,0,1,0,,0,run/run.xml\r\n");
  EXPECT_THAT(r.err, HasSubstr("wrote the CSV to standard output"));
  r = Kiv({"runs", "--repo", repo_, "--group", "run/s", "--json", "runs.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const nlohmann::json json = nlohmann::json::parse(tests::ReadFile(dir_ / "runs.json"));
  EXPECT_EQ(json["group"], "run/s");
  ASSERT_EQ(json["runs"].size(), 2u);
  EXPECT_EQ(json["runs"][0]["number"], 1);
  EXPECT_EQ(json["runs"][0]["label"], "build 1");
  EXPECT_EQ(json["runs"][0]["fail"], 1);
  EXPECT_EQ(json["runs"][0]["duration_seconds"], 1.75);
  EXPECT_EQ(json["runs"][1]["time"], "2024-05-02T08:00:00Z");
  EXPECT_EQ(json["runs"][1]["files"], nlohmann::json::array({"run/run.xml"}));

  r = Kiv({"runs", repo_, "--group", "run/z"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("no group \"run/z\"; did you mean \"run/s\", \"run/t\" or \"run\"?"));
}

TEST_P(RunsCommandsTest, APruneSaysWhatItRemovedAndRefusesToRemoveEveryRun) {
  const std::string xml = R"(<testsuite name="s"><testcase name="a"><failure message="same"/></testcase></testsuite>)";
  for (const char* day : {"01", "02", "03"}) {
    ASSERT_EQ(Run(xml, std::string("b") + day, std::string("2024-05-") + day).status, 0);
  }
  const struct {
    std::vector<std::string> args;
    std::string says;
  } refused[] = {
      {{"--keep", "0"}, "--keep takes a whole number from 1"},
      {{"--keep", "1", "--before", "2024-05-02"}, "name --keep N or --before DATE, one of the two"},
      {{}, "name --keep N or --before DATE, one of the two"},
      {{"--before", "May 2"}, "--before May 2: not an ISO 8601 time"},
      {{"--before", "2999-01-01"}, "2999-01-01T00:00:00Z is in the future"},
      {{"--before", "2024-06-01"}, "a prune that removes every run is refused (--keep 1 keeps the latest)"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"prune", repo_};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = Kiv(args);
    EXPECT_EQ(r.status, 2) << c.says << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  Result r = Kiv({"prune", repo_, "--before", "2024-05-02T12:00:00Z"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, StartsWith("removed 2 runs, 2 results and 0 stored texts that nothing referred to "
                                "any more; 1 run left\n"));
  r = Kiv({"runs", repo_, "--csv", "-"});
  EXPECT_EQ(r.out, "run,time,label,pass,fail,not run,other,duration,timed,files\r\n"
                   "3,2024-05-03T00:00:00Z,b03,0,1,0,0,,0,run/run.xml\r\n");
}

TEST_P(RunsCommandsTest, RunOptionsThatCannotBeUsedWriteNothing) {
  WriteFile("run.xml", R"(<testsuite><testcase name="a"/></testsuite>)");
  const struct {
    std::vector<std::string> options;
    std::string says;
  } refused[] = {
      {{"--run-time", "yesterday"}, "--run-time yesterday: not an ISO 8601 time"},
      {{"--run-time", "2024-02-30"}, "--run-time 2024-02-30: the day is 30, and 2024-02 has 29"},
      {{"--run", std::string(1025, 'x')}, "--run: a label holds at most 1024 bytes; this one 1025"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"import", "run.xml", "--repo", repo_};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const Result r = Kiv(args);
    EXPECT_EQ(r.status, 2) << c.says;
    EXPECT_THAT(r.err, HasSubstr(c.says));
  }
  const Result runs = Kiv({"runs", repo_});
  EXPECT_EQ(runs.status, 2) << "nothing was written: " << runs.out;
  // A label of the most bytes a label holds is one.
  const Result longest = Kiv({"import", "run.xml", "--repo", repo_, "--run", std::string(1024, 'y')});
  EXPECT_EQ(longest.status, 0) << longest.err;
}

class FileRunsCommandsTest : public tests::KivProcessTest {};

// The first import into a format-1 file says that it writes it in format 2.
TEST_F(FileRunsCommandsTest, TheUpgradeOfAFormat1FileIsSaidOnce) {
  fs::copy_file(fs::path(KIV_STORE_FIXTURES) / "results-format1.kiv", dir_ / "old.kiv");
  std::ofstream(dir_ / "run.xml") << R"(<testsuite><testcase name="a"/></testsuite>)";
  Result r = Kiv({"runs", "old.kiv"});
  EXPECT_EQ(r.status, 0);
  EXPECT_THAT(r.out, HasSubstr("old.kiv keeps no runs"));
  r = Kiv({"import", "run.xml", "--repo", "old.kiv"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "kiv import: old.kiv was in repository format 1; it is now in format 2, which keeps "
                   "every run (older kiv versions cannot read it)\n");
  r = Kiv({"import", "run.xml", "--repo", "old.kiv"});
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(Kiv({"info", "old.kiv"}).out, HasSubstr("repository format 2"));
}

}  // namespace
}  // namespace kiv
