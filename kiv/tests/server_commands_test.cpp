// The commands over repositories on a PostgreSQL server, run as a user runs
// them against the test server (test_server.h): the scenario transcripts
// and reports come out as they do over a file, imports at once into one
// repository all land, a report that runs meanwhile sees one of them whole,
// and a report whose connection is cut off in the middle fails cleanly.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/tests/kiv_process.h"
#include "kiv/tests/scenario_files.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using tests::Lines;
using tests::Result;
using tests::ScenarioNames;
using tests::ServerRepository;
using tests::Sql;
using tests::UniqueName;

// What a report prints of its chart: all but its first line, which names
// the repository.
std::string ChartOf(const std::string& report) {
  const std::size_t first = report.find('\n');
  if (first == std::string::npos) return "";
  // Its words, up to the hint under the table, which names the repository
  // again.
  std::string words;
  std::istringstream in(report.substr(first + 1));
  for (std::string w; in >> w;) words += (words.empty() ? "" : " ") + w;
  return words.substr(0, words.find(" To count them"));
}

// A repository of `items` items of `tests` test records each below "P", and
// a second group "Q".
std::string RepositoryJson(int items, int tests, const std::string& status) {
  nlohmann::json group = {{"name", "P"}, {"items", nlohmann::json::array()}};
  for (int i = 0; i < items; ++i) {
    nlohmann::json item = {{"name", "i" + std::to_string(i)}, {"tests", nlohmann::json::array()}};
    for (int t = 0; t < tests; ++t) item["tests"].push_back({{"kind", 1 + t % 5}, {"status", status}});
    item["maintenance"] = {{{"category", "Defect"}, {"status", "New"}}};
    group["items"].push_back(item);
  }
  return nlohmann::json({{"groups", {group, {{"name", "Q"}}}}}).dump();
}

class ServerCommandsTest : public tests::KivProcessTest {
 protected:
  void SetUp() override {
    KivProcessTest::SetUp();
    KIV_REQUIRE_TEST_SERVER();
    server_ = ServerRepository(UniqueName("cmd"));
  }

  // Runs kiv in the background, with output files of its own.
  std::future<Result> Start(const std::vector<std::string>& args, const std::string& tag) {
    std::string command = "cd " + tests::Quote(dir_.string()) +
                          " && KIV_REGISTRY=" + tests::Quote(registry_.string()) +
                          " XDG_RUNTIME_DIR=" + tests::Quote((dir_ / "runtime").string()) +
                          " LSAN_OPTIONS=" + tests::Quote("suppressions=" TALLYSCOPE_LSAN_SUPPRESSIONS) +
                          " " + tests::Quote(KIV_BINARY);
    for (const std::string& a : args) command += " " + tests::Quote(a);
    command += " >" + tag + ".out 2>" + tag + ".err";
    return std::async(std::launch::async, [this, command, tag] {
      const int raw = std::system(command.c_str());
      Result r;
      r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      r.out = tests::ReadFile(dir_ / (tag + ".out"));
      r.err = tests::ReadFile(dir_ / (tag + ".err"));
      return r;
    });
  }

  std::string server_;
};

TEST_F(ServerCommandsTest, AReportOverTheServerShowsWhatItShowsOverTheFile) {
  RegisterComponent();
  ASSERT_EQ(Kiv({"demo", "--repo", "demo.kiv"}).status, 0);
  ASSERT_EQ(Kiv({"demo", "--repo", server_}).status, 0);
  for (const std::vector<std::string>& report :
       {std::vector<std::string>{"Tests"}, {"Maintenance", "--group", "Inventory"},
        {"Tests", "--group", "Storefront/REST API"}}) {
    std::vector<std::string> file_args = {"report"}, server_args = {"report"};
    file_args.insert(file_args.end(), report.begin(), report.end());
    server_args.insert(server_args.end(), report.begin(), report.end());
    file_args.insert(file_args.end(), {"--repo", "demo.kiv"});
    server_args.insert(server_args.end(), {"--repo", server_});
    const Result file = Kiv(file_args);
    const Result server = Kiv(server_args);
    ASSERT_EQ(file.status, 0) << file.err;
    ASSERT_EQ(server.status, 0) << server.err;
    EXPECT_THAT(server.out, HasSubstr(server_));
    EXPECT_EQ(ChartOf(server.out), ChartOf(file.out)) << report[0];
  }
  const Result info = Kiv({"info", "--repo", server_});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_THAT(info.out, HasSubstr("repository:           " + server_ + " (repository on"));
  EXPECT_THAT(info.out, HasSubstr("test records:         4000"));
}

