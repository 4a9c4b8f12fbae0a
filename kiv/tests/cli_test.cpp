// The kiv program itself, run as a user runs it: exit statuses, help, and
// what import, demo and info do to files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/model/model.h"
#include "kiv/store/repository.h"
#include "kiv/tests/kiv_process.h"
#include "tallyscope/version.h"
#include "testkit/special_files.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

using tests::Result;

// The words of `text`, one blank between each, wherever its lines broke.
std::string Flat(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The test's folder holds a good and a bad repository file to import, and a
// file that is no repository.
class KivCliTest : public tests::KivProcessTest {
 protected:
  // The base class goes first: Write and dir_ are inherited from it and used right after.
  void SetUp() override {
    KivProcessTest::SetUp();
    // One group, one item, two test records and one maintenance record; the summary line expected
    // in ImportReplacesAFileOnlyWithForce counts exactly these.
    Write("good.json", R"({"name": "Small", "groups": [{"name": "A", "items": [
        {"name": "a1", "tests": [{"kind": 1, "status": "Pass"}, {"kind": 2, "status": null}],
         "maintenance": [{"category": "Defect", "status": "New"}]}]}]})");
    // Well-formed JSON whose kind is a text, so the refusal has to come from reading the
    // repository and name the path to the value.
    Write("bad.json", R"({"groups": [{"name": "A", "items": [
        {"name": "a1", "tests": [{"kind": "one", "status": "Pass"}]}]}]})");
    Write("notes.txt", "not a repository\n");
    // 1e999 is valid JSON syntax but beyond the range of a double, so the message has to be about
    // the range and not about the syntax.
    Write("overflow.json", R"({"groups": [{"name": "A", "items": [
        {"name": "a1", "tests": [{"kind": 1e999, "status": "Pass"}]}]}]})");
    Write("overflow_scenario.json", R"({"repository": {}, "steps": [{"do": "update", "view": 1e999}]})");
    // Left empty, and used by the cases both as an input without results and as a repository path.
    std::filesystem::create_directory(dir_ / "folder");
  }
};

TEST_F(KivCliTest, ExitStatusesAndWhereMessagesGo) {
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // a part of stderr; "" for none at all
  } cases[] = {
      {{}, 2, "no command"},
      {{"frobnicate"}, 2, "no command 'frobnicate' (see 'kiv --help')"},
      {{"reprot"}, 2, "no command 'reprot'; did you mean 'report'?"},
      {{"help", "Info"}, 2, "no command 'Info'; did you mean 'info'?"},
      {{"import", "good.json", "--repp", "a.kiv"}, 2, "unknown option --repp; did you mean --repo?"},
      {{"import", "good.json", "--rep", "a.kiv"}, 2,
       "unknown option --rep; did you mean --repo or --replace?"},
      {{"import"}, 2, "missing arguments"},
      {{"import", "good.json"}, 2, "--repo FILE is required"},
      {{"import", "good.json", "x.kiv", "--repo", "y.kiv"}, 2,
       "good.json holds a JSON repository, which is imported on its own"},
      {{"import", "good.json", "--repo"}, 2, "--repo needs a value"},
      {{"import", "good.json", "--repo", "a.kiv", "--repo", "b.kiv"}, 2, "given twice"},
      {{"import", "good.json", "--colour", "red", "--repo", "a.kiv"}, 2, "unknown option --colour"},
      {{"import", "missing.json", "--repo", "a.kiv"}, 2, "missing.json: no such file"},
      {{"import", "bad.json", "--repo", "a.kiv"}, 2, "bad.json: groups[0].items[0].tests[0].kind: not an integer"},
      {{"import", "good.json", "--repo", "no/such/folder/a.kiv"}, 1,
       "no/such/folder/a.kiv: cannot create: the folder no/such/folder does not exist"},
      {{"demo", "no/such/d.kiv"}, 1, "no/such/d.kiv: cannot create: the folder no/such does not exist"},
      // Inputs that cannot be used, each named with what is wrong.
      {{"import", "overflow.json", "--repo", "a.kiv"}, 2,
       "overflow.json: groups[0].items[0].tests[0].kind: number out of range: 1e999"},
      {{"run", "overflow_scenario.json"}, 2,
       "overflow_scenario.json: steps[0].view: number out of range: 1e999"},
      {{"import", "folder", "--repo", "a.kiv"}, 2, "folder: a folder without JUnit XML test results"},
      {{"run", "folder"}, 2, "folder: a folder, not a JSON file"},
      {{"import", "/dev/zero", "--repo", "a.kiv"}, 2,
       "/dev/zero: a NUL byte at byte 1: not JUnit XML, CSV or JSON"},
      {{"run", "/dev/zero"}, 2, "/dev/zero: not JSON: a NUL byte at byte 1"},
      {{"import", "/proc/self/mem", "--repo", "a.kiv"}, 2, "/proc/self/mem: cannot be read: "},
      {{"info", "--repo", "folder"}, 2, "folder"},
      {{"demo", "--records", "many"}, 2, "--records takes a whole number"},
      {{"demo", "--records", "0"}, 2, "--records takes a whole number"},
      {{"demo", "--force=yes"}, 2, "--force takes no value"},
      {{"info"}, 2, "no repository named (REPO, or --repo REPO)"},
      {{"info", "x.kiv", "--repo", "y.kiv"}, 2, "the repository is named twice"},
      {{"info", "--repo", "missing.kiv"}, 2, "missing.kiv: no such file"},
      {{"info", "--repo", "notes.txt"}, 2, "notes.txt: not a Kiv repository"},
      {{"import", "good.json", "--repo=ok.kiv"}, 0, ""},
      {{"info", "--repo", "ok.kiv"}, 0, ""},
      // The repository as an argument, wherever --repo names one but for
      // import, whose argument is its input.
      {{"info", "ok.kiv"}, 0, ""},
      {{"info", "ok.kiv", "--group", "A"}, 0, ""},
      {{"info", "ok.kiv", "--group", "a"}, 2, "ok.kiv: no group \"a\"; did you mean \"A\"?"},
      {{"demo", "small.kiv", "--records", "10"}, 0, ""},
      {{"demo", "a.kiv", "--repo", "b.kiv"}, 2, "the repository is named twice"},
      {{"demo", "a.kiv", "b.kiv"}, 2, "too many arguments"},
      {{"open", "a.kiv", "--repo", "b.kiv"}, 2, "the repository is named twice"},
  };
  for (const auto& c : cases) {
    const Result r = Kiv(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "") << line;
    } else {
      EXPECT_THAT(r.err, HasSubstr(c.err)) << line;
      EXPECT_THAT(r.err, StartsWith("kiv")) << line;
      EXPECT_EQ(r.out, "") << line << ": errors go to stderr only";
      // Never a file of the program's own (a temporary, a writers' lock).
      EXPECT_THAT(r.err, Not(HasSubstr(".tmp-"))) << line;
      EXPECT_THAT(r.err, Not(HasSubstr(".lock"))) << line;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.kiv")) << "nothing written by a failed import";
}

