// The repository store: round trips, refusals that leave the file as it
// was, reading on demand, and atomic writing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "kiv/model/generator.h"
#include "kiv/model/json.h"
#include "kiv/model/model.h"
#include "kiv/store/contents_reader.h"
#include "kiv/store/item_stretches.h"
#include "kiv/store/repository.h"
#include "kiv/store/run_time.h"
#include "kiv/store/sqlite.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kRepository = R"({
  "name": "Ünïcode ✓ repository",
  "groups": [
    {"name": "Billing", "items": [
       {"name": "Invoice totals", "tests": [
          {"kind": 2, "status": "Pass"}, {"kind": 1, "status": ""}, {"kind": 1, "status": null},
          {"kind": -7, "status": "nul\u0000inside"}, {"kind": 2147483647, "status": "😀 Pass"},
          {"kind": 1, "status": "Pass"}],
        "maintenance": [
          {"category": null, "status": ""}, {"category": "", "status": null},
          {"category": "Defect", "status": "New"}]},
       {"name": "", "tests": [], "maintenance": [{"category": "ToDo", "status": "Complete"}]}],
     "groups": [
       {"name": "Web UI", "items": [], "groups": []},
       {"name": "API", "items": [{"name": "z first", "tests": [{"kind": 0, "status": "Pass"}],
                                  "maintenance": []},
                                 {"name": "a second – ✓ 😀", "tests": [], "maintenance": []}],
        "groups": []}]},
    {"name": "Zahlungsverkehr", "items": [{"name": "Überweisung", "tests": [{"kind": 3, "status": "Fail"}],
                                            "maintenance": []}], "groups": []}
  ]
})";

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::set<std::string> Entries(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

// A repository file and the log SQLite keeps beside it in WAL mode, which
// its writers leave there for its readers.
std::set<std::string> WithLog(const std::string& file) {
  return {file, file + "-shm", file + "-wal"};
}

// The names less the logs beside files: a reader makes the log of a file
// in WAL mode that has none, and it is no part of the file.
std::set<std::string> LessLogs(std::set<std::string> names) {
  std::erase_if(names, [](const std::string& n) { return n.ends_with("-wal") || n.ends_with("-shm"); });
  return names;
}

std::unique_ptr<model::Model> FromJson(const std::string& text) {
  model::ParsedRepository parsed;
  com::Status s = model::ParseRepositoryJsonText(text, {}, &parsed);
  EXPECT_TRUE(s.ok()) << s.message();
  return std::move(parsed.model);
}

json ToJson(const model::Model& model) {
  json out;
  com::Status s = model::RepositoryToJson(model, &out);
  EXPECT_TRUE(s.ok()) << s.message();
  return out;
}

// `file` read whole as an update reads it, as a model to compare.
std::unique_ptr<model::Model> ReadWhole(const fs::path& file) {
  std::unique_ptr<store::CompactRepository> whole;
  const com::Status s = store::ReadContents(file.string(), &whole);
  EXPECT_TRUE(s.ok()) << s.message();
  return whole ? store::ModelOf(*whole) : std::make_unique<model::Model>(model::Model::Parts{});
}

// Runs SQL on a file with SQLite itself, as a user or another program would.
void Sql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

int64_t SqlCount(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;
  EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  EXPECT_EQ(sqlite3_step(statement), SQLITE_ROW);
  const int64_t n = sqlite3_column_int64(statement, 0);
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return n;
}

// The repository a path names.
std::unique_ptr<store::Repository> Repo(const fs::path& file, const store::ReadOptions& read = {}) {
  std::unique_ptr<store::Repository> repository;
  const com::Status s = store::ResolveRepository(file.string(), {.read = read}, &repository);
  EXPECT_TRUE(s.ok()) << s.message();
  return repository;
}

class KivStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kiv-store-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path Write(const std::string& name, const std::string& text = kRepository) {
    const fs::path file = dir_ / name;
    com::Status s = Repo(file)->Write(*FromJson(text), {});
    EXPECT_TRUE(s.ok()) << s.message();
    return file;
  }

  std::shared_ptr<const model::Model> Open(const fs::path& file) {
    std::shared_ptr<const model::Model> model;
    com::Status s = Repo(file)->Open(&model);
    EXPECT_TRUE(s.ok()) << s.message();
    return model;
  }

  fs::path dir_;
};

