// Imports: what each test tool's JUnit XML and a CSV file become, how the
// changes they bring merge into a repository, and the files that are
// refused, with where and why.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "graphdata/code_texts.h"
#include "kiv/import/changes.h"
#include "kiv/import/csv.h"
#include "kiv/import/csv_records.h"
#include "kiv/import/durations.h"
#include "kiv/import/import.h"
#include "kiv/import/junit_xml.h"
#include "kiv/model/json.h"
#include "kiv/model/model.h"
#include "kiv/store/repository.h"
#include "kiv/store/run_time.h"
#include "kiv/tests/case_names.h"
#include "kiv/tests/test_server.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using import::ImportChanges;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs imports end to end on small inputs and compares what comes out as plain text lines or JSON.
// A file is opened as an InputFile, a reader turns it into ImportChanges, and applying those to a
// model, or to no model, gives the next model, which the helpers flatten for comparison. The later
// fixtures replace that hand-made chain with a whole import into a repository, a file or one on
// the test server, and open it again to see what was stored. Applying consumes the changes, so the
// run, its details and the earliest time are read before that step.
const fs::path kFixtures = KIV_IMPORT_FIXTURES;
const fs::path kStoreFixtures = KIV_STORE_FIXTURES;

// Every record of one kind as "ITEM PATH | KIND | STATUS" (maintenance:
// "ITEM PATH | CATEGORY | STATUS"), in the order of the tree.
std::vector<std::string> Lines(const model::Model& model, bool maintenance = false) {
  // Both tables are asked for whichever kind the caller wants, so damage in either one fails the
  // test that calls this. The checks are EXPECT and not ASSERT because a function that returns a
  // value cannot hold an ASSERT.
  const model::TestRecords* tests = nullptr;
  const model::MaintenanceRecords* records = nullptr;
  EXPECT_TRUE(model.Tests(&tests).ok());
  EXPECT_TRUE(model.Maintenance(&records).ok());
  std::vector<std::string> lines;
  // A depth-first walk with its own stack. Groups are pushed in reverse so that the first one is
  // on top: for CI and Other the stack holds Other, CI, and CI with everything below it is
  // finished before Other is popped.
  std::vector<int32_t> stack(model.top_groups().rbegin(), model.top_groups().rend());
  while (!stack.empty()) {
    const int32_t g = stack.back();
    stack.pop_back();
    // The items of a group come before those of its subgroups, whatever their order in the source.
    // This is why the merge tests expect CI/New ahead of CI/Fresh/X.
    for (int32_t i : model.group(g).items) {
      const std::string path = model.ItemPath(i).ToUtf8();
      if (maintenance) {
        // The span is a half-open range of rows in the record columns. An item without records of
        // the wanted kind has an empty span and leaves no line, so a missing line can mean no item
        // or no record.
        const model::Span span = records->by_item[static_cast<std::size_t>(i)];
        for (uint32_t r = span.begin; r < span.end; ++r) {
          lines.push_back(path + " | " + model.texts()[records->category[r]].ToUtf8() + " | " +
                          model.texts()[records->status[r]].ToUtf8());
        }
      } else {
        const model::Span span = tests->by_item[static_cast<std::size_t>(i)];
        for (uint32_t r = span.begin; r < span.end; ++r) {
          // The kind is printed as its number, while the status is a row of the model's texts. An
          // empty status leaves the line ending in "| ", as for Billing/API/Refunds.
          lines.push_back(path + " | " + std::to_string(tests->kind[r]) + " | " +
                          model.texts()[tests->status[r]].ToUtf8());
        }
      }
    }
    // Reversed again, and put above the siblings still waiting, so that a group's own subgroups
    // are visited next and in their order.
    const std::vector<int32_t>& subs = model.group(g).groups;
    stack.insert(stack.end(), subs.rbegin(), subs.rend());
  }
  return lines;
}

// Lists groups by their number and does not walk the tree, so it also shows a group that holds
// nothing, which Lines cannot.
std::vector<std::string> GroupPaths(const model::Model& model) {
  std::vector<std::string> paths;
  for (int32_t g = 0; g < model.group_count(); ++g) paths.push_back(model.GroupPath(g).ToUtf8());
  return paths;
}

// Gives the whole repository for comparisons that must miss nothing: names, empty groups and both
// kinds of records. Two of these are equal whatever the order of an object's members, but arrays
// must agree in order, so the order of groups, items and records is checked too.
nlohmann::json Json(const model::Model& model) {
  nlohmann::json out;
  EXPECT_TRUE(model::RepositoryToJson(model, &out).ok());
  return out;
}

// Builds a starting repository from text. Bad text is reported with the parser's message; the
// model is then handed out as the parser left it. The move is needed because a member of a local
// is not moved on return by itself.
std::unique_ptr<model::Model> FromJson(const std::string& text) {
  model::ParsedRepository parsed;
  const com::Status s = model::ParseRepositoryJsonText(text, {}, &parsed);
  EXPECT_TRUE(s.ok()) << s.message();
  return std::move(parsed.model);
}