TEST_F(KivCliTest, HelpForTheProgramAndForEachCommand) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--help"}, {"help"}, {"-h"}}) {
    const Result r = Kiv(args);
    EXPECT_EQ(r.status, 0);
    for (const char* command : {"import", "demo", "info"}) EXPECT_THAT(r.out, HasSubstr(command));
  }
  // Every command's help ends its description with an example of it.
  for (const std::string command :
       {"import", "demo", "info", "report", "run", "register", "unregister", "open"}) {
    EXPECT_THAT(Kiv({command, "--help"}).out, HasSubstr("\n\nexample:\n  kiv " + command + " "))
        << command;
  }
  // The help says what each command takes without --group.
  EXPECT_THAT(Flat(Kiv({"info", "--help"}).out), HasSubstr("(default: the whole repository, as /)"));
  EXPECT_THAT(Flat(Kiv({"report", "--help"}).out),
              HasSubstr("(default: the first top-level group; / for the whole repository)"));
  // The mapping of test results stays a list.
  const std::string import_help = Kiv({"import", "--help"}).out;
  for (const char* item : {"\n  - every <testcase>", "\n  - the item lies", "\n  - status:", "\n  - kind:"}) {
    EXPECT_THAT(import_help, HasSubstr(item));
  }
  for (const std::string command : {"import", "demo", "info"}) {
    // --help wins over whatever else the line holds.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{command, "--help"}, {command, "--bogus", "--help"}, {"help", command}}) {
      const Result r = Kiv(args);
      EXPECT_EQ(r.status, 0) << command;
      EXPECT_THAT(r.out, StartsWith("usage: kiv " + command)) << command;
      EXPECT_THAT(r.out, HasSubstr("--help")) << command;
      EXPECT_EQ(r.err, "");
    }
  }
}