TEST_F(KivStoreTest, RoundTripKeepsEveryTextOrderAndNullApartFromEmpty) {
  const fs::path file = Write("r.kiv");
  EXPECT_EQ(Entries(dir_), WithLog("r.kiv"));
  const std::shared_ptr<const model::Model> model = Open(file);
  ASSERT_TRUE(model);
  EXPECT_EQ(ToJson(*model), json::parse(kRepository));
  EXPECT_EQ(ToJson(*ReadWhole(file)), json::parse(kRepository));

  // A person with the sqlite3 shell sees NULL and '' as given.
  EXPECT_EQ(SqlCount(file, "SELECT count(*) FROM test_records WHERE status IS NULL"), 1);
  EXPECT_EQ(SqlCount(file, "SELECT count(*) FROM test_records WHERE status = ''"), 1);
  EXPECT_EQ(SqlCount(file, "SELECT count(*) FROM maintenance_records WHERE category IS NULL"), 1);
  EXPECT_EQ(SqlCount(file, "SELECT count(*) FROM texts WHERE text = 'Pass'"), 1);
}

TEST_F(KivStoreTest, OrderComesFromPositionsNotIdsInAFileEditedByHand) {
  const fs::path file = Write("r.kiv");
  // Far-apart ids and positions reversed, and a name that is not UTF-8, as
  // hand edits may leave them.
  Sql(file,
      "UPDATE items SET name = CAST(x'61ff62' AS TEXT) WHERE name = 'Invoice totals';"
      "UPDATE tests SET item = item * 1000; UPDATE maintenance SET item = item * 1000;"
      "UPDATE items SET id = id * 1000, seq = -seq;"
      "UPDATE texts SET id = id + 5000000;"
      "UPDATE tests SET status = status + 5000000;"
      "UPDATE maintenance SET status = status + 5000000, category = category + 5000000;");
  const std::shared_ptr<const model::Model> model = Open(file);
  ASSERT_TRUE(model);
  json expected = json::parse(kRepository);
  auto& billing = expected["groups"][0]["items"];
  billing[0]["name"] = "a\uFFFDb";  // the byte that is no UTF-8 replaced
  std::swap(billing[0], billing[1]);
  auto& api = expected["groups"][0]["groups"][1]["items"];
  std::swap(api[0], api[1]);
  EXPECT_EQ(ToJson(*model), expected);
  // An update reads it alike, the name that is not UTF-8 too.
  EXPECT_EQ(ToJson(*ReadWhole(file)), expected);
  std::unique_ptr<store::CompactRepository> whole;
  ASSERT_TRUE(store::ReadContents(file.string(), &whole).ok());
  std::vector<std::string> names;
  for (int32_t i = 0; i < whole->item_count(); ++i) names.emplace_back(whole->item_name(i));
  EXPECT_THAT(names, ::testing::Contains("a\xEF\xBF\xBD" "b"));
}

