// Repositories on a PostgreSQL server, in process, against the real test
// server (test_server.h): how names are taken apart, that a repository
// comes back as it was written, the schema version, the server's failures
// as sentences, snapshots, a lost connection, and updates from processes at
// once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/model/model.h"
#include "kiv/store/postgres.h"
#include "kiv/store/repository.h"
#include "kiv/store/server_name.h"
#include "kiv/store/server_waits.h"
#include "kiv/tests/model_reading.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using tests::JsonOf;
using tests::ServerRepository;
using tests::Sql;
using tests::TestsBelow;
using tests::UniqueName;

// A repository with what is hard to keep: U+0000 and characters beyond
// ASCII in names and texts, null and empty texts, an empty group, a deep
// chain, an item with no records, a null repository name.
std::unique_ptr<model::Model> Awkward() {
  model::ModelBuilder b;
  const int32_t web = b.AddGroup(-1, u"Web \u00e9\u4e2d");
  b.AddItem(web, com::Text(std::u16string_view(u"log\0in", 6)));
  b.AddTest(1, u"Pass");
  b.AddTest(-1, com::Text());
  b.AddTest(2147483647, u"");
  b.AddTest(3, com::Text(std::u16string_view(u"Fa\0il", 5)));
  b.AddMaintenance(com::Text(), u"New");
  b.AddMaintenance(u"Defect", com::Text());
  b.AddItem(web, u"empty item");
  const int32_t deep = b.AddGroup(web, u"Deep");
  const int32_t deeper = b.AddGroup(deep, u"Deeper");
  b.AddItem(deeper, u"bottom");
  b.AddTest(5, u"Deferred");
  b.AddGroup(web, u"Empty");
  const int32_t tools = b.AddGroup(-1, u"Tools");
  b.AddItem(tools, u"cli");
  b.AddTest(1, u"Pass");
  b.AddMaintenance(u"Change", u"Complete");
  return b.Finish();
}

std::unique_ptr<model::Model> Named(const std::string& name, int tests = 1) {
  model::ModelBuilder builder;
  builder.SetName(com::Text::FromUtf8(name));
  const int32_t group = builder.AddGroup(-1, u"Group");
  builder.AddItem(group, u"Item");
  for (int k = 0; k < tests; ++k) builder.AddTest(1, u"Pass");
  return builder.Finish();
}

std::unique_ptr<store::Repository> Resolve(const std::string& name,
                                           const store::RepositoryOptions& options = {}) {
  std::unique_ptr<store::Repository> repository;
  const com::Status s = store::ResolveRepository(name, options, &repository);
  EXPECT_TRUE(s.ok()) << s.message();
  return repository;
}