// The expected text is built from the same constant as the program, so a new version number needs
// no change here.
TEST_F(KivCliTest, VersionIsTheBuildsOwn) {
  const Result r = Kiv({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("kiv ") + tallyscope::kVersion + "\n");
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(Kiv({"--help"}).out, HasSubstr("kiv --help | --version"));
}

// Help is filled to the terminal's width ($COLUMNS here; 80 when output is
// no terminal), breaking lines only where the words allow: the usage, the
// description's paragraphs and the lists of options, commands and exit
// statuses. Blocks laid out by hand (import's JSON shape) stay as written.
TEST_F(KivCliTest, HelpIsFilledToTheWidthOfTheTerminal) {
  // The lines that must fit: all but those of a description's indented
  // blocks, and a word longer than a line (a URI) on a line of its own.
  const auto filled_lines = [](const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    // usage holds until the first blank line. lists starts at one of the three headings and then
    // stays on to the end, so the indented lines of the lists are measured while those of a
    // description are not.
    bool usage = true, lists = false;
    for (std::string line; std::getline(in, line);) {
      if (line.empty()) usage = false;
      if (line == "options:" || line == "commands:" || line == "exit status:") lists = true;
      const std::size_t first = line.find_first_not_of(' ');
      // True when no space follows the first visible character. An empty line has no such
      // character and is kept as a line of length 0, which fits any width.
      const bool one_word = first != std::string::npos &&
                            line.find(' ', first) == std::string::npos;
      // Outside the usage and the lists, an indented line is taken as laid out by hand and
      // skipped.
      if ((usage || lists || !line.starts_with(" ")) && !one_word) all.push_back(line);
    }
    return all;
  };
  const auto words = [](const std::string& text) {
    std::vector<std::string> all;
    std::istringstream in(text);
    // Splitting at whitespace drops line breaks and padding, so texts filled to different widths
    // can be compared.
    for (std::string w; in >> w;) all.push_back(w);
    return all;
  };
  // The empty name at the end stands for the program's own help, where --help is the sole
  // argument.
  for (const std::string command : {"import", "demo", "info", "report", "run", "register",
                                    "unregister", "open", ""}) {
    std::vector<std::string> args = {"--help"};
    if (!command.empty()) args.insert(args.begin(), command);
    const Result wide = Kiv(args);
    for (const std::string& line : filled_lines(wide.out)) {
      EXPECT_LE(line.size(), 80u) << command << ": " << line;
    }
    // limits takes shell commands here, so the width is set for this run alone and the wide output
    // above is unaffected.
    const Result narrow = Kiv(args, "", {.limits = "export COLUMNS=50"});
    ASSERT_EQ(narrow.status, 0) << command;
    // A narrower page may move words to other lines but must not drop, cut or split them; checking
    // the line lengths alone would miss that.
    EXPECT_EQ(words(narrow.out), words(wide.out)) << command << ": the same words";
    for (const std::string& line : filled_lines(narrow.out)) {
      EXPECT_LE(line.size(), 50u) << command << ": " << line;
    }
  }
  // The description of open was one long line.
  EXPECT_THAT(Kiv({"open", "--help"}, "", {.limits = "export COLUMNS=50"}).out,
              HasSubstr("\nOpens Kiv's window: the repository's groups and\nitems on the left,"));
}

// A scripted session runs over a stored repository named either way.
TEST_F(KivCliTest, RunTakesTheStoredRepositoryAsAnArgumentToo) {
  // Called in the tests that expect run or report to succeed; those that just import, write a demo
  // or print info go without it.
  RegisterComponent();
  const std::string scenario = KIV_SCENARIOS "/change_chart.json";
  // The scenario's own repository is what gets stored, so the steps find the groups and items they
  // name.
  nlohmann::json repository = nlohmann::json::parse(tests::ReadFile(scenario))["repository"];
  // The stored copy goes without these two keys of the scenario. Erasing a key that is absent does
  // nothing, so the lines also hold for a scenario without them.
  repository.erase("current_group");
  repository.erase("current_item");
  Write("stored.json", repository.dump());
  ASSERT_EQ(Kiv({"import", "stored.json", "--repo", "stored.kiv"}).status, 0);
  const Result by_option = Kiv({"run", scenario, "--repo", "stored.kiv"});
  ASSERT_EQ(by_option.status, 0) << by_option.err;
  const Result by_argument = Kiv({"run", scenario, "stored.kiv"});
  ASSERT_EQ(by_argument.status, 0) << by_argument.err;
  // The same transcript both ways shows that the argument selects the stored repository just as
  // the option does.
  EXPECT_EQ(by_argument.out, by_option.out);
  EXPECT_THAT(Kiv({"run", scenario, "missing.kiv"}).err, HasSubstr("missing.kiv: no such file"));
  // Naming the same file both ways is refused too: what counts is that two names were given, not
  // whether they differ.
  EXPECT_THAT(Kiv({"run", scenario, "stored.kiv", "--repo", "stored.kiv"}).err,
              HasSubstr("the repository is named twice"));
}

// info counts the records below a group (or in the whole repository) by
// their texts and kinds, so that what a report leaves out can be seen.
TEST_F(KivCliTest, InfoCountsTheRecordsByWhatTheyHold) {
  Write("texts.json", R"({"groups": [
      {"name": "A", "items": [{"name": "a1",
          "tests": [{"kind": 1, "status": "Pass"}, {"kind": 7, "status": "pass"},
                    {"kind": 1, "status": "Pass"}, {"kind": 2, "status": null},
                    {"kind": 1, "status": " Pass"}],
          "maintenance": [{"category": "ToDo", "status": "New"}]}],
       "groups": [{"name": "B", "items": [{"name": "b1", "tests": [{"kind": 2, "status": ""}]}]}]},
      {"name": "C", "items": [{"name": "c1", "tests": [{"kind": 3, "status": "Fail"}]}]}]})");
  ASSERT_EQ(Kiv({"import", "texts.json", "--repo", "t.kiv"}).status, 0);
  const Result below = Kiv({"info", "t.kiv", "--group", "A"});
  ASSERT_EQ(below.status, 0) << below.err;
  EXPECT_THAT(below.out, HasSubstr("\ngroup:                \"A\": 2 groups, 2 items, 6 test records, "
                                   "1 maintenance record (itself and below)\n"));
  // Texts quoted (so that "" and " Pass" show), a missing one as (none),
  // the most frequent first; kinds in their order.
  EXPECT_THAT(below.out, HasSubstr("\ntest records below \"A\", by status:\n"
                                   "  \"Pass\"   2\n"
                                   "  \" Pass\"  1\n"
                                   "  \"\"       1\n"
                                   "  \"pass\"   1\n"
                                   "  (none)   1\n"));
  EXPECT_THAT(below.out, HasSubstr("\ntest records below \"A\", by kind:\n  1  3\n  2  2\n  7  1\n"));
  EXPECT_THAT(below.out, HasSubstr("\nmaintenance records below \"A\", by category:\n  \"ToDo\"  1\n"));
  EXPECT_THAT(below.out, HasSubstr("\nmaintenance records below \"A\", by status:\n  \"New\"  1\n"));
  EXPECT_THAT(below.out, Not(HasSubstr("Fail")));

  const Result all = Kiv({"info", "t.kiv"});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_THAT(all.out, HasSubstr("\ntest records in the repository, by kind:\n  1  3\n  2  2\n  3  1\n  7  1\n"));
  EXPECT_THAT(all.out, HasSubstr("  \"Fail\"   1\n"));
  EXPECT_THAT(all.out, Not(HasSubstr("\ngroup:")));
  // "/" is the whole repository, and a path may start with it.
  EXPECT_EQ(Kiv({"info", "t.kiv", "--group", "/"}).out, all.out);
  EXPECT_EQ(Kiv({"info", "t.kiv", "--group", "/A"}).out, below.out);
  const Result nowhere = Kiv({"info", "t.kiv", "--group", "/X"});
  EXPECT_EQ(nowhere.status, 2);
  EXPECT_THAT(nowhere.err, HasSubstr("t.kiv: no group \"X\""));
}