TEST_F(KivStoreTest, RefusesWhatIsNoSoundRepositoryAndLeavesItByteForByte) {
  const std::string valid = Contents(Write("valid.kiv"));
  const auto copy = [&](const std::string& name) {
    std::ofstream(dir_ / name, std::ios::binary) << valid;
    return dir_ / name;
  };
  const struct {
    std::string name;
    std::function<void(const fs::path&)> make;
    int32_t code;
    std::string reason;
  } cases[] = {
      {"missing.kiv", [](const fs::path&) {}, com::code::kFileNotFound, "no such file"},
      {"folder.kiv", [](const fs::path& f) { fs::create_directory(f); }, com::code::kInvalidData,
       "not a regular file"},
      {"empty.kiv", [](const fs::path& f) { std::ofstream(f).flush(); }, com::code::kInvalidData,
       "empty"},
      {"text.kiv", [](const fs::path& f) { std::ofstream(f) << "groups: Billing\n"; },
       com::code::kInvalidData, "not an SQLite database"},
      {"other.kiv", [](const fs::path& f) { Sql(f, "CREATE TABLE notes (text TEXT)"); },
       com::code::kInvalidData, "some other program"},
      {"newer.kiv", [&](const fs::path& f) { copy(f.filename().string()); Sql(f, "PRAGMA user_version = 3"); },
       com::code::kInvalidData, "format 3 by a newer kiv"},
      {"cut.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         fs::resize_file(f, valid.size() / 2);
       },
       com::code::kInvalidData, "cut short"},
      {"garbled.kiv",
       [&](const fs::path& f) {
         // The first page (header and schema) intact, every other one garbage.
         std::string bytes = valid;
         for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = static_cast<char>(0x5A);
         std::ofstream(f, std::ios::binary) << bytes;
       },
       com::code::kInvalidData, "damaged"},
      {"tableless.kiv",
       [](const fs::path& f) {
         Sql(f, "CREATE TABLE t (x); PRAGMA application_id = 1265202770; PRAGMA user_version = 1;");
       },
       com::code::kInvalidData, "no such table"},
      {"cycle.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "UPDATE groups SET parent = 3 WHERE id = 1");  // Billing below its own child
       },
       com::code::kInvalidData, "form a cycle"},
      // A repository is outside input: a schema other than the format's
      // would have SQLite run whatever it says, here reads that never end.
      {"view.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "DROP TABLE groups; CREATE VIEW groups AS WITH RECURSIVE r(id, parent, seq, name) AS "
                "(SELECT 1, NULL, 0, 'g' UNION ALL SELECT id + 1, NULL, seq + 1, name FROM r) "
                "SELECT * FROM r");
       },
       com::code::kInvalidData, "groups is a view where a repository has a table"},
      {"tests-view.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "DROP TABLE tests; CREATE VIEW tests AS WITH RECURSIVE r(item, seq, kind, status) AS "
                "(SELECT 1, 0, 1, NULL UNION ALL SELECT item, seq + 1, kind, status FROM r) "
                "SELECT * FROM r");
       },
       com::code::kInvalidData, "tests is a view where a repository has a table"},
      {"virtual.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "DROP TABLE texts; CREATE VIRTUAL TABLE texts USING fts4(id, text)");
       },
       com::code::kInvalidData, "texts is a virtual table where a repository has a table"},
      {"trigger.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "CREATE TRIGGER noted AFTER INSERT ON tests BEGIN SELECT 1; END");
       },
       com::code::kInvalidData, "a trigger noted that no repository has"},
      {"extra-view.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "CREATE VIEW everything AS SELECT * FROM tests");
       },
       com::code::kInvalidData, "a view everything that no repository has"},
      {"altered.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "ALTER TABLE items ADD COLUMN note TEXT");
       },
       com::code::kInvalidData, "the table items is not the one a repository has"},
      {"orphans.kiv",
       [&](const fs::path& f) {
         copy(f.filename().string());
         Sql(f, "INSERT INTO maintenance (item, seq, category, status) VALUES (1000, 0, NULL, NULL)");
       },
       com::code::kInvalidData, "maintenance records of items that are not there"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir_ / c.name;
    c.make(file);
    const bool existed = fs::exists(file);
    const std::string before = existed && fs::is_regular_file(file) ? Contents(file) : "";
    const std::set<std::string> entries = Entries(dir_);

    std::shared_ptr<const model::Model> model;
    const com::Status s = Repo(file)->Open(&model);
    EXPECT_TRUE(s.Is(c.code)) << c.name << ": " << s.message();
    EXPECT_THAT(std::string(s.detail()), StartsWith(file.string() + ": ")) << c.name;
    EXPECT_THAT(std::string(s.detail()), HasSubstr(c.reason)) << c.name;
    EXPECT_FALSE(model);
    // An update, which reads the file whole its own way, refuses it alike.
    std::unique_ptr<store::CompactRepository> whole;
    const com::Status read = store::ReadContents(file.string(), &whole);
    EXPECT_TRUE(read.Is(c.code)) << c.name << ": " << read.message();
    EXPECT_THAT(std::string(read.detail()), StartsWith(file.string() + ": ")) << c.name;
    EXPECT_THAT(std::string(read.detail()), HasSubstr(c.reason)) << c.name;
    EXPECT_FALSE(whole);

    EXPECT_EQ(fs::exists(file), existed) << c.name;
    if (existed && fs::is_regular_file(file)) {
      EXPECT_EQ(Contents(file), before) << c.name;
    }
    EXPECT_EQ(LessLogs(Entries(dir_)), LessLogs(entries)) << c.name << ": no journal or other file beside it";
  }
}