TEST(ServerNameTest, TheConnectionGoesToLibpqWithoutTheRepositoryAndNeverWithAPassword) {
  const struct {
    std::string name;
    bool accepted;
    std::string conninfo;
    std::string repository;  // or, refused, a part of the refusal
  } cases[] = {
      {"postgresql://qa@db.example:5433/results?repository=web", true,
       "postgresql://qa@db.example:5433/results", "web"},
      {"postgres://db.example/results?sslmode=require&repository=Web%20UI&connect_timeout=5", true,
       "postgres://db.example/results?sslmode=require&connect_timeout=5", "Web UI"},
      {"host=db.example dbname=results repository=web sslmode=verify-full", true,
       "host=db.example dbname=results  sslmode=verify-full", "web"},
      {"repository = 'Web \\'UI\\'' service=qa", true, " service=qa", "Web 'UI'"},
      {"repository=web", true, "", "web"},
      {"postgresql://qa:secret@db.example/results?repository=web", false, "", "a password never goes"},
      {"postgresql://db.example/results?password=secret&repository=web", false, "",
       "a password never goes"},
      {"host=db.example password=secret repository=web", false, "", "a password never goes"},
      // However the parameter is spelled: percent escapes in the key (which
      // libpq decodes), a value libpq cannot read, capitals.
      {"postgresql://qa@db/kiv?pass%77ord=secret%zz&repository=web", false, "",
       "a password never goes"},
      {"postgresql://db.example/results?repository=web&%70assword=secret", false, "",
       "a password never goes"},
      {"postgresql://db.example/results?PassWord=secret&repository=web", false, "",
       "a password never goes"},
      {"host=db.example PASSWORD='secret' repository=web", false, "", "a password never goes"},
      {"postgresql://db.example/results", false, "", "names no repository: add ?repository=NAME"},
      {"host=db.example dbname=results", false, "", "names no repository: add repository=NAME"},
      {"host=db.example repository=", false, "", "names an empty repository"},
      {"host=x repository=a repository=b", false, "", "names the repository twice"},
      {"postgresql://db.example/r?repository=%zz", false, "", "percent-encoded"},
      {"host=db.example colour=red repository=web", false, "", "invalid connection option \"colour\""},
      {"host='db.example repository=web", false, "", "not in libpq's key=value form"},
  };
  for (const auto& c : cases) {
    store::ServerName parsed;
    store::ServerNameForm form;
    const com::Status s = store::ReadServerName(c.name, &form, &parsed);
    EXPECT_NE(form, store::ServerNameForm::kNone) << c.name;
    if (c.accepted) {
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
      EXPECT_EQ(parsed.conninfo, c.conninfo) << c.name;
      EXPECT_EQ(parsed.repository, c.repository) << c.name;
      continue;
    }
    EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << c.name << ": " << s.message();
    EXPECT_THAT(s.message(), HasSubstr(c.repository)) << c.name;
    EXPECT_THAT(s.message(), Not(HasSubstr("secret"))) << c.name;
    if (c.repository == "a password never goes") {
      EXPECT_THAT(s.message(), HasSubstr("~/.pgpass")) << c.name;
      std::unique_ptr<store::Repository> repository;
      EXPECT_FALSE(store::ResolveRepository(c.name, &repository).ok()) << c.name;
    }
  }
  for (const char* file : {"r.kiv", "hostile=r.kiv", "./host=r.kiv", "file:r.kiv"}) {
    store::ServerName parsed;
    store::ServerNameForm form;
    EXPECT_TRUE(store::ReadServerName(file, &form, &parsed).ok()) << file;
    EXPECT_EQ(form, store::ServerNameForm::kNone) << file;
    EXPECT_TRUE(store::NamesFile(file)) << file;
  }
}

class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIV_REQUIRE_TEST_SERVER();
    name_ = ServerRepository(UniqueName("repo"));
    repository_ = Resolve(name_);
  }

  std::string name_;
  std::unique_ptr<store::Repository> repository_;
};

TEST_F(ServerTest, ARepositoryComesBackAsWrittenAndAsAFileKeepsIt) {
  const std::unique_ptr<model::Model> written = Awkward();
  ASSERT_TRUE(repository_->Write(*written, {}).ok());
  std::shared_ptr<const model::Model> read;
  const com::Status s = repository_->Open(&read);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(JsonOf(*read), JsonOf(*written));
  EXPECT_TRUE(read->name().is_null());

  // The same through a file, and from the file back to the server.
  const fs::path file = fs::temp_directory_path() / (UniqueName("kiv-server") + ".kiv");
  ASSERT_TRUE(Resolve(file.string())->Write(*read, {}).ok());
  std::shared_ptr<const model::Model> from_file;
  ASSERT_TRUE(store::OpenNamedRepository(file.string(), &from_file).ok());
  fs::remove(file);
  const std::string again = ServerRepository(UniqueName("again"));
  ASSERT_TRUE(Resolve(again)->Write(*from_file, {}).ok());
  std::shared_ptr<const model::Model> back;
  ASSERT_TRUE(store::OpenNamedRepository(again, &back).ok());
  EXPECT_EQ(JsonOf(*back), JsonOf(*written));

  // U+0000 is kept exactly, and shown as U+FFFD to people reading the table.
  EXPECT_EQ(Sql("SELECT text FROM kiv.texts t JOIN kiv.repositories r ON r.id = t.repository "
                "WHERE r.name = '" + name_.substr(name_.rfind('=') + 1) + "' AND t.exact IS NOT NULL"),
            "Fa\xEF\xBF\xBDil");
}