TEST_F(KivCliTest, ImportReplacesAFileOnlyWithForce) {
  const Result imported = Kiv({"import", "good.json", "--repo", "r.kiv"});
  ASSERT_EQ(imported.status, 0);
  EXPECT_EQ(imported.out, "wrote r.kiv: 1 group, 1 item, 2 test records, 1 maintenance record\n");
  // The bytes of the file are kept, not just its contents as a model, so that a rewrite with equal
  // records would be noticed too.
  const std::string first = tests::ReadFile(dir_ / "r.kiv");
  const Result again = Kiv({"import", "bad.json", "--repo", "r.kiv"});
  EXPECT_EQ(again.status, 2);
  // This input is fine by itself, so the refusal comes from the existing file, and the message has
  // to name the option that allows replacing it.
  const Result no_force = Kiv({"import", "good.json", "--repo", "r.kiv"});
  EXPECT_EQ(no_force.status, 2);
  EXPECT_THAT(no_force.err, HasSubstr("--force"));
  EXPECT_EQ(tests::ReadFile(dir_ / "r.kiv"), first);

  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the program reads it.
  std::ofstream(dir_ / "other.json") << R"({"name": "Other"})";
  ASSERT_EQ(Kiv({"import", "other.json", "--repo", "r.kiv", "--force"}).status, 0);
  std::shared_ptr<const model::Model> model;
  // Read back through the store library and not through info, so the check does not depend on
  // another command. The test itself needs the path below dir_, whereas the program is given bare
  // names.
  ASSERT_TRUE(store::OpenNamedRepository((dir_ / "r.kiv").string(), &model).ok());
  EXPECT_EQ(model->name(), com::Text(u"Other"));
}