TEST_F(KivStoreTest, RecordsAreReadOnlyForTheSubtreeAndKindAskedFor) {
  const fs::path file = Write("r.kiv");
  // Damage the test records of Billing/API's "z first" and the maintenance
  // records of Billing's "Invoice totals": each refers to a text that is not
  // there.
  Sql(file,
      "UPDATE tests SET status = 999 WHERE item = (SELECT id FROM items WHERE name = 'z first');"
      "UPDATE maintenance SET category = 999 WHERE item = (SELECT id FROM items WHERE name = "
      "'Invoice totals');");
  const std::string before = Contents(file);
  const std::shared_ptr<const model::Model> model = Open(file);  // reads no records
  ASSERT_TRUE(model);
  int32_t invoice = -1;
  int32_t z_first = -1;
  int32_t transfer = -1;
  ASSERT_TRUE(model->FindItem(u"Billing/Invoice totals", &invoice).ok());
  ASSERT_TRUE(model->FindItem(u"Billing/API/z first", &z_first).ok());
  ASSERT_TRUE(model->FindItem(u"Zahlungsverkehr/Überweisung", &transfer).ok());

  // Another subtree, and the other kind of the damaged group, read well.
  const model::TestRecords* tests = nullptr;
  ASSERT_TRUE(model->TestsOf(transfer, &tests).ok());
  EXPECT_EQ(tests->by_item[static_cast<std::size_t>(transfer)].size(), 1u);
  const model::MaintenanceRecords* maintenance = nullptr;
  ASSERT_TRUE(model->MaintenanceOf(z_first, &maintenance).ok());

  // Billing's subtree holds API; once failed, the kind answers the same.
  for (int attempt = 0; attempt < 2; ++attempt) {
    com::Status s = model->TestsOf(invoice, &tests);
    EXPECT_TRUE(s.Is(com::code::kInvalidData));
    EXPECT_THAT(std::string(s.detail()), HasSubstr("a text that is not there"));
    EXPECT_TRUE(model->TestsOf(z_first, &tests).Is(com::code::kInvalidData));
    EXPECT_TRUE(model->MaintenanceOf(invoice, &maintenance).Is(com::code::kInvalidData));
  }
  EXPECT_EQ(Contents(file), before);
}

TEST_F(KivStoreTest, AGroupToReadFromThatHoldsTheItemIsLoadedWhole) {
  const fs::path file = Write("r.kiv");
  // Only Billing's own item is damaged; Billing/API below it is sound.
  Sql(file,
      "UPDATE tests SET status = 999 WHERE item = (SELECT id FROM items WHERE name = "
      "'Invoice totals');");
  struct Case {
    const char16_t* read_from;  // null: none
    bool loads_billing;
  };
  const Case cases[] = {{nullptr, false}, {u"Zahlungsverkehr", false}, {u"Billing/API", false},
                        {u"Billing", true}};
  for (const Case& c : cases) {
    const std::shared_ptr<const model::Model> model = Open(file);
    ASSERT_TRUE(model);
    int32_t z_first = -1;
    ASSERT_TRUE(model->FindItem(u"Billing/API/z first", &z_first).ok());
    int32_t read_from = -1;
    if (c.read_from) {
      ASSERT_TRUE(model->FindGroup(c.read_from, &read_from).ok());
    }
    const model::TestRecords* tests = nullptr;
    const com::Status s = model->TestsOf(z_first, &tests, read_from);
    const std::string name = c.read_from ? com::Text(c.read_from).ToUtf8() : "none";
    if (c.loads_billing) {
      EXPECT_TRUE(s.Is(com::code::kInvalidData)) << name << ": " << s.message();
    } else {
      ASSERT_TRUE(s.ok()) << name << ": " << s.message();
      EXPECT_GT(tests->by_item[static_cast<std::size_t>(z_first)].size(), 0u) << name;
    }
  }
}

// Another program's change after the opening: a reader that takes a
// snapshot per read (a window) refuses to mix it in; one that holds the
// opening's snapshot (a command) goes on reading the file as it was.
TEST_F(KivStoreTest, AFileChangedAfterOpeningIsRefusedOrReadAsOpened) {
  const fs::path file = Write("r.kiv");
  std::shared_ptr<const model::Model> per_read;
  ASSERT_TRUE(Repo(file, {.hold_snapshot = false})->Open(&per_read).ok());
  const std::shared_ptr<const model::Model> held = Open(file);
  ASSERT_TRUE(per_read && held);
  Sql(file, "DELETE FROM tests WHERE item = 1");
  const model::TestRecords* tests = nullptr;
  const com::Status s = per_read->Tests(&tests);
  EXPECT_TRUE(s.Is(com::code::kInvalidData));
  EXPECT_THAT(std::string(s.detail()), HasSubstr("changed by another program"));
  EXPECT_EQ(ToJson(*held), json::parse(kRepository));
}