// Gives each test a temporary folder of its own and the short ways from a file's text to a model,
// to changes or to an error. The helpers open a new ImportChanges per read, so that one test can
// read many files without their results mixing.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the pattern must be a writable string, and
    // afterwards it is the folder's path.
    std::string pattern = (fs::temp_directory_path() / "kiv-import-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Makes the folders in `name` first, so "run/run.xml" works, and replaces a file already there.
  // Binary mode keeps "\r\n" and other bytes as given. The stream is a temporary that closes at
  // the end of its statement, so the file is complete when the path is returned. Text with NUL
  // bytes must come as a std::string with its length, since a plain literal ends at the first one.
  std::string Write(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  // Reads the JUnit XML file `path` below a top-level group "r".
  com::Status ReadXml(const std::string& path, std::unique_ptr<model::Model>* model,
                      int32_t kind = 1) {
    // The group "r" is made first because the reader needs its number to put cases below it; -1 as
    // the parent means the top level. An error at any step returns at once and leaves `model`
    // untouched, which the test of document types relies on.
    ImportChanges changes;
    int32_t into = -1;
    COM_RETURN_IF_ERROR(changes.Group(-1, u"r", &into));
    std::unique_ptr<import::InputFile> file;
    COM_RETURN_IF_ERROR(import::InputFile::Open(path, &file));
    import::Progress progress;
    COM_RETURN_IF_ERROR(import::ReadJUnitXml(*file, {into, kind}, progress, &changes));
    // Applying takes the changes as an rvalue and uses them up. The null pointer stands for no
    // repository yet, so the model holds just what the file brought.
    return std::move(changes).Apply(nullptr, model);
  }
  // The same into `changes`, for what the run keeps.
  com::Status ReadXmlChanges(const std::string& path, ImportChanges* changes,
                             import::Warnings* warnings = nullptr) {
    // Stops before applying, so the caller can look at the run, the details and the warnings, and
    // may still apply the changes afterwards. The kind is fixed at 1. Callers that do not look at
    // warnings leave the pointer null.
    int32_t into = -1;
    COM_RETURN_IF_ERROR(changes->Group(-1, u"r", &into));
    std::unique_ptr<import::InputFile> file;
    COM_RETURN_IF_ERROR(import::InputFile::Open(path, &file));
    import::Progress progress;
    return import::ReadJUnitXml(*file, {into, 1, warnings}, progress, changes);
  }
  // A file that does not read is reported here, and the empty list then keeps the caller's
  // comparison from reaching a null model.
  std::vector<std::string> XmlLines(const std::string& path, int32_t kind = 1) {
    std::unique_ptr<model::Model> model;
    const com::Status s = ReadXml(path, &model, kind);
    EXPECT_TRUE(s.ok()) << s.message();
    return model ? Lines(*model) : std::vector<std::string>{};
  }
  // Returns the detail and not the message, because the detail begins with the file's path, then
  // the line and column, which the refusal tests compare. Each call writes over the same case.xml,
  // so results of two calls differ only by what the texts cause.
  std::string XmlError(const std::string& xml) {
    std::unique_ptr<model::Model> model;
    const com::Status s = ReadXml(Write("case.xml", xml), &model);
    EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
    return std::string(s.detail());
  }

  com::Status ReadCsv(const std::string& path, std::unique_ptr<model::Model>* model,
                      bool into = false) {
    // With `into` false the group stays -1, and the paths in the file's group column start at the
    // top level. With it true they start below a group "Into", which also gives a home to rows
    // whose group is empty.
    ImportChanges changes;
    int32_t group = -1;
    if (into) COM_RETURN_IF_ERROR(changes.Group(-1, u"Into", &group));
    std::unique_ptr<import::InputFile> file;
    COM_RETURN_IF_ERROR(import::InputFile::Open(path, &file));
    import::Progress progress;
    COM_RETURN_IF_ERROR(import::ReadCsvRecords(*file, group, progress, &changes));
    return std::move(changes).Apply(nullptr, model);
  }

  // Set in SetUp and removed with all it holds in TearDown. Its name differs from run to run, so
  // expected messages are built from it and not written out.
  fs::path dir_;
};

// ---------------------------------------------------------------------------
// Each tool's shape

struct ToolCase {
  // A path below kFixtures, which also gives the test its name.
  const char* fixture;
  // The lines as Lines gives them, in the order of the tree. The comparison is of the whole list,
  // so an additional record fails as a missing one does.
  std::vector<std::string> lines;
};

class ToolShapeTest : public ImportTest, public ::testing::WithParamInterface<ToolCase> {};

TEST_P(ToolShapeTest, ReadsAsDocumented) {
  std::unique_ptr<model::Model> model;
  // Kind 3 is passed because the helper's default is 1: a 3 in the result shows that the given
  // kind was used, and another number that the file's own kind property won, as for
  // test_reads_file with its 2.
  const com::Status s = ReadXml((kFixtures / GetParam().fixture).string(), &model, 3);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_THAT(Lines(*model), ElementsAreArray(GetParam().lines));
  // Every group holds what it was made for: a level that takes no case is
  // not made.
  for (int32_t g = 0; g < model->group_count(); ++g) {
    // A group with subgroups but no items is fine, such as "com" above "example". What must not
    // occur is a group with neither, which a suite without cases would leave behind.
    EXPECT_FALSE(model->group(g).items.empty() && model->group(g).groups.empty())
        << model->GroupPath(g).ToUtf8() << " is empty";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tools, ToolShapeTest,
    ::testing::Values(
        // A bare <testsuite> per class; the class name takes the suite's
        // place, split at its dots, and a nested class lies beside its outer.
        ToolCase{"surefire-reports/TEST-com.example.calc.CalculatorTest.xml",
                 {"r/com/example/calc/CalculatorTest/addsTwoNumbers | 3 | Pass",
                  "r/com/example/calc/CalculatorTest/dividesByZero | 3 | Fail",
                  "r/com/example/calc/CalculatorTest/parsesInput | 3 | Fail",
                  "r/com/example/calc/CalculatorTest/roundsHalfUp | 3 | Not Run"}},
        ToolCase{"surefire-reports/TEST-com.example.calc.MemoryTest.xml",
                 {"r/com/example/calc/MemoryTest/storesValue | 3 | Pass",
                  "r/com/example/calc/MemoryTest$WhenEmpty/clears | 3 | Pass"}},
        ToolCase{"gradle/test/TEST-com.example.calc.ParserTest.xml",
                 {"r/com/example/calc/ParserTest/parsesNumbers() | 3 | Pass",
                  "r/com/example/calc/ParserTest/rejectsLetters() | 3 | Fail",
                  "r/com/example/calc/ParserTest/parsesHex() | 3 | Not Run"}},
        // One line, one suite "pytest", modules and classes in the class
        // name; a case's own kind property.
        ToolCase{"pytest-junit.xml",
                 {"r/pytest/tests/test_math/test_add | 3 | Pass",
                  "r/pytest/tests/test_math/TestDivision/test_by_zero | 3 | Fail",
                  "r/pytest/tests/test_math/TestDivision/test_halves[4-2] | 3 | Pass",
                  "r/pytest/tests/test_io/test_reads_file | 2 | Not Run"}},
        // status/result attributes; a parameterized suite split at "/",
        // and the "/" of a case's name kept as a look-alike.
        ToolCase{"gtest.xml",
                 {"r/MathTest/Adds | 3 | Pass", "r/MathTest/Divides | 3 | Fail",
                  "r/MathTest/DISABLED_Overflows | 3 | Not Run",
                  "r/MathTest/RoundsOnArm | 3 | Not Run",
                  "r/Sizes/ParamTest/Fits\u22150 | 3 | Pass",
                  "r/Sizes/ParamTest/Fits\u22151 | 3 | Pass"}},
        // Class names equal to the case's: no level of their own.
        ToolCase{"ctest-junit.xml",
                 {"r/Linux-c++/unit_math | 3 | Pass", "r/Linux-c++/unit_parse | 3 | Fail",
                  "r/Linux-c++/slow_soak | 3 | Not Run", "r/Linux-c++/needs_gpu | 3 | Not Run",
                  "r/Linux-c++/skips_itself | 3 | Not Run"}},
        // A byte-order mark; sentences for class names, dots and all.
        ToolCase{"jest-junit.xml",
                 {"r/Calculator/Calculator adds 1 + 2 to equal 3 | 3 | Pass",
                  "r/Calculator/Calculator divides 1.5 by 0.5 | 3 | Fail",
                  "r/Calculator/Calculator rounds & truncates | 3 | Not Run",
                  "r/src\u2215format.test.js/formats thousands | 3 | Pass"}},
        ToolCase{"mocha-junit.xml",
                 {"r/Array #indexOf()/Array #indexOf() should return -1 when the value is not "
                  "present | 3 | Pass",
                  "r/Array #indexOf()/Array #indexOf() should return the index of the value | 3 "
                  "| Fail",
                  "r/Array #indexOf()/Array #indexOf() should work on sparse arrays | 3 | Not "
                  "Run"}},
        // A package path split at its slashes, subtests' names kept whole.
        ToolCase{"go-junit-report.xml",
                 {"r/github.com/acme/calc/TestAdd | 3 | Pass",
                  "r/github.com/acme/calc/TestDivide | 3 | Fail",
                  "r/github.com/acme/calc/TestDivide\u2215by_zero | 3 | Fail",
                  "r/github.com/acme/calc/TestNetwork | 3 | Not Run"}},
        // Kind properties of suites, nested suites and cases; the nearest
        // counts, and --kind (3) is what is left.
        ToolCase{"kinds.xml",
                 {"r/api/Orders/creates | 2 | Pass", "r/api/Orders/lists | 4 | Pass",
                  "r/api/flows/checkout/pays | 5 | Pass", "r/core/Money/adds | 3 | Pass"}}),
    tests::CaseNamer([](const ToolCase& c) { return std::string_view(c.fixture); }));

// ---------------------------------------------------------------------------
// Each tool's outcomes, counted as the tool counts them

// A fixture's records, and its results as "ITEM PATH | OUTCOME | ATTEMPTS |
// MICROSECONDS | ELEMENTS" (the elements of its messages, in order).
struct DialectCase {
  const char* fixture;
  // Tells what the model holds after the changes are applied, one line per record, with the coarse
  // status: Pass, Fail or Not Run.
  std::vector<std::string> lines;
  // Tells what the run keeps, in the run's own order and in finer terms. A case may be "Not Run"
  // above and either "skipped" or "disabled" here.
  std::vector<std::string> results;
  std::vector<std::string> warnings;  // kinds
};

class DialectTest : public ImportTest, public ::testing::WithParamInterface<DialectCase> {};

// Works in two halves around Apply. The outcome, attempts, duration and messages are turned to
// text while the run still exists; item numbers become paths only afterwards, when there is a
// model to ask.
TEST_P(DialectTest, CountsAsItsToolDoes) {
  ImportChanges changes;
  import::Warnings warnings;
  const com::Status s = ReadXmlChanges((kFixtures / GetParam().fixture).string(), &changes, &warnings);
  ASSERT_TRUE(s.ok()) << s.message();
  const store::NewRun& run = changes.run();
  // Carries an item number over the Apply that uses up the run. The number stays good because the
  // changes go into no repository, so the items of the new model are numbered as the changes
  // numbered them.
  struct Seen {
    int32_t item;
    std::string rest;
  };
  std::vector<Seen> seen;
  for (std::size_t k = 0; k < run.size(); ++k) {
    // Joins one row of the run's columns, for example "failure | 3 | 310000 | " for
    // RetryTest/ships: three attempts and 0.31 seconds in microseconds. A time that could not be
    // read is printed as "-", so it cannot be taken for a measured 0.
    std::string rest = std::string(store::OutcomeName(static_cast<store::Outcome>(run.outcome[k]))) +
                       " | " + std::to_string(run.attempts[k]) + " | " +
                       (run.duration[k] == store::kNoDuration ? "-" : std::to_string(run.duration[k])) +
                       " | ";
    // Detail number 0 means the result has none, so it must not be looked up. The text then ends
    // after the last separator, and the expected lines of plain passes end in "| " for that
    // reason.
    if (run.detail[k] != 0) {
      const store::Detail detail = run.DetailAt(run.detail[k]);
      for (std::size_t m = 0; m < detail.messages.size(); ++m) {
        // The elements keep the order they are stored in, and each after the first is preceded by
        // a comma: "skipped,failure" is a skip with a failure beside it.
        rest += (m ? "," : "") + std::string(store::ElementName(detail.messages[m].element));
      }
    }
    seen.push_back({run.item[k], rest});
  }
  std::unique_ptr<model::Model> model;
  // Must come after the loop above, since `changes` and the run in it are gone once this returns.
  ASSERT_TRUE(std::move(changes).Apply(nullptr, &model).ok());
  EXPECT_THAT(Lines(*model), ElementsAreArray(GetParam().lines));
  std::vector<std::string> results;
  for (const Seen& r : seen) results.push_back(model->ItemPath(r.item).ToUtf8() + " | " + r.rest);
  EXPECT_THAT(results, ElementsAreArray(GetParam().results));
  // Compares the kinds of the warnings alone, in their order. Their texts, places and counts have
  // tests of their own below.
  std::vector<std::string> kinds;
  for (const import::Warning& w : warnings.list()) kinds.push_back(w.kind);
  EXPECT_THAT(kinds, ElementsAreArray(GetParam().warnings));
}

// Where an item has one result but several attempts, the number of messages need not match:
// RetryTest/pays has 3 attempts and two flakyFailure messages, because the attempt that passed
// leaves none. The time is that of the result in microseconds, so 1024500000 is 1024.5 seconds
// written with a thousands separator.
INSTANTIATE_TEST_SUITE_P(
    Tools, DialectTest,
    ::testing::Values(
        // Catch2: [!mayfail] writes a skip beside the failure; a failure
        // per assertion; sections as cases of their own.
        DialectCase{"catch2-junit.xml",
                    {"r/calc_tests/global/adds | 1 | Pass",
                     "r/calc_tests/global/divides by zero | 1 | Not Run",
                     "r/calc_tests/global/rounds | 1 | Fail", "r/calc_tests/global/parses | 1 | Fail",
                     "r/calc_tests/global/vectors | 1 | Pass",
                     "r/calc_tests/global/vectors\u2215grows | 1 | Pass",
                     "r/calc_tests/global/needs a GPU | 1 | Not Run"},
                    {"r/calc_tests/global/adds | passed | 1 | 1000 | ",
                     "r/calc_tests/global/divides by zero | skipped | 1 | 2000 | skipped,failure",
                     "r/calc_tests/global/rounds | failure | 1 | 1000 | failure,failure",
                     "r/calc_tests/global/parses | error | 1 | 1000 | error",
                     "r/calc_tests/global/vectors | passed | 1 | 0 | ",
                     "r/calc_tests/global/vectors\u2215grows | passed | 1 | 0 | ",
                     "r/calc_tests/global/needs a GPU | skipped | 1 | 0 | skipped"},
                    {}},
        // Node's test runner: a failing `todo` is not a failure; cases
        // straight in <testsuites>.
        DialectCase{"node-test-junit.xml",
                    {"r/test/adds | 1 | Pass", "r/cart/test/totals | 1 | Pass",
                     "r/cart/test/discounts | 1 | Fail", "r/cart/test/refunds | 1 | Not Run",
                     "r/cart/test/coupons | 1 | Not Run"},
                    {"r/test/adds | passed | 1 | 612 | ", "r/cart/test/totals | passed | 1 | 397 | ",
                     "r/cart/test/discounts | failure | 1 | 1118 | failure",
                     "r/cart/test/refunds | skipped | 1 | 201 | skipped",
                     "r/cart/test/coupons | skipped | 1 | 950 | skipped,failure"},
                    {}},
        // pytest: an xfail is a skip; a strict xpass a failure; a failure
        // and a teardown error are one failing result; a case's own
        // properties.
        DialectCase{"pytest-outcomes.xml",
                    {"r/pytest/tests/test_cart/test_total | 2 | Pass",
                     "r/pytest/tests/test_cart/test_rounding | 1 | Not Run",
                     "r/pytest/tests/test_cart/test_strict | 1 | Fail",
                     "r/pytest/tests/test_cart/test_checkout | 1 | Fail",
                     "r/pytest/tests/test_cart/test_io | 1 | Not Run"},
                    {"r/pytest/tests/test_cart/test_total | passed | 1 | 2000 | ",
                     "r/pytest/tests/test_cart/test_rounding | skipped | 1 | 1000 | skipped",
                     "r/pytest/tests/test_cart/test_strict | failure | 1 | 1000 | failure",
                     "r/pytest/tests/test_cart/test_checkout | error | 1 | 50000 | failure,error",
                     "r/pytest/tests/test_cart/test_io | skipped | 1 | 0 | skipped"},
                    {}},
        // Surefire's reruns: flaky passes, reruns that all failed, each
        // attempt's message kept; a long time with thousands separators;
        // a parametrised test whose parameters are not in its name.
        DialectCase{"surefire-reruns/TEST-com.example.shop.RetryTest.xml",
                    {"r/com/example/shop/RetryTest/pays | 1 | Pass",
                     "r/com/example/shop/RetryTest/ships | 1 | Fail",
                     "r/com/example/shop/RetryTest/archives | 1 | Pass",
                     "r/com/example/shop/RetryTest/rounds | 1 | Fail"},
                    {"r/com/example/shop/RetryTest/pays | passed on a retry | 3 | 1204000 | "
                     "flakyFailure,flakyFailure",
                     "r/com/example/shop/RetryTest/ships | failure | 3 | 310000 | "
                     "failure,rerunFailure,rerunError",
                     "r/com/example/shop/RetryTest/archives | passed | 1 | 1024500000 | ",
                     "r/com/example/shop/RetryTest/rounds | failure | 3 | 3000 | failure"},
                    {"repeated tests"}},
        // GoogleTest: disabled tests, with their reason, and the zero time
        // of a suite that did not run.
        DialectCase{"gtest-disabled.xml",
                    {"r/NetworkTest/DISABLED_Connects | 1 | Not Run",
                     "r/NetworkTest/DISABLED_Reconnects | 1 | Not Run", "r/MathTest/Adds | 1 | Pass",
                     "r/MathTest/Subtracts | 1 | Pass"},
                    {"r/NetworkTest/DISABLED_Connects | disabled | 1 | 0 | skipped",
                     "r/NetworkTest/DISABLED_Reconnects | disabled | 1 | 0 | skipped",
                     "r/MathTest/Adds | passed | 1 | 1000 | ", "r/MathTest/Subtracts | passed | 1 | 0 | "},
                    {}},
        // CTest: disabled and not run, each with the reason it gives.
        DialectCase{"ctest-junit.xml",
                    {"r/Linux-c++/unit_math | 1 | Pass", "r/Linux-c++/unit_parse | 1 | Fail",
                     "r/Linux-c++/slow_soak | 1 | Not Run", "r/Linux-c++/needs_gpu | 1 | Not Run",
                     "r/Linux-c++/skips_itself | 1 | Not Run"},
                    {"r/Linux-c++/unit_math | passed | 1 | 12300 | ",
                     "r/Linux-c++/unit_parse | failure | 1 | 20000 | failure",
                     "r/Linux-c++/slow_soak | disabled | 1 | 0 | skipped",
                     "r/Linux-c++/needs_gpu | skipped | 1 | 0 | skipped",
                     "r/Linux-c++/skips_itself | skipped | 1 | 10000 | skipped"},
                    {}},
        // jest-junit with colours on: ESC bytes in a failure.
        DialectCase{"jest-ansi.xml",
                    {"r/Cart/Cart totals | 1 | Pass", "r/Cart/Cart applies a coupon | 1 | Fail"},
                    {"r/Cart/Cart totals | passed | 1 | 2000 | ",
                     "r/Cart/Cart applies a coupon | failure | 1 | 4000 | failure"},
                    {"control characters"}},
        // Times as a tool in a German locale writes them.
        DialectCase{"locale-times.xml",
                    {"r/de/example/kasse/KasseTest/addiert | 1 | Pass",
                     "r/de/example/kasse/KasseTest/rundet | 1 | Pass",
                     "r/de/example/kasse/KasseTest/druckt | 1 | Pass"},
                    {"r/de/example/kasse/KasseTest/addiert | passed | 1 | 30000 | ",
                     "r/de/example/kasse/KasseTest/rundet | passed | 1 | 11000 | ",
                     "r/de/example/kasse/KasseTest/druckt | passed | 1 | 1234500000 | "},
                    {}},
        // A suite whose counts are not its cases' (a case lost on the way).
        DialectCase{"mocha-miscounted.xml",
                    {"r/Cart #total()/Cart #total() sums the items | 1 | Pass",
                     "r/Cart #total()/Cart #total() applies a coupon | 1 | Fail",
                     "r/Cart #total()/Cart #total() rounds to cents | 1 | Fail"},
                    {"r/Cart #total()/Cart #total() sums the items | passed | 1 | 1000 | ",
                     "r/Cart #total()/Cart #total() applies a coupon | failure | 1 | 5000 | failure",
                     "r/Cart #total()/Cart #total() rounds to cents | failure | 1 | 2000 | failure"},
                    {"suite counts"}},
        // Go's durations, and one that is none.
        DialectCase{"go-durations.xml",
                    {"r/github.com/acme/shop/cart/TestTotal | 1 | Pass",
                     "r/github.com/acme/shop/cart/TestRound | 1 | Pass",
                     "r/github.com/acme/shop/cart/TestCheckout | 1 | Pass",
                     "r/github.com/acme/shop/cart/TestSoak | 1 | Pass",
                     "r/github.com/acme/shop/cart/TestBlink | 1 | Pass"},
                    {"r/github.com/acme/shop/cart/TestTotal | passed | 1 | 81 | ",
                     "r/github.com/acme/shop/cart/TestRound | passed | 1 | 12000 | ",
                     "r/github.com/acme/shop/cart/TestCheckout | passed | 1 | 1500000 | ",
                     "r/github.com/acme/shop/cart/TestSoak | passed | 1 | 90500000 | ",
                     "r/github.com/acme/shop/cart/TestBlink | passed | 1 | - | "},
                    {"duration"}}),
    tests::CaseNamer([](const DialectCase& c) { return std::string_view(c.fixture); }));

// A case that did not run keeps why, as its file says it: a skip's message,
// or the attributes that mark it (GoogleTest's disabled tests have no
// other); GoogleTest's zero time of a suite that did not run is no time.
TEST_F(ImportTest, NotRunCasesKeepTheirReasonAndNoTime) {
  // The first row is DISABLED_Connects. It has no message element to quote, so the reason is put
  // together from the two attributes that mark it, spelled as in the file.
  ImportChanges gtest;
  ASSERT_TRUE(ReadXmlChanges((kFixtures / "gtest-disabled.xml").string(), &gtest).ok());
  const store::Detail disabled = gtest.run().DetailAt(gtest.run().detail[0]);
  ASSERT_EQ(disabled.messages.size(), 1u);
  EXPECT_EQ(disabled.messages[0].message->text, "status=\"notrun\" result=\"suppressed\"");
  // The expected time goes through the store's own parser, so both sides are in the same unit. A
  // zero time counted as real would be earlier than one in 2024 and would win here.
  int64_t time = 0;
  std::string why;
  ASSERT_TRUE(store::ParseIsoTime("2024-05-02T14:00:00Z", &time, &why));
  EXPECT_EQ(gtest.earliest_time(), time);

  ImportChanges ctest;
  ASSERT_TRUE(ReadXmlChanges((kFixtures / "ctest-junit.xml").string(), &ctest).ok());
  // Row 2 is slow_soak, the third case of the fixture, which is disabled. Here the file gives a
  // reason in words, and that is kept instead of the attributes.
  const store::Detail slow_soak = ctest.run().DetailAt(ctest.run().detail[2]);
  ASSERT_EQ(slow_soak.messages.size(), 1u);
  EXPECT_EQ(slow_soak.messages[0].message->text, "Disabled");
}

// A suite's counts that its cases do not have are named with both, for each
// suite; counted either way tools count (all cases below it, or its own
// with each suite in it as one), and not for Catch2, which counts
// assertions.
TEST_F(ImportTest, SuiteCountsThatDisagreeWithTheCasesAreNamed) {
  // Two suites disagree with their cases, yet there is one warning: disagreements of one kind are
  // gathered, with the text and place of the first and a count of them all.
  ImportChanges changes;
  import::Warnings warnings;
  const std::string path = (kFixtures / "mocha-miscounted.xml").string();
  ASSERT_TRUE(ReadXmlChanges(path, &changes, &warnings).ok());
  ASSERT_EQ(warnings.list().size(), 1u);
  // The two numbers the suite claims are set against those counted: it says 4 tests and 1 failure
  // where 3 cases were read and 2 of them failed.
  EXPECT_EQ(warnings.list()[0].first,
            path + ": line 5, column 132: <testsuite name=\"Cart #total()\"> says tests=\"4\" "
                   "failures=\"1\", but its cases are 3 tests, 2 failed");
  EXPECT_EQ(warnings.list()[0].count, 2) << "and the <testsuites> around it";
  // Counts that agree, one way or the other; a count that is no number is
  // no count.
  for (const char* xml :
       {R"(<testsuites tests="4" failures="2"><testsuite tests="3" failures="2"><testcase name="a"/>
           <testcase name="b"><failure/></testcase><testsuite tests="2" failures="1">
           <testcase name="c"><failure/></testcase><testcase name="d"/></testsuite>
           </testsuite></testsuites>)",
        R"(<testsuite tests="2" skipped="1" disabled="1"><testcase name="a" status="disabled"/>
           <testcase name="b"><skipped/></testcase></testsuite>)",
        R"(<testsuite tests="1" failures="none" skipped="false"><testcase name="a"/></testsuite>)"}) {
    // In the first text the outer suite says 3 tests: its cases a and b, and the inner suite as
    // one. The <testsuites> says 4, counting a, b, c and d. Both say 2 failures, which are b and
    // c. Either way of counting has to be accepted, and neither may warn. In the third text "none"
    // and "false" are not numbers and are compared with nothing.
    ImportChanges quiet;
    import::Warnings none;
    ASSERT_TRUE(ReadXmlChanges(Write("case.xml", xml), &quiet, &none).ok());
    // The text after << is evaluated only when the expectation fails, so the first warning is
    // asked for only when there is one.
    EXPECT_TRUE(none.list().empty()) << xml << ": " << none.list()[0].first;
  }
}

