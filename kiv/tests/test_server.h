// TestServer: the PostgreSQL server that tests of server repositories run
// against, as scripts/with-postgres provides it (scripts/test always does):
// KIV_TEST_POSTGRES holds a connection string for its database "kiv",
// KIV_TEST_POSTGRES_SERVER a script that stops and starts it.
//
// Tests without it are skipped with a message saying how to run them. Every
// test names its own repositories (and databases, when it needs one of its
// own), unique across processes, so that tests run in parallel and both
// suites of scripts/test share one server.
#ifndef TALLYSCOPE_KIV_TESTS_TEST_SERVER_H_
#define TALLYSCOPE_KIV_TESTS_TEST_SERVER_H_

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <random>
#include <cstdlib>
#include <string>

namespace kiv::tests {

#define KIV_REQUIRE_TEST_SERVER()                                                          \
  do {                                                                                     \
    if (::kiv::tests::TestServer().empty()) {                                              \
      GTEST_SKIP() << "no test server: KIV_TEST_POSTGRES is not set (run the tests under " \
                      "scripts/with-postgres, as scripts/test does)";                      \
    }                                                                                      \
  } while (0)

// The connection string of the test server's database "kiv", "" without one.
inline std::string TestServer() {
  const char* conninfo = std::getenv("KIV_TEST_POSTGRES");
  return conninfo ? conninfo : "";
}

// A name no other test process uses: `stem`, this process, a random word
// and a counter. Both suites of scripts/test share one server, and a process
// id of the first suite comes back in the second: the random word keeps
// their names apart.
inline std::string UniqueName(const std::string& stem) {
  static std::atomic<int> next{0};
  static const std::string process = [] {
    std::random_device random;
    char word[9];
    std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(random()));
    return std::to_string(::getpid()) + "_" + word;
  }();
  return stem + "_" + process + "_" + std::to_string(next++);
}

// `word` quoted for the shell.
inline std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The test server's connection with `extra` key/value settings after it.
inline std::string Connection(const std::string& extra) { return TestServer() + " " + extra; }

// A repository name on the test server: the connection with repository=.
inline std::string ServerRepository(const std::string& repository,
                                    const std::string& extra = "") {
  return Connection((extra.empty() ? "" : extra + " ") + "repository=" + repository);
}

// Runs `sql` on the test server (with `extra` settings, e.g. dbname=...),
// as the superuser; returns the first value of the last result, or
// "ERROR: ..." when it failed.
inline std::string Sql(const std::string& sql, const std::string& extra = "") {
  PGconn* c = PQconnectdb(Connection(extra).c_str());
  std::string answer;
  if (PQstatus(c) != CONNECTION_OK) {
    answer = std::string("ERROR: ") + PQerrorMessage(c);
  } else {
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_TUPLES_OK && PQntuples(r) > 0) {
      answer = PQgetvalue(r, 0, 0);
    } else if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      answer = std::string("ERROR: ") + PQresultErrorMessage(r);
    }
    PQclear(r);
  }
  PQfinish(c);
  return answer;
}

// A database of the test's own, dropped when it goes.
class ScratchDatabase {
 public:
  ScratchDatabase() : name_(UniqueName("kiv_scratch")) {
    created_ = Sql("CREATE DATABASE " + name_) == "";
  }
  ~ScratchDatabase() {
    if (created_) Sql("DROP DATABASE " + name_ + " WITH (FORCE)");
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;
  bool created() const { return created_; }
  const std::string& name() const { return name_; }
  // dbname=..., to follow the test server's connection string.
  std::string setting() const { return "dbname=" + name_; }

 private:
  std::string name_;
  bool created_ = false;
};

}  // namespace kiv::tests

#endif  // TALLYSCOPE_KIV_TESTS_TEST_SERVER_H_