// Thousands of items, products of hundreds: an opening and loads large
// enough to be shared out over several connections. The number of parts is
// set, so that the parallel reading runs on a machine of one processor too.
class KivStoreLargeTest : public KivStoreTest {
 protected:
  void SetUp() override {
    KivStoreTest::SetUp();
    model::GeneratorOptions options = model::LargeOptions(60000, 5);
    options.tests_per_item = 12;
    generated_ = model::GenerateRepository(options);
    ASSERT_GE(generated_->item_count(), 4096);
    file_ = dir_ / "large.kiv";
    const com::Status s = Repo(file_)->Write(*generated_, {});
    ASSERT_TRUE(s.ok()) << s.message();
  }

  std::shared_ptr<const model::Model> Open(const fs::path& file, unsigned parts = 4) {
    std::shared_ptr<const model::Model> model;
    const com::Status s =
        Repo(file, {.parts = parts, .helper_parts = &helper_parts_})->Open(&model);
    EXPECT_TRUE(s.ok()) << s.message();
    return model;
  }

  std::unique_ptr<model::Model> generated_;
  fs::path file_;
  std::atomic<uint64_t> helper_parts_{0};
};

TEST_F(KivStoreLargeTest, LoadsSharedOverConnectionsReadWhatOneScanWouldRead) {
  const json expected = ToJson(*generated_);
  for (unsigned parts : {1u, 2u, 4u}) {
    helper_parts_ = 0;
    const std::shared_ptr<const model::Model> opened = Open(file_, parts);
    ASSERT_TRUE(opened);
    EXPECT_EQ(ToJson(*opened), expected) << parts << " parts";
    EXPECT_EQ(helper_parts_ > 0, parts > 1) << parts << " parts";
  }

  // Ids far apart, as hand edits may leave them, make one scan per item.
  Sql(file_,
      "UPDATE tests SET item = item * 7 + 1000000;"
      "UPDATE maintenance SET item = item * 7 + 1000000;"
      "UPDATE items SET id = id * 7 + 1000000;");
  helper_parts_ = 0;
  const std::shared_ptr<const model::Model> edited = Open(file_);
  ASSERT_TRUE(edited);
  EXPECT_EQ(ToJson(*edited), expected);
  EXPECT_EQ(ToJson(*ReadWhole(file_)), expected);
  EXPECT_GT(helper_parts_, 0u);
}

TEST_F(KivStoreLargeTest, AFileReplacedAfterOpeningIsStillReadAsOpened) {
  const std::shared_ptr<const model::Model> opened = Open(file_);
  ASSERT_TRUE(opened);
  // Another repository under the name: the opened one is still there for the
  // connection that read it, and only that one is read.
  const fs::path other = dir_ / "other.kiv";
  ASSERT_TRUE(
      Repo(other)->Write(*model::GenerateRepository(model::DemoOptions(6)), {})
          .ok());
  fs::rename(other, file_);
  helper_parts_ = 0;
  EXPECT_EQ(ToJson(*opened), ToJson(*generated_));
  EXPECT_GT(helper_parts_, 0u) << "the helpers that had the opened file read parts";
}

TEST_F(KivStoreLargeTest, ADamagedRecordInAnyPartFailsTheLoadAndStaysFailed) {
  const int64_t last = SqlCount(file_, "SELECT max(item) FROM tests");
  Sql(file_, "UPDATE tests SET status = 999 WHERE item = " + std::to_string(last));
  const std::shared_ptr<const model::Model> model = Open(file_);
  ASSERT_TRUE(model);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const model::TestRecords* tests = nullptr;
    const com::Status s = model->Tests(&tests);
    EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
    EXPECT_THAT(std::string(s.detail()), HasSubstr("a text that is not there"));
  }
  const model::MaintenanceRecords* maintenance = nullptr;
  EXPECT_TRUE(model->Maintenance(&maintenance).ok());
}

// A reader that does not hold its snapshot (a window) refuses a file
// changed since; one that holds it (a command) reads it as it was opened,
// its helpers' parts included.
TEST_F(KivStoreLargeTest, AFileChangedAfterOpeningIsRefusedOrReadAsOpened) {
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(Repo(file_, {.parts = 4, .hold_snapshot = false})->Open(&model).ok());
  const std::shared_ptr<const model::Model> held = Open(file_);
  ASSERT_TRUE(model && held);
  Sql(file_, "UPDATE tests SET kind = 3 WHERE item = 2; UPDATE repository SET generation = generation + 1");
  const model::TestRecords* tests = nullptr;
  const com::Status s = model->Tests(&tests);
  EXPECT_TRUE(s.Is(com::code::kInvalidData));
  EXPECT_THAT(std::string(s.detail()), HasSubstr("changed by another program"));
  helper_parts_ = 0;
  EXPECT_EQ(ToJson(*held), ToJson(*generated_));
  EXPECT_EQ(helper_parts_, 0u) << "helpers see the change, and their parts are read again";
}