// The texts of CSV records that the reports do not list are named, each
// with its count, its first place and the listed text nearest to it.
TEST_F(ImportTest, CsvRecordsNoChartDrawsAreNamed) {
  // The order matters: statuses of tests, statuses of maintenance records, then categories. They
  // are taken from the report's own tables, so a text added there needs no change here.
  const import::ListedTexts listed{
      {std::begin(graphdata::kTestStatusTexts), std::end(graphdata::kTestStatusTexts)},
      {std::begin(graphdata::kMaintStatusTexts), std::end(graphdata::kMaintStatusTexts)},
      {std::begin(graphdata::kMaintTypeTexts), std::end(graphdata::kMaintTypeTexts)}};
  const auto warned = [&](const std::string& fixture) {
    ImportChanges changes;
    import::Warnings warnings;
    std::unique_ptr<import::InputFile> file;
    EXPECT_TRUE(import::InputFile::Open((kFixtures / fixture).string(), &file).ok());
    import::Progress progress;
    EXPECT_TRUE(import::ReadCsvRecords(*file, -1, progress, &changes, &warnings, &listed).ok());
    std::vector<std::string> lines;
    for (const import::Warning& w : warnings.list()) {
      lines.push_back(w.first.substr(w.first.find(fixture) + fixture.size()));
    }
    return lines;
  };
  // One warning stands for one text in one column, with the number of its records and the place of
  // the first. The wording follows the number: "2 maintenance records have", "1 maintenance record
  // has".
  EXPECT_THAT(warned("tracker-maintenance.csv"),
              ElementsAre(": line 2, column 48: category: 2 maintenance records have the category "
                          "\"Defects\", which the Maintenance report does not list, so no chart "
                          "draws them; the nearest it lists is \"Defect\" (of \"Defect\", \"Change\", "
                          "\"Issue\", \"ToDo\")",
                          HasSubstr("status: 2 maintenance records have the status \"Open\", which the "
                                    "Maintenance report does not list, so no chart draws them; the "
                                    "nearest it lists is \"New\""),
                          HasSubstr("line 5, column 47: status: 1 maintenance record has the status "
                                    "\"In Progress\"")));
  // "pass" in small letters is warned of although "Pass" is listed, because a status counts as
  // listed only when it is spelled exactly so. Letter case is ignored just for finding the
  // suggestion.
  EXPECT_THAT(warned("tests-export.csv"),
              ElementsAre(HasSubstr("\"Passed\", which the Tests report does not list, so no chart "
                                    "draws it; the nearest it lists is \"Pass\""),
                          HasSubstr("\"Failed\", which the Tests report does not list, so no chart "
                                    "draws it; the nearest it lists is \"Fail\""),
                          HasSubstr("\"pass\", which the Tests report does not list, so no chart "
                                    "draws it; the nearest it lists is \"Pass\"")));
  // The existing fixtures use listed texts only ("" and "Deferred" are).
  EXPECT_TRUE(warned("tests.csv").empty());
  // Both checks also guard against the opposite mistake, a warning about texts the reports do
  // list, the empty one among them.
  EXPECT_TRUE(warned("maintenance.csv").empty());
}

TEST(NearestTest, CaseThenPrefixThenEdits) {
  // The order of the list decides between equally near texts, so it is part of the test. " new "
  // matches once spaces and case are ignored. "Open" becomes "New" in three edits (O to N, drop p,
  // n to w), while the two words of eight letters need at least four insertions.
  const std::vector<std::u16string> listed = {u"New", u"Verified", u"Complete"};
  EXPECT_EQ(import::Nearest(u" new ", listed), u"New");
  EXPECT_EQ(import::Nearest(u"Verify", listed), u"Verified");
  EXPECT_EQ(import::Nearest(u"Completed", listed), u"Complete");
  EXPECT_EQ(import::Nearest(u"Open", listed), u"New");
  EXPECT_EQ(import::Nearest(u"Done", listed), u"New") << "the fewest edits, the first of equals";
}

TEST_F(ImportTest, SuitesWithoutCasesMakeNoGroups) {
  std::unique_ptr<model::Model> model;
  ASSERT_TRUE(ReadXml((kFixtures / "mocha-junit.xml").string(), &model).ok());
  // Compares every group and not the records, since a group without cases leaves no trace in
  // Lines.
  EXPECT_THAT(GroupPaths(*model), ElementsAre("r", "r/Array #indexOf()"));
}

// ---------------------------------------------------------------------------
// Statuses and levels, case by case

struct XmlCase {
  // A whole file, written as it stands, and the source of the test's name.
  const char* xml;
  std::vector<std::string> lines;
};

class XmlCaseTest : public ImportTest, public ::testing::WithParamInterface<XmlCase> {};

TEST_P(XmlCaseTest, Reads) {
  // Read with the default kind, hence the 1 in the expected lines of both lists below.
  EXPECT_THAT(XmlLines(Write("case.xml", GetParam().xml)), ElementsAreArray(GetParam().lines));
}

// The suites here have no name and so make no level: the case t lies directly in "r". Each text
// differs from a plain pass in the one attribute or element under test, so a changed line points
// at the rule for it.
INSTANTIATE_TEST_SUITE_P(
    Statuses, XmlCaseTest,
    ::testing::Values(
        XmlCase{R"(<testsuite><testcase name="t" status="notrun"/></testsuite>)", {"r/t | 1 | Not Run"}},
        XmlCase{R"(<testsuite><testcase name="t" status="disabled"/></testsuite>)", {"r/t | 1 | Not Run"}},
        XmlCase{R"(<testsuite><testcase name="t" status="fail"/></testsuite>)", {"r/t | 1 | Fail"}},
        XmlCase{R"(<testsuite><testcase name="t" result="suppressed"/></testsuite>)", {"r/t | 1 | Not Run"}},
        XmlCase{R"(<testsuite><testcase name="t" result="skipped"/></testsuite>)", {"r/t | 1 | Not Run"}},
        XmlCase{R"(<testsuite><testcase name="t" status="run" result="completed"/></testsuite>)",
                {"r/t | 1 | Pass"}},
        // An expected failure (a skip beside it) is not counted as failed,
        // unless GoogleTest says the case ran to its end.
        XmlCase{R"(<testsuite><testcase name="t"><skipped/><failure/></testcase></testsuite>)",
                {"r/t | 1 | Not Run"}},
        XmlCase{R"(<testsuite><testcase name="t" result="completed"><failure/><skipped/></testcase></testsuite>)",
                {"r/t | 1 | Fail"}},
        XmlCase{R"(<testsuite><testcase name="t" disabled="true"/></testsuite>)", {"r/t | 1 | Not Run"}},
        XmlCase{R"(<testsuite><testcase name="t"><error/></testcase></testsuite>)", {"r/t | 1 | Fail"}},
        // What a case prints, or a rerun that failed before it passed,
        // says nothing of its outcome.
        XmlCase{R"(<testsuite><testcase name="t"><system-out>failure</system-out>
                   <flakyFailure message="once"/></testcase></testsuite>)",
                {"r/t | 1 | Pass"}},
        // An element inside another tool's element is not read as a case.
        XmlCase{R"(<testsuite><testcase name="t"/><extra><testcase name="u"/></extra></testsuite>)",
                {"r/t | 1 | Pass"}}),
    tests::CaseNamer([](const XmlCase& c) { return std::string_view(c.xml); }));

// The path is built from the outside in, and a level equal to the one before it is dropped. For
// class A.A.B in suites s and s below "r", the names r, s, s, A, A, B become r/s/A/B. A class name
// with a slash is split at slashes alone, so "pkg/sub.Type" gives pkg and sub.Type. References are
// resolved once: "&amp;#38;" becomes the text "&#38;" and not "&". Of two cases with one name, the
// first sets the place and the last the status.
INSTANTIATE_TEST_SUITE_P(
    Levels, XmlCaseTest,
    ::testing::Values(
        XmlCase{R"(<testsuite name="s"><testcase classname="a::b::C" name="t"/></testsuite>)",
                {"r/s/a/b/C/t | 1 | Pass"}},
        XmlCase{R"(<testsuite name="s"><testcase classname="pkg/sub.Type" name="t"/></testsuite>)",
                {"r/s/pkg/sub.Type/t | 1 | Pass"}},
        // No level repeats its parent: nested suites, the file's group, a
        // class name's own parts.
        XmlCase{R"(<testsuites><testsuite name="s"><testsuite name="s">
                   <testcase classname="A.A.B" name="t"/></testsuite></testsuite></testsuites>)",
                {"r/s/A/B/t | 1 | Pass"}},
        XmlCase{R"(<testsuite name="r"><testcase name="t"/></testsuite>)", {"r/t | 1 | Pass"}},
        // A name that is only a prefix of a longer word stays a level.
        XmlCase{R"(<testsuite name="api"><testcase classname="apiv2.Orders" name="t"/></testsuite>)",
                {"r/api/apiv2/Orders/t | 1 | Pass"}},
        XmlCase{R"(<testsuite name="Foo"><testcase classname="Foo_Bar" name="t"/></testsuite>)",
                {"r/Foo/Foo_Bar/t | 1 | Pass"}},
        // A nested class ("Outer$Inner") in its outer class's suite takes the
        // suite's place.
        XmlCase{R"(<testsuite name="Foo"><testcase classname="Foo$Bar" name="t"/></testsuite>)",
                {"r/Foo$Bar/t | 1 | Pass"}},
        XmlCase{R"(<testsuite name="s"><testcase classname="" name="t"/></testsuite>)",
                {"r/s/t | 1 | Pass"}},
        // Entities and character references in names, which libxml2 hands
        // over escaped.
        XmlCase{R"(<testsuite name="a&amp;b"><testcase name="x &lt; &#x41;&#38;&amp;#38;"/></testsuite>)",
                {"r/a&b/x < A&&#38; | 1 | Pass"}},
        // The same case twice: one record of its item, the last case's,
        // also when another item's come between.
        XmlCase{R"(<testsuite><testcase name="t"/><testcase name="u"/>
                   <testcase name="t"><failure/></testcase></testsuite>)",
                {"r/t | 1 | Fail", "r/u | 1 | Pass"}},
        XmlCase{R"(<?xml version="1.0" encoding="ISO-8859-1"?>)"
                "<testsuite><testcase name=\"caf\xE9\"/></testsuite>",
                {"r/caf\u00e9 | 1 | Pass"}}),
    tests::CaseNamer([](const XmlCase& c) { return std::string_view(c.xml); }));