// The per-file summary with its warnings goes to standard output, errors
// to standard error; --quiet leaves only the errors, and --json writes the
// same summary for scripts (to "-" in place of the printed one, which then
// goes to standard error).
TEST_F(KivCliTest, ImportSaysWhatEachFileBroughtQuietlyOrAsJson) {
  const std::string miscounted = std::string(KIV_IMPORT_FIXTURES) + "/mocha-miscounted.xml";
  const Result quiet = Kiv({"import", miscounted, "--repo", "r.kiv", "--quiet"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");

  const Result again = Kiv({"import", miscounted, "--repo", "r.kiv"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_THAT(again.out, StartsWith(miscounted + ": 3 test cases: 1 passed, 2 failed, 0 errors, 0 not "
                                                 "run; tests: 0 new, 0 changed, 3 unchanged\n"
                                                 "  warning: " + miscounted + ": line 5, column 132: "
                                                 "<testsuite name=\"Cart #total()\"> says tests=\"4\""));
  EXPECT_EQ(again.err, "");

  const Result json = Kiv({"import", miscounted, "--repo", "r.kiv", "--json", "-"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.err, StartsWith(miscounted + ": 3 test cases"));
  const nlohmann::json summary = nlohmann::json::parse(json.out);
  EXPECT_EQ(summary["run"]["number"], 3);
  ASSERT_EQ(summary["inputs"].size(), 1u);
  const nlohmann::json& in = summary["inputs"][0];
  EXPECT_EQ(in["name"], miscounted);
  EXPECT_EQ(in["cases"], 3);
  EXPECT_EQ(in["failed"], 2);
  EXPECT_EQ(in["tests"], nlohmann::json({{"new", 0}, {"changed", 0}, {"unchanged", 3}}));
  ASSERT_EQ(in["warnings"].size(), 1u);
  EXPECT_EQ(in["warnings"][0]["kind"], "suite counts");
  EXPECT_EQ(in["warnings"][0]["count"], 2);

  const Result to_file = Kiv({"import", miscounted, "--repo", "r.kiv", "--json", "s.json", "--quiet"});
  ASSERT_EQ(to_file.status, 0) << to_file.err;
  EXPECT_EQ(to_file.out, "");
  EXPECT_EQ(nlohmann::json::parse(tests::ReadFile(dir_ / "s.json"))["inputs"][0]["cases"], 3);

  std::ofstream(dir_ / "broken.xml") << "<testsuite><testcase name=\"a\">";
  const Result failed = Kiv({"import", "broken.xml", "--repo", "r.kiv", "--quiet"});
  EXPECT_EQ(failed.status, 2);
  EXPECT_EQ(failed.out, "");
  EXPECT_THAT(failed.err, HasSubstr("broken.xml: line 1"));
}

// Names reach the terminal escaped: no escape sequence of a name reaches it,
// and a newline in a name forges no row of a table.
// Test results merge into a repository: each run replaces the records of
// the tests it names, and the same run again changes nothing.
TEST_F(KivCliTest, ImportMergesTestResults) {
  const std::string fixtures = KIV_IMPORT_FIXTURES;
  const Result first = Kiv({"import", fixtures + "/surefire-reports", fixtures + "/ctest-junit.xml",
                            "--repo", "r.kiv"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out,
            fixtures + "/surefire-reports (2 files): 6 test cases: 3 passed, 1 failed, 1 error, 1 not "
                       "run; tests: 6 new, 0 changed, 0 unchanged\n" +
                fixtures + "/ctest-junit.xml: 5 test cases: 1 passed, 1 failed, 0 errors, 3 not run; "
                           "tests: 5 new, 0 changed, 0 unchanged\n"
            "read 3 files: 11 test records and 0 maintenance records of 11 items\n"
            "left out 1 file in folders that hold no JUnit XML (" + fixtures +
                "/surefire-reports/com.example.calc.CalculatorTest.txt)\n"
            "wrote r.kiv: 9 groups, 11 items, 11 test records, 0 maintenance records\n"
            "run 1 at 2024-05-02T09:40:00Z: 11 test results\n");
  // What the repository holds, less the file's size, which a run adds to.
  const auto holds = [&] {
    const std::string out = Kiv({"info", "--repo", "r.kiv"}).out;
    return out.substr(out.find('\n'));
  };
  const std::string info = holds();
  // Each file below the folder that holds it.
  EXPECT_THAT(info, HasSubstr("\n  surefire-reports       7        6             6"));
  EXPECT_THAT(info, HasSubstr("\n  import                 2        5             5"));

  ASSERT_EQ(Kiv({"import", fixtures + "/ctest-junit.xml", "--repo", "r.kiv"}).status, 0);
  EXPECT_EQ(holds(), info) << "the same file again changes no record";
  const std::string merged = tests::ReadFile(dir_ / "r.kiv");

  // A later run: one test fixed, one new, from a folder of the same name.
  Write("import/ctest-junit.xml", R"(<testsuite name="Linux-c++">
      <testcase name="unit_parse" classname="unit_parse" status="run"/>
      <testcase name="unit_io" classname="unit_io" status="run"/></testsuite>)");
  const Result later = Kiv({"import", "import/ctest-junit.xml", "--repo", "r.kiv", "--kind", "integration"});
  ASSERT_EQ(later.status, 0) << later.err;
  EXPECT_THAT(later.out, HasSubstr("wrote r.kiv: 9 groups, 12 items, 12 test records"));

  // A file that is cut short writes nothing.
  Write("cut.xml", "<testsuite name=\"s\">\n  <testcase name=\"t\">");
  const std::string before = tests::ReadFile(dir_ / "r.kiv");
  EXPECT_NE(before, merged);
  const Result cut = Kiv({"import", "import/ctest-junit.xml", "cut.xml", "--repo", "r.kiv"});
  EXPECT_EQ(cut.status, 2);
  EXPECT_EQ(cut.err, "kiv import: cut.xml: line 2, column 22: the file ends before <testsuite> "
                     "(line 1, column 20) is closed: it is cut short\n");
  EXPECT_EQ(cut.out, "");
  EXPECT_EQ(tests::ReadFile(dir_ / "r.kiv"), before);
}

// Results on standard input, from a pipe or from a FIFO are told by their
// content as a file is, and land as the same file of the current folder
// does: read on from what told them apart, never twice.
TEST_F(KivCliTest, ResultsFromStandardInputAndPipesAreToldByTheirContent) {
  const std::string fixtures = KIV_IMPORT_FIXTURES;
  const std::string gtest = tests::ReadFile(fs::path(fixtures) / "gtest.xml");
  Write("gtest.xml", gtest);
  Write("records.csv", "group,item,kind,status\nA,a,1,Pass\n");
  ASSERT_EQ(Kiv({"import", "gtest.xml", "records.csv", "--repo", "files.kiv"}).status, 0);
  const auto stored = [&](const std::string& repo) {
    const Result r = Kiv({"info", repo});
    return r.out.substr(r.out.find('\n'));
  };

  const Result redirected = Kiv({"import", "-", "--repo", "stdin.kiv"}, gtest);
  ASSERT_EQ(redirected.status, 0) << redirected.err;
  EXPECT_THAT(Kiv({"runs", "stdin.kiv"}).out, HasSubstr("  standard input\n"));
  const Result piped = Kiv({"import", "-", "--repo", "stdin.kiv"}, "",
                           {.input_command = "cat records.csv"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(stored("stdin.kiv"), stored("files.kiv"));

  // A FIFO named as a file, its writer started first.
  const Result fifo = Kiv({"import", "results.fifo", "--repo", "fifo.kiv"}, "",
                          {.limits = "mkfifo results.fifo && (cat gtest.xml > results.fifo &)"});
  ASSERT_EQ(fifo.status, 0) << fifo.err;
  ASSERT_EQ(Kiv({"import", "records.csv", "--repo", "fifo.kiv"}).status, 0);
  EXPECT_EQ(stored("fifo.kiv"), stored("files.kiv"));

  // Standard input that is neither, and JSON, which stays a whole
  // repository.
  const Result utf16 = Kiv({"import", "-", "--repo", "no.kiv"}, std::string("\xFF\xFEg\0r\0", 6));
  EXPECT_EQ(utf16.status, 2);
  EXPECT_EQ(utf16.err, "kiv import: standard input: UTF-16 text that is not XML: CSV records (and a "
                       "JSON repository) must be UTF-8\n");
  EXPECT_FALSE(fs::exists(dir_ / "no.kiv"));
  const Result json = Kiv({"import", "-", "--repo", "json.kiv"}, "", {.input_command = "cat good.json"});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_THAT(json.out, HasSubstr("wrote json.kiv: "));
}

// A folder and the same files named one by one put every test at the same
// path: each file's results below the folder that holds it.
TEST_F(KivCliTest, AFolderAndItsFilesByNameLandAlike) {
  const std::string fixtures = KIV_IMPORT_FIXTURES;
  ASSERT_EQ(Kiv({"import", fixtures + "/gradle", fixtures + "/surefire-reports", "--repo", "folders.kiv"}).status, 0);
  ASSERT_EQ(Kiv({"import", fixtures + "/gradle/test/TEST-com.example.calc.ParserTest.xml",
                 fixtures + "/surefire-reports/TEST-com.example.calc.CalculatorTest.xml",
                 fixtures + "/surefire-reports/TEST-com.example.calc.MemoryTest.xml", "--repo", "files.kiv"})
                .status,
            0);
  const auto tree = [&](const std::string& repo) {
    const Result r = Kiv({"info", repo});
    return r.out.substr(r.out.find('\n'));
  };
  EXPECT_EQ(tree("folders.kiv"), tree("files.kiv"));
  EXPECT_THAT(tree("files.kiv"), HasSubstr("\n  test  "));
  EXPECT_THAT(tree("files.kiv"), HasSubstr("\n  surefire-reports  "));
}

TEST_F(KivCliTest, ImportRefusesOptionsThatDoNotFitItsFiles) {
  Write("run.xml", "<testsuite><testcase name=\"t\"/></testsuite>");
  Write("records.csv", "group,item,kind,status\nA,a,1,Pass\n");
  const struct {
    std::vector<std::string> args;
    std::string err;
    std::string input = "";
  } cases[] = {
      {{"import", "run.xml", "--repo", "a.kiv", "--kind", "9"},
       "--kind takes 1 to 5, or unit, integration, system, acceptance, scenario"},
      {{"import", "run.xml", "--repo", "a.kiv", "--into", "CI//x"},
       "--into: the group path \"CI//x\" has an empty name in it"},
      {{"import", "run.xml", "--repo", "a.kiv", "--force"},
       "--force is for a JSON repository: results merge into a.kiv"},
      {{"import", "good.json", "--repo", "a.kiv", "--into", "CI"},
       "--into is for test results and CSV records; a JSON repository is imported whole"},
      {{"import", "run.xml", "-", "--repo", "a.kiv"},
       "standard input holds a JSON repository, which is imported on its own", "{}"},
      {{"import", "-", "run.xml", "-", "--repo", "a.kiv"}, "standard input (-) is named more than once"},
      {{"import", "records.csv", "--repo", "a.kiv", "--replace"},
       "--replace with CSV records needs --into PATH"},
      {{"import", "run.xml", "--repo", "run.xml"}, "--repo run.xml is run.xml, an input"},
  };
  for (const auto& c : cases) {
    const Result r = Kiv(c.args, c.input);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, 2) << line;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << line;
  }
  EXPECT_FALSE(fs::exists(dir_ / "a.kiv"));
  EXPECT_EQ(tests::ReadFile(dir_ / "run.xml"), "<testsuite><testcase name=\"t\"/></testsuite>");
}

TEST_F(KivCliTest, NamesWithControlCharactersArePrintedEscaped) {
  RegisterComponent();
  Write("odd.json", R"({"name": "title\u001b]0;pwned\u0007", "groups": [
      {"name": "\u001b[31mRed", "items": [{"name": "x", "tests": [{"kind": 1, "status": "Pass"}]}]},
      {"name": "A\nforged        9        9             9                    9"}]})");
  ASSERT_EQ(Kiv({"import", "odd.json", "--repo", "odd.kiv"}).status, 0);
  const Result info = Kiv({"info", "--repo", "odd.kiv"});
  ASSERT_EQ(info.status, 0) << info.err;
  // Looks for the raw bytes anywhere in the output, so a name that is printed unescaped in any
  // section is caught.
  EXPECT_EQ(info.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(info.out.find('\a'), std::string::npos);
  // The escaped form is quoted and spells the characters as \e and \a; the doubled backslashes
  // belong to this C++ literal.
  EXPECT_THAT(info.out, HasSubstr("name:                 \"title\\e]0;pwned\\a\"\n"));
  EXPECT_THAT(info.out, HasSubstr("\n  \"\\e[31mRed\"  "));
  EXPECT_THAT(info.out, HasSubstr("\n  \"A\\nforged "));
  // The name does contain "forged", so the check is that no line starts with it.
  EXPECT_EQ(info.out.find("\nforged"), std::string::npos) << "no forged row";

  // The report prints names by its own command, so the escaping is checked there again.
  const Result report = Kiv({"report", "Tests", "--repo", "odd.kiv"});
  ASSERT_EQ(report.status, 0) << report.err;
  EXPECT_EQ(report.out.find('\x1b'), std::string::npos);
  EXPECT_THAT(report.out, HasSubstr("group \"\\e[31mRed\""));
  // Here the control character comes from the command line and not from a file, and it has to be
  // escaped in the error message as well.
  const Result missing = Kiv({"report", "Tests", "--repo", "odd.kiv", "--group", "\x1b[2J"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err.find('\x1b'), std::string::npos) << missing.err;
  EXPECT_THAT(missing.err, HasSubstr("\\e[2J"));
}

// Endless input is refused at its first wrong byte, not read whole first.
TEST_F(KivCliTest, EndlessInputStopsAtItsFirstWrongByte) {
  for (const std::string command : {"import", "run"}) {
    std::vector<std::string> args = {command, "-"};
    if (command == "import") args.insert(args.end(), {"--repo", "a.kiv"});
    // Bounded by CPU time should it ever read on: the test ends either way.
    const Result r = Kiv(args, "", {.limits = "ulimit -t 20", .input_command = "yes"});
    EXPECT_EQ(r.status, 2) << command << ": " << r.err;
    if (command == "import") {
      // Told by its content, a CSV header without the columns it needs.
      EXPECT_THAT(r.err, HasSubstr("standard input: line 1, column 1: the header row names no column"));
    } else {
      EXPECT_THAT(r.err, HasSubstr("standard input: not JSON: "));
      EXPECT_THAT(r.err, HasSubstr("last read: 'y'"));
    }
  }
}

TEST_F(KivCliTest, ExitStatusSchemeIsInTheHelp) {
  const Result r = Kiv({"--help"});
  EXPECT_THAT(r.out, HasSubstr("exit status:\n  0  done\n  1  the work failed"));
  EXPECT_THAT(r.out, HasSubstr("  2  the command line or an input it names cannot be used"));
  // Wherever the lines are broken.
  const auto flat = [](const std::string& text) {
    // Joins the words with single spaces, so a phrase is found even where the help breaks the line
    // inside it.
    std::string out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
  };
  EXPECT_THAT(flat(Kiv({"import", "--help"}).out), HasSubstr("at most 1000 levels"));
  EXPECT_THAT(flat(Kiv({"import", "--help"}).out), HasSubstr("at most 256 MiB"));
  EXPECT_THAT(flat(Kiv({"run", "--help"}).out), HasSubstr("at most 256 MiB"));
}

// On a machine without libpq or libxml2 (which kiv opens only when it needs
// them), what needs them is refused in words that name the library; a name
// that reads as a server's is never taken for a file, and nothing else
// changes.
TEST_F(KivCliTest, WithoutAnOnDemandLibraryWhatNeedsItIsRefusedNeverGuessed) {
  Write("r.xml", R"(<testsuite name="S"><testcase classname="S" name="t"/></testsuite>)");
  const auto without = [](const char* libraries) {
    return Shell{.limits = std::string("export LD_PRELOAD=" KIV_WITHOUT_LIBRARIES
                                       " KIV_TEST_WITHOUT_LIBRARIES=") +
                           libraries +
                           " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"};
  };
  const Shell no_libpq = without("libpq.so.5");
  // Each command fails as it fails for an input it cannot use (import 1,
  // the readers 2), whichever form the name takes.
  const std::pair<std::vector<std::string>, int> commands[] = {
      {{"import", "r.xml", "--repo"}, 1}, {{"info"}, 2}, {{"report", "Tests"}, 2}};
  for (const char* server :
       {"host=db dbname=kiv repository=web", "hostile=db repository=web",
        "postgresql://qa@db/kiv?repository=web"}) {
    for (const auto& [command, status] : commands) {
      std::vector<std::string> args = command;
      args.push_back(server);
      const Result r = Kiv(args, "", no_libpq);
      EXPECT_EQ(r.status, status) << args[0] << " " << server << "\n" << r.err;
      EXPECT_THAT(r.err, HasSubstr("a PostgreSQL server cannot be reached without its client "
                                   "library: the library libpq.so.5 cannot be loaded"))
          << args[0] << " " << server;
      EXPECT_FALSE(fs::exists(dir_ / server)) << server << ": written as a file";
    }
  }
  EXPECT_THAT(Kiv({"info", "host=db repository=web"}, "", no_libpq).err,
              HasSubstr("named with its folder in front (./NAME)"));
  // A file stays a file.
  EXPECT_EQ(Kiv({"import", "r.xml", "--repo", "./host=db.kiv"}, "", no_libpq).status, 0);
  EXPECT_TRUE(fs::exists(dir_ / "host=db.kiv"));
  EXPECT_EQ(Kiv({"import", "good.json", "--repo", "plain.kiv"}, "", no_libpq).status, 0);

  const Result no_xml = Kiv({"import", "r.xml", "--repo", "x.kiv"}, "", without("libxml2.so.2"));
  EXPECT_EQ(no_xml.status, 1) << no_xml.err;
  EXPECT_THAT(no_xml.err, HasSubstr("the library libxml2.so.2 cannot be loaded"));
  EXPECT_FALSE(fs::exists(dir_ / "x.kiv"));
}

// Output that does not reach its destination fails the command: a full
// device, and a file size limit that cuts a transcript short. (The shell
// opens /dev/full itself; no writer of kiv's can replace it.)
TEST_F(KivCliTest, OutputThatCannotBeWrittenFailsTheCommand) {
  if (!testkit::IsCharacterDevice("/dev/full")) {
    GTEST_SKIP() << "/dev/full is not a character device on this machine: something replaced it "
                    "with a file, and it no longer refuses writes";
  }
  RegisterComponent();
  ASSERT_EQ(Kiv({"import", "good.json", "--repo", "r.kiv"}).status, 0);
  const std::string scenario = KIV_SCENARIOS "/change_chart.json";
  const std::vector<std::vector<std::string>> commands = {
      {"run", scenario},
      {"info", "--repo", "r.kiv"},
      {"report", "Tests", "--repo", "r.kiv"},
      {"report", "Tests", "r.kiv", "--png", "-"},
      {"import", "good.json", "--repo", "new.kiv"},
      {"--help"},
      {"info", "--help"},
  };
  for (const auto& args : commands) {
    std::string line;
    for (const auto& a : args) line += a + " ";
    fs::remove(dir_ / "new.kiv");
    ASSERT_EQ(Kiv(args).status, 0) << line;
    fs::remove(dir_ / "new.kiv");
    const Result full = Kiv(args, "", {.out = "/dev/full"});
    if (!testkit::IsCharacterDevice("/dev/full")) {
      GTEST_SKIP() << "/dev/full stopped being a character device while the test ran (something "
                      "replaced it with a plain file): what was written there proves nothing";
    }
    EXPECT_EQ(full.status, 1) << line << "\n" << full.err;
    EXPECT_THAT(full.err, HasSubstr("kiv: the output could not be written: No space left on device"))
        << line;
  }
  // One block (512 or 1024 bytes, as the shell counts): the transcript is
  // longer.
  const std::string whole = Kiv({"run", scenario}).out;
  const Result cut = Kiv({"run", scenario}, "", {.limits = "ulimit -f 1"});
  EXPECT_EQ(cut.status, 1) << cut.err;
  EXPECT_LT(cut.out.size(), whole.size());
  EXPECT_EQ(cut.out, whole.substr(0, cut.out.size()));
  EXPECT_THAT(cut.err, HasSubstr("kiv: the output could not be written: File too large"));
}

// A repository or a registry named through a link is written where the
// link leads, and the link stays; one that is no file is never replaced.
TEST_F(KivCliTest, RepositoriesAndTheRegistryAreWrittenWhereTheirLinksLead) {
  fs::create_directory(dir_ / "keep");
  fs::create_symlink("keep/registry", registry_);
  fs::create_symlink("keep/r.kiv", dir_ / "r.kiv");
  RegisterComponent();
  Write("more.csv", "group,item,kind,status\nB,b1,2,Fail\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", "good.json", "--repo", "r.kiv"},
        {"import", "more.csv", "--repo", "r.kiv"},
        {"demo", "r.kiv", "--force", "--records", "10"},
        {"import", "more.csv", "--repo", "keep/../r.kiv"}}) {
    const Result r = Kiv(args);
    EXPECT_EQ(r.status, 0) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "r.kiv")) << args[0] << " " << args[1];
  }
  EXPECT_EQ(Kiv({"report", "Tests", "keep/r.kiv"}).status, 0) << "the one repository, registered";
  EXPECT_TRUE(fs::is_symlink(registry_));
  EXPECT_EQ(Kiv({"unregister", TALLYSCOPE_LIBRARY}).status, 0);
  EXPECT_TRUE(fs::is_symlink(registry_));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir_ / "keep")) kept.push_back(e.path().filename());
  std::sort(kept.begin(), kept.end());
  // The repository's log and its index lie beside the file, where the
  // link leads.
  EXPECT_THAT(kept, ::testing::ElementsAre("r.kiv", "r.kiv-shm", "r.kiv-wal", "registry",
                                           "registry.lock"));

  const std::string null = testkit::CharacterDevice(dir_, testkit::kNullDevice);
  if (null.empty()) GTEST_SKIP() << "no null character device";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"import", "good.json", "--repo", null, "--force"},
        {"import", "more.csv", "--repo", null},
        {"demo", null}}) {
    const Result r = Kiv(args);
    EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(null + ": a character device, not a file; it is left as it is\n"));
  }
  EXPECT_TRUE(testkit::IsCharacterDevice(null));
}