TEST_F(KivStoreTest, WritingReplacesOnlyWhenAskedAndLeavesNoTemporaryFile) {
  const fs::path file = Write("r.kiv");
  const std::string before = Contents(file);
  const std::unique_ptr<model::Model> other = FromJson(R"({"name": "other"})");

  com::Status s = Repo(file)->Write(*other, {});
  EXPECT_TRUE(s.Is(com::code::kInvalidArgument)) << s.message();
  EXPECT_THAT(std::string(s.detail()), HasSubstr("exists already"));
  EXPECT_EQ(Contents(file), before);
  EXPECT_EQ(Entries(dir_), WithLog("r.kiv"));

  s = Repo(file)->Write(*other, {.overwrite = true});
  EXPECT_TRUE(s.ok()) << s.message();
  EXPECT_EQ(Open(file)->name(), com::Text(u"other"));
  EXPECT_EQ(Entries(dir_), WithLog("r.kiv"));

  s = Repo(dir_ / "no such folder" / "r.kiv")->Write(*other, {});
  EXPECT_TRUE(s.Is(com::code::kIoError)) << s.message();
}

TEST_F(KivStoreTest, AWriteThatFailsHalfwayLeavesTheTargetAsItWas) {
  const fs::path file = Write("r.kiv");
  const std::string before = Contents(file);
  // Two equal texts in the pool break the texts table's uniqueness after the
  // file has been started.
  model::Model::Parts parts;
  parts.texts.Append(u"Pass");
  parts.texts.Append(u"Pass");
  const model::Model broken(std::move(parts));
  const com::Status s = Repo(file)->Write(broken, {.overwrite = true});
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(std::string(s.detail()), StartsWith(file.string() + ": "));
  EXPECT_THAT(std::string(s.detail()), Not(HasSubstr(".tmp-"))) << "the temporary is the store's own";
  EXPECT_EQ(Contents(file), before);
  EXPECT_EQ(Entries(dir_), WithLog("r.kiv"));
}

// Rewrites the record tables without STRICT while `sql` runs, as someone
// editing the file's bytes could, so that a value of any type gets in.
void SqlUnchecked(const fs::path& file, const std::string& sql) {
  Sql(file, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
            "') STRICT, WITHOUT ROWID', ') WITHOUT ROWID') WHERE name IN ('tests', 'maintenance');");
  Sql(file, sql);
  Sql(file, "PRAGMA writable_schema = ON; UPDATE sqlite_schema SET sql = replace(sql, "
            "') WITHOUT ROWID', ') STRICT, WITHOUT ROWID') WHERE name IN ('tests', 'maintenance');");
}

TEST_F(KivStoreTest, DescribingAndReportingFindTheSameDamageInRecords) {
  const struct {
    std::string name;
    std::string edit;
    std::string says;
  } cases[] = {
      {"missing-text", "UPDATE tests SET status = 999 WHERE kind = 3",
       "a test record of item 5 refers to a text that is not there"},
      {"text-kind", "UPDATE tests SET kind = 'two' WHERE kind = 3",
       "a test record of item 5 has a kind that is not a whole number"},
      {"fraction-kind", "UPDATE tests SET kind = 2.5 WHERE kind = 3",
       "a test record of item 5 has a kind that is not a whole number"},
      // 2^32 + 1 and -2^31 - 1: as 32-bit integers they would read as kinds
      // 1 and 2^31 - 1.
      {"wide-kind", "UPDATE tests SET kind = 4294967297 WHERE kind = 3",
       "a test record of item 5 has a kind beyond 32 bits"},
      {"wide-negative-kind", "UPDATE tests SET kind = -2147483649 WHERE kind = 3",
       "a test record of item 5 has a kind beyond 32 bits"},
      {"fraction-status", "UPDATE tests SET status = status + 0.5 WHERE kind = 3",
       "a test record of item 5 refers to a text that is not there"},
      {"text-category", "UPDATE maintenance SET category = 'Defect' WHERE category IS NOT NULL",
       "a maintenance record of item 1 refers to a text that is not there"},
  };
  for (const auto& c : cases) {
    const fs::path file = Write(c.name + ".kiv");
    SqlUnchecked(file, c.edit);
    const std::shared_ptr<const model::Model> model = Open(file);
    ASSERT_TRUE(model) << c.name;
    // What `info` asks (counts, no records kept) and what a report asks
    // (the records) fail alike.
    std::vector<uint32_t> tests, maintenance;
    const com::Status counted = model->CountRecords(&tests, &maintenance);
    const model::TestRecords* test_records = nullptr;
    const model::MaintenanceRecords* maintenance_records = nullptr;
    com::Status loaded = model->Tests(&test_records);
    if (loaded.ok()) loaded = model->Maintenance(&maintenance_records);
    for (const com::Status& s : {counted, loaded}) {
      EXPECT_TRUE(s.Is(com::code::kInvalidData)) << c.name << ": " << s.message();
      EXPECT_EQ(std::string(s.detail()), file.string() + ": damaged: " + c.says) << c.name;
    }
  }
}

