// Reading a server repository in parts over helper connections, against the
// real test server (test_server.h): the parts read what one connection
// reads, all in the main connection's snapshot and never in another, and
// helpers take only connections the server can spare.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kiv/model/generator.h"
#include "kiv/model/model.h"
#include "kiv/store/postgres.h"
#include "kiv/store/repository.h"
#include "kiv/store/server_parts.h"
#include "kiv/tests/model_reading.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

using ::testing::HasSubstr;
using tests::JsonOf;
using tests::ServerRepository;
using tests::Sql;
using tests::TestsBelow;
using tests::UniqueName;

// Tens of thousands of items, a few records each: an opening and loads
// large enough to be cut into parts. The number of parts is set, so that
// the parallel reading runs on a machine of one processor too.
class ServerPartsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIV_REQUIRE_TEST_SERVER();
    model::GeneratorOptions options = model::LargeOptions(120000, 3);
    options.tests_per_item = 3;
    options.products = 2;
    generated_ = model::GenerateRepository(options);
    ASSERT_GE(generated_->item_count(), 32768);
    application_ = UniqueName("kiv_parts");
    name_ = ServerRepository(UniqueName("parts"), "application_name=" + application_);
    std::unique_ptr<store::Repository> repository;
    ASSERT_TRUE(store::ResolveRepository(name_, &repository).ok());
    const com::Status s = repository->Write(*generated_, {});
    ASSERT_TRUE(s.ok()) << s.message();
  }

  std::shared_ptr<const model::Model> Open(unsigned parts, bool hold = true) {
    store::RepositoryOptions options;
    options.read = {.parts = parts, .helper_parts = &helper_parts_, .hold_snapshot = hold};
    std::unique_ptr<store::Repository> repository;
    EXPECT_TRUE(store::ResolveRepository(name_, options, &repository).ok());
    std::shared_ptr<const model::Model> model;
    const com::Status s = repository->Open(&model);
    EXPECT_TRUE(s.ok()) << s.message();
    return model;
  }

  std::unique_ptr<model::Model> generated_;
  std::string application_;
  std::string name_;
  std::atomic<uint64_t> helper_parts_{0};
};

TEST_F(ServerPartsTest, PartsReadWhatOneConnectionReads) {
  const std::string expected = JsonOf(*generated_);
  for (const unsigned parts : {1u, 2u, 8u}) {
    for (const bool hold : {true, false}) {
      helper_parts_ = 0;
      const std::shared_ptr<const model::Model> model = Open(parts, hold);
      ASSERT_TRUE(model);
      EXPECT_EQ(JsonOf(*model), expected) << parts << " parts, hold " << hold;
      EXPECT_EQ(helper_parts_ > 0, parts > 1) << parts << " parts, hold " << hold;
    }
  }
}

TEST_F(ServerPartsTest, HelpersOfAHeldSnapshotSeeNothingWrittenAfterTheOpening) {
  const std::shared_ptr<const model::Model> model = Open(4);
  ASSERT_TRUE(model);
  const int32_t product = model->top_groups().front();
  com::Status s;
  const int before = TestsBelow(*generated_, product, &s);
  // Replaced by one that shares none of its rows: a part read in any later
  // snapshot would come back short.
  std::unique_ptr<store::Repository> writer;
  ASSERT_TRUE(store::ResolveRepository(name_, &writer).ok());
  ASSERT_TRUE(writer->Write(*model::GenerateRepository(model::DemoOptions(9)), {.overwrite = true})
                  .ok());
  helper_parts_ = 0;
  EXPECT_EQ(TestsBelow(*model, product, &s), before) << s.message();
  EXPECT_GT(helper_parts_, 0u);
}

TEST_F(ServerPartsTest, AHelperLostBetweenReadsLeavesItsPartToTheMainConnection) {
  const std::shared_ptr<const model::Model> model = Open(4);
  ASSERT_TRUE(model);
  // The helpers wait outside a transaction; the main connection in its own.
  EXPECT_GE(std::stoi(Sql("SELECT count(pg_terminate_backend(pid)) FROM pg_stat_activity WHERE "
                          "application_name = '" + application_ + "' AND state = 'idle'")),
            1);
  helper_parts_ = 0;
  EXPECT_EQ(JsonOf(*model), JsonOf(*generated_));
  // Connected again for the next read.
  EXPECT_GT(helper_parts_, 0u);
}