TEST_F(ServerTest, ADatabaseHoldsManyRepositoriesAndAnExistingOneIsReplacedOnlyWhenAsked) {
  const std::string other = ServerRepository(UniqueName("other"));
  ASSERT_TRUE(repository_->Write(*Named("mine"), {}).ok());
  ASSERT_TRUE(Resolve(other)->Write(*Named("theirs", 3), {}).ok());
  const com::Status again = repository_->Write(*Named("again"), {});
  EXPECT_TRUE(again.Is(com::code::kInvalidArgument)) << again.message();
  EXPECT_THAT(again.message(), HasSubstr("exists already; not replaced"));
  ASSERT_TRUE(repository_->Write(*Named("replaced", 2), {.overwrite = true}).ok());

  std::shared_ptr<const model::Model> mine, theirs;
  ASSERT_TRUE(store::OpenNamedRepository(name_, &mine).ok());
  ASSERT_TRUE(store::OpenNamedRepository(other, &theirs).ok());
  EXPECT_EQ(mine->name().ToUtf8(), "replaced");
  EXPECT_EQ(theirs->name().ToUtf8(), "theirs");
  com::Status s;
  EXPECT_EQ(TestsBelow(*mine, 0, &s), 2) << s.message();
  EXPECT_EQ(TestsBelow(*theirs, 0, &s), 3) << s.message();
}

TEST_F(ServerTest, WhatIsMissingIsNamed) {
  std::shared_ptr<const model::Model> model;
  com::Status s = repository_->Open(&model);
  EXPECT_TRUE(s.Is(com::code::kFileNotFound)) << s.message();

  tests::ScratchDatabase empty;
  ASSERT_TRUE(empty.created());
  const std::string in_empty = ServerRepository("web", empty.setting());
  s = store::OpenNamedRepository(in_empty, &model);
  EXPECT_TRUE(s.Is(com::code::kFileNotFound)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr("holds no Kiv repositories yet"));
  EXPECT_THAT(s.message(), HasSubstr(in_empty + ": "));

  ASSERT_TRUE(Resolve(in_empty)->Write(*Named("x"), {}).ok());
  s = store::OpenNamedRepository(ServerRepository("nope", empty.setting()), &model);
  EXPECT_TRUE(s.Is(com::code::kFileNotFound)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr("holds no repository \"nope\""));

  s = store::OpenNamedRepository(ServerRepository("web", "dbname=no_such_database"), &model);
  EXPECT_TRUE(s.Is(com::code::kFileNotFound)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr("there is no database \"no_such_database\" on the server"));
}

