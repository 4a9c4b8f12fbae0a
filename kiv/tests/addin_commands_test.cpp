// The commands that work with add-ins, run as a user runs them: report,
// register and unregister, and the help of every one of them and of run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "com/registry.h"
#include "kiv/tests/kiv_process.h"
#include "testkit/special_files.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Shop: cart (1 Pass, 1 Pass, 3 Fail; Issue Complete) and, below it, Pay:
// card (5 ""). Bare holds only an empty group. Ops: deploy (ToDo New twice).
// Broken: a test of kind 30, which no report can count. Odd: records that
// are counted but never drawn ("pass", kind 7; "Task", "Closed") beside
// some that are (kind 2 "Pass", kind 2 with no status; "Defect" "New").
constexpr char kRepository[] = R"({"groups": [
  {"name": "Shop", "items": [{"name": "cart",
      "tests": [{"kind": 1, "status": "Pass"}, {"kind": 1, "status": "Pass"}, {"kind": 3, "status": "Fail"}],
      "maintenance": [{"category": "Issue", "status": "Complete"}]}],
   "groups": [{"name": "Pay", "items": [{"name": "card", "tests": [{"kind": 5, "status": ""}]}]}]},
  {"name": "Bare", "groups": [{"name": "Inner"}]},
  {"name": "Ops", "items": [{"name": "deploy", "maintenance": [
      {"category": "ToDo", "status": "New"}, {"category": "ToDo", "status": "New"}]}]},
  {"name": "Broken", "items": [{"name": "odd", "tests": [{"kind": 30, "status": "Pass"}]}]},
  {"name": "Odd", "items": [{"name": "mixed",
      "tests": [{"kind": 1, "status": "pass"}, {"kind": 7, "status": "Pass"},
                {"kind": 2, "status": "Pass"}, {"kind": 2, "status": null}],
      "maintenance": [{"category": "Defect", "status": "New"}, {"category": "Task", "status": "New"},
                      {"category": "Defect", "status": "Closed"}]}]}]})";

// The words of `text`, one blank between each: what a reader reads,
// wherever the lines were broken.
std::string Flat(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The words of the line of the chart table that starts with `label`.
std::vector<std::string> Row(const std::string& table, const std::string& label) {
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(label + " ")) continue;
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
  }
  return {};
}

uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

class AddInCommandsTest : public tests::KivProcessTest {
 protected:
  void SetUp() override {
    KivProcessTest::SetUp();
    Write("r.json", kRepository);
    ASSERT_EQ(Kiv({"import", "r.json", "--repo", "r.kiv"}).status, 0);
  }
};