// Each scenario's repository stored in a file and on the server, and the
// scenario run over each: the transcript is the expected one, line for line,
// host calls included.
class StoredScenarioTest : public ServerCommandsTest,
                           public ::testing::WithParamInterface<std::string> {};

TEST_P(StoredScenarioTest, TranscriptsOverAFileAndOverTheServerAreTheExpectedOne) {
  RegisterComponent();
  const fs::path scenario = fs::path(KIV_SCENARIOS) / (GetParam() + ".json");
  nlohmann::json repository = nlohmann::json::parse(tests::ReadFile(scenario))["repository"];
  repository.erase("current_group");
  repository.erase("current_item");
  Write("repository.json", repository.dump());
  const std::vector<std::string> expected =
      Lines(tests::ReadFile(fs::path(KIV_SCENARIOS) / (GetParam() + ".expected")));
  for (const std::string& stored : {std::string("stored.kiv"), server_}) {
    SCOPED_TRACE(stored);
    const Result imported = Kiv({"import", "repository.json", "--repo", stored});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const Result r = Kiv({"run", scenario.string(), "--repo", stored});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Lines(r.out), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, StoredScenarioTest, ::testing::ValuesIn(ScenarioNames()),
                         [](const auto& info) { return info.param; });

TEST_F(ServerCommandsTest, ImportsAtOnceAllLandOneAfterTheOtherAndAReportSeesOneWhole) {
  RegisterComponent();
  // Repositories of 300 records in all, 0 of which are "Fail", and of 600,
  // all "Fail": any mixture of the two shows in the counts.
  Write("a.json", RepositoryJson(30, 10, "Pass"));
  Write("b.json", RepositoryJson(60, 10, "Fail"));
  // Into a database of its own, so that the first imports also make the
  // schema at once.
  tests::ScratchDatabase db;
  ASSERT_TRUE(db.created());
  const std::string name = ServerRepository("shared", db.setting());
  // The first two make the schema and the repository's row at once.
  std::vector<std::future<Result>> imports;
  for (int k = 0; k < 2; ++k) {
    imports.push_back(Start({"import", k % 2 ? "b.json" : "a.json", "--repo", name, "--force"},
                            "first" + std::to_string(k)));
  }
  for (auto& f : imports) {
    const Result r = f.get();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  imports.clear();
  for (int k = 0; k < 4; ++k) {
    imports.push_back(Start({"import", k % 2 ? "b.json" : "a.json", "--repo", name, "--force"},
                            "import" + std::to_string(k)));
  }
  std::vector<std::future<Result>> reports;
  for (int k = 0; k < 4; ++k) {
    reports.push_back(Start({"report", "Tests", "--repo", name}, "report" + std::to_string(k)));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& f : imports) {
    const Result r = f.get();
    EXPECT_EQ(r.status, 0) << r.err;
  }
  const auto total = [](const std::string& out) {
    // The chart's counts, summed: 300 (all "Pass") or 600 (all "Failed").
    int pass = 0, fail = 0;
    for (const std::string& line : Lines(out)) {
      std::istringstream cells(line);
      std::string label;
      cells >> label;
      if (label != "Unit" && label != "Integration" && label != "System" &&
          label != "Acceptance" && label != "Scenario") {
        continue;
      }
      int values[6] = {};
      for (int& v : values) cells >> v;
      pass += values[1];
      fail += values[2];
    }
    return std::make_pair(pass, fail);
  };
  for (auto& f : reports) {
    const Result r = f.get();
    ASSERT_EQ(r.status, 0) << r.err;
    const auto seen = total(r.out);
    EXPECT_TRUE(seen == std::make_pair(300, 0) || seen == std::make_pair(0, 600))
        << seen.first << " passed and " << seen.second << " failed:\n" << r.out;
  }
  // One repository's rows, once.
  const std::string id = "(SELECT id FROM kiv.repositories WHERE name = 'shared')";
  const std::string tests = Sql("SELECT count(*) FROM kiv.tests WHERE repository = " + id, db.setting());
  const std::string items = Sql("SELECT count(*) FROM kiv.items WHERE repository = " + id, db.setting());
  EXPECT_TRUE((tests == "300" && items == "30") || (tests == "600" && items == "60"))
      << tests << " test rows, " << items << " item rows";
  EXPECT_EQ(Sql("SELECT count(*) FROM kiv.repositories", db.setting()), "1");
  EXPECT_EQ(Sql("SELECT generation FROM kiv.repositories", db.setting()), "6");
}

TEST_F(ServerCommandsTest, AReportWhoseConnectionIsCutOffFailsCleanlyAndTheNextRunWorks) {
  RegisterComponent();
  // In a database of its own: the lock below would hold up every other
  // test's reads of the shared one.
  tests::ScratchDatabase db;
  ASSERT_TRUE(db.created());
  const std::string repository = ServerRepository("cut", db.setting());
  ASSERT_EQ(Kiv({"demo", "--repo", repository}).status, 0);
  const std::string application = UniqueName("kiv_cut");
  const std::string name = repository + " application_name=" + application;
  // A transaction that locks the records table keeps the report waiting in
  // the middle, its tree read and its records asked for.
  PGconn* locker = PQconnectdb((tests::TestServer() + " " + db.setting()).c_str());
  ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
  PQclear(PQexec(locker, "BEGIN; LOCK TABLE kiv.tests IN ACCESS EXCLUSIVE MODE"));
  std::future<Result> report = Start({"report", "Tests", "--repo", name, "--png", "t.png"}, "cut");
  std::string waiting;
  for (int tries = 0; tries < 600 && waiting != "1"; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    waiting = Sql("SELECT count(*) FROM pg_stat_activity WHERE application_name = '" + application +
                  "' AND wait_event_type = 'Lock'");
  }
  ASSERT_EQ(waiting, "1") << "the report never waited for its records";
  EXPECT_EQ(Sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                "application_name = '" + application + "'"),
            "1");
  const Result cut = report.get();
  PQclear(PQexec(locker, "ROLLBACK"));
  PQfinish(locker);
  EXPECT_EQ(cut.status, 1) << cut.out;
  EXPECT_THAT(cut.err, HasSubstr("the connection to the server was lost while reading test records"));
  EXPECT_THAT(cut.err, HasSubstr(name + ": "));
  EXPECT_FALSE(fs::exists(dir_ / "t.png"));

  const Result again = Kiv({"report", "Tests", "--repo", name, "--png", "t.png"});
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::exists(dir_ / "t.png"));
}