// What a case says of how it went, as its record's status and its
// result's outcome.
struct OutcomeCase {
  // Used directly as the name of the test, so it must be made of letters, digits and underscores
  // and be unique in the list.
  const char* name;
  // Begins inside the open start tag, so that attributes can be given, and must therefore close
  // the tag and the element itself, with "/>" or with ">" and "</testcase>".
  const char* xml;  // inside <testcase name="t" ...
  const char* status;
  // Finer than the status: kFailure and kError both read "Fail", kSkipped and kDisabled both "Not
  // Run", kPassed and kPassedOnRetry both "Pass". The pairs are tested together so that the two
  // cannot drift apart.
  store::Outcome outcome;
  // The case itself is the first attempt, and each flaky or rerun element adds one: a flakyFailure
  // and a flakyError make 3.
  int32_t attempts = 1;
};

class OutcomeTest : public ImportTest, public ::testing::WithParamInterface<OutcomeCase> {};

// Reads one case and looks at it twice: at the run's row while the changes are whole, then at the
// record of the model made from them. The order cannot be turned round, since applying ends the
// changes.
TEST_P(OutcomeTest, StatusAndOutcome) {
  ImportChanges changes;
  int32_t into = -1;
  ASSERT_TRUE(changes.Group(-1, u"r", &into).ok());
  std::unique_ptr<import::InputFile> file;
  ASSERT_TRUE(import::InputFile::Open(Write("case.xml", std::string("<testsuite><testcase name=\"t\" ") +
                                                           GetParam().xml + "</testsuite>"),
                                      &file)
                  .ok());
  import::Progress progress;
  ASSERT_TRUE(import::ReadJUnitXml(*file, {into, 1}, progress, &changes).ok());
  ASSERT_TRUE(changes.has_run());
  // The rows below are asked for by number, so the test must stop here when the case is missing or
  // was counted more than once.
  ASSERT_EQ(changes.run().size(), 1u);
  EXPECT_EQ(static_cast<store::Outcome>(changes.run().outcome[0]), GetParam().outcome);
  EXPECT_EQ(changes.run().attempts[0], GetParam().attempts);
  std::unique_ptr<model::Model> model;
  ASSERT_TRUE(std::move(changes).Apply(nullptr, &model).ok());
  EXPECT_THAT(Lines(*model), ElementsAre(std::string("r/t | 1 | ") + GetParam().status));
}

// Shows which element wins when several are present. An error beats a failure beside it; a skip
// beats both, unless result="completed" says the case ran. Reruns decide only when the case has no
// failure of its own: a rerunFailure and a rerunError alone give an error, whereas RetryTest/ships
// above, with a failure of its own before the same two, stays a failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"passed", "/>", "Pass", store::Outcome::kPassed},
        OutcomeCase{"failure", "><failure/></testcase>", "Fail", store::Outcome::kFailure},
        OutcomeCase{"error", "><failure/><error/></testcase>", "Fail", store::Outcome::kError},
        OutcomeCase{"ctest_fail", "status=\"fail\"/>", "Fail", store::Outcome::kFailure},
        OutcomeCase{"skipped", "><skipped message=\"later\"/></testcase>", "Not Run", store::Outcome::kSkipped},
        OutcomeCase{"gtest_skipped", "status=\"run\" result=\"skipped\"/>", "Not Run", store::Outcome::kSkipped},
        OutcomeCase{"gtest_disabled", "status=\"notrun\" result=\"suppressed\"/>", "Not Run",
                    store::Outcome::kDisabled},
        OutcomeCase{"ctest_disabled", "status=\"disabled\"/>", "Not Run", store::Outcome::kDisabled},
        OutcomeCase{"ctest_notrun", "status=\"notrun\"/>", "Not Run", store::Outcome::kSkipped},
        OutcomeCase{"passed_on_a_retry", "><flakyFailure message=\"once\"/></testcase>", "Pass",
                    store::Outcome::kPassedOnRetry, 2},
        OutcomeCase{"passed_on_the_third_try", "><flakyFailure/><flakyError/></testcase>", "Pass",
                    store::Outcome::kPassedOnRetry, 3},
        OutcomeCase{"rerun_that_failed", "><failure/><rerunFailure/></testcase>", "Fail",
                    store::Outcome::kFailure, 2},
        OutcomeCase{"reruns_that_failed_alone", "><rerunFailure/><rerunError/></testcase>", "Fail",
                    store::Outcome::kError, 3},
        OutcomeCase{"several_failures_and_an_error", "><failure/><failure/><error/></testcase>",
                    "Fail", store::Outcome::kError},
        // Catch2's [!mayfail], a failing `todo` of Node's test runner.
        OutcomeCase{"expected_failure", "><skipped message=\"mayfail\"/><failure/></testcase>",
                    "Not Run", store::Outcome::kSkipped},
        OutcomeCase{"expected_error", "><skipped type=\"todo\"/><error/></testcase>", "Not Run",
                    store::Outcome::kSkipped},
        OutcomeCase{"gtest_failed_then_skipped",
                    "status=\"run\" result=\"completed\"><failure/><skipped/></testcase>", "Fail",
                    store::Outcome::kFailure},
        OutcomeCase{"disabled_attribute", "disabled=\"true\"/>", "Not Run", store::Outcome::kDisabled}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return std::string(info.param.name); });

// Durations in the spellings tools write: plain seconds, a decimal comma,
// thousands separators, a unit; anything else is not read.
TEST(DurationsTest, TheSpellingsToolsWrite) {
  // One comma is a decimal comma unless it could part thousands. "1,5" is 1.5 since three digits
  // do not follow, "0,250" is 0.25 since no thousands start with 0, and "1,234" could be either
  // and is refused. With both signs present the last one is the decimal mark: 14,029.255 and
  // 14.029,255 are the same time. Two commas, as in 1,234,567, can only part thousands.
  const struct {
    const char* text;
    int64_t micros;  // -1: not read
    // The reason expected for a text that is not read; it is left empty for, and not compared on,
    // a text that is.
    const char* why;
  } cases[] = {
      {"0.412", 412000, ""}, {" 12 ", 12000000, ""}, {".5", 500000, ""}, {"3.", 3000000, ""},
      {"0.0000005", 1, ""}, {"0.0000004", 0, ""}, {"1e-3", 1000, ""}, {"2.5E+1", 25000000, ""},
      // A decimal comma (a tool in a German locale), thousands separators
      // (Surefire's older versions), either way round.
      {"0,03", 30000, ""}, {"1,5", 1500000, ""}, {"14,029.255", 14029255000, ""},
      {"14.029,255", 14029255000, ""}, {"1,234,567", 1234567000000, ""}, {"0,250", 250000, ""},
      // Units, and Go's durations.
      {"80.803us", 81, ""}, {"80.803\u00b5s", 81, ""}, {"12ms", 12000, ""},
      {"1.5s", 1500000, ""}, {"250ns", 0, ""}, {"500ns", 1, ""}, {"1m30.5s", 90500000, ""},
      {"1h2m", 3720000000, ""}, {"12 ms", 12000, ""},
      {"-0.5", -1, "negative"}, {"", -1, "empty"}, {".", -1, "not a number of seconds"},
      {"1,234", -1, "a decimal comma or a thousands separator, which cannot be told apart"},
      {"1,23,4.5", -1, "not a number of seconds"}, {"1.2.3,4,5", -1, "not a number of seconds"},
      {"12 parsecs", -1, "not a number of seconds"}, {"1s 2", -1, "not a number of seconds"},
      {"NaN", -1, "not a number of seconds"}, {"1e999", -1, "more seconds than a test could take"},
      {"1e30", -1, "more seconds than a test could take"}};
  // Every text is tried even after one fails, and each message names its text, so one run shows
  // all the spellings a change has broken.
  for (const auto& c : cases) {
    int64_t micros = -1;
    std::string why;
    const bool read = import::ParseSeconds(c.text, &micros, &why);
    // A result of 0 is a successful reading, as for "250ns"; only the -1 in the table means
    // refused. The test is therefore on the sign and not on being zero.
    EXPECT_EQ(read, c.micros >= 0) << c.text;
    if (read) {
      // Times are rounded to the nearest microsecond, and a half goes up: 500ns gives 1, 250ns
      // gives 0, and 80.803us gives 81. The parts of a Go duration are added first, so 1m30.5s is
      // 60 + 30.5 seconds, or 90500000.
      EXPECT_EQ(micros, c.micros) << c.text;
    } else {
      EXPECT_EQ(why, c.why) << c.text;
    }
  }
}

TEST_F(ImportTest, KindDefaultsToTheOneGiven) {
  // Kind 5 differs from the helper's default of 1, so a reader that ignored what it was given
  // would show.
  EXPECT_THAT(XmlLines(Write("case.xml", R"(<testsuite><testcase name="t"/></testsuite>)"), 5),
              ElementsAre("r/t | 5 | Pass"));
}

// A test's output in one CDATA section far larger than libxml2's default
// limit of a text node, kept to the bound as it is read.
TEST_F(ImportTest, ReadsLargeOutputs) {
  // 50 MiB, computed in size_t and used for both the text and the expected cut, so the two cannot
  // disagree.
  const std::size_t size = std::size_t{50} << 20;
  const std::string xml = "<testsuite><testcase name=\"t\"><system-out><![CDATA[" +
                          std::string(size, 'x') + "]]></system-out></testcase></testsuite>";
  ImportChanges changes;
  ASSERT_TRUE(ReadXmlChanges(Write("case.xml", xml), &changes).ok());
  const store::Detail detail = changes.run().DetailAt(changes.run().detail[0]);
  // Stops the test before the pointer is followed, in case the output was dropped as a whole and
  // not just shortened.
  ASSERT_TRUE(detail.system_out);
  // The first kMaxLongText bytes are kept and the rest is only counted, so the kept length and the
  // cut always add up to the size of the output.
  EXPECT_EQ(detail.system_out->text, std::string(store::kMaxLongText, 'x'));
  EXPECT_EQ(detail.system_out->cut, static_cast<int64_t>(size - store::kMaxLongText));
}

// Characters XML 1.0 forbids, which tools write into names, messages and
// output: the file imports, each is shown as "\xHH", and the import counts
// them with the first one's place. In CDATA a reference is text as it is.
TEST_F(ImportTest, ForbiddenCharactersAreShownEscapedAndCounted) {
  // Six characters count: the bell in the name, the two references in the message, the ESC in the
  // trace, and the ESC and \x01 in the CDATA section. The "&#27;" inside CDATA is five ordinary
  // characters there and is neither rewritten nor counted.
  const std::string xml =
      "<testsuite>\n"
      "  <testcase name=\"bell\x07s\"><failure message=\"&#27;[31mred&#x1b;[0m\">"
      "\x1B[1mbold</failure>\n"
      "    <system-out><![CDATA[\x1B[32mok &#27; <not a tag> & \x01]]></system-out>"
      "</testcase>\n"
      "</testsuite>\n";
  ImportChanges changes;
  import::Warnings warnings;
  ASSERT_TRUE(ReadXmlChanges(Write("case.xml", xml), &changes, &warnings).ok());
  const store::Detail detail = changes.run().DetailAt(changes.run().detail[0]);
  ASSERT_EQ(detail.messages.size(), 1u);
  // The decimal and the hexadecimal reference come out alike, with capital hex digits, so the same
  // character has one spelling however the tool wrote it.
  EXPECT_EQ(detail.messages[0].message->text, "\\x1B[31mred\\x1B[0m");
  EXPECT_EQ(detail.messages[0].trace->text, "\\x1B[1mbold");
  EXPECT_EQ(detail.system_out->text, "\\x1B[32mok &#27; <not a tag> & \\x01");
  ASSERT_EQ(warnings.list().size(), 1u);
  EXPECT_EQ(warnings.list()[0].kind, "control characters");
  // The count is 1 although six characters were found: the number of characters is in the text,
  // and the count is of the times the warning was given.
  EXPECT_EQ(warnings.list()[0].count, 1);
  EXPECT_THAT(warnings.list()[0].first, HasSubstr(": 6 characters that XML 1.0 does not allow"));
  // The place is that of the bell: two spaces, the sixteen characters of the opening <testcase
  // name=" and the four of "bell" put it in column 23.
  EXPECT_THAT(warnings.list()[0].first, StartsWith((dir_ / "case.xml").string() + ": line 2, column 23: "));
  std::unique_ptr<model::Model> model;
  ASSERT_TRUE(std::move(changes).Apply(nullptr, &model).ok());
  // The escaped form is not just for messages. It also becomes the item's name, and so its path.
  EXPECT_THAT(Lines(*model), ElementsAre("r/bell\\x07s | 1 | Fail"));
}

// What is rewritten on its way to libxml2 (a CDATA section, a comment, a
// forbidden character) moves nothing an error names: each file below is
// refused at the column where the same file with plain text of the same
// length is.
TEST_F(ImportTest, ErrorsAfterRewrittenTextNameTheFilesOwnColumn) {
  // Each pair ends in the same mistake, a wrong closing tag, placed after the text that is
  // rewritten. In the second pair the two references and the raw byte are 5 + 6 + 1 characters,
  // matched by twelve x. Its comment holds an e with an accent, two bytes that one x matches,
  // since columns count characters.
  const struct {
    const char* rewritten;
    const char* plain;
  } cases[] = {
      {"<testsuite><system-out><![CDATA[a<b&c]]]]></system-out></testsuit>",
       "<testsuite><system-out>xxxxxxxxxxxxxxxxxxx</system-out></testsuit>"},
      {"<testsuite name=\"&#27;&#x1B;\x1B\"><x/><!-- a\xC3\xA9" "b --></testsuit>",
       "<testsuite name=\"xxxxxxxxxxxx\"><x/><!-- axb --></testsuit>"},
      {"<testsuite>\n<!-- one\ntwo -->\n <x>\x1B</y></testsuite>",
       "<testsuite>\n<!-- one\ntwo -->\n <x>x</y></testsuite>"},
      {"<testsuite><![CDATA[\n<<<]]><![CDATA[>>]]></testsuit>",
       "<testsuite>xxxxxxxxx\nxxxxxxxxxxxxxxxxxxxx</testsuit>"},
  };
  for (const auto& c : cases) {
    const std::string rewritten = XmlError(c.rewritten);
    const std::string plain = XmlError(c.plain);
    // Cuts both errors before ": not", which leaves the path, the line and the column. Only the
    // place is promised to be equal; libxml2's own words after it may differ between the two
    // texts.
    EXPECT_EQ(rewritten.substr(0, rewritten.find(": not")), plain.substr(0, plain.find(": not")))
        << c.rewritten;
  }
}

