// What a failure's exit status is: the command line's scheme (command.h)
// for the server's troubles, wherever the command meets them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "kiv/cli/command.h"
#include "kiv/store/postgres.h"

namespace kiv {
namespace {

using ::testing::HasSubstr;

// A server that is busy or gone fails the work (1), whether the command
// meets it opening its repository or later; a name that cannot be used is
// the command line's (2).
TEST(ExitStatusTest, AServerBusyOrGoneFailsTheWorkANameThatCannotBeUsedIsTheCommandLines) {
  const struct {
    const char* libpq_says;
    int status;
    const char* sentence;
  } cases[] = {
      {"FATAL:  sorry, too many clients already", 1, "the server cannot take a connection now"},
      {"FATAL:  too many connections for role \"qa\"", 1, "the server cannot take a connection now"},
      {"FATAL:  the database system is starting up", 1, "the server cannot take a connection now"},
      {"connection to server on socket \"/run/x/.s.PGSQL.5432\" failed: No such file or directory",
       1, "the PostgreSQL server cannot be reached; is it running"},
      {"could not translate host name \"db\" to address: Temporary failure in name resolution", 1,
       "the PostgreSQL server cannot be reached"},
      {"could not translate host name \"db.exmaple\" to address: Name or service not known", 2,
       "the server's host name is not known"},
      {"FATAL:  database \"nope\" does not exist", 2, "there is no database \"nope\" on the server"},
      {"FATAL:  password authentication failed for user \"qa\"", 2, "the server refused user \"qa\""},
  };
  const cli::Command info{.name = "info"};
  for (const auto& c : cases) {
    const com::Status s = store::ConnectionFailure("web", c.libpq_says, false, "qa", "nope");
    std::ostringstream out, err;
    cli::Io io{out, err};
    EXPECT_EQ(cli::InputFailure(info, io, s), c.status) << c.libpq_says;
    EXPECT_THAT(err.str(), HasSubstr("kiv info: web: " + std::string(c.sentence))) << c.libpq_says;
  }
  // A connection lost, or a wait that ran out, in the middle of the work.
  EXPECT_EQ(cli::ExitStatusOf(com::Status::ServerUnavailable("lost")), cli::kExitFailure);
  std::ostringstream out, err;
  cli::Io io{out, err};
  EXPECT_EQ(cli::InputFailure(info, io, com::Status::ServerUnavailable("lost")), cli::kExitFailure);
  EXPECT_EQ(cli::InputFailure(info, io, com::Status::IoError("unreadable")), cli::kExitUsage);
}

}  // namespace
}  // namespace kiv