// ServerParts on its own, over a table of numbers 1..1000.
class SharedSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    KIV_REQUIRE_TEST_SERVER();
    table_ = UniqueName("numbers");
    ASSERT_EQ(Sql("CREATE TABLE " + table_ + " AS SELECT generate_series(1, 1000) AS n"), "");
    ASSERT_TRUE(store::PgConnection::Connect(tests::TestServer(), "numbers", &main_).ok());
  }
  void TearDown() override {
    main_.reset();
    if (!table_.empty()) Sql("DROP TABLE IF EXISTS " + table_);
  }

  // Begins a snapshot on the main connection; shares it unless told not to.
  void Begin(store::ServerParts& parts, bool share = true) {
    std::vector<store::PgResult> shared;
    const std::string sql = parts.ShareSql(*main_);
    ASSERT_FALSE(sql.empty());
    ASSERT_TRUE(main_->Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; " + sql,
                           "sharing", &shared).ok());
    ASSERT_EQ(shared.size(), 1u);
    if (share) parts.Share(shared[0]);
  }

  // The numbers in four parts (by n modulo 4), summed up per part.
  com::Status SumInParts(store::ServerParts& parts, std::vector<int64_t>* sums) {
    std::vector<std::string> statements;
    for (int p = 0; p < 4; ++p) {
      statements.push_back("COPY (SELECT n FROM " + table_ + " WHERE n % 4 = " +
                           std::to_string(p) + ") TO STDOUT (FORMAT binary)");
    }
    sums->assign(4, 0);
    return parts.Read(*main_, statements, "summing",
                      [&](std::size_t part, std::size_t, const store::CopyRow& row) {
                        int32_t n = 0;
                        if (!row.Int32(0, &n)) return com::Status::InvalidData("not a number");
                        (*sums)[part] += n;
                        return com::Status::Ok();
                      });
  }

  static int64_t Total(const std::vector<int64_t>& sums) {
    int64_t total = 0;
    for (int64_t s : sums) total += s;
    return total;
  }

  std::string table_;
  std::unique_ptr<store::PgConnection> main_;
  std::atomic<uint64_t> helper_parts_{0};
};

TEST_F(SharedSnapshotTest, HelpersReadTheMainConnectionsSnapshotAndNoOther) {
  store::ServerParts parts({.parts = 4, .helper_parts = &helper_parts_});
  Begin(parts);
  ASSERT_EQ(parts.PartsFor(1 << 20, 1024), 4u);
  // Committed after the snapshot was taken: no part sees it.
  ASSERT_EQ(Sql("INSERT INTO " + table_ + " SELECT generate_series(1001, 2000)"), "");
  std::vector<int64_t> sums;
  ASSERT_TRUE(SumInParts(parts, &sums).ok());
  EXPECT_EQ(Total(sums), 500500);
  EXPECT_EQ(sums[1], 124750);  // 1 + 5 + ... + 997
  EXPECT_EQ(helper_parts_, 3u);

  // A snapshot whose transaction is over cannot be imported: the helpers
  // read nothing, and the main connection reads their parts in its own.
  ASSERT_TRUE(main_->Run("COMMIT", "ending").ok());
  Begin(parts, /*share=*/false);
  helper_parts_ = 0;
  ASSERT_TRUE(SumInParts(parts, &sums).ok());
  EXPECT_EQ(Total(sums), 2001000);
  EXPECT_EQ(helper_parts_, 0u);

  // Outside a transaction there is no snapshot to share: nothing is read.
  ASSERT_TRUE(main_->Run("COMMIT", "ending").ok());
  const com::Status s = SumInParts(parts, &sums);
  EXPECT_TRUE(s.Is(com::code::kFailed)) << s.message();
  EXPECT_THAT(s.message(), HasSubstr("outside the transaction whose snapshot they must share"));
  EXPECT_EQ(Total(sums), 0);
}