// An item's records come back in their order (seq), whatever order the
// server keeps them in and however it finds them: here its primary key is
// gone and the rows lie backwards, so that only the reader's ORDER BY puts
// them in order.
TEST_F(ServerTest, AnItemsRecordsComeBackInTheirOrderWhateverOrderTheServerHoldsThem) {
  tests::ScratchDatabase db;
  ASSERT_TRUE(db.created());
  const std::string name = ServerRepository("web", db.setting());
  model::ModelBuilder builder;
  builder.AddItem(builder.AddGroup(-1, u"G"), u"x");
  for (int32_t kind = 1; kind <= 6; ++kind) builder.AddTest(kind, u"Pass");
  ASSERT_TRUE(Resolve(name)->Write(*builder.Finish(), {}).ok());
  ASSERT_EQ(Sql("ALTER TABLE kiv.tests DROP CONSTRAINT tests_pkey", db.setting()), "");
  // Each update writes the row anew at the end of the table: first seq 5,
  // then 4, ..., so that the table holds them backwards.
  for (int seq = 5; seq >= 0; --seq) {
    ASSERT_EQ(Sql("UPDATE kiv.tests SET kind = kind WHERE seq = " + std::to_string(seq), db.setting()), "");
  }
  ASSERT_EQ(Sql("SELECT string_agg(kind::text, ' ') FROM kiv.tests", db.setting()), "6 5 4 3 2 1");

  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(store::OpenNamedRepository(name, &model).ok());
  const model::TestRecords* records = nullptr;
  const com::Status s = model->TestsOf(0, &records);
  ASSERT_TRUE(s.ok()) << s.message();
  const model::Span span = records->by_item[0];
  const std::vector<int32_t> kinds(records->kind.begin() + span.begin,
                                   records->kind.begin() + span.end);
  EXPECT_EQ(kinds, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(ServerTest, ASchemaOfAnotherVersionIsRefusedByReadersAndWriters) {
  tests::ScratchDatabase db;
  ASSERT_TRUE(db.created());
  const std::string name = ServerRepository("web", db.setting());
  ASSERT_TRUE(Resolve(name)->Write(*Named("x"), {}).ok());
  const struct {
    const char* version;
    const char* says;
  } cases[] = {{"3", "schema version 3, written by a newer kiv; this one knows version 2"},
               {"0", "schema version 0, which this kiv does not know"}};
  for (const auto& c : cases) {
    ASSERT_EQ(Sql(std::string("UPDATE kiv.schema_version SET version = ") + c.version, db.setting()), "");
    std::shared_ptr<const model::Model> model;
    com::Status s = store::OpenNamedRepository(name, &model);
    EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
    EXPECT_THAT(s.message(), HasSubstr(c.says));
    s = Resolve(name)->Write(*Named("y"), {.overwrite = true});
    EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
    EXPECT_THAT(s.message(), HasSubstr(c.says));
  }
  ASSERT_EQ(Sql("UPDATE kiv.schema_version SET version = 2", db.setting()), "");
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(store::OpenNamedRepository(name, &model).ok());
  EXPECT_EQ(model->name().ToUtf8(), "x") << "the refused write changed nothing";

  tests::ScratchDatabase foreign;
  ASSERT_TRUE(foreign.created());
  ASSERT_EQ(Sql("CREATE SCHEMA kiv; CREATE TABLE kiv.notes (t text)", foreign.setting()), "");
  const com::Status s = Resolve(ServerRepository("web", foreign.setting()))->Write(*Named("z"), {});
  EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr("has a schema \"kiv\" that is not a store of Kiv repositories"));
}

// A schema kiv of another program's making is said to be one by readers
// and writers alike: info does not suggest an import that would refuse it.
TEST_F(ServerTest, ASchemaOfAnotherProgramIsSaidToBeOneByReadersAndWriters) {
  const struct {
    const char* sql;
    const char* says;
  } cases[] = {
      {"CREATE SCHEMA kiv",
       "has a schema \"kiv\" that is not a store of Kiv repositories; name another database"},
      {"CREATE SCHEMA kiv; CREATE TABLE kiv.schema_version (version text); "
       "INSERT INTO kiv.schema_version VALUES ('1; drop')",
       "has a table kiv.schema_version whose version \"1; drop\" is not a number"},
  };
  for (const auto& c : cases) {
    tests::ScratchDatabase db;
    ASSERT_TRUE(db.created());
    ASSERT_EQ(Sql(c.sql, db.setting()), "");
    const std::string name = ServerRepository("web", db.setting());
    std::shared_ptr<const model::Model> model;
    com::Status s = store::OpenNamedRepository(name, &model);
    EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
    EXPECT_THAT(s.message(), HasSubstr(c.says));
    s = Resolve(name)->Write(*Named("x"), {});
    EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
    EXPECT_THAT(s.message(), HasSubstr(c.says));
  }
}

// An environment variable set while it lives.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedVariable() {
    if (old_.empty()) {
      ::unsetenv(name_);
    } else {
      ::setenv(name_, old_.c_str(), 1);
    }
  }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::string old_;
};