// An error quotes the faulty value, but never a megabyte of it: the start
// of a long one and its length.
TEST_F(KivCliTest, ErrorsQuoteALongValueCutWithItsLength) {
  const std::string long_text(1'000'000, 'k');
  const struct {
    const char* file;
    std::string content;
    std::string err;  // a part of stderr
  } cases[] = {
      {"kind.csv", "group,item,kind,status\nA,x," + long_text + ",Pass\n",
       "kind: \"" + long_text.substr(0, 100) + "...\" (1000000 bytes) is not a kind"},
      {"kind.xml",
       "<testsuite name=\"s\"><testcase name=\"c\"><properties><property name=\"kind\" value=\"" +
           long_text + "\"/></properties></testcase></testsuite>",
       "\"" + long_text.substr(0, 100) + "...\" (1000000 bytes) is not a kind"},
      {"twice.json",
       R"({"groups": [{"name": ")" + long_text + R"("}, {"name": ")" + long_text + R"("}]})",
       "also named \"" + long_text.substr(0, 100) + "...\" (1000000 bytes)"},
      {"huge.json", R"({"groups": [{"name": "A", "items": [{"name": "a", "tests": [{"kind": 1)" +
                        std::string(1'000'000, '0') + "}]}]}]}",
       "number out of range: 1" + std::string(99, '0') + "... (1000001 bytes)"},
  };
  for (const auto& c : cases) {
    Write(c.file, c.content);
    const Result r = Kiv({"import", c.file, "--repo", "a.kiv"});
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.file;
    EXPECT_LT(r.err.size(), 1000u) << c.file;
  }
}

TEST_F(KivCliTest, DemoWritesASampleThatInfoDescribes) {
  // Without a repository argument the sample goes to demo.kiv in the current folder, with the
  // default numbers of records checked below.
  const Result demo = Kiv({"demo"});
  ASSERT_EQ(demo.status, 0) << demo.err;
  EXPECT_THAT(demo.out, HasSubstr("wrote demo.kiv"));
  const Result info = Kiv({"info", "--repo", "demo.kiv"});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("test records:         4000"));
  EXPECT_THAT(info.out, HasSubstr("maintenance records:  1500"));
  EXPECT_THAT(info.out, HasSubstr("Demo repository"));

  // --records sets the number of test records, so info has to show 20000 in place of the default
  // 4000.
  const Result large = Kiv({"demo", "--repo", "large.kiv", "--records", "20000", "--seed", "9"});
  ASSERT_EQ(large.status, 0) << large.err;
  EXPECT_THAT(Kiv({"info", "--repo", "large.kiv"}).out, HasSubstr("test records:         20000"));
  // The same command as at the start now fails, since demo does not write over an existing file
  // when --force is not given.
  EXPECT_EQ(Kiv({"demo"}).status, 2) << "demo.kiv exists";
}

}  // namespace
}  // namespace kiv
