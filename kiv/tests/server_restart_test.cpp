// A PostgreSQL server that goes away and comes back, under a reader: the
// test server itself is stopped and started (KIV_TEST_POSTGRES_SERVER), so
// this test runs alone (RUN_SERIAL).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kiv/model/model.h"
#include "kiv/store/repository.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

using ::testing::HasSubstr;

int Control(const std::string& what) {
  const char* server = std::getenv("KIV_TEST_POSTGRES_SERVER");
  return server ? std::system((tests::Quoted(server) + " " + what).c_str()) : -1;
}

TEST(ServerRestartTest, AReaderFailsWhileTheServerIsDownAndGoesOnWhenItIsBack) {
  KIV_REQUIRE_TEST_SERVER();
  if (!std::getenv("KIV_TEST_POSTGRES_SERVER")) GTEST_SKIP() << "no KIV_TEST_POSTGRES_SERVER";
  const std::string name = tests::ServerRepository(tests::UniqueName("restart"));
  model::ModelBuilder b;
  b.AddItem(b.AddGroup(-1, u"A"), u"a1");
  b.AddTest(1, u"Pass");
  std::unique_ptr<store::Repository> repository;
  ASSERT_TRUE(store::ResolveRepository(name, &repository).ok());
  ASSERT_TRUE(repository->Write(*b.Finish(), {}).ok());
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(repository->Open(&model).ok());

  ASSERT_EQ(Control("stop"), 0);
  const model::TestRecords* records = nullptr;
  com::Status s = model->TestsOf(0, &records);
  EXPECT_TRUE(s.Is(com::code::kServerUnavailable)) << s.message();
  std::shared_ptr<const model::Model> other;
  const com::Status down = store::OpenNamedRepository(name, &other);
  model->RetryFailedLoads();
  const com::Status still_down = model->TestsOf(0, &records);
  ASSERT_EQ(Control("start"), 0);

  EXPECT_TRUE(down.Is(com::code::kServerUnavailable)) << down.message();
  EXPECT_THAT(down.message(), HasSubstr(name + ": the PostgreSQL server cannot be reached"));
  EXPECT_TRUE(still_down.Is(com::code::kServerUnavailable)) << still_down.message();
  model->RetryFailedLoads();
  s = model->TestsOf(0, &records);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(records->by_item[0].size(), 1u);
  EXPECT_TRUE(store::OpenNamedRepository(name, &other).ok());
}

}  // namespace
}  // namespace kiv