// No wait is unbounded: the server ends a statement that runs too long,
// the client gives up on a server that stops answering, and each says so
// in a sentence; the connection goes on once taken up again.
TEST_F(ServerTest, WaitsEndWithASentenceAndTheConnectionGoesOnAfterwards) {
  std::unique_ptr<store::PgConnection> c;
  {
    const ScopedVariable soon(store::kLockTimeoutVariable, "soon");
    const com::Status s = store::PgConnection::Connect(tests::TestServer(), "web", &c);
    EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << s.message();
    EXPECT_THAT(std::string(s.detail()), HasSubstr("KIV_LOCK_TIMEOUT: \"soon\" is not a number of seconds"));
  }
  const ScopedVariable one_second(store::kStatementTimeoutVariable, "1");
  ASSERT_TRUE(store::PgConnection::Connect(tests::TestServer(), "web", &c).ok());
  com::Status s = c->Run("SELECT pg_sleep(5)", "sleeping");
  EXPECT_TRUE(s.Is(com::code::kServerUnavailable)) << s.message();
  EXPECT_EQ(std::string(s.detail()), "web: the server gave up sleeping after 1 s, the longest one "
                                     "statement may take (KIV_STATEMENT_TIMEOUT sets it)");
  ASSERT_TRUE(c->Run("SELECT 1", "asking").ok());

  const pid_t backend = c->backend_pid();
  ASSERT_EQ(::kill(backend, SIGSTOP), 0);
  s = c->Run("SELECT 1", "asking");
  ::kill(backend, SIGCONT);
  EXPECT_TRUE(s.Is(com::code::kServerUnavailable)) << s.message();
  EXPECT_EQ(std::string(s.detail()), "web: the server did not answer for 2 s while asking; it may "
                                     "be stopped or cut off (KIV_STATEMENT_TIMEOUT sets how long "
                                     "to wait)");
  EXPECT_TRUE(c->broken());
  ASSERT_TRUE(c->Reset().ok());
  EXPECT_TRUE(c->Run("SELECT 1", "asking").ok());
}