// What the server says aside reaches the terminal escaped, as every other
// text: a trigger's warning cannot retitle or clear it.
TEST_F(ServerCommandsTest, TheServersNoticesReachTheTerminalEscaped) {
  tests::ScratchDatabase db;
  ASSERT_TRUE(db.created());
  const std::string name = ServerRepository("web", db.setting());
  ASSERT_EQ(Kiv({"demo", "--repo", name, "--records", "10"}).status, 0);
  ASSERT_EQ(Sql("CREATE FUNCTION kiv.noisy() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                "RAISE WARNING E'\\x1b]0;owned\\x07\\x1b[2J'; RETURN NEW; END $$; "
                "CREATE TRIGGER noisy BEFORE UPDATE ON kiv.repositories FOR EACH ROW "
                "EXECUTE FUNCTION kiv.noisy()",
                db.setting()),
            "");
  const Result r = Kiv({"demo", "--repo", name, "--records", "10", "--force"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("kiv demo: " + name + ": the server says (WARNING): \\e]0;owned\\a\\e[2J\n"));
  EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no escape character reaches the terminal";
}

// An import that waits for another session's lock on the repository says
// so after a few seconds, and gives up with a sentence once the lock
// timeout has passed; the next import, the lock gone, goes through.
TEST_F(ServerCommandsTest, AnImportKeptWaitingByAnotherSessionSaysSoAndGivesUp) {
  ASSERT_EQ(Kiv({"demo", "--repo", server_, "--records", "10"}).status, 0);
  const std::string repository = server_.substr(server_.rfind("repository=") + 11);
  PGconn* locker = PQconnectdb(tests::TestServer().c_str());
  ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
  PQclear(PQexec(locker, ("BEGIN; SELECT 1 FROM kiv.repositories WHERE name = '" + repository +
                          "' FOR UPDATE")
                             .c_str()));
  Write("r.csv", "group,item,kind,status\nA,x,1,Pass\n");
  const Result r = Kiv({"import", "r.csv", "--repo", server_}, "", {.limits = "export KIV_LOCK_TIMEOUT=4"});
  PQclear(PQexec(locker, "ROLLBACK"));
  PQfinish(locker);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, HasSubstr("kiv import: " + server_ + ": still waiting after 3 s while locking "
                               "the repository for writing: another session holds a lock it "
                               "needs (process "));
  EXPECT_THAT(r.err, HasSubstr("); giving up after 4 s (KIV_LOCK_TIMEOUT)\n"));
  EXPECT_THAT(r.err, HasSubstr("kiv import: " + server_ + ": gave up locking the repository for "
                               "writing after 4 s: another session held a lock it needs all that "
                               "time; try again once it is done (KIV_LOCK_TIMEOUT sets how long "
                               "to wait)\n"));
  const Result again = Kiv({"import", "r.csv", "--repo", server_});
  EXPECT_EQ(again.status, 0) << again.err;
}