// The markup that is rewritten may be cut anywhere between two chunks of
// the file.
TEST_F(ImportTest, RewrittenMarkupAcrossChunks) {
  // Holds one of each thing that is rewritten: a CDATA section with a "]]" that does not end it, a
  // comment, and a reference to a forbidden character. The last letter shows that reading goes on
  // properly afterwards.
  const std::string tail = "<![CDATA[a]]b<c]]><!--x-->&#27;y";
  // Both ends are included: at 0 all of the tail lies in the second chunk, and at tail.size() all
  // of it in the first. Between them the border falls once between each two bytes.
  for (std::size_t shift = 0; shift <= tail.size(); ++shift) {
    // The case's output starts `shift` bytes before a chunk ends.
    const std::string head = "<testsuite><testcase name=\"t\"><system-out>";
    // A comment fills the file up to the wanted place. Its own marks take 7 bytes, so the padding
    // and the head together are kChunkBytes - shift bytes long, and the tail starts exactly
    // `shift` bytes before the border. Changing `head` needs no other change, but other marks
    // around the dots would.
    const std::string padding = "<!--" + std::string(import::InputFile::kChunkBytes - head.size() - 7 - shift, '.') + "-->";
    const std::string xml = padding + head + tail + "</system-out></testcase></testsuite>";
    ImportChanges changes;
    ASSERT_TRUE(ReadXmlChanges(Write("case.xml", xml), &changes).ok()) << shift;
    const store::Detail detail = changes.run().DetailAt(changes.run().detail[0]);
    ASSERT_TRUE(detail.system_out) << shift;
    // The comment disappears, the CDATA text is taken as it is and the reference is shown escaped,
    // the same for each place of the cut.
    EXPECT_EQ(detail.system_out->text, "a]]b<c\\x1By") << shift;
  }
}

// Only text whose bytes below 0x80 are ASCII is rewritten: in ISO-2022-JP
// an ESC byte is part of a character.
TEST_F(ImportTest, OtherEncodingsPassAsTheyAre) {
  // The name switches to two-byte characters with ESC $ B and back with ESC ( B; between them each
  // pair of bytes is one character. Rewriting either ESC as "\x1B" would leave the pairs to be
  // read as Latin letters and signs.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?>"
      "<testsuite><testcase name=\"\x1B$B%F%9%H\x1B(B\"/></testsuite>";
  import::Warnings warnings;
  ImportChanges changes;
  ASSERT_TRUE(ReadXmlChanges(Write("case.xml", xml), &changes, &warnings).ok());
  std::unique_ptr<model::Model> model;
  ASSERT_TRUE(std::move(changes).Apply(nullptr, &model).ok());
  // Three characters from six bytes show that libxml2 got the text untouched and converted it
  // itself.
  EXPECT_THAT(Lines(*model), ElementsAre("r/\u30c6\u30b9\u30c8 | 1 | Pass"));
  EXPECT_TRUE(warnings.list().empty());
}

// ---------------------------------------------------------------------------
// Refused XML: where, and why

struct RefusedXml {
  // Often cut off on purpose after the fault, since reading has to stop there and what would
  // follow does not matter.
  const char* xml;
  const char* message;  // after "FILE: "
};

class RefusedXmlTest : public ImportTest, public ::testing::WithParamInterface<RefusedXml> {};

TEST_P(RefusedXmlTest, NamesFileLineAndColumn) {
  const std::string message = XmlError(GetParam().xml);
  // The path is checked here once for all, so that the table does not need the temporary folder's
  // name.
  EXPECT_THAT(message, StartsWith((dir_ / "case.xml").string() + ": "));
  // A fragment is enough, so a row may give only the part it is about and leave out a column or
  // the end of libxml2's sentence.
  EXPECT_THAT(message, HasSubstr(GetParam().message));
}

// Lines and columns count from 1. For a file that is cut short the place is one past its last
// character: the third line of the first row has 23, so it is named as column 24. The row with the
// raw \xE9 names the bad byte itself: 27 characters of tags and "caf" come before it, so it is
// column 31.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedXmlTest,
    ::testing::Values(
        RefusedXml{"<testsuites>\n  <testsuite name=\"a\">\n    <testcase name=\"t\">",
                   "line 3, column 24: the file ends before <testsuites> (line 1, column 12) is "
                   "closed: it is cut short"},
        RefusedXml{"<?xml version=\"1.0\"?>\n<results/>",
                   "line 2, column 9: the root element is <results>: JUnit XML test results "
                   "have <testsuites> or <testsuite>"},
        RefusedXml{"<testsuite>\n<testcase name=\"a\"></testsuite>",
                   "line 2, column 32: not well-formed XML: Opening and ending tag mismatch"},
        RefusedXml{"<<<", "line 1, column 2: not well-formed XML: StartTag: invalid element name"},
        // Bytes that the declared encoding cannot convert: refused where
        // they are, never read as the end of the file.
        RefusedXml{"<?xml version=\"1.0\" encoding=\"EUC-JP\"?>\n<testsuite><testcase name=\"\xFF\xFF\"/>"
                   "</testsuite>",
                   "line 1, column 38: the text further on is not in the encoding the file "
                   "declares: input conversion "
                   "failed due to input error, bytes 0xFF 0xFF"},
        RefusedXml{"<testsuite><testcase name=\"caf\xE9\"/></testsuite>",
                   "line 1, column 31: not well-formed XML: Input is not proper UTF-8, indicate "
                   "encoding !; Bytes: 0xE9 0x22 0x2F 0x3E"},
        RefusedXml{"<?xml version=\"1.0\"?>",
                   "line 1, column 22: not well-formed XML: the file ends without a root element"},
        RefusedXml{"<testsuite>\n  <testcase classname=\"x\"/>", "line 2, column 26: <testcase> without a name"},
        RefusedXml{"<testsuite><testcase name=\"\"/></testsuite>", "<testcase> without a name"},
        RefusedXml{"<testsuite>\n<properties><property name=\"kind\" value=\"7\"/></properties>",
                   "line 2, column 44: <property name=\"kind\">: \"7\" is not a kind (1 to 5, or "
                   "unit, integration, system, acceptance, scenario)"},
        RefusedXml{"<testsuite><testcase name=\"t\"><properties>\n<property name=\"kind\">"
                   "speed</property></properties></testcase></testsuite>",
                   "line 2, column 22: <property name=\"kind\">: \"speed\" is not a kind"},
        RefusedXml{"<testsuite><properties><property name=\"kind\" value=\"1\"/>"
                   "<property name=\"kind\" value=\"2\"/></properties></testsuite>",
                   "a second <property name=\"kind\"> of the same <testsuite>"},
        RefusedXml{"<testsuite name=\"s\"><testcase name=\"a\"/><properties>"
                   "<property name=\"kind\" value=\"2\"/></properties></testsuite>",
                   "<property name=\"kind\"> after test cases of its <testsuite>: it must come "
                   "before the cases it is for"}),
    tests::CaseNamer([](const RefusedXml& c) { return std::string_view(c.message); }));

TEST_F(ImportTest, RefusesGroupsDeeperThanARepositoryHolds) {
  std::string class_name = "a";
  // Makes a class name of kMaxDepth + 1 parts, more levels than are allowed even without the group
  // they lie in. Each part differs from the one before it, because equal neighbours would be
  // merged into one level and the path would not be deep enough.
  for (int i = 0; i < ImportChanges::kMaxDepth; ++i) class_name += ".a" + std::to_string(i);
  EXPECT_THAT(XmlError("<testsuite><testcase classname=\"" + class_name + "\" name=\"t\"/></testsuite>"),
              HasSubstr("<testcase name=\"t\">: groups nested deeper than 1000 levels"));
}

