// The seam between the program and its repositories: which names mean
// which repository, and what Write and Update promise to writers and
// readers at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "kiv/model/model.h"
#include "kiv/store/repository.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::unique_ptr<model::Model> Named(const std::string& name) {
  model::ModelBuilder builder;
  builder.SetName(com::Text::FromUtf8(name));
  const int32_t group = builder.AddGroup(-1, u"Group");
  builder.AddItem(group, u"Item");
  builder.AddTest(1, u"Pass");
  return builder.Finish();
}

// Every test runs over a repository file and over a repository on the test
// server (test_server.h), which promise the same; `file_` is the name of
// either.
class RepositoryTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kiv-repository-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    if (server()) {
      KIV_REQUIRE_TEST_SERVER();
      server_name_ = tests::UniqueName("r");
      file_ = tests::ServerRepository(server_name_);
    } else {
      file_ = (dir_ / "r.kiv").string();
    }
    ASSERT_TRUE(store::ResolveRepository(file_, &repository_).ok());
  }
  void TearDown() override { fs::remove_all(dir_); }
  bool server() const { return GetParam() == "server"; }

  // The repository's name as a fresh reader sees it; "" when it cannot.
  std::string NameSeen() const {
    std::shared_ptr<const model::Model> model;
    if (!store::OpenNamedRepository(file_, &model).ok()) return "";
    return model->name().ToUtf8();
  }
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.insert(e.path().filename().string());
    return names;
  }

  // The first value `sql` gives over the repository's own rows: in a file
  // its tables as they are, on the server the rows of this repository (the
  // statement's "{table}" stands for either).
  std::string Query(const std::string& sql, const std::string& table) const {
    if (server()) {
      std::string over = sql;
      over.replace(over.find("{table}"), 7,
                   "(SELECT t.* FROM kiv." + table +
                       " t JOIN kiv.repositories r ON t.repository = r.id WHERE r.name = '" +
                       server_name_ + "') t");
      return tests::Sql(over);
    }
    std::string over = sql;
    over.replace(over.find("{table}"), 7, table);
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(db, over.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
          sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0)) {
        answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
  }

  fs::path dir_;
  std::string file_;
  std::string server_name_;
  std::unique_ptr<store::Repository> repository_;
};

TEST(RepositoryNameTest, ANameIsAFileUnlessItReadsAsAServerConnectionOrAnotherUri) {
  const struct {
    std::string name;
    bool file;
    std::string says;  // a part of the refusal
  } cases[] = {
      {"r.kiv", true, ""},
      {"sub/dir/r.kiv", true, ""},
      {"/abs/r.kiv", true, ""},
      {"file:r.kiv", true, ""},
      {":memory:", true, ""},
      {"hostile=r.kiv", true, ""},
      {"./host=r.kiv", true, ""},
      {"", false, "empty"},
      {"postgresql://qa:secret@db.example/results?repository=web", false, "PostgreSQL"},
      {"postgres://db.example/results", false, "names no repository"},
      {"host=db.example dbname=results password=secret repository=web", false, "PostgreSQL"},
      {"dbname = results", false, "names no repository"},
      {"ftp://files.example/r.kiv", false, "ftp:// URI names no repository"},
      {"file:///tmp/r.kiv", false, "file:// URI names no repository"},
  };
  // Named as a server's, and resolved without connecting.
  for (const std::string server :
       {"postgres://db.example/results?repository=web", "dbname = results repository=web",
        "service=qa repository=web"}) {
    std::unique_ptr<store::Repository> repository;
    const com::Status s = store::ResolveRepository(server, &repository);
    ASSERT_TRUE(s.ok()) << server << ": " << s.message();
    EXPECT_EQ(repository->name(), server);
    EXPECT_FALSE(store::NamesFile(server));
  }
  for (const auto& c : cases) {
    std::unique_ptr<store::Repository> repository;
    const com::Status s = store::ResolveRepository(c.name, &repository);
    if (c.file) {
      ASSERT_TRUE(s.ok()) << c.name << ": " << s.message();
      EXPECT_EQ(repository->name(), c.name);
      EXPECT_TRUE(store::NamesFile(c.name));
      continue;
    }
    EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << c.name << ": " << s.message();
    EXPECT_FALSE(repository) << c.name;
    EXPECT_THAT(std::string(s.detail()), HasSubstr(c.says)) << c.name;
    EXPECT_THAT(std::string(s.detail()), Not(HasSubstr("secret"))) << c.name;
  }
}

TEST_P(RepositoryTest, AnUpdateSeesWhatIsThereAndWritesWhatItBuilds) {
  std::vector<std::string> seen;
  const auto append = [&](const std::string& suffix) {
    return [&, suffix](const model::Model* current, std::unique_ptr<model::Model>* next) {
      const std::string before = current ? current->name().ToUtf8() : "(none)";
      seen.push_back(before);
      *next = Named(current ? before + suffix : suffix);
      return com::Status::Ok();
    };
  };
  ASSERT_TRUE(repository_->Update(append("a")).ok());
  ASSERT_TRUE(repository_->Update(append("b")).ok());
  EXPECT_EQ(seen, (std::vector<std::string>{"(none)", "a"}));
  EXPECT_EQ(NameSeen(), "ab");

  // A change that fails, or builds nothing, writes nothing.
  const com::Status failed = repository_->Update(
      [](const model::Model*, std::unique_ptr<model::Model>* next) {
        *next = Named("never");
        return com::Status::InvalidData("import.json: bad");
      });
  EXPECT_TRUE(failed.Is(com::code::kInvalidData));
  EXPECT_TRUE(repository_
                  ->Update([](const model::Model*, std::unique_ptr<model::Model>*) {
                    return com::Status::Ok();
                  })
                  .ok());
  EXPECT_EQ(NameSeen(), "ab");
  if (!server()) {
    EXPECT_EQ(Entries(), (std::set<std::string>{"r.kiv", "r.kiv-shm", "r.kiv-wal"}))
        << "no lock or temporary file left, only the log SQLite shares with readers";
  }
}