// A session that asks for the table exclusively while the main connection
// reads it queues behind the main connection, and a helper's request behind
// that session's: the server sees no cycle, since the main connection waits
// for its helpers here, not in the server. The helpers give up soon and the
// main connection reads their parts, and the session gets its lock once the
// read is over, long before its own wait would end.
TEST_F(SharedSnapshotTest, AnExclusiveLockAskedForDuringAReadHoldsUpNoneOfItsParts) {
  store::ServerParts parts({.parts = 4, .helper_parts = &helper_parts_});
  Begin(parts);
  ASSERT_TRUE(main_->Run("SELECT count(*) FROM " + table_, "reading").ok());
  PGconn* locker = PQconnectdb(tests::TestServer().c_str());
  ASSERT_EQ(PQstatus(locker), CONNECTION_OK);
  ASSERT_EQ(PQsendQuery(locker, ("SET lock_timeout = 60000; BEGIN; LOCK TABLE " + table_ +
                                 " IN ACCESS EXCLUSIVE MODE")
                                    .c_str()),
            1);
  std::string queued;
  for (int tries = 0; tries < 600 && queued != "1"; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    queued = Sql("SELECT count(*) FROM pg_locks WHERE relation = '" + table_ +
                 "'::regclass AND NOT granted");
  }
  ASSERT_EQ(queued, "1") << "the exclusive lock was never asked for";

  std::vector<int64_t> sums;
  const com::Status s = SumInParts(parts, &sums);
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(Total(sums), 500500);
  EXPECT_EQ(helper_parts_, 0u) << "a helper read behind the queued lock";
  ASSERT_TRUE(main_->Run("COMMIT", "ending").ok());
  bool locked = true;
  while (PGresult* result = PQgetResult(locker)) {
    if (PQresultStatus(result) != PGRES_COMMAND_OK) locked = false;
    PQclear(result);
  }
  EXPECT_TRUE(locked) << PQerrorMessage(locker);
  PQclear(PQexec(locker, "ROLLBACK"));
  PQfinish(locker);
}

// Readers that start at once share a quarter of the server's connections
// as helpers, however many they are, and a reader's helpers are free again
// once its transaction is over.
TEST(ServerHelpersTest, ReadersAtOnceShareAQuarterOfTheServersConnections) {
  KIV_REQUIRE_TEST_SERVER();
  // The helpers are counted per database: one of this test's own.
  tests::ScratchDatabase db;
  ASSERT_TRUE(db.created());
  const int pool = std::stoi(Sql("SELECT (current_setting('max_connections')::int - "
                                 "current_setting('superuser_reserved_connections')::int) / 4"));
  ASSERT_GE(pool, 8);
  struct Reader {
    std::unique_ptr<store::PgConnection> main;
    std::unique_ptr<store::ServerParts> parts;
    std::size_t helpers = 0;
  };
  const auto start = [&](Reader* reader) {
    ASSERT_TRUE(
        store::PgConnection::Connect(tests::Connection(db.setting()), "db", &reader->main).ok());
    reader->parts = std::make_unique<store::ServerParts>(store::ReadOptions{.parts = 8});
    std::vector<store::PgResult> shared;
    ASSERT_TRUE(reader->main
                    ->Run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY; " +
                              reader->parts->ShareSql(*reader->main),
                          "sharing", &shared)
                    .ok());
    ASSERT_EQ(shared.size(), 1u);
    reader->parts->Share(shared[0]);
    reader->helpers = reader->parts->PartsFor(1 << 20, 1024) - 1;
    EXPECT_EQ(reader->parts->PartsFor(100, 1024), 1u) << "too small to share";
  };
  std::vector<Reader> readers(static_cast<std::size_t>(pool / 7 + 2));
  std::size_t helpers = 0;
  for (Reader& reader : readers) {
    start(&reader);
    helpers += reader.helpers;
  }
  EXPECT_EQ(readers.front().helpers, 7u);
  EXPECT_EQ(helpers, static_cast<std::size_t>(pool));
  EXPECT_EQ(readers.back().helpers, 0u) << "none left for the last";

  ASSERT_TRUE(readers.front().main->Run("COMMIT", "ending").ok());
  Reader next;
  start(&next);
  EXPECT_EQ(next.helpers, 7u) << "the first reader's helpers are free again";
}

}  // namespace
}  // namespace kiv