// Suites nested far deeper than groups may be (twenty thousand, a 4.6 MB
// file) are refused as the first one too deep opens, whatever their names.
TEST_F(ImportTest, RefusesSuitesNestedDeeperThanGroupsMayBe) {
  std::string xml = "<testsuites>\n";
  for (int i = 0; i < 20'000; ++i) xml += "<testsuite name=\"suite number " + std::to_string(i) + "\">\n";
  xml += "<testcase name=\"t\"/>\n";
  for (int i = 0; i < 20'000; ++i) xml += "</testsuite>\n";
  xml += "</testsuites>\n";
  EXPECT_THAT(XmlError(xml), HasSubstr("case.xml: line 1002, column 36: <testsuite> nested 1001 deep: "
                                       "groups nest at most 1000 levels"));
}

// Document types are refused before anything in them is read: no entity is
// declared, expanded or fetched.
TEST_F(ImportTest, RefusesDocumentTypesAndTheirEntities) {
  // The column is where the declaration's "[" stands.
  for (const auto& [fixture, column] : {std::pair{"bad/billion-laughs.xml", 22},
                                        std::pair{"bad/external-entity.xml", 21}}) {
    const std::string path = (kFixtures / fixture).string();
    std::unique_ptr<model::Model> model;
    const com::Status s = ReadXml(path, &model);
    // Compares the whole message, so that the refusal is known to come from the declaration. A
    // file refused later, for what an entity expands to, would fail here though it is refused as
    // well.
    EXPECT_EQ(std::string(s.detail()),
              path + ": line 2, column " + std::to_string(column) +
                  ": a document type declaration (<!DOCTYPE>): test results have none, and it "
                  "is not read");
    // Nothing is handed out for a refused file, not even the cases read before the error.
    EXPECT_EQ(model, nullptr);
  }
  // Without a document type the file gets as far as libxml2, which refuses a reference to a name
  // that was never declared.
  const std::string path = (kFixtures / "bad/undeclared-entity.xml").string();
  std::unique_ptr<model::Model> model;
  EXPECT_THAT(std::string(ReadXml(path, &model).detail()),
              HasSubstr(path + ": line 2, column 48: not well-formed XML: Entity 'secret' not defined"));
}

TEST_F(ImportTest, TellsJUnitXmlFromOtherFiles) {
  struct Case {
    std::string path;
    bool holds_results;
  };
  // Files that are no results are not an error here: the call succeeds and answers false, also for
  // a binary file and an empty one. Folders depend on this, as they hold such files beside the
  // results.
  for (const Case& c : std::vector<Case>{
           {(kFixtures / "surefire-reports/TEST-com.example.calc.CalculatorTest.xml").string(), true},
           {(kFixtures / "gtest.xml").string(), true},
           {(kFixtures / "surefire-reports/com.example.calc.CalculatorTest.txt").string(), false},
           {(kFixtures / "gradle/test/binary/results.bin").string(), false},
           {Write("pom.xml", "<project><modelVersion>4.0.0</modelVersion></project>"), false},
           {Write("empty.xml", ""), false}}) {
    std::unique_ptr<import::InputFile> file;
    ASSERT_TRUE(import::InputFile::Open(c.path, &file).ok());
    // Starts as the opposite of the answer expected, so a call that succeeds without setting it
    // fails the test.
    bool holds_results = !c.holds_results;
    ASSERT_TRUE(import::IsJUnitXml(*file, &holds_results).ok());
    EXPECT_EQ(holds_results, c.holds_results) << c.path;
  }
}

// ---------------------------------------------------------------------------
// CSV

struct CsvCase {
  // A std::string and not a plain literal, because one of the texts holds a NUL byte in its
  // middle.
  std::string text;
  // Not compared for a text with an error: records complete before the fault, such as "ok" in the
  // row with \xFF, may have been handed on already.
  std::vector<std::vector<std::string>> records;
  std::string error;  // "" when the text is good
};

class CsvParserTest : public ::testing::TestWithParam<CsvCase> {
 protected:
  // Parses the text whole, or one byte at a time, so that no state is lost
  // between pieces.
  static com::Status Parse(const std::string& text, bool bytewise,
                           std::vector<std::vector<std::string>>* records) {
    // Each pass starts empty, so records of the whole pass cannot stand in for some that the
    // bytewise pass lost.
    records->clear();
    import::CsvParser parser([&](const std::vector<import::CsvField>& fields, int64_t, int64_t) {
      records->emplace_back();
      for (const import::CsvField& f : fields) records->back().push_back(f.text);
      return com::Status::Ok();
    });
    if (bytewise) {
      // The view points at the loop's own copy of the byte, which is gone after the call. What a
      // field needs of it the parser must have copied by then.
      for (char c : text) COM_RETURN_IF_ERROR(parser.Feed(std::string_view(&c, 1)));
    } else {
      COM_RETURN_IF_ERROR(parser.Feed(text));
    }
    // Needed for two things no Feed can know: that a last line without a line end is complete, and
    // that a quote still open will not be closed.
    return parser.Finish();
  }
};

TEST_P(CsvParserTest, ParsesWholeAndInPieces) {
  // Both ways have to give the same records and the same error with the same place. Fed by bytes,
  // every pair is split: a doubled quote, "\r\n", the byte-order mark and the bytes of one UTF-8
  // character.
  for (bool bytewise : {false, true}) {
    std::vector<std::vector<std::string>> records;
    const com::Status s = Parse(GetParam().text, bytewise, &records);
    if (GetParam().error.empty()) {
      ASSERT_TRUE(s.ok()) << s.message();
      EXPECT_EQ(records, GetParam().records) << (bytewise ? "byte by byte" : "whole");
    } else {
      EXPECT_EQ(std::string(s.detail()), GetParam().error) << (bytewise ? "byte by byte" : "whole");
    }
  }
}

// Empty lines give no record, but a line with one comma gives two empty fields. "\r\n", "\n" and a
// lone "\r" each end a line, and inside quotes they are text. Columns count characters: in the row
// that starts with an accented e, two bytes long, the c after the closing quote is in column 7,
// where counting bytes would give 8.
INSTANTIATE_TEST_SUITE_P(
    Rfc4180, CsvParserTest,
    ::testing::Values(
        CsvCase{"a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, ""},
        CsvCase{"a,\"b,c\"\n\"x\"\"y\",\"\"\n", {{"a", "b,c"}, {"x\"y", ""}}, ""},
        CsvCase{"\"two\r\nlines\",z", {{"two\r\nlines", "z"}}, ""},
        CsvCase{"\xEF\xBB\xBFh\n", {{"h"}}, ""},
        CsvCase{"\xEF\xBB" "x\n", {{"\xEF\xBB" "x"}}, "line 1, column 1: a field that is not UTF-8"},
        CsvCase{"a\n\n\r\nb\n", {{"a"}, {"b"}}, ""},
        CsvCase{"a,\n,\n", {{"a", ""}, {"", ""}}, ""},
        CsvCase{"a\rb\r", {{"a"}, {"b"}}, ""},
        CsvCase{"caf\xC3\xA9,\xE2\x88\x95", {{"caf\xC3\xA9", "\xE2\x88\x95"}}, ""},
        CsvCase{"a,b\"c\n", {}, "line 1, column 4: a quote inside a field that does not start "
                               "with one (a field with quotes is quoted whole, each of its "
                               "quotes doubled)"},
        CsvCase{"\xC3\xA9,\"ab\"c\n", {}, "line 1, column 7: text after the closing quote of a "
                                          "field (a comma or the end of the line must follow it; "
                                          "a quote in a field is doubled)"},
        CsvCase{"x\n\"open,\nstill", {}, "line 2, column 1: a quoted field that is not closed: "
                                         "the file ends inside it"},
        CsvCase{"ok\nx,\xFF\n", {}, "line 2, column 3: a field that is not UTF-8"},
        CsvCase{std::string("a,b\0c\n", 6), {}, "line 1, column 4: a NUL character, which no text holds"}),
    tests::CaseNamer([](const CsvCase& c) { return std::string_view(c.text); }));

TEST(CsvFieldsTest, KnowWhereTheyStart) {
  std::vector<import::CsvField> last;
  std::vector<int64_t> ends;
  import::CsvParser parser([&](const std::vector<import::CsvField>& fields, int64_t, int64_t end) {
    // Each record replaces the one before, so the checks below are about the second. The ends are
    // collected for both.
    last = fields;
    ends.push_back(end);
    return com::Status::Ok();
  });
  ASSERT_TRUE(parser.Feed("a,\"b\nc\",d\n\xC3\xA9,,f").ok());
  ASSERT_TRUE(parser.Finish().ok());
  ASSERT_EQ(last.size(), 3u);
  EXPECT_EQ(std::make_pair(last[0].line, last[0].column), std::make_pair(int64_t{3}, int64_t{1}));
  EXPECT_EQ(std::make_pair(last[1].line, last[1].column), std::make_pair(int64_t{3}, int64_t{3}));
  EXPECT_EQ(std::make_pair(last[2].line, last[2].column), std::make_pair(int64_t{3}, int64_t{4}));
  EXPECT_THAT(ends, ElementsAre(5, 5));
}

// A record is checked as its fields arrive: a line of millions of short
// fields is never held whole (as fields it would take some twenty times its
// text), a later record keeps no more fields than the header names, and no
// record holds more than kMaxFields.
TEST(CsvRecordsTest, ALineOfManyFieldsIsCountedAsItIsReadNotHeld) {
  // The largest record handed over so far. It is the evidence that the long line was not
  // collected: its fields would show here if it had been.
  std::size_t most = 0;
  import::CsvParser parser(
      [&](const std::vector<import::CsvField>& fields, int64_t, int64_t) {
        most = std::max(most, fields.size());
        return com::Status::Ok();
      },
      import::CsvParser::Shape::kHeaderWidth);
  ASSERT_TRUE(parser.Feed("group,item,kind,status\n").ok());
  std::string piece;  // 64 KiB, as a file is read
  // 32768 fields of two bytes are 65536 bytes. The piece ends in a comma, so the next one simply
  // continues the same line.
  for (int i = 0; i < 32768; ++i) piece += "x,";
  constexpr int kPieces = 64;  // two million fields
  com::Status s;
  for (int i = 0; i < kPieces && s.ok(); ++i) s = parser.Feed(piece);
  // The line ends only here, with one more field, and another follows it. The loop and this check
  // stop at the first error, which keeps a later call from hiding it.
  if (s.ok()) s = parser.Feed("x\nA,b,1,Pass\n");
  // The count is of the whole line, 64 times 32768 and the last x, or 2097153 fields. The place is
  // that of the first field too many: with fields in columns 1, 3, 5 and 7, the fifth starts in
  // column 9.
  EXPECT_EQ(std::string(s.detail()), "line 2, column 9: " + std::to_string(kPieces * 32768 + 1) +
                                         " fields where the header names 4");
  EXPECT_EQ(most, 4u) << "no record held more fields than its header's";

  import::CsvParser wide([](const std::vector<import::CsvField>&, int64_t, int64_t) {
    return com::Status::Ok();
  });
  // Without the header's width there is still a fixed bound, and it is enforced inside the line,
  // since the piece has no line end. The 16385th field starts after 16384 pairs of a letter and a
  // comma, in column 32769.
  EXPECT_EQ(std::string(wide.Feed(piece).detail()),
            "line 1, column 32769: a record of more than 16384 fields, the most one may hold");
}

// Lines are counted in 64 bits: past 2^31 lines (a 2 GiB file of empty
// ones, fed as it would be read) the count goes on.
TEST(CsvRecordsTest, LinesAreCountedPastTwoToTheThirtyFirst) {
  import::CsvParser parser([](const std::vector<import::CsvField>&, int64_t, int64_t) {
    return com::Status::Ok();
  });
  // One buffer of 2^16 line ends is fed 2^15 times, which makes 2^31 lines without holding more
  // than 64 KiB.
  const std::string empty_lines(std::size_t{1} << 16, '\n');
  com::Status s;
  for (int i = 0; i < (1 << 15) && s.ok(); ++i) s = parser.Feed(empty_lines);
  ASSERT_TRUE(s.ok()) << s.message();
  // The next line is number 2147483649, and two more line ends lead to 2147483651, where the quote
  // after x is in column 2. A 32-bit signed count could not hold this number.
  EXPECT_EQ(std::string(parser.Feed("\n\nx\"y\n").detail()),
            "line 2147483651, column 2: a quote inside a field that does not start with one (a "
            "field with quotes is quoted whole, each of its quotes doubled)");
}

TEST_F(ImportTest, CsvTestRecords) {
  std::unique_ptr<model::Model> model;
  ASSERT_TRUE(ReadCsv((kFixtures / "tests.csv").string(), &model).ok());
  // Login appears twice, because each row of a CSV file is a record of its own. That differs from
  // JUnit XML, where a second case of the same name takes the place of the first.
  EXPECT_THAT(Lines(*model), ElementsAre("Billing/Says \"hello\" | 1 | Deferred",
                                         "Billing/Web UI/Login | 1 | Pass",
                                         "Billing/Web UI/Login | 2 | Fail",
                                         "Billing/Web UI/Checkout, guest | 4 | Not Run",
                                         "Billing/API/Refunds | 5 | "));
  // A file holds one kind of record, so the other must stay empty and not be filled with blank
  // ones.
  EXPECT_TRUE(Lines(*model, true).empty());
}

TEST_F(ImportTest, CsvMaintenanceRecordsInAnyColumnOrder) {
  std::unique_ptr<model::Model> model;
  ASSERT_TRUE(ReadCsv((kFixtures / "maintenance.csv").string(), &model, true).ok());
  EXPECT_THAT(Lines(*model, true), ElementsAre("Into/Billing/Invoices | Change | Verified",
                                               "Into/Billing/Web UI/Login | Defect | New",
                                               "Into/Billing/Web UI/Login | ToDo | Complete"));
  EXPECT_TRUE(Lines(*model).empty());
}

TEST_F(ImportTest, CsvEmptyGroupIsTheOneRecordsLandBelow) {
  std::unique_ptr<model::Model> model;
  // The empty group is good only because `into` gives one: the same row without it is refused in
  // the list below. The columns are also in another order than the usual one.
  ASSERT_TRUE(ReadCsv(Write("r.csv", "item,group,kind,status\nx,,1,Pass\n"), &model, true).ok());
  EXPECT_THAT(Lines(*model), ElementsAre("Into/x | 1 | Pass"));
}

struct RefusedCsv {
  const char* csv;
  const char* message;  // after "FILE: "
};

class RefusedCsvTest : public ImportTest, public ::testing::WithParamInterface<RefusedCsv> {};

TEST_P(RefusedCsvTest, NamesFileLineColumnAndField) {
  std::unique_ptr<model::Model> model;
  const std::string path = Write("r.csv", GetParam().csv);
  const com::Status s = ReadCsv(path, &model);
  EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
  // The whole text is compared, unlike for XML, since all of it is the importer's own and none
  // comes from a library.
  EXPECT_EQ(std::string(s.detail()), path + ": " + GetParam().message);
}

constexpr char kHeader[] = "group,item,kind,status\n";

// A row with too few fields is named at its end, column 6 after "A,x,1", as there is no field to
// point at. One with too many is named at the first extra field, column 12 for "more". Column
// names are matched without regard to case, so Item and ITEM are one name twice, and the second is
// the one named.
INSTANTIATE_TEST_SUITE_P(
    Refused, RefusedCsvTest,
    ::testing::Values(
        RefusedCsv{"group,item,kind,status\nA,x,7,Pass\n",
                   "line 2, column 5: kind: \"7\" is not a kind (1 to 5, or unit, integration, "
                   "system, acceptance, scenario)"},
        RefusedCsv{"group,item,kind,status\nA,x,1\n",
                   "line 2, column 6: 3 fields where the header names 4"},
        RefusedCsv{"group,item,kind,status\nA,x,1,Pass,more\n",
                   "line 2, column 12: 5 fields where the header names 4"},
        RefusedCsv{"group,item,status\nA,x,Pass\n",
                   "line 1, column 1: the header row names no column kind or category (test "
                   "records: group,item,kind,status; maintenance records: "
                   "group,item,category,status)"},
        RefusedCsv{"id,title\n1,Crash\n",
                   "line 1, column 1: the header row names no column group, item, status, kind "
                   "or category (test records: group,item,kind,status; maintenance records: "
                   "group,item,category,status)"},
        RefusedCsv{"group,item,kind,category,status\n",
                   "line 1, column 1: the header row names both kind and category: a file holds "
                   "test records (kind) or maintenance records (category)"},
        RefusedCsv{"group,Item,ITEM,kind,status\n",
                   "line 1, column 12: the header names the column \"item\" twice"},
        RefusedCsv{"group,item,kind,status\nA,,1,Pass\n",
                   "line 2, column 3: item: empty (an item needs a name)"},
        RefusedCsv{"group,item,kind,status\nA,a/b,1,Pass\n",
                   "line 2, column 3: item: \"a/b\" contains \"/\", which separates the names of "
                   "a path"},
        RefusedCsv{"group,item,kind,status\n,a,1,Pass\n",
                   "line 2, column 1: group: empty (an item lies in a group; --into names one "
                   "below which paths start)"},
        RefusedCsv{"group,item,kind,status\nA//B,a,1,Pass\n",
                   "line 2, column 1: group: \"A//B\" has an empty name in it"},
        RefusedCsv{"", "line 1, column 1: empty: no header row"}),
    tests::CaseNamer([](const RefusedCsv& c) { return std::string_view(c.message); }));

// ---------------------------------------------------------------------------
// Merging into a repository

constexpr char kCurrent[] = R"({"name": "Team", "groups": [
  {"name": "CI", "items": [
     {"name": "Keep", "tests": [{"kind": 1, "status": "Pass"}]},
     {"name": "Login", "tests": [{"kind": 1, "status": "Fail"}, {"kind": 2, "status": "Pass"}],
      "maintenance": [{"category": "Defect", "status": "New"}]}],
   "groups": [{"name": "Old", "items": [{"name": "Gone", "tests": [{"kind": 1, "status": null}]}]}]},
  {"name": "Other", "items": [{"name": "Else", "maintenance": [{"category": "ToDo", "status": "New"}]}]}]})";

// Changes that name CI/Login and CI/New, and a group CI/Fresh.
void AddRun(ImportChanges* changes, bool replace = false) {
  // ASSERT leaves only this function, so after a failure here the caller goes on with the changes
  // made so far, and its comparison fails as well.
  int32_t ci = -1;
  int32_t fresh = -1;
  ASSERT_TRUE(changes->Group(-1, u"CI", &ci).ok());
  // Set before any record is added. What was in the group is dropped when the changes are applied,
  // and the records added below are what it holds then.
  if (replace) changes->Replace(ci);
  changes->AddTest(changes->Item(ci, u"Login"), 3, changes->Intern(u"Pass"));
  changes->AddTest(changes->Item(ci, u"New"), 3, changes->Intern(u"Fail"));
  ASSERT_TRUE(changes->Group(ci, u"Fresh", &fresh).ok());
  changes->AddTest(changes->Item(fresh, u"X"), 1, changes->Intern(u"Not Run"));
}

std::unique_ptr<model::Model> Applied(const model::Model* current, bool replace = false) {
  // New changes for each call, since applying uses them up. This lets the tests apply the same run
  // twice, the second time to its own result.
  ImportChanges changes;
  AddRun(&changes, replace);
  std::unique_ptr<model::Model> next;
  EXPECT_TRUE(std::move(changes).Apply(current, &next).ok());
  return next;
}