// Both stores number groups and items alike, in walk order: a group, its
// own items, then each sub-group's subtree, so that the items below any
// group are one range of ids.
TEST_P(RepositoryTest, GroupsAndItemsAreNumberedInWalkOrder) {
  model::ModelBuilder builder;
  const int32_t a = builder.AddGroup(-1, u"A");
  const int32_t d = builder.AddGroup(-1, u"D");
  const int32_t b = builder.AddGroup(a, u"B");
  builder.AddItem(d, u"d1");
  builder.AddItem(a, u"a1");
  builder.AddGroup(a, u"C");
  builder.AddItem(b, u"b1");
  builder.AddItem(a, u"a2");
  builder.AddGroup(b, u"E");
  ASSERT_TRUE(repository_->Write(*builder.Finish(), {}).ok());
  const std::string each =
      server() ? "string_agg(concat_ws(':', id, coalesce({parent}, 0), seq, name), ' ' ORDER BY id)"
               : "group_concat(id || ':' || coalesce({parent}, 0) || ':' || seq || ':' || name, ' ')";
  const auto rows = [&](const std::string& table, const std::string& parent) {
    std::string column = each;
    column.replace(column.find("{parent}"), 8, parent);
    return Query("SELECT " + column + " FROM (SELECT * FROM {table} ORDER BY id) s", table);
  };
  // id:parent:seq:name
  EXPECT_EQ(rows("groups", "parent"), "1:0:0:A 2:1:0:B 3:2:0:E 4:1:1:C 5:0:1:D");
  EXPECT_EQ(rows("items", "group_id"), "1:1:0:a1 2:1:1:a2 3:2:0:b1 4:5:0:d1");
}

// What only a file can be: something else than a repository.
class FileRepositoryTest : public RepositoryTest {};

TEST_P(FileRepositoryTest, AnUpdateOfAFileThatIsNoRepositoryChangesNothing) {
  { std::ofstream(file_) << "notes, not a repository\n"; }
  bool called = false;
  const com::Status s =
      repository_->Update([&](const model::Model*, std::unique_ptr<model::Model>* next) {
        called = true;
        *next = Named("x");
        return com::Status::Ok();
      });
  EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
  EXPECT_FALSE(called);
  std::ifstream in(file_);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes, not a repository\n");
}

TEST_P(RepositoryTest, UpdatesAtOnceLoseNone) {
  ASSERT_TRUE(repository_->Write(*Named("0"), {}).ok());
  constexpr int kThreads = 4;
  constexpr int kEach = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::unique_ptr<store::Repository> mine;
      ASSERT_TRUE(store::ResolveRepository(file_, &mine).ok());
      for (int k = 0; k < kEach; ++k) {
        const com::Status s =
            mine->Update([](const model::Model* current, std::unique_ptr<model::Model>* next) {
              const int count = std::stoi(current->name().ToUtf8());
              // Time for another writer to come in between, were it let.
              std::this_thread::sleep_for(std::chrono::milliseconds(2));
              *next = Named(std::to_string(count + 1));
              return com::Status::Ok();
            });
        EXPECT_TRUE(s.ok()) << s.message();
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(NameSeen(), std::to_string(kThreads * kEach));
  if (!server()) {
    EXPECT_EQ(Entries(), (std::set<std::string>{"r.kiv", "r.kiv-shm", "r.kiv-wal"}));
  }
}

TEST_P(RepositoryTest, ReadersDoNotWaitForAnUpdateAndAWriteComesAfterIt) {
  ASSERT_TRUE(repository_->Write(*Named("old"), {}).ok());
  std::promise<void> changing;
  std::promise<void> go_on;
  std::shared_future<void> go = go_on.get_future().share();
  std::thread updater([&] {
    const com::Status s =
        repository_->Update([&](const model::Model*, std::unique_ptr<model::Model>* next) {
          changing.set_value();
          go.wait();
          *next = Named("updated");
          return com::Status::Ok();
        });
    EXPECT_TRUE(s.ok()) << s.message();
  });
  changing.get_future().wait();
  // The update holds its lock now: a reader reads the old repository at
  // once, and a write waits until the update is in place.
  EXPECT_EQ(NameSeen(), "old");
  std::thread writer([&] {
    std::unique_ptr<store::Repository> other;
    ASSERT_TRUE(store::ResolveRepository(file_, &other).ok());
    const com::Status s = other->Write(*Named("written"), {.overwrite = true});
    EXPECT_TRUE(s.ok()) << s.message();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(NameSeen(), "old");
  go_on.set_value();
  updater.join();
  writer.join();
  EXPECT_EQ(NameSeen(), "written");
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileRepositoryTest, ::testing::Values("file"),
                         [](const auto& info) { return info.param; });
INSTANTIATE_TEST_SUITE_P(Kinds, RepositoryTest, ::testing::Values("file", "server"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace kiv