TEST_F(AddInCommandsTest, ReportPrintsTheChartAndWritesValidFiles) {
  RegisterComponent();
  const std::string before = tests::ReadFile(dir_ / "r.kiv");
  const tests::Result r = Kiv(
      {"report", "Tests", "--repo", "r.kiv", "--png", "t.png", "--svg", "t.svg", "--pdf", "t.pdf"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_THAT(r.out, HasSubstr("group \"Shop\""));
  EXPECT_THAT(r.out, HasSubstr("Tests Summary"));
  // The last column's label is one blank, shown quoted.
  EXPECT_THAT(r.out, HasSubstr("  Not run  Pass  Failed  Deffered  Cancelled  \" \"\n"));
  // Shop and Pay below it: kind 1 Pass twice, kind 3 Fail, kind 5 with the empty status.
  EXPECT_THAT(Row(r.out, "Unit"), ElementsAre("Unit", "0", "2", "0", "0", "0", "0"));
  EXPECT_THAT(Row(r.out, "Integration"), ElementsAre("Integration", "0", "0", "0", "0", "0", "0"));
  EXPECT_THAT(Row(r.out, "System"), ElementsAre("System", "0", "0", "1", "0", "0", "0"));
  EXPECT_THAT(Row(r.out, "Scenario"), ElementsAre("Scenario", "0", "0", "0", "0", "0", "1"));
  EXPECT_THAT(r.out, HasSubstr("wrote t.png (PNG, 1324 x 1024 pixels)"));
  EXPECT_THAT(r.out, HasSubstr("printed to t.pdf"));

  // The view's 662 x 512 pixels at twice their size.
  const std::string png = tests::ReadFile(dir_ / "t.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(png.substr(12, 4), "IHDR");
  EXPECT_EQ(BigEndian(png, 16), 1324u);
  EXPECT_EQ(BigEndian(png, 20), 1024u);
  const std::string svg = tests::ReadFile(dir_ / "t.svg");
  EXPECT_THAT(svg, HasSubstr("<svg"));
  EXPECT_THAT(svg, HasSubstr("</svg>"));
  EXPECT_THAT(svg, HasSubstr(">Tests Summary<")) << "titles stay text";
  const std::string pdf = tests::ReadFile(dir_ / "t.pdf");
  EXPECT_THAT(pdf, StartsWith("%PDF-"));
  EXPECT_THAT(pdf.substr(pdf.size() > 16 ? pdf.size() - 16 : 0), HasSubstr("%%EOF"));

  EXPECT_EQ(tests::ReadFile(dir_ / "r.kiv"), before) << "a report only reads";
}

// Without XDG_RUNTIME_DIR (cron, containers, su) Qt's warning about it does
// not reach the user of a command without a screen; others still do.
TEST_F(AddInCommandsTest, HeadlessCommandsDropOnlyTheMissingRuntimeFolderWarning) {
  RegisterComponent();
  const std::vector<std::vector<std::string>> commands = {
      {"report", "Tests", "--repo", "r.kiv"}, {"run", KIV_SCENARIOS "/change_chart.json"}};
  for (const auto& args : commands) {
    const tests::Result r = Kiv(args, "", {.runtime_dir = false});
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err, "") << args[0];
  }
  fs::create_directory(dir_ / "open");
  fs::permissions(dir_ / "open", fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  const tests::Result r = Kiv({"report", "Tests", "--repo", "r.kiv"}, "",
                              {.limits = "export XDG_RUNTIME_DIR=\"$PWD/open\"", .runtime_dir = false});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("wrong permissions on runtime directory"));
}

// The window's command printed Qt's warning wherever XDG_RUNTIME_DIR was
// not set, under every platform plug-in, and the offscreen and minimal
// plug-ins' notice about every window shown; an unusable runtime folder is
// still reported. (The window opens, then the missing file ends it.)
TEST_F(AddInCommandsTest, TheWindowsCommandDropsOnlyQtsUninformativeMessages) {
  RegisterComponent();
  for (const char* platform : {"offscreen", "minimal"}) {
    const tests::Result r =
        Kiv({"open", "missing.kiv"}, "",
            {.limits = std::string("export QT_QPA_PLATFORM=") + platform, .runtime_dir = false});
    EXPECT_EQ(r.status, 2) << platform << ": " << r.err;
    EXPECT_EQ(r.err, "kiv open: missing.kiv: no such file\n") << platform;
  }
  fs::create_directory(dir_ / "open");
  fs::permissions(dir_ / "open", fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
  const tests::Result r = Kiv(
      {"open", "missing.kiv"}, "",
      {.limits = "export QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=\"$PWD/open\"", .runtime_dir = false});
  EXPECT_THAT(r.err, HasSubstr("wrong permissions on runtime directory"));
}

TEST_F(AddInCommandsTest, ReportOfAnotherGroupAndKind) {
  RegisterComponent();
  const tests::Result r = Kiv({"report", "Maintenance", "--repo", "r.kiv", "--group", "Ops"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(Row(r.out, ""), ElementsAre("New", "Verified", "Complete"));
  EXPECT_THAT(Row(r.out, "Defects"), ElementsAre("Defects", "0", "0", "0"));
  EXPECT_THAT(Row(r.out, "Tasks"), ElementsAre("Tasks", "2", "0", "0"));
  EXPECT_THAT(r.out, Not(HasSubstr("wrote"))) << "no files asked for";
  EXPECT_EQ(Kiv({"report", "Maintenance", "--repo", "r.kiv", "--group", "/Ops"}).out, r.out);

  // "/": the whole repository, every top-level group below it.
  const tests::Result whole = Kiv({"report", "Maintenance", "r.kiv", "--group", "/", "--json", "-"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  EXPECT_THAT(whole.err, HasSubstr("report \"Maintenance\" of r.kiv, the whole repository (add-in"));
  EXPECT_THAT(Flat(whole.err), HasSubstr("The chart shows 4 of the 6 maintenance records below \"/\" (the whole "
                                         "repository); 2 are left out"));
  const nlohmann::json table = nlohmann::json::parse(whole.out);
  EXPECT_EQ(table["group"], "/");
  EXPECT_EQ(table["records"]["below_group"], 6);
  EXPECT_EQ(table["values"].dump(), "[[1,0,0],[0,0,0],[0,0,1],[2,0,0]]");
}

TEST_F(AddInCommandsTest, ReportErrorsSayWhatIsWrong) {
  const tests::Result unregistered = Kiv({"report", "Tests", "--repo", "r.kiv"});
  EXPECT_EQ(unregistered.status, 1);
  EXPECT_THAT(unregistered.err, HasSubstr("no add-in is registered for Kiv"));
  EXPECT_THAT(unregistered.err, HasSubstr("kiv register"));

  RegisterComponent();
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      {{"report", "Tests"}, 2, "no repository named (REPO, or --repo REPO)"},
      {{"report", "--repo", "r.kiv"}, 2, "missing arguments"},
      {{"report", "Tests", "--repo", "none.kiv"}, 2, "none.kiv: no such file"},
      {{"report", "Tests", "--repo", "r.json"}, 2, "r.json: not a Kiv repository"},
      {{"report", "Tests", "--repo", "r.kiv", "--group", "Shop/Nope"}, 2, "no group \"Shop/Nope\""},
      {{"report", "Graphs", "--repo", "r.kiv"},
       2,
       "no add-in offers the report \"Graphs\" for group \"Shop\"; offered: \"Tests\", "
       "\"Maintenance\""},
      {{"report", "tests", "--repo", "r.kiv"}, 2, "offered: \"Tests\", \"Maintenance\""},
      {{"report", "Tests", "--repo", "r.kiv", "--group", "Bare"}, 2, "hold no items"},
      {{"report", "Tests", "--repo", "r.kiv", "--png", "no/such/folder/t.png"},
       2,
       "--png no/such/folder/t.png: the folder no/such/folder does not exist"},
      {{"report", "Tests", "--repo", "r.kiv", "--group", "Broken"},
       1,
       "add-in Tallyscope.Kivaddin: Kiv_MenuClick failed: subscript out of range"},
  };
  for (const auto& c : cases) {
    const tests::Result r = Kiv(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.status, c.status) << line << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << line;
    EXPECT_THAT(r.err, StartsWith("kiv report: ")) << line;
  }
}

// A report's records are read while Qt starts, before the add-in asks for
// them; a file whose records are damaged fails the report as the walk meets
// the damage, once, in the same words, and damage in records of the other
// kind, which the report does not count, is never read.
TEST_F(AddInCommandsTest, DamagedRecordsFailTheReportThatCountsThemAndNoOther) {
  RegisterComponent();
  const struct {
    std::string edit;
    std::string fails;   // the report that meets the damage
    std::string passes;  // the one that never reads it, and a row of its table
    std::vector<std::string> row;
    std::string damage;
  } cases[] = {
      {"UPDATE tests SET status = 999 WHERE kind = 3", "Tests", "Maintenance",
       {"Issues", "0", "0", "1"}, "a test record of item 1 refers to a text that is not there"},
      {"UPDATE maintenance SET category = 999", "Maintenance", "Tests",
       {"System", "0", "0", "1", "0", "0", "0"},
       "a maintenance record of item 1 refers to a text that is not there"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(Kiv({"import", "r.json", "--repo", "d.kiv", "--force"}).status, 0);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "d.kiv").c_str(), &db), SQLITE_OK);
    const int edited = sqlite3_exec(db, c.edit.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ASSERT_EQ(edited, SQLITE_OK) << c.edit;

    const tests::Result failed = Kiv({"report", c.fails, "--repo", "d.kiv", "--png", "t.png"});
    EXPECT_EQ(failed.status, 1) << c.edit << "\n" << failed.err;
    EXPECT_EQ(failed.err,
              "kiv report: add-in Tallyscope.Kivaddin: Kiv_MenuClick failed: invalid data: d.kiv: "
              "damaged: " + c.damage + "\n");
    EXPECT_FALSE(fs::exists(dir_ / "t.png")) << c.edit;

    const tests::Result passed = Kiv({"report", c.passes, "--repo", "d.kiv"});
    EXPECT_EQ(passed.status, 0) << c.edit << "\n" << passed.err;
    EXPECT_THAT(Row(passed.out, c.row.front()), ::testing::ElementsAreArray(c.row)) << c.edit;
  }
}

// Under its table a report says how many of the records below the group
// its chart shows and how many it leaves out, and how to see which.
TEST_F(AddInCommandsTest, ReportSaysHowManyRecordsItsChartLeavesOut) {
  RegisterComponent();
  const struct {
    std::vector<std::string> args;
    std::string said;
  } cases[] = {
      {{"report", "Tests", "r.kiv", "--group", "Odd"},
       "The chart shows 2 of the 4 test records below \"Odd\"; 2 are left out, with a status or "
       "kind that the report does not list. To count them by status and kind: kiv info r.kiv "
       "--group Odd"},
      {{"report", "Maintenance", "r.kiv", "--group", "Odd"},
       "The chart shows 1 of the 3 maintenance records below \"Odd\"; 2 are left out, with a "
       "status or category that the report does not list. To count them by status and "
       "category: kiv info r.kiv --group Odd"},
      {{"report", "Tests", "r.kiv"}, "The chart shows all 4 test records below \"Shop\"."},
      {{"report", "Maintenance", "r.kiv", "--group", "Shop/Pay"},
       "There are no maintenance records below \"Shop/Pay\"."},
  };
  for (const auto& c : cases) {
    const tests::Result r = Kiv(c.args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(Flat(r.out), HasSubstr(c.said));
  }
  const tests::Result json =
      Kiv({"report", "Tests", "r.kiv", "--group", "Odd", "--json", "-"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(nlohmann::json::parse(json.out)["records"],
            nlohmann::json({{"counted", "test records"}, {"below_group", 4}, {"shown", 2},
                            {"left_out", 2}}));
}

// The runs a repository keeps change nothing a report counts: the same
// imports, each made twice and so kept as runs, give the same tables and
// the same line of what the chart leaves out as the repository that the
// kiv before runs wrote of them (a format-1 file, which keeps none).
TEST_F(AddInCommandsTest, ReportsCountTheSameWithRunsKept) {
  RegisterComponent();
  const std::string fixtures = KIV_IMPORT_FIXTURES;
  fs::copy_file(fs::path(KIV_STORE_FIXTURES) / "results-format1.kiv", dir_ / "old.kiv");
  for (int twice = 0; twice < 2; ++twice) {
    ASSERT_EQ(Kiv({"import", fixtures + "/surefire-reports", "--repo", "runs.kiv"}).status, 0);
    // Below the groups the older kiv named after each file.
    ASSERT_EQ(Kiv({"import", fixtures + "/pytest-junit.xml", "--repo", "runs.kiv", "--into",
                   "pytest-junit"})
                  .status,
              0);
    ASSERT_EQ(Kiv({"import", fixtures + "/gtest.xml", "--repo", "runs.kiv", "--into", "gtest"}).status,
              0);
    ASSERT_EQ(Kiv({"import", fixtures + "/tests.csv", fixtures + "/maintenance.csv", "--repo", "runs.kiv",
                   "--into", "CSV"})
                  .status,
              0);
  }
  ASSERT_THAT(Kiv({"runs", "runs.kiv"}).out, HasSubstr("\n  4  "));
  const auto report = [&](const std::string& kind, const std::string& repo, const std::string& group) {
    const tests::Result r = Kiv({"report", kind, repo, "--group", group, "--csv", "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    // What is printed but for its first line, which names the repository,
    // and the hint that names it again.
    std::string printed = Flat(r.err.substr(r.err.find('\n')));
    printed = printed.substr(0, printed.find(" To count them"));
    return r.out + printed;
  };
  for (const char* group : {"surefire-reports", "pytest-junit", "gtest", "CSV", "CSV/Billing"}) {
    for (const char* kind : {"Tests", "Maintenance"}) {
      EXPECT_EQ(report(kind, "runs.kiv", group), report(kind, "old.kiv", group)) << kind << " " << group;
    }
  }
  EXPECT_THAT(report("Tests", "runs.kiv", "CSV"), HasSubstr("The chart shows all 5 test records below \"CSV\"."));
}

// The drawn table goes out with its labels, rows and columns as the chart
// shows them, to files or to standard output, which then carries it alone.
TEST_F(AddInCommandsTest, ReportWritesTheDrawnTableAsCsvAndJson) {
  RegisterComponent();
  const std::string csv =
      "Type of Tests,Not run,Pass,Failed,Deffered,Cancelled,\" \"\r\n"
      "Unit,0,2,0,0,0,0\r\n"
      "Integration,0,0,0,0,0,0\r\n"
      "System,0,0,1,0,0,0\r\n"
      "Acceptance,0,0,0,0,0,0\r\n"
      "Scenario,0,0,0,0,0,1\r\n";
  const tests::Result files = Kiv({"report", "Tests", "r.kiv", "--csv", "t.csv", "--json", "t.json"});
  ASSERT_EQ(files.status, 0) << files.err;
  EXPECT_THAT(files.out, HasSubstr("\nwrote t.csv (CSV)\nwrote t.json (JSON)\n"));
  EXPECT_EQ(tests::ReadFile(dir_ / "t.csv"), csv);
  const nlohmann::json table = nlohmann::json::parse(tests::ReadFile(dir_ / "t.json"));
  EXPECT_EQ(table["kind"], "Tests");
  EXPECT_EQ(table["title"], "Tests Summary");
  EXPECT_EQ(table["group"], "Shop");
  EXPECT_EQ(table["rows"], nlohmann::json({"Unit", "Integration", "System", "Acceptance", "Scenario"}));
  EXPECT_EQ(table["columns"],
            nlohmann::json({"Not run", "Pass", "Failed", "Deffered", "Cancelled", " "}));
  EXPECT_EQ(table["values"].dump(),
            "[[0,2,0,0,0,0],[0,0,0,0,0,0],[0,0,1,0,0,0],[0,0,0,0,0,0],[0,0,0,0,0,1]]");

  const tests::Result to_stdout = Kiv({"report", "Tests", "r.kiv", "--csv", "-"});
  ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
  EXPECT_EQ(to_stdout.out, csv) << "nothing else on standard output";
  EXPECT_THAT(to_stdout.err, HasSubstr("Tests Summary"));
  EXPECT_THAT(Row(to_stdout.err, "Unit"), ElementsAre("Unit", "0", "2", "0", "0", "0", "0"));
  EXPECT_THAT(to_stdout.err, HasSubstr("wrote the CSV to standard output\n"));
  const struct {
    const char* option;
    const char* starts;
  } pictures[] = {{"--png", "\x89PNG\r\n"}, {"--svg", "<?xml"}, {"--pdf", "%PDF-"}, {"--json", "{\""}};
  for (const auto& p : pictures) {
    const tests::Result r = Kiv({"report", "Tests", "r.kiv", p.option, "-", "--csv", "t2.csv"});
    ASSERT_EQ(r.status, 0) << p.option << ": " << r.err;
    EXPECT_THAT(r.out, StartsWith(p.starts)) << p.option;
    EXPECT_THAT(r.err, HasSubstr("Tests Summary")) << p.option;
    EXPECT_THAT(r.err, HasSubstr("wrote t2.csv (CSV)")) << p.option;
    EXPECT_EQ(tests::ReadFile(dir_ / "t2.csv"), csv) << p.option;
  }
}

// Outputs are checked before the report runs (here it could not even
// start: no add-in is registered), and a name must end in its format's
// suffix, or have none.
TEST_F(AddInCommandsTest, ReportChecksItsOutputsFirst) {
  fs::create_directory(dir_ / "folder");
  const struct {
    std::vector<std::string> outputs;
    std::string err;
  } refused[] = {
      {{"--png", "x.jpg"},
       "--png x.jpg: the name ends in .jpg, but --png writes PNG; name the file x.png"},
      {{"--json", "sub/t.csv"}, "--json sub/t.csv: the name ends in .csv, but --json writes JSON"},
      {{"--svg", "no/such/t.svg"}, "--svg no/such/t.svg: the folder no/such does not exist"},
      {{"--csv", "r.json/t.csv"}, "--csv r.json/t.csv: r.json is no folder"},
      {{"--pdf", "folder"}, "--pdf folder: a folder, not a file"},
      {{"--pdf", ""}, "--pdf needs a file name ('-' for standard output)"},
      {{"--png", "-", "--json", "-"},
       "--png and --json both name standard output ('-'), which carries one output alone"},
  };
  for (const auto& c : refused) {
    std::vector<std::string> args = {"report", "Tests", "r.kiv"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const tests::Result r = Kiv(args);
    EXPECT_EQ(r.status, 2) << c.err << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(r.out, "");
  }
  // These pass the check and only then meet the missing add-in.
  for (const std::vector<std::string>& outputs :
       {std::vector<std::string>{"--png", "T.PNG"}, {"--svg", "chart"}, {"--pdf", "folder/t.pdf"}}) {
    std::vector<std::string> args = {"report", "Tests", "r.kiv"};
    args.insert(args.end(), outputs.begin(), outputs.end());
    const tests::Result r = Kiv(args);
    EXPECT_EQ(r.status, 1) << outputs[1];
    EXPECT_THAT(r.err, HasSubstr("no add-in is registered")) << outputs[1];
  }
  RegisterComponent();
  ASSERT_EQ(Kiv({"report", "Tests", "r.kiv", "--png", "chart"}).status, 0);
  EXPECT_THAT(tests::ReadFile(dir_ / "chart"), StartsWith("\x89PNG")) << "no suffix, no claim";
}

// With the file size limited (as on a full disk) no output counts as
// written unless all of it was, and the file it replaces stays as it was.
TEST_F(AddInCommandsTest, OutputsThatCannotBeWrittenWholeFailAndKeepTheOldFiles) {
  RegisterComponent();
  for (const char* option : {"--pdf", "--png", "--svg"}) {
    const std::string file = std::string("t.") + (option + 2);
    ASSERT_EQ(Kiv({"report", "Tests", "--repo", "r.kiv", option, file}).status, 0) << option;
    const std::string good = tests::ReadFile(dir_ / file);
    ASSERT_GT(good.size(), 8u * 1024) << option << ": more than the limit below";
    const tests::Result r = Kiv({"report", "Tests", "--repo", "r.kiv", option, file}, "",
                                {.limits = "ulimit -f 8"});
    EXPECT_EQ(r.status, 1) << option << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(file + ": cannot write: File too large")) << option;
    EXPECT_THAT(r.err, Not(HasSubstr(dir_.string()))) << option << ": named as given";
    EXPECT_THAT(r.out, Not(HasSubstr("printed to"))) << option;
    EXPECT_TRUE(tests::ReadFile(dir_ / file) == good) << option << ": the old file stays";
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_THAT(left, ElementsAre("err.txt", "out.txt", "r.json", "r.kiv", "r.kiv-shm", "r.kiv-wal",
                                "registry", "registry.lock", "runtime", "t.pdf", "t.png", "t.svg"));
}

// A report only reads its repository: no output may be it, by any name,
// and no two outputs one file. (The repository here is named without a
// suffix, as an output may be.)
TEST_F(AddInCommandsTest, ReportRefusesOutputsThatAreTheRepositoryOrEachOther) {
  RegisterComponent();
  fs::copy_file(dir_ / "r.kiv", dir_ / "data");
  fs::create_symlink("data", dir_ / "link");
  fs::create_hard_link(dir_ / "data", dir_ / "hard");
  fs::create_symlink("t", dir_ / "to-t");
  fs::create_symlink("link", dir_ / "chain");
  fs::create_directory(dir_ / "sub");
  const std::string before = tests::ReadFile(dir_ / "data");
  const struct {
    std::vector<std::string> outputs;
    std::string err;
  } cases[] = {
      {{"--png", "data"}, "--png data is the repository data, which a report only reads"},
      {{"--svg", "./sub/../data"}, "--svg ./sub/../data is the repository data"},
      {{"--pdf", "link"}, "--pdf link is the repository data"},
      {{"--csv", "hard"}, "--csv hard is the repository data"},
      {{"--png", "t", "--svg", "t"}, "--png and --svg name the same file t"},
      {{"--png", "t", "--json", "sub/../t"}, "--png and --json name the same file"},
      // A link that leads nowhere yet names the file it will make.
      {{"--png", "t", "--svg", "to-t"}, "--png and --svg name the same file to-t"},
      {{"--png", "chain"}, "--png chain is the repository data"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"report", "Tests", "data"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    const tests::Result r = Kiv(args);
    EXPECT_EQ(r.status, 2) << c.err << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
    EXPECT_EQ(r.out, "") << c.err;
    EXPECT_EQ(tests::ReadFile(dir_ / "data"), before) << c.err;
    EXPECT_FALSE(fs::exists(dir_ / "t")) << c.err;
  }
  // Through a link to the repository's folder, the same file too.
  fs::create_directory_symlink(dir_, dir_ / "sub" / "up");
  EXPECT_EQ(Kiv({"report", "Tests", "--repo", "sub/up/data", "--png", "data"}).status, 2);
  EXPECT_EQ(tests::ReadFile(dir_ / "data"), before);
  EXPECT_EQ(Kiv({"import", "r.json", "--repo", "r.json", "--force"}).status, 2);
  EXPECT_THAT(tests::ReadFile(dir_ / "r.json"), StartsWith("{"));
}

// Outputs go where their names lead: through links to the file at their
// end, which is replaced while the links stay; into what is no file (a
// device, a FIFO) directly, as the shell's `>` would, so that it stays what
// it is and a write it refuses fails the report.
TEST_F(AddInCommandsTest, OutputsGoThroughLinksAndIntoWhatIsNoFile) {
  RegisterComponent();
  fs::create_directory(dir_ / "out");
  fs::create_symlink("out/t.csv", dir_ / "t.csv");
  fs::create_symlink("hop.pdf", dir_ / "t.pdf");
  fs::create_symlink((dir_ / "out" / "t.pdf").string(), dir_ / "hop.pdf");
  Write("out/t.csv", "old");
  const tests::Result linked = Kiv({"report", "Tests", "r.kiv", "--csv", "t.csv", "--pdf", "t.pdf"});
  ASSERT_EQ(linked.status, 0) << linked.err;
  for (const char* link : {"t.csv", "t.pdf", "hop.pdf"}) EXPECT_TRUE(fs::is_symlink(dir_ / link)) << link;
  EXPECT_THAT(tests::ReadFile(dir_ / "out" / "t.csv"), StartsWith("Type of Tests,"));
  EXPECT_THAT(tests::ReadFile(dir_ / "out" / "t.pdf"), StartsWith("%PDF-"));

  const std::string null = testkit::CharacterDevice(dir_, testkit::kNullDevice);
  const std::string full = testkit::CharacterDevice(dir_, testkit::kFullDevice);
  if (null.empty() || full.empty()) GTEST_SKIP() << "no null or full character device to write into";
  // Every output into one device: they follow each other there.
  const tests::Result discarded = Kiv({"report", "Tests", "r.kiv", "--png", null, "--svg", null,
                                       "--pdf", null, "--csv", null, "--json", null});
  EXPECT_EQ(discarded.status, 0) << discarded.err;
  EXPECT_THAT(discarded.out, HasSubstr("wrote " + null + " (JSON)"));
  for (const char* option : {"--csv", "--png", "--pdf"}) {
    const tests::Result r = Kiv({"report", "Tests", "r.kiv", option, full});
    EXPECT_EQ(r.status, 1) << option << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(full + ": cannot write: No space left on device")) << option;
    EXPECT_THAT(r.out, Not(HasSubstr(" " + full + " ("))) << option << ": not said to be written";
  }
  EXPECT_TRUE(testkit::IsCharacterDevice(null));
  EXPECT_TRUE(testkit::IsCharacterDevice(full));

  const std::string fifo = (dir_ / "fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = tests::ReadFile(fifo); });
  const tests::Result piped = Kiv({"report", "Tests", "r.kiv", "--json", fifo});
  reader.join();
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(nlohmann::json::parse(read, nullptr, false)["kind"], "Tests") << read;
  EXPECT_TRUE(testkit::IsFifo(fifo));
}

TEST_F(AddInCommandsTest, RegisterAndUnregisterRoundTrip) {
  const std::string library = fs::canonical(TALLYSCOPE_LIBRARY).string();
  const tests::Result added = Kiv({"register", TALLYSCOPE_LIBRARY});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_THAT(added.out, HasSubstr("registered " + library + " in " + registry_.string()));
  EXPECT_THAT(added.out, HasSubstr("classes of this library the registry lists: "
                                   "Tallyscope.Kivaddin, Tallyscope.UserControl1"));
  EXPECT_THAT(added.out, HasSubstr("its add-ins for Kiv: Tallyscope.Kivaddin"));
  {
    com::Registry r;
    ASSERT_TRUE(com::Registry::Load(registry_.string(), &r).ok());
    ASSERT_NE(r.FindClass("Tallyscope.Kivaddin"), nullptr);
    EXPECT_EQ(r.FindClass("Tallyscope.Kivaddin")->library, library);
    EXPECT_EQ(r.AddIns("Kiv"), std::vector<std::string>{"Tallyscope.Kivaddin"});
  }

  const tests::Result removed = Kiv({"unregister", TALLYSCOPE_LIBRARY});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_THAT(removed.out, HasSubstr("unregistered " + library + " from " + registry_.string()));
  EXPECT_THAT(removed.out, HasSubstr("classes of this library the registry lists: none"));
  com::Registry r;
  ASSERT_TRUE(com::Registry::Load(registry_.string(), &r).ok());
  EXPECT_EQ(r.FindClass("Tallyscope.Kivaddin"), nullptr);
  EXPECT_EQ(r.FindClass("Tallyscope.UserControl1"), nullptr);
  EXPECT_TRUE(r.AddIns("Kiv").empty());
}

TEST_F(AddInCommandsTest, UnregisterWithoutARegistryCreatesNone) {
  const tests::Result r = Kiv({"unregister", TALLYSCOPE_LIBRARY});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, HasSubstr("there is no registry at " + registry_.string()));
  EXPECT_FALSE(fs::exists(registry_));
  EXPECT_FALSE(fs::exists(registry_.string() + ".lock"));
}

TEST_F(AddInCommandsTest, RegisterRefusesWhatIsNoComponentLibrary) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"register", "missing.so"}, "missing.so: no such file"},
      {{"unregister", "r.json"}, "r.json cannot be loaded"},
      {{"register", TSCOM_LIBRARY}, "is no component library"},
      {{"register"}, "missing arguments"},
  };
  for (const auto& c : cases) {
    const tests::Result r = Kiv(c.args);
    EXPECT_EQ(r.status, 2) << c.err << "\n" << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err));
  }
  EXPECT_FALSE(fs::exists(registry_)) << "nothing was registered";
}

TEST_F(AddInCommandsTest, HelpForEachCommand) {
  const tests::Result overview = Kiv({"--help"});
  EXPECT_EQ(overview.status, 0);
  for (const std::string command : {"report", "run", "register", "unregister"}) {
    EXPECT_THAT(overview.out, HasSubstr("  " + command + " ")) << command;
    const tests::Result r = Kiv({command, "--help"});
    EXPECT_EQ(r.status, 0) << command;
    EXPECT_THAT(r.out, StartsWith("usage: kiv " + command + " ")) << command;
    EXPECT_THAT(r.out, HasSubstr("--help")) << command;
    EXPECT_EQ(r.err, "") << command;
  }
}

}  // namespace
}  // namespace kiv