TEST_F(ServerTest, PasswordsComeFromThePasswordFileAndARefusalSaysWhereTheyGo) {
  const std::string role = UniqueName("tester");
  ASSERT_EQ(Sql("CREATE ROLE " + role + " LOGIN PASSWORD 'right horse'"), "");
  ASSERT_TRUE(repository_->Write(*Named("shared"), {}).ok());
  ASSERT_EQ(Sql("GRANT USAGE ON SCHEMA kiv TO " + role + "; GRANT SELECT ON ALL TABLES IN SCHEMA kiv TO " + role), "");
  const std::string as_role = name_ + " user=" + role;
  const fs::path passfile = fs::temp_directory_path() / UniqueName("kiv-pgpass");
  const auto with_password = [&](const std::string& password) {
    std::ofstream(passfile) << "*:*:*:" << role << ":" << password << "\n";
    fs::permissions(passfile, fs::perms::owner_read | fs::perms::owner_write);
  };
  const std::string old_passfile = std::getenv("PGPASSFILE") ? std::getenv("PGPASSFILE") : "";
  ::setenv("PGPASSFILE", passfile.c_str(), 1);
  ::unsetenv("PGPASSWORD");

  std::shared_ptr<const model::Model> model;
  com::Status s = store::OpenNamedRepository(as_role, &model);
  EXPECT_TRUE(s.Is(com::code::kFailed)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr("asks for the password of user \"" + role + "\" and none was found"));
  EXPECT_THAT(s.message(), HasSubstr("~/.pgpass"));

  with_password("wrong horse");
  s = store::OpenNamedRepository(as_role, &model);
  EXPECT_TRUE(s.Is(com::code::kFailed)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr("the server refused user \"" + role + "\""));
  EXPECT_THAT(s.message(), Not(HasSubstr("wrong horse")));

  with_password("right horse");
  s = store::OpenNamedRepository(as_role, &model);
  EXPECT_TRUE(s.Is(com::code::kOk)) << s.message();
  if (model) {
    EXPECT_EQ(model->name().ToUtf8(), "shared");
  }

  // A role the server does not know is refused alike.
  s = store::OpenNamedRepository(name_ + " user=nobody_at_all", &model);
  EXPECT_TRUE(s.Is(com::code::kFailed)) << s.message();

  fs::remove(passfile);
  if (old_passfile.empty()) ::unsetenv("PGPASSFILE"); else ::setenv("PGPASSFILE", old_passfile.c_str(), 1);
  Sql("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

TEST_F(ServerTest, AServerThatCannotBeReachedIsSaidToBeSo) {
  const fs::path nowhere = fs::temp_directory_path() / UniqueName("kiv-no-server");
  fs::create_directory(nowhere);
  std::shared_ptr<const model::Model> model;
  const std::string name = "host=" + nowhere.string() + " dbname=kiv repository=web";
  const com::Status s = store::OpenNamedRepository(name, &model);
  fs::remove(nowhere);
  EXPECT_TRUE(s.Is(com::code::kServerUnavailable)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr(name + ": the PostgreSQL server cannot be reached; is it running"));
}

TEST_F(ServerTest, AHeldSnapshotReadsTheRepositoryAsOpenedWhateverIsWrittenMeanwhile) {
  ASSERT_TRUE(repository_->Write(*Named("old", 2), {}).ok());
  std::shared_ptr<const model::Model> held;
  ASSERT_TRUE(repository_->Open(&held).ok());
  ASSERT_TRUE(Resolve(name_)->Write(*Named("new", 5), {.overwrite = true}).ok());
  com::Status s;
  EXPECT_EQ(TestsBelow(*held, 0, &s), 2) << s.message();
  std::vector<uint32_t> tests, maintenance;
  ASSERT_TRUE(held->CountRecords(&tests, &maintenance).ok());
  EXPECT_EQ(tests, std::vector<uint32_t>{2});

  std::shared_ptr<const model::Model> fresh;
  ASSERT_TRUE(repository_->Open(&fresh).ok());
  EXPECT_EQ(TestsBelow(*fresh, 0, &s), 5) << s.message();
}

TEST_F(ServerTest, ASnapshotPerReadRefusesToMixWhatChangedSinceTheOpening) {
  store::RepositoryOptions options;
  options.read.hold_snapshot = false;
  ASSERT_TRUE(repository_->Write(*Named("old", 2), {}).ok());
  std::shared_ptr<const model::Model> model;
  const std::string application = UniqueName("kiv_per_read");
  const std::string name = name_ + " application_name=" + application;
  ASSERT_TRUE(Resolve(name, options)->Open(&model).ok());
  // Nothing is held open meanwhile.
  EXPECT_EQ(Sql("SELECT state FROM pg_stat_activity WHERE application_name = '" + application + "'"),
            "idle");
  ASSERT_TRUE(Resolve(name_)->Write(*Named("new", 5), {.overwrite = true}).ok());
  com::Status s;
  EXPECT_EQ(TestsBelow(*model, 0, &s), -1);
  EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr(name + ": changed by another program since it was opened"));
}

// The backend serving `application` ended by the server's administrator,
// as an operator or a restart would.
void TerminateBackendOf(const std::string& application) {
  EXPECT_EQ(Sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                "application_name = '" + application + "'"),
            "1");
}