TEST(MergeTest, ReplacesTheRecordsOfNamedItemsAndKeepsTheRest) {
  const std::unique_ptr<model::Model> current = FromJson(kCurrent);
  // Login goes from two test records to the one the run brings and keeps its defect. Keep, Old and
  // Other are not named and stay. New names are added at the end of their level: the item New
  // after Login, the group Fresh after Old.
  const std::unique_ptr<model::Model> next = Applied(current.get());
  EXPECT_EQ(Json(*next), Json(*FromJson(R"({"name": "Team", "groups": [
    {"name": "CI", "items": [
       {"name": "Keep", "tests": [{"kind": 1, "status": "Pass"}]},
       {"name": "Login", "tests": [{"kind": 3, "status": "Pass"}],
        "maintenance": [{"category": "Defect", "status": "New"}]},
       {"name": "New", "tests": [{"kind": 3, "status": "Fail"}]}],
     "groups": [
       {"name": "Old", "items": [{"name": "Gone", "tests": [{"kind": 1, "status": null}]}]},
       {"name": "Fresh", "items": [{"name": "X", "tests": [{"kind": 1, "status": "Not Run"}]}]}]},
    {"name": "Other", "items": [{"name": "Else", "maintenance": [{"category": "ToDo", "status": "New"}]}]}]})")));
  // Once more: nothing changes.
  EXPECT_EQ(Json(*Applied(next.get())), Json(*next));
}

TEST(MergeTest, ReplaceEmptiesTheGroupInItsPlace) {
  const std::unique_ptr<model::Model> current = FromJson(kCurrent);
  // Here Keep and Old are gone, and so is Login's defect, since all that was below CI is dropped
  // and not only test records. CI keeps its place before Other, which is untouched.
  const std::unique_ptr<model::Model> next = Applied(current.get(), true);
  EXPECT_EQ(Json(*next), Json(*FromJson(R"({"name": "Team", "groups": [
    {"name": "CI", "items": [
       {"name": "Login", "tests": [{"kind": 3, "status": "Pass"}]},
       {"name": "New", "tests": [{"kind": 3, "status": "Fail"}]}],
     "groups": [{"name": "Fresh", "items": [{"name": "X", "tests": [{"kind": 1, "status": "Not Run"}]}]}]},
    {"name": "Other", "items": [{"name": "Else", "maintenance": [{"category": "ToDo", "status": "New"}]}]}]})")));
  // Replacing with the same run again must give the same repository, so that a repeated import
  // does no harm.
  EXPECT_EQ(Json(*Applied(next.get(), true)), Json(*next));
}

TEST(MergeTest, MaintenanceRecordsReplaceOnlyMaintenanceRecords) {
  const std::unique_ptr<model::Model> current = FromJson(kCurrent);
  ImportChanges changes;
  int32_t ci = -1;
  ASSERT_TRUE(changes.Group(-1, u"CI", &ci).ok());
  changes.AddMaintenance(changes.Item(ci, u"Login"), changes.Intern(u"Change"), changes.Intern(u"Complete"));
  std::unique_ptr<model::Model> next;
  ASSERT_TRUE(std::move(changes).Apply(current.get(), &next).ok());
  // The defect gives way to the one new record, while Other/Else, which is not named, keeps its
  // own.
  EXPECT_THAT(Lines(*next, true), ElementsAre("CI/Login | Change | Complete", "Other/Else | ToDo | New"));
  // Compares the test records before and after, as the two kinds of an item are replaced
  // independently of each other.
  EXPECT_EQ(Lines(*next), Lines(*current));
}

// A first import hands its parts over; that must be what merging into an
// empty repository gives.
TEST(MergeTest, IntoNoRepositoryAsIntoAnEmptyOne) {
  const std::unique_ptr<model::Model> empty = FromJson("{}");
  // The two ways run different code, so this holds them together: a rule added to the merge alone
  // would show as a difference here.
  EXPECT_EQ(Json(*Applied(nullptr)), Json(*Applied(empty.get())));
}

// A file edited by hand may hold sibling items of one name: the first is
// the one a path names, and the one the changes reach.
TEST(MergeTest, TheFirstOfEqualNamesIsTheOneReplaced) {
  // A record belongs to the item added last, so the two Login items get kinds 1 and 2. The
  // different kinds make it possible to tell them apart afterwards, when their paths are equal.
  model::ModelBuilder builder;
  const int32_t group = builder.AddGroup(-1, u"CI");
  builder.AddItem(group, u"Login");
  builder.AddTest(1, u"Fail");
  builder.AddItem(group, u"Login");
  builder.AddTest(2, u"Fail");
  const std::unique_ptr<model::Model> current = builder.Finish();
  // The first Login, of kind 1, has become the new record of kind 3, and the second still has its
  // kind 2.
  EXPECT_THAT(Lines(*Applied(current.get())),
              ElementsAre("CI/Login | 3 | Pass", "CI/Login | 2 | Fail", "CI/New | 3 | Fail",
                          "CI/Fresh/X | 1 | Not Run"));
}

// ---------------------------------------------------------------------------
// Whole imports into a repository: a file, and a repository on the test
// server (test_server.h), which promise the same through the seam.

class ImportIntoFileTest : public ImportTest {
 protected:
  void SetUp() override {
    // Must come first, since the repository's path lies in the folder it makes.
    ImportTest::SetUp();
    repo_ = (dir_ / "r.kiv").string();
    // Resolving the name creates nothing yet: the file appears with the first import, which the
    // tests of refused imports check through Exists.
    ASSERT_TRUE(store::ResolveRepository(repo_, &repository_).ok());
  }

  com::Status Run(const std::vector<std::string>& names, const import::ImportOptions& options = {},
                  import::ImportSummary* summary = nullptr) {
    import::Inputs inputs;
    // Names are turned into files before anything is read for import, so a missing file or a
    // folder without results is an error before the repository is touched.
    COM_RETURN_IF_ERROR(import::FindInputs(names, &inputs));
    import::ImportSummary ignored;
    return import::Import(*repository_, inputs, options, summary ? summary : &ignored);
  }
  // Answers by opening, not by looking for a file, so that it works for a repository on the server
  // too. Any failure to open counts as not there.
  bool Exists() {
    std::shared_ptr<const model::Model> model;
    return repository_->Open(&model).ok();
  }
  // Opens the repository anew on each call, so it shows what was stored and not what an earlier
  // model remembers. If that fails, the empty value lets the test fail by comparison and not by a
  // null pointer.
  nlohmann::json Stored() {
    std::shared_ptr<const model::Model> model;
    EXPECT_TRUE(repository_->Open(&model).ok());
    return model ? Json(*model) : nlohmann::json();
  }
  std::vector<std::string> StoredLines(bool maintenance = false) {
    std::shared_ptr<const model::Model> model;
    EXPECT_TRUE(repository_->Open(&model).ok());
    return model ? Lines(*model, maintenance) : std::vector<std::string>{};
  }

  // The file's path or the server repository's name. After changing it, `repository_` has to be
  // resolved again, or the tests go on with the old one.
  std::string repo_;
  std::unique_ptr<store::Repository> repository_;
};

class ImportIntoRepositoryTest : public ImportIntoFileTest,
                                 public ::testing::WithParamInterface<std::string> {
 protected:
  // The base setup runs for both kinds, because the input files lie in the temporary folder either
  // way. For the server the repository it resolved is then replaced by one with a unique name, so
  // that runs at the same time do not meet.
  void SetUp() override {
    ImportIntoFileTest::SetUp();
    if (GetParam() == "server") {
      KIV_REQUIRE_TEST_SERVER();
      repo_ = tests::ServerRepository(tests::UniqueName("import"));
      ASSERT_TRUE(store::ResolveRepository(repo_, &repository_).ok());
    }
  }
};

