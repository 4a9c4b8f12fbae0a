// What a pipeline runs after its import, run as a pipeline runs it: the
// gate (kiv check), the Markdown summary (kiv summary), the trend (kiv
// trend) and the page (kiv html), over the fixture of three runs
// (ci/README.md says what each list holds) and over one run of 10^4
// failures for the cuts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/tests/kiv_process.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using tests::Result;

class CiCommandsTest : public tests::KivProcessTest {
 protected:
  // The fixture's runs 1 to `runs` into r.kiv, below CI.
  void ImportRuns(int runs) {
    // Imported in order, so that run k of the repository is the one labelled "build k"; the
    // expected texts below count on both.
    for (int k = 1; k <= runs; ++k) {
      const std::string file = std::string(KIV_CI_FIXTURES) + "/run" + std::to_string(k) + ".xml";
      const Result r = Kiv({"import", file, "--repo", "r.kiv", "--into", "CI", "--run", "build " + std::to_string(k)});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  // One run of `failing` failing tests and one passing, below CI, each
  // name and message with markup.
  void ImportManyFailures(int failing) {
    std::ofstream xml(dir_ / "many.xml");
    xml << "<testsuite name=\"big\"><testcase name=\"passes\"/>\n";
    for (int k = 0; k < failing; ++k) {
      // The markup is written as XML entities, so the file stays well formed and the importer
      // reads the name case<0> and the message <script>0.
      xml << "<testcase name=\"case&lt;" << k << "&gt;\"><failure message=\"&lt;script&gt;" << k
          << "\">trace of " << k << "</failure></testcase>\n";
    }
    xml << "</testsuite>\n";
    // Closed before kiv starts, since text still in the stream's buffer would be missing from the
    // file it reads.
    xml.close();
    const Result r = Kiv({"import", "many.xml", "--repo", "r.kiv", "--into", "CI"});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  std::string Read(const std::string& name) { return tests::ReadFile(dir_ / name); }

  static int64_t Count(const std::string& text, const std::string& what) {
    int64_t n = 0;
    // Searches on from one character after each hit, so overlapping matches count too: "aa" is in
    // "aaa" twice.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
};

// `options` follow the fixed arguments of kiv check, `line` is the rule's whole line of output,
// and `holds` decides both the exit status and the closing line expected.
struct RuleCase {
  std::string name;
  std::vector<std::string> options;
  std::string line;
  bool holds;
};

class CheckRuleTest : public CiCommandsTest, public ::testing::WithParamInterface<RuleCase> {};

// A bound is included: 3 failures pass "at most 3" and fail "at most 2". The names become part of
// the test names, so they must be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Rules, CheckRuleTest,
    ::testing::Values(
        RuleCase{"FailedAtTheBound", {"--max-failed", "3"}, "failed tests: 3, at most 3: holds", true},
        RuleCase{"FailedOverTheBound", {"--max-failed", "2"}, "failed tests: 3, at most 2: does not hold", false},
        RuleCase{"NewFailures",
                 {"--no-new-failures"},
                 "new failures: 2 against run 2, none allowed: does not hold",
                 false},
        // 4 of 7 is 57.142...%: 57.142 holds, 57.143 does not, though
        // both read as 57.1.
        RuleCase{"PassRateJustAbove", {"--min-pass-rate", "57.142"}, "pass rate: 57.1 %, at least 57.142 %: holds", true},
        RuleCase{"PassRateJustBelow",
                 {"--min-pass-rate", "57.143"},
                 "pass rate: 57.1 %, at least 57.143 %: does not hold",
                 false},
        RuleCase{"FlakyAtTheBound", {"--max-flaky", "5"}, "flaky tests: 5 in the last 10 runs, at most 5: holds", true},
        RuleCase{"FlakyOverTheBound",
                 {"--max-flaky", "4"},
                 "flaky tests: 5 in the last 10 runs, at most 4: does not hold",
                 false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST_P(CheckRuleTest, EachRuleSaysItsFigureAndWhetherItHolds) {
  ImportRuns(3);
  std::vector<std::string> args = {"check", "r.kiv", "--group", "CI"};
  args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
  const Result r = Kiv(args);
  // A rule that does not hold exits with 3, apart from the 2 of a usage error, so a pipeline can
  // tell a red gate from a mistyped one.
  EXPECT_EQ(r.status, GetParam().holds ? 0 : 3) << r.err;
  // The whole output is compared: the run judged, one line for the rule, and the verdict. A line
  // too many fails as well.
  EXPECT_EQ(r.out, "\"CI\", run 3 (2024-05-03T10:00:00Z, build 3): 7 tests\n" + GetParam().line + "\n" +
                       (GetParam().holds ? "the rule holds\n" : "1 of 1 rule does not hold\n"));
}

TEST_F(CiCommandsTest, CheckCountsTheRulesThatDoNotHold) {
  ImportRuns(3);
  Result r = Kiv({"check", "r.kiv", "--max-failed", "10", "--max-flaky", "5"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, EndsWith("all 2 rules hold\n"));
  // 3 failures exceed 0 and 2 new ones exceed none, while 57.1 % reaches 50 %: two of three rules
  // fail, and one that holds does not rescue the exit status.
  r = Kiv({"check", "r.kiv", "--max-failed", "0", "--no-new-failures", "--min-pass-rate", "50"});
  EXPECT_EQ(r.status, 3) << r.err;
  EXPECT_THAT(r.out, EndsWith("pass rate: 57.1 %, at least 50 %: holds\n2 of 3 rules do not hold\n"));
}

TEST_F(CiCommandsTest, EveryFailureOfTheFirstRunIsNew) {
  ImportRuns(1);
  const Result r = Kiv({"check", "r.kiv", "--no-new-failures"});
  EXPECT_EQ(r.status, 3) << r.err;
  // With no earlier run to compare with, both failures of run 1 count as new, and the line says
  // "in the first run" where it otherwise names a run.
  EXPECT_THAT(r.out, HasSubstr("new failures: 2 in the first run, none allowed: does not hold\n"));
}

// `error` is only a part of stderr; the arguments are passed as they stand, command first.
struct UsageCase {
  std::string name;
  std::vector<std::string> args;
  std::string error;
};

class CheckUsageTest : public CiCommandsTest, public ::testing::WithParamInterface<UsageCase> {};

INSTANTIATE_TEST_SUITE_P(
    Errors, CheckUsageTest,
    ::testing::Values(
        UsageCase{"NoRule", {"check", "r.kiv"}, "name at least one rule"},
        UsageCase{"MistypedRule", {"check", "r.kiv", "--max-fail", "1"}, "did you mean --max-failed?"},
        UsageCase{"UnknownGroup", {"check", "r.kiv", "--group", "CI/calk", "--max-failed", "0"},
                  "no group \"CI/calk\"; did you mean \"CI/calc\""},
        UsageCase{"PercentOverAHundred", {"check", "r.kiv", "--min-pass-rate", "100.5"}, "a percentage from 0 to 100"},
        UsageCase{"PercentWithASign", {"check", "r.kiv", "--min-pass-rate", "-1"}, "a percentage from 0 to 100"},
        UsageCase{"NegativeCount", {"check", "r.kiv", "--max-flaky", "-1"}, "a whole number from 0"},
        UsageCase{"SummaryUnknownGroup", {"summary", "r.kiv", "--group", "CJ"}, "no group \"CJ\"; did you mean \"CI\""},
        UsageCase{"SummaryToAnotherFormat", {"summary", "r.kiv", "--markdown", "s.txt"}, "name the file s.md"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return info.param.name; });

TEST_P(CheckUsageTest, IsRefusedAsAUsageError) {
  // The repository must exist and hold CI and CI/calc, or the cases of a mistyped group would fail
  // for another reason and have no name to suggest.
  ImportRuns(1);
  const Result r = Kiv(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr(GetParam().error));
  // Nothing on standard output: a refused command prints no half verdict.
  EXPECT_EQ(r.out, "");
}

TEST_F(CiCommandsTest, NoNewFailuresNeedsRuns) {
  // The demo repository has test records but no runs, which separates the rule that compares runs
  // from those that only count records.
  ASSERT_EQ(Kiv({"demo", "d.kiv"}).status, 0);
  const Result r = Kiv({"check", "d.kiv", "--no-new-failures"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("--no-new-failures needs runs to compare: d.kiv keeps no runs of test results"));
  // The other rules are figures of the records, and run.
  EXPECT_EQ(Kiv({"check", "d.kiv", "--max-failed", "1000000"}).status, 0);
}

TEST_F(CiCommandsTest, HelpListsTheGatesExitStatus) {
  const Result r = Kiv({"--help"});
  EXPECT_THAT(r.out, HasSubstr("  3  kiv check: a rule does not hold"));
}

TEST_F(CiCommandsTest, SummaryNamesTheChangesAgainstTheRunBefore) {
  ImportRuns(3);
  const Result r = Kiv({"summary", "r.kiv", "--group", "CI"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The test's name as Markdown must show it, with its markup escaped. The three bytes are U+2215,
  // a division slash, in the place of the closing tag's slash, as "/" parts the names of a path.
  // The literal is split after \x95 because the "b" that follows would be read as another hex
  // digit.
  const std::string markup = "CI/calc/\\<b\\>bold\\<\xE2\x88\x95" "b\\> \\& \\\"quoted\\\"\\\\ttab \\[link\\]\\(x\\) \\@team \\*em\\*";
  EXPECT_THAT(r.out, HasSubstr("**3 failed**, 4 passed, 0 not run of 7 tests; pass rate 57.1 %.\n"));
  // The figures add up: 1 still failing and 2 new failures are the 3 failed above, and the 6 tests
  // of run 2 with 1 new and 0 gone are the 7 of run 3.
  EXPECT_THAT(r.out, HasSubstr("Against run 2 \\(2024-05-02T10\\:00\\:00Z, build 2\\): 1 still failing, 1 new test, 0 gone.\n"));
  // newTest was not in run 2 at all: a test that fails on its first appearance is a new failure
  // too.
  EXPECT_THAT(r.out, HasSubstr("#### New failures (2)\n\n- " + markup +
                               ": \\<script\\>alert\\(\\\"x\\\"\\)\\</script\\> \\& more\n- CI/calc/newTest: not yet\n"));
  // Run 2 had 3 failures: these 2 and the 1 still failing.
  EXPECT_THAT(r.out, HasSubstr("#### Fixed (2)\n\n- CI/calc/divides\n- CI/calc/flaky\n"));
  EXPECT_THAT(r.out, HasSubstr("| Test | Time (s) |\n|---|---:|\n| CI/calc/slow | 9.5 |\n"));
  EXPECT_THAT(r.out, HasSubstr("#### Flaky (5)\n"));
  EXPECT_THAT(r.out, HasSubstr("| CI/calc/flaky | 2 | 3 | Pass |\n"));
  // No character of a name's markup reaches the Markdown unescaped.
  for (std::size_t i = 0; i < r.out.size(); ++i) {
    // Only characters the summary never uses for its own layout can be checked this way; "*", "|"
    // and "#" are left out because its headings, tables and bold text need them.
    if (std::string_view("<[@`").find(r.out[i]) != std::string_view::npos) {
      EXPECT_TRUE(i > 0 && r.out[i - 1] == '\\') << "at " << i << ": " << r.out.substr(i, 20);
    }
  }

  const Result file = Kiv({"summary", "r.kiv", "--group", "CI", "--markdown", "s.md"});
  ASSERT_EQ(file.status, 0) << file.err;
  // With a file named, standard output carries only this line; the size is that of the text
  // printed before, which the file must match byte for byte.
  EXPECT_EQ(file.out, "wrote s.md (Markdown, " + std::to_string(r.out.size()) + " bytes)\n");
  EXPECT_EQ(Read("s.md"), r.out);
}

// A team's server answers the lists as a file does: the same runs give the
// same summary and the same verdict, byte for byte.
TEST_F(CiCommandsTest, AServerRepositoryGivesTheSummaryAndTheVerdictOfAFile) {
  KIV_REQUIRE_TEST_SERVER();
  ImportRuns(3);
  // A name of its own, since runs already kept under a shared one would shift the run numbers and
  // the comparison with the run before.
  const std::string server = tests::ServerRepository(tests::UniqueName("ci_commands"));
  for (int k = 1; k <= 3; ++k) {
    const std::string file = std::string(KIV_CI_FIXTURES) + "/run" + std::to_string(k) + ".xml";
    // The same files and labels in the same order as ImportRuns, because labels and run numbers
    // appear in the output compared.
    const Result r = Kiv({"import", file, "--repo", server, "--into", "CI", "--run", "build " + std::to_string(k)});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The first word is the command, the rest its options; `on` puts the repository and the group
  // between them. The check mixes rules that hold (50 %, at most 3 failed) with rules that do not
  // (new failures, flaky), so both kinds of line are compared.
  const std::vector<std::vector<std::string>> commands = {
      {"summary"},
      {"check", "--no-new-failures", "--min-pass-rate", "50", "--max-flaky", "0", "--max-failed", "3"}};
  for (const std::vector<std::string>& command : commands) {
    const auto on = [&](const std::string& repo) {
      std::vector<std::string> args = {command[0], repo, "--group", "CI"};
      args.insert(args.end(), command.begin() + 1, command.end());
      return Kiv(args);
    };
    const Result file = on("r.kiv");
    const Result served = on(server);
    // Two empty outputs would be equal as well and prove nothing.
    EXPECT_NE(file.out, "") << command[0];
    EXPECT_EQ(served.status, file.status) << command[0] << ": " << served.err;
    EXPECT_EQ(served.out, file.out) << command[0];
  }
}

TEST_F(CiCommandsTest, SummaryOfTenThousandFailuresStaysWithinACommentsLimit) {
  ImportManyFailures(10'000);
  const Result r = Kiv({"summary", "r.kiv", "--group", "CI"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LE(r.out.size(), 65'535u);
  // The lower bound catches a cut that drops far more than the limit demands.
  EXPECT_GT(r.out.size(), 50'000u) << "the room is used";
  const std::size_t more = r.out.find("- *and ");
  ASSERT_NE(more, std::string::npos);
  // "- *and " is 7 characters long, so the number starts at more + 7; stoll stops at the blank
  // after it.
  const int64_t left = std::stoll(r.out.substr(more + 7));
  EXPECT_THAT(r.out.substr(more), ::testing::StartsWith("- *and " + std::to_string(left) + " more*\n"));
  // Entries listed and entries left out must make up the 10,000. The newline and dash in the
  // pattern restrict the count to list items, and the name is sought as escaped.
  EXPECT_EQ(Count(r.out, "\n- CI/big/case\\<") + left, 10'000);
  // The heading gives the full number, not how many entries fitted.
  EXPECT_THAT(r.out, HasSubstr("#### New failures (10000)\n"));
}

TEST_F(CiCommandsTest, TrendPrintsDrawsAndWritesTheRunsCounts) {
  ImportRuns(3);
  Result r = Kiv({"trend", "r.kiv", "--group", "CI", "--runs", "2", "--png", "t.png", "--svg", "t.svg", "--pdf",
                  "t.pdf", "--csv", "t.csv", "--json", "t.json"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The last 2 of 3 runs, the older first, keeping their own numbers 2 and 3 rather than counting
  // from 1.
  EXPECT_THAT(r.out, ::testing::StartsWith(
                         "the last 2 runs below \"CI\":\n"
                         "run  time                  pass  fail  not run  other  duration s  label\n"
                         "  2  2024-05-02T10:00:00Z     3     3        0      0        7.15  build 2\n"
                         "  3  2024-05-03T10:00:00Z     4     3        0      0        9.71  build 3\n"));
  EXPECT_THAT(r.out, HasSubstr("wrote t.png (PNG, 1600 x 900 pixels)\n"));
  // Rows are named by the run's label and end in CRLF; the table's other columns, such as the
  // duration, are not in the chart's data.
  EXPECT_EQ(Read("t.csv"), "Run,Passed,Failed,Not Run\r\nbuild 2,3,3,0\r\nbuild 3,4,3,0\r\n");
  EXPECT_THAT(Read("t.json"), AllOf(HasSubstr("\"kind\":\"Trend\""), HasSubstr("\"title\":\"Test Trend\""),
                                    HasSubstr("\"group\":\"CI\"")));
  // The first 8 bytes are the PNG signature; for SVG and PDF, too, only the opening mark is
  // checked, not the drawing.
  EXPECT_EQ(Read("t.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_THAT(Read("t.svg"), HasSubstr("<svg"));
  EXPECT_EQ(Read("t.pdf").substr(0, 5), "%PDF-");

  // "-" sends the CSV to standard output, so the printed table moves to standard error and the
  // data can be piped on. Without --runs and --group, the 3 runs of the whole repository are
  // taken.
  r = Kiv({"trend", "r.kiv", "--csv", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Run,Passed,Failed,Not Run\r\nbuild 1,4,2,0\r\nbuild 2,3,3,0\r\nbuild 3,4,3,0\r\n");
  EXPECT_THAT(r.err, HasSubstr("the last 3 runs in the repository:\n"));
}

TEST_F(CiCommandsTest, TrendWithoutRunsIsASentenceAndNoChart) {
  ASSERT_EQ(Kiv({"demo", "d.kiv"}).status, 0);
  const Result r = Kiv({"trend", "d.kiv", "--png", "t.png"});
  // Having no runs is an answer, not an error, so a pipeline's first use does not fail here.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, AllOf(HasSubstr("d.kiv holds no runs"), EndsWith(" No chart was written.\n")));
  // One newline, together with the ending checked above, means a single line of output.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
  EXPECT_FALSE(fs::exists(dir_ / "t.png"));
}

TEST_F(CiCommandsTest, TrendRefusesWhatItCannotDraw) {
  ImportRuns(1);
  // 0 and 101 lie just outside the range of 1 to 100; "x" is no number.
  for (const char* runs : {"0", "101", "x"}) {
    const Result r = Kiv({"trend", "r.kiv", "--runs", runs});
    EXPECT_EQ(r.status, 2) << runs;
    EXPECT_THAT(r.err, HasSubstr("--runs takes a number of runs from 1 to 100")) << runs;
  }
  Result r = Kiv({"trend", "r.kiv", "--group", "CI/calk"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("no group \"CI/calk\"; did you mean \"CI/calc\""));
  // The ending must fit the format asked for: PNG data is not written to a name ending in .jpg.
  r = Kiv({"trend", "r.kiv", "--png", "t.jpg"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("name the file t.png"));
}

}  // namespace
}  // namespace kiv