TEST_F(ServerTest, ALostConnectionFailsTheReadAndTheNextTryGoesOnInTheRepositoryOpened) {
  const std::string application = UniqueName("kiv_lost");
  const std::string name = name_ + " application_name=" + application;
  ASSERT_TRUE(Resolve(name)->Write(*Awkward(), {}).ok());
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(Resolve(name)->Open(&model).ok());
  TerminateBackendOf(application);
  com::Status s;
  EXPECT_EQ(TestsBelow(*model, 0, &s), -1);
  EXPECT_TRUE(s.Is(com::code::kServerUnavailable)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr(name + ": the connection to the server was lost while "
                                            "reading test records"));
  EXPECT_THAT(s.message(), HasSubstr("try again once the server is back"));
  // Remembered for the rest of the walk, read again for the next one.
  EXPECT_EQ(TestsBelow(*model, 0, &s), -1);
  model->RetryFailedLoads();
  EXPECT_EQ(TestsBelow(*model, 0, &s), 5) << s.message();

  // Written meanwhile: the next try refuses to mix.
  const std::string second = UniqueName("kiv_lost");
  std::shared_ptr<const model::Model> again;
  ASSERT_TRUE(Resolve(name_ + " application_name=" + second)->Open(&again).ok());
  TerminateBackendOf(second);
  ASSERT_TRUE(Resolve(name_)->Write(*Named("new"), {.overwrite = true}).ok());
  EXPECT_EQ(TestsBelow(*again, 0, &s), -1);
  again->RetryFailedLoads();
  EXPECT_EQ(TestsBelow(*again, 0, &s), -1);
  EXPECT_THAT(s.message(), HasSubstr("changed by another program since it was opened"));
}

TEST_F(ServerTest, AReaderWithASnapshotPerReadConnectsAgainWhenItsIdleConnectionWasEnded) {
  const std::string application = UniqueName("kiv_idle");
  const std::string name = name_ + " application_name=" + application;
  ASSERT_TRUE(Resolve(name)->Write(*Awkward(), {}).ok());
  store::RepositoryOptions options;
  options.read.hold_snapshot = false;
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(Resolve(name, options)->Open(&model).ok());
  TerminateBackendOf(application);
  com::Status s;
  EXPECT_EQ(TestsBelow(*model, 0, &s), 5) << s.message();
}

// Updates from processes at once: each adds a group to what it finds, so a
// lost update shows as a missing group.
TEST_F(ServerTest, UpdatesFromProcessesAtOnceLoseNone) {
  ASSERT_TRUE(repository_->Write(*Named("start"), {}).ok());
  constexpr int kProcesses = 6;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      std::unique_ptr<store::Repository> mine;
      if (!store::ResolveRepository(name_, &mine).ok()) ::_exit(3);
      const com::Status s = mine->Update([p](const model::Model* current,
                                             std::unique_ptr<model::Model>* next) {
        if (!current) return com::Status::Failed("no repository");
        model::ModelBuilder b;
        for (int32_t g : current->top_groups()) b.AddGroup(-1, current->group(g).name);
        ::usleep(20000);  // room for another writer to come in between, were it let
        b.AddGroup(-1, com::Text::FromUtf8("child " + std::to_string(p)));
        *next = b.Finish();
        return com::Status::Ok();
      });
      ::_exit(s.ok() ? 0 : 4);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(repository_->Open(&model).ok());
  std::vector<std::string> groups;
  for (int32_t g : model->top_groups()) groups.push_back(model->group(g).name.ToUtf8());
  EXPECT_EQ(groups.size(), 1u + kProcesses);
  for (int p = 0; p < kProcesses; ++p) {
    EXPECT_THAT(groups, ::testing::Contains("child " + std::to_string(p)));
  }
}

TEST_F(ServerTest, AnUpdateThatFailsOrBuildsNothingLeavesNothing) {
  const com::Status failed = repository_->Update(
      [](const model::Model* current, std::unique_ptr<model::Model>* next) {
        EXPECT_EQ(current, nullptr);
        *next = Named("never");
        return com::Status::InvalidData("import.json: bad");
      });
  EXPECT_TRUE(failed.Is(com::code::kInvalidData));
  EXPECT_TRUE(repository_
                  ->Update([](const model::Model*, std::unique_ptr<model::Model>*) {
                    return com::Status::Ok();
                  })
                  .ok());
  std::shared_ptr<const model::Model> model;
  EXPECT_TRUE(repository_->Open(&model).Is(com::code::kFileNotFound)) << "not even its row";
}

}  // namespace
}  // namespace kiv