INSTANTIATE_TEST_SUITE_P(Kinds, ImportIntoRepositoryTest, ::testing::Values("file", "server"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// Reads the raw bytes, white space included, for comparing a file before and after. A file that
// cannot be opened gives "".
std::string FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Changes the file behind the store's back, to make damage that the store itself would not write.
// The connection is closed again before the store next opens the file.
void Sql(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  sqlite3_close(db);
}

// An import into a file of this format changes only what it names, in
// place: the records it keeps are never read, so damage among them is
// neither read nor mended, and the reports meet it as before.
TEST_F(ImportIntoFileTest, RecordsItKeepsAreLeftAsTheyAreDamageAndAll) {
  const std::string run = Write("run.xml", R"(<testsuite name="s"><testcase name="a"/><testcase name="b"/></testsuite>)");
  ASSERT_TRUE(Run({run}).ok());
  // Text number 999 does not exist in so small a file, so the record of b cannot be resolved. The
  // record of a stays good.
  Sql(repo_, "UPDATE tests SET status = 999 WHERE item = (SELECT id FROM items WHERE name = 'b')");
  // The second file lies in the same folder, so its results land below the same group and reach
  // the same item a. That this import succeeds shows that the record of b was not read on the way.
  ASSERT_TRUE(Run({Write("again.xml", R"(<testsuite name="s"><testcase name="a"><failure/></testcase></testsuite>)")}).ok());
  std::shared_ptr<const model::Model> model;
  ASSERT_TRUE(repository_->Open(&model).ok());
  const model::TestRecords* tests = nullptr;
  // Opening succeeded, so the damage is met only when the test records are asked for. That is also
  // where a report would meet it.
  const com::Status s = model->Tests(&tests);
  EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
  EXPECT_THAT(std::string(s.detail()), HasSubstr("refers to a text that is not there"));
}

// The first import into a format-1 file writes it whole in this format,
// reading every record it keeps: damage among them is refused, and the
// file stays as it was, byte for byte, in its format.
TEST_F(ImportIntoFileTest, AnUpgradeThatMeetsDamageLeavesTheOldFormatAsItWas) {
  fs::copy_file(kStoreFixtures / "results-format1.kiv", repo_);
  Sql(repo_, "UPDATE tests SET status = 999 WHERE item = (SELECT id FROM items WHERE name = 'test_add')");
  // Taken after the damage is done, so that the comparison at the end is about the import alone.
  const std::string before = FileBytes(repo_);
  const com::Status s =
      Run({Write("run.xml", R"(<testsuite name="s"><testcase name="a"/></testsuite>)")});
  EXPECT_TRUE(s.Is(com::code::kInvalidData)) << s.message();
  EXPECT_THAT(std::string(s.detail()), HasSubstr("refers to a text that is not there"));
  EXPECT_EQ(FileBytes(repo_), before);
  // SQLite may keep written pages in a "-wal" file beside the database. The main file could be
  // unchanged and the repository still altered through it, so its absence is checked too.
  EXPECT_FALSE(fs::exists(repo_ + "-wal"));
}

TEST_F(ImportIntoFileTest, DetectsWhatFilesHoldByContent) {
  struct Case {
    std::string path;
    import::InputKind kind;
  };
  // The names say one thing and the contents another: results.csv holds XML and results.xml holds
  // JSON. A byte-order mark and white space before the first telling character are passed over.
  for (const Case& c : std::vector<Case>{
           {Write("results.csv", "\xEF\xBB\xBF  \n<testsuite/>"), import::InputKind::kJUnitXml},
           {Write("results.xml", "\n { \"groups\": [] }"), import::InputKind::kJson},
           {Write("results.json", "group,item,kind,status\n"), import::InputKind::kCsv},
           {Write("utf16", "\xFF\xFE<\0"), import::InputKind::kJUnitXml}}) {
    import::InputKind kind{};
    ASSERT_TRUE(import::DetectInputKind(c.path, &kind).ok()) << c.path;
    EXPECT_EQ(kind, c.kind) << c.path;
  }
  import::InputKind kind{};
  EXPECT_EQ(std::string(import::DetectInputKind(Write("blank", " \n\n"), &kind).detail()),
            (dir_ / "blank").string() + ": empty: no results or records");
  // Bytes are counted from 1, so a NUL at the very start is byte 1. The length is given because
  // the literal would otherwise be empty.
  EXPECT_EQ(std::string(import::DetectInputKind(Write("binary", std::string("\0\x01", 2)), &kind).detail()),
            (dir_ / "binary").string() + ": a NUL byte at byte 1: not JUnit XML, CSV or JSON");
  // Counted from the file's start, past the pieces it is read in.
  EXPECT_EQ(std::string(import::DetectInputKind(
                            Write("late", std::string(1'048'676, ' ') + std::string(1, '\0')), &kind)
                            .detail()),
            (dir_ / "late").string() + ": a NUL byte at byte 1048677: not JUnit XML, CSV or JSON");
  // What is no regular file is told by its content as well.
  EXPECT_EQ(std::string(import::DetectInputKind("/dev/null", &kind).detail()),
            "/dev/null: empty: no results or records");
  // A missing file has its own code, so a caller can tell it from one whose content is not
  // understood.
  EXPECT_TRUE(import::DetectInputKind((dir_ / "none").string(), &kind).Is(com::code::kFileNotFound));
  // CSV and JSON are UTF-8: UTF-16 that is not XML is named as such.
  for (const std::string& utf16 : {Write("bom.csv", std::string("\xFF\xFEg\0r\0o\0u\0p\0", 12)),
                                   Write("bare.csv", std::string("g\0r\0o\0u\0p\0", 10))}) {
    // One text has a byte-order mark and the other has not, and both are recognised. Without this
    // the second would be refused merely for a NUL byte, which does not help someone who saved a
    // table as UTF-16.
    EXPECT_EQ(std::string(import::DetectInputKind(utf16, &kind).detail()),
              utf16 + ": UTF-16 text that is not XML: CSV records (and a JSON repository) must be UTF-8");
  }
}

TEST_F(ImportIntoFileTest, FoldersStandForTheirJUnitXml) {
  import::Inputs inputs;
  const std::string surefire = (kFixtures / "surefire-reports").string();
  const std::string calculator = surefire + "/TEST-com.example.calc.CalculatorTest.xml";
  // The same file named again, directly and through its folder, is read once.
  ASSERT_TRUE(import::FindInputs({calculator, (kFixtures / "gradle").string(), surefire,
                                  calculator},
                                 &inputs)
                  .ok());
  std::vector<std::pair<std::string, std::string>> files;
  for (const import::Input& input : inputs.files) {
    // The default group is the name of the folder directly around the file, which is "test" for
    // gradle/test, and not the name that was given on the way in.
    files.push_back({fs::path(input.path).filename().string(), com::Text(input.default_group).ToUtf8()});
  }
  // Each below the folder that holds it, whether it was named or found.
  EXPECT_THAT(files, ElementsAre(std::pair{"TEST-com.example.calc.CalculatorTest.xml", "surefire-reports"},
                                 std::pair{"TEST-com.example.calc.ParserTest.xml", "test"},
                                 std::pair{"TEST-com.example.calc.MemoryTest.xml", "surefire-reports"}));
  // The two are results.bin in the gradle folder and the text report among the Surefire files. The
  // gradle folder was named first, so its file is the first left out.
  EXPECT_EQ(inputs.left_out, 2);
  EXPECT_EQ(inputs.first_left_out, (kFixtures / "gradle/test/binary/results.bin").string());

  fs::create_directories(dir_ / "docs");
  Write("docs/pom.xml", "<project/>");
  // pom.xml is XML but holds no results. For a folder that is passed over, and the error arises
  // only because nothing else is left in it.
  EXPECT_EQ(std::string(import::FindInputs({(dir_ / "docs").string()}, &inputs).detail()),
            (dir_ / "docs").string() + ": a folder without JUnit XML test results");
}

// A repository whose Update builds twice, as a store may when another
// writer came first (repository.h).
class BuildsTwice final : public store::Repository {
 public:
  const std::string& name() const override { return name_; }
  std::string Describe() const override { return name_; }
  // This and the other short overrides do nothing and report success. They exist because the
  // interface asks for them; the test depends on Update alone.
  com::Status Open(std::shared_ptr<const model::Model>*) override { return com::Status::Ok(); }
  com::Status Write(const model::Model&, const store::WriteOptions&) override { return com::Status::Ok(); }
  using Repository::Update;
  com::Status Update(const ContentsChange& change, store::UpdateReport*) override {
    // Calls the change twice with no contents, as for a repository that does not exist yet, and
    // throws each result away. The second call is what makes the importer read its inputs again.
    // An error from either pass is returned at once.
    for (int pass = 0; pass < 2; ++pass) {
      std::unique_ptr<store::Contents> next;
      COM_RETURN_IF_ERROR(change(nullptr, &next));
    }
    return com::Status::Ok();
  }
  com::Status OpenHistory(std::unique_ptr<store::History>*) override { return com::Status::Ok(); }
  com::Status Prune(const store::PruneRequest&, store::PruneSummary*) override { return com::Status::Ok(); }

 private:
  std::string name_ = "twice";
};

// What cannot be read again (a FIFO, standard input) is looked at and read
// on from there once; a second pass says so rather than reading nothing.
TEST_F(ImportIntoFileTest, WhatCannotBeReadAgainIsReadOnce) {
  const std::string fifo = (dir_ / "results.fifo").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Opening a FIFO for writing waits until someone opens it for reading. The writer needs a thread
  // of its own, because FindInputs, the reader, runs in this one.
  std::thread writer([&] { std::ofstream(fifo) << "<testsuite><testcase name=\"t\"/></testsuite>"; });
  import::Inputs inputs;
  const com::Status found = import::FindInputs({fifo}, &inputs);
  // Comes before the first ASSERT: leaving the test with a thread not yet joined would end the
  // whole program.
  writer.join();
  ASSERT_TRUE(found.ok()) << found.message();
  ASSERT_EQ(inputs.files.size(), 1u);
  // The kind is known from bytes that are already gone from the FIFO. The first pass can still
  // import them, because they were kept with the input.
  EXPECT_EQ(inputs.files[0].kind, import::InputKind::kJUnitXml);
  BuildsTwice twice;
  import::ImportSummary summary;
  const com::Status s = import::Import(twice, inputs, {}, &summary);
  // The first pass succeeded, so the error is from the second. Without it the second pass would
  // find an empty input and the import would store a repository without results.
  EXPECT_EQ(std::string(s.detail()),
            fifo + ": read already, and it cannot be read again for the repository that another "
                   "import changed meanwhile; import it again");
}

TEST_P(ImportIntoRepositoryTest, LandsBelowTheFilesOwnGroupsOrTheOneNamed) {
  // The XML file has no groups of its own and lands below "import", the folder of the fixtures.
  // The CSV file names its groups, so its records start at the top level.
  ASSERT_TRUE(Run({(kFixtures / "ctest-junit.xml").string(), (kFixtures / "tests.csv").string()}).ok());
  EXPECT_THAT(StoredLines(),
              ElementsAre("import/Linux-c++/unit_math | 1 | Pass",
                          "import/Linux-c++/unit_parse | 1 | Fail",
                          "import/Linux-c++/slow_soak | 1 | Not Run",
                          "import/Linux-c++/needs_gpu | 1 | Not Run",
                          "import/Linux-c++/skips_itself | 1 | Not Run",
                          "Billing/Says \"hello\" | 1 | Deferred", "Billing/Web UI/Login | 1 | Pass",
                          "Billing/Web UI/Login | 2 | Fail",
                          "Billing/Web UI/Checkout, guest | 4 | Not Run",
                          "Billing/API/Refunds | 5 | "));
  // Into a new repository: below the group named.
  repo_ += GetParam() == "server" ? "_2" : ".2";
  // Needed after the name changed, or the import would go into the first repository and its
  // records would appear in the list as well.
  ASSERT_TRUE(store::ResolveRepository(repo_, &repository_).ok());
  import::ImportOptions options;
  // Two names make two nested groups, and they take the place of the folder's name: "import" is
  // not in the paths below.
  options.into = {u"Nightly", u"Linux"};
  options.kind = 2;
  ASSERT_TRUE(Run({(kFixtures / "ctest-junit.xml").string()}, options).ok());
  EXPECT_THAT(StoredLines(), ElementsAre("Nightly/Linux/Linux-c++/unit_math | 2 | Pass",
                                         "Nightly/Linux/Linux-c++/unit_parse | 2 | Fail",
                                         "Nightly/Linux/Linux-c++/slow_soak | 2 | Not Run",
                                         "Nightly/Linux/Linux-c++/needs_gpu | 2 | Not Run",
                                         "Nightly/Linux/Linux-c++/skips_itself | 2 | Not Run"));
}

TEST_P(ImportIntoRepositoryTest, EachRunKeepsTheLatestResultOfEveryTest) {
  // Results land below the folder that holds their file.
  const std::string first = Write("run/run.xml", R"(<testsuite name="s">
      <testcase name="a"/><testcase name="b"><failure/></testcase></testsuite>)");
  ASSERT_TRUE(Run({first}).ok());
  // Kept as the whole JSON, so the second import may not even change an order or leave an
  // additional empty group.
  const nlohmann::json once = Stored();
  ASSERT_TRUE(Run({first}).ok());
  EXPECT_EQ(Stored(), once) << "the same file again changes nothing";
  Write("run/run.xml", R"(<testsuite name="s"><testcase name="b"/><testcase name="c"><skipped/></testcase></testsuite>)");
  ASSERT_TRUE(Run({first}).ok());
  // a is missing from the second file and keeps its earlier Pass; b goes from Fail to Pass, and c
  // is new.
  EXPECT_THAT(StoredLines(), ElementsAre("run/s/a | 1 | Pass", "run/s/b | 1 | Pass", "run/s/c | 1 | Not Run"));
  import::ImportOptions replace;
  replace.replace = true;
  // The same file with `replace` and no group named empties the group the file lands in, "run".
  // This time a, which the file does not hold, disappears.
  ASSERT_TRUE(Run({first}, replace).ok());
  EXPECT_THAT(StoredLines(), ElementsAre("run/s/b | 1 | Pass", "run/s/c | 1 | Not Run"));
}

// What each name brought, a folder's files summed: its cases by outcome,
// and its tests against their latest results, in a file and on a server.
TEST_P(ImportIntoRepositoryTest, EachFileSaysWhatItBroughtAndWhatChanged) {
  const std::string surefire = (kFixtures / "surefire-reports").string();
  const std::string first = Write("run/run.xml", R"(<testsuite name="s">
      <testcase name="a"/><testcase name="b"><failure/></testcase><testcase name="c"/></testsuite>)");
  import::ImportSummary summary;
  ASSERT_TRUE(Run({surefire, first}, {}, &summary).ok());
  // Puts the counts of one input on one line: cases as passed/failed/errors/not run, then tests as
  // new, changed and unchanged. Only the last part of the name is used, as the rest depends on the
  // machine.
  const auto line = [](const import::InputSummary& in) {
    return fs::path(in.name).filename().string() + ": " + std::to_string(in.files) + " files, " +
           std::to_string(in.cases) + " cases, " + std::to_string(in.passed) + "/" +
           std::to_string(in.failed) + "/" + std::to_string(in.errors) + "/" + std::to_string(in.not_run) +
           ", tests " + std::to_string(in.tests_new) + " new " + std::to_string(in.tests_changed) +
           " changed " + std::to_string(in.tests_unchanged) + " unchanged";
  };
  ASSERT_EQ(summary.inputs.size(), 2u);
  // The folder is one input with two files. Their cases are a pass, a failure, an error and a skip
  // from the one, and two passes from the other, so 3/1/1/1.
  EXPECT_EQ(line(summary.inputs[0]), "surefire-reports: 2 files, 6 cases, 3/1/1/1, tests 6 new 0 changed 0 unchanged");
  EXPECT_EQ(line(summary.inputs[1]), "run.xml: 1 files, 3 cases, 2/1/0/0, tests 3 new 0 changed 0 unchanged");

  // Again: b fixed, c failing now, a the same, d new, a repeated.
  Write("run/run.xml", R"(<testsuite name="s"><testcase name="a"/><testcase name="b"/>
      <testcase name="c"><error/></testcase><testcase name="d"><skipped/></testcase><testcase name="a"/></testsuite>)");
  ASSERT_TRUE(Run({first}, {}, &summary).ok());
  ASSERT_EQ(summary.inputs.size(), 1u);
  // Five cases but four tests, since a comes twice: d is new, b and c changed, a did not. The
  // cases count both of a's passes, which with b makes three. The summary object is used again and
  // must hold this import alone.
  EXPECT_EQ(line(summary.inputs[0]), "run.xml: 1 files, 5 cases, 3/0/1/1, tests 1 new 2 changed 1 unchanged");
  ASSERT_EQ(summary.inputs[0].warnings.size(), 1u);
  EXPECT_EQ(summary.inputs[0].warnings[0].kind, "repeated tests");
}

// What a merge keeps of the repository there comes from it as it is: the
// other kind of records of an item the results name, and every record of
// an item they do not.
TEST_P(ImportIntoRepositoryTest, KeepsTheOtherKindOfRecordsOfTheItemsItNames) {
  // The group column "run/s" is split at its slash into the same two groups that the folder "run"
  // and the suite "s" give, so both files speak of one item a.
  ASSERT_TRUE(Run({Write("defects.csv", "group,item,category,status\nrun/s,a,Defect,New\n"
                                        "run/s,z,ToDo,Complete\n")})
                  .ok());
  ASSERT_TRUE(Run({Write("run/run.xml", R"(<testsuite name="s"><testcase name="a"/></testsuite>)")}).ok());
  EXPECT_THAT(StoredLines(), ElementsAre("run/s/a | 1 | Pass"));
  // a keeps its defect although its test records were just written, and z stays although the
  // results do not mention it.
  EXPECT_THAT(StoredLines(true), ElementsAre("run/s/a | Defect | New", "run/s/z | ToDo | Complete"));
}

// A bad file among good ones writes nothing, nor does an import its
// watcher stops.
TEST_P(ImportIntoRepositoryTest, WritesAllOrNothing) {
  ASSERT_TRUE(Run({(kFixtures / "gtest.xml").string()}).ok());
  const nlohmann::json before = Stored();
  const std::string bad = Write("bad.csv", "group,item,kind,status\nA,x,9,Pass\n");
  // The good file comes first, so it has been read without error when the bad one fails. If files
  // were written one by one, its records would be in the repository now.
  const com::Status s = Run({(kFixtures / "ctest-junit.xml").string(), bad});
  EXPECT_EQ(std::string(s.detail()), bad + ": line 2, column 5: kind: \"9\" is not a kind (1 to 5, "
                                           "or unit, integration, system, acceptance, scenario)");
  EXPECT_EQ(Stored(), before);

  import::ImportOptions options;
  std::vector<uint64_t> seen;
  // Gets the bytes read so far and the total of all inputs. Returning false asks the import to
  // stop.
  options.watcher = [&](uint64_t done, uint64_t total) {
    seen.push_back(done);
    EXPECT_EQ(total, fs::file_size(kFixtures / "ctest-junit.xml"));
    return false;
  };
  const com::Status stopped = Run({(kFixtures / "ctest-junit.xml").string()}, options);
  EXPECT_EQ(std::string(stopped.detail()), import::kCancelled);
  // The watcher was called once, with the whole file read. So even an import stopped after its
  // last byte of input must write nothing.
  EXPECT_THAT(seen, ElementsAre(fs::file_size(kFixtures / "ctest-junit.xml")));
  EXPECT_EQ(Stored(), before);
}

TEST_P(ImportIntoRepositoryTest, RefusesWhatCannotBeMerged) {
  import::Inputs inputs;
  // FindInputs accepts the JSON file, because it knows its kind; it is the import that refuses to
  // merge a repository given as JSON.
  ASSERT_TRUE(import::FindInputs({Write("r.json", "{}")}, &inputs).ok());
  import::ImportSummary summary;
  EXPECT_TRUE(import::Import(*repository_, inputs, {}, &summary).Is(com::code::kInvalidArgument));
  ASSERT_TRUE(import::FindInputs({(kFixtures / "tests.csv").string()}, &inputs).ok());
  import::ImportOptions replace;
  replace.replace = true;
  // A CSV file brings groups of its own, so with no group named in the options there is no single
  // one to empty. For the JUnit XML file above the folder's group served as that one.
  EXPECT_TRUE(import::Import(*repository_, inputs, replace, &summary).Is(com::code::kInvalidArgument));
  // After both refusals there is still no repository, not even an empty one.
  EXPECT_FALSE(Exists());
}

}  // namespace
}  // namespace kiv