TEST_F(KivStoreTest, CountsAreThoseOfTheRecordsRead) {
  const std::shared_ptr<const model::Model> model = Open(Write("r.kiv"));
  ASSERT_TRUE(model);
  std::vector<uint32_t> tests, maintenance;
  ASSERT_TRUE(model->CountRecords(&tests, &maintenance).ok());
  const model::TestRecords* test_records = nullptr;
  const model::MaintenanceRecords* maintenance_records = nullptr;
  ASSERT_TRUE(model->Tests(&test_records).ok());
  ASSERT_TRUE(model->Maintenance(&maintenance_records).ok());
  for (int32_t i = 0; i < model->item_count(); ++i) {
    const auto at = static_cast<std::size_t>(i);
    EXPECT_EQ(tests[at], test_records->by_item[at].size()) << i;
    EXPECT_EQ(maintenance[at], maintenance_records->by_item[at].size()) << i;
  }
}

TEST_F(KivStoreTest, ARunawayReadStopsAtItsBudget) {
  store::Database db;
  ASSERT_TRUE(db.Open((dir_ / "scratch.db").string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).ok());
  db.LimitCost(1'000'000);
  store::Statement endless;
  ASSERT_TRUE(endless
                  .Prepare(db,
                           "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                           "SELECT count(*) FROM r",
                           "counting")
                  .ok());
  bool row = false;
  const com::Status s = endless.Step(&row);
  EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
  EXPECT_THAT(std::string(s.detail()), HasSubstr("scratch.db: damaged: reading it costs far more"));
}

// Names that SQLite would take for a URI or a database in memory.
TEST_F(KivStoreTest, APathNamesAFileAndNothingElse) {
  const fs::path cwd = fs::current_path();
  fs::current_path(dir_);
  fs::create_directory("file:sub");
  const std::string names[] = {"x.kiv", "file:x.kiv", ":memory:", "file:sub/x.kiv", "file:x.kiv?mode=ro"};
  for (const std::string& name : names) {
    std::unique_ptr<store::Repository> repository;
    ASSERT_TRUE(store::ResolveRepository(name, &repository).ok()) << name;
    const com::Status written = repository->Write(*FromJson(R"({"name": ")" + name + R"("})"), {});
    EXPECT_TRUE(written.ok()) << name << ": " << written.message();
  }
  for (const std::string& name : names) {
    EXPECT_TRUE(fs::is_regular_file(name)) << name;
    std::shared_ptr<const model::Model> model;
    const com::Status s = store::OpenNamedRepository(name, &model);
    EXPECT_TRUE(s.ok()) << name << ": " << s.message();
    if (model) {
      EXPECT_EQ(model->name().ToUtf8(), name);
    }
  }
  fs::current_path(cwd);
}