TEST_F(ServerCommandsTest, TheServersFailuresAreSentencesWithoutThePassword) {
  const fs::path nowhere = dir_ / "no-server";
  fs::create_directory(nowhere);
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;
  } cases[] = {
      // A server that is not there may be there later: the work failed.
      {{"info", "--repo", "host=" + nowhere.string() + " repository=web"}, 1,
       "the PostgreSQL server cannot be reached; is it running"},
      {{"info", "--repo", ServerRepository("web", "dbname=no_such_db")}, 2,
       "there is no database \"no_such_db\" on the server"},
      {{"info", "--repo", ServerRepository("web", "user=no_such_role")}, 2,
       "asks for the password of user \"no_such_role\""},
      {{"report", "Tests", "--repo", ServerRepository(UniqueName("none"))}, 2, "holds no"},
      {{"import", "x.json", "--repo", "postgresql://qa:hunter2@db.example/r?repository=web"}, 2,
       "a password never goes into a repository's name"},
      {{"open", "postgresql://db.example/r?password=hunter2&repository=web"}, 2,
       "a password never goes into a repository's name"},
  };
  Write("x.json", R"({"groups": []})");
  for (const auto& c : cases) {
    const Result r = Kiv(c.args);
    EXPECT_EQ(r.status, c.status) << c.args[2] << ": " << r.err;
    EXPECT_THAT(r.err, HasSubstr(c.err)) << c.args[2];
    EXPECT_THAT(r.err + r.out, ::testing::Not(HasSubstr("hunter2")));
  }
}

}  // namespace
}  // namespace kiv