TEST_F(KivStoreTest, AFileWithAnInterruptedChangeSaysHowToRecoverIt) {
  const fs::path file = Write("r.kiv");
  // A file in SQLite's rollback journal, as format 1 is and another program
  // may set a file.
  Sql(file, "PRAGMA journal_mode = DELETE");
  // Another program's change cut short: its journal is beside the file and
  // the file holds part of the change. Copied while the change is under
  // way, the pair is what a crash leaves.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA cache_size = 1; BEGIN; "
                         "INSERT INTO texts (text) SELECT hex(randomblob(800)) FROM tests, tests;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  ASSERT_TRUE(fs::exists(file.string() + "-journal"));
  const fs::path hot = dir_ / "hot.kiv";
  fs::copy_file(file, hot);
  fs::copy_file(file.string() + "-journal", hot.string() + "-journal");
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);

  std::shared_ptr<const model::Model> model;
  const com::Status s = Repo(hot)->Open(&model);
  EXPECT_FALSE(s.ok());
  EXPECT_THAT(std::string(s.detail()),
              StartsWith(hot.string() + ": an interrupted change left its journal (" +
                         hot.string() + "-journal)"));
  EXPECT_THAT(std::string(s.detail()), HasSubstr("open it once with write access"));
}

TEST_F(KivStoreTest, AReplacedOrUpdatedFileKeepsItsMode) {
  const fs::path file = Write("r.kiv");
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(Repo(file)->Write(*FromJson(R"({"name": "again"})"), {.overwrite = true}).ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
  ASSERT_TRUE(Repo(file)
                  ->Update([](const model::Model*, std::unique_ptr<model::Model>* next) {
                    *next = FromJson(R"({"name": "updated"})");
                    return com::Status::Ok();
                  })
                  .ok());
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0604u);
}

// Run times as people and result files write them, and as kiv shows them.
TEST(RunTimeTest, Iso8601ReadAndShown) {
  const struct {
    const char* text;
    const char* shown;  // "" when refused, with `why` saying so
    const char* why;
  } cases[] = {
      {"2024-05-01T12:30:00Z", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01T12:30:00", "2024-05-01T12:30:00Z", ""},  // no zone: UTC
      {"2024-05-01 14:30:00+02:00", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01T12:30:00-0130", "2024-05-01T14:00:00Z", ""},
      {"2024-05-01T12:30:00.25", "2024-05-01T12:30:00.250Z", ""},
      {"2024-05-01T12:30:00,1234567", "2024-05-01T12:30:00.123457Z", ""},
      {"2024-05-01T12:30", "2024-05-01T12:30:00Z", ""},
      {"2024-05-01", "2024-05-01T00:00:00Z", ""},
      {"2024-12-31T23:59:60Z", "2024-12-31T23:59:59Z", ""},
      {"1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.500Z", ""},
      {"2023-02-29", "", "the day is 29, and 2023-02 has 28"},
      {"2024-13-01", "", "the month is 13"},
      {"2024-05-01T24:00:00", "", "the hour is 24"},
      {"yesterday", "", "not an ISO 8601 time"},
      {"2024-05-01T12:30:00 UTC", "", "not an ISO 8601 time"},
  };
  for (const auto& c : cases) {
    int64_t micros = 0;
    std::string why;
    const bool read = store::ParseIsoTime(c.text, &micros, &why);
    EXPECT_EQ(read, *c.shown != '\0') << c.text;
    if (read) {
      EXPECT_EQ(store::FormatIsoTime(micros), c.shown) << c.text;
    } else {
      EXPECT_THAT(why, HasSubstr(c.why)) << c.text;
    }
  }
}

// Item ids as the lists read their records: stretches of consecutive ids,
// cut into parts of about equal span that together cover them once.
TEST(ItemStretchesTest, IdsMakeStretchesThatCutIntoEqualParts) {
  EXPECT_EQ(store::StretchesOf({5, 3, 4, 9, 9, 1}), (store::ItemStretches{{1, 1}, {3, 5}, {9, 9}}));
  EXPECT_EQ(store::StretchesOf({}), store::ItemStretches{});
  EXPECT_EQ(store::SpanOf({{1, 1}, {3, 5}, {9, 9}}), 5);
  const struct {
    store::ItemStretches whole;
    std::size_t n;
    std::vector<store::ItemStretches> parts;
  } cases[] = {
      {{{1, 10}}, 3, {{{1, 4}}, {{5, 8}}, {{9, 10}}}},
      {{{1, 2}, {5, 8}}, 2, {{{1, 2}, {5, 5}}, {{6, 8}}}},
      {{{7, 7}}, 1, {{{7, 7}}}},
      // More parts than ids: the last ones stay empty.
      {{{1, 2}}, 3, {{{1, 1}}, {{2, 2}}, {}}},
  };
  for (const auto& c : cases) EXPECT_EQ(store::CutIntoParts(c.whole, c.n), c.parts) << c.n << " parts";
}

}  // namespace
}  // namespace kiv
