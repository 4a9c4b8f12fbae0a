// Scripted sessions, as `kiv run` runs them with the real component: each
// scenario in scenarios/ against its expected transcript (worked out by hand
// from the rules of the add-in, see scenarios/README.md), and scenarios that
// are invalid.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "kiv/tests/kiv_process.h"
#include "kiv/tests/scenario_files.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using tests::Lines;
using tests::ScenarioNames;

class ScenarioTest : public tests::KivProcessTest,
                     public ::testing::WithParamInterface<std::string> {};

TEST_P(ScenarioTest, TranscriptIsTheExpectedOne) {
  RegisterComponent();
  const fs::path scenario = fs::path(KIV_SCENARIOS) / (GetParam() + ".json");
  const tests::Result r = Kiv({"run", scenario.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> got = Lines(r.out);
  const std::vector<std::string> expected =
      Lines(tests::ReadFile(fs::path(KIV_SCENARIOS) / (GetParam() + ".expected")));
  for (std::size_t i = 0; i < std::min(got.size(), expected.size()); ++i) {
    EXPECT_EQ(got[i], expected[i]) << "line " << i + 1;
  }
  EXPECT_EQ(got.size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScenarioTest, ::testing::ValuesIn(ScenarioNames()),
                         [](const auto& info) { return info.param; });

class InvalidScenarioTest : public tests::KivProcessTest {};

TEST_F(InvalidScenarioTest, ExitTwoNamingTheField) {
  RegisterComponent();
  const std::string repo = R"({"groups": [{"name": "A", "items": [{"name": "a1"}]}]})";
  const auto with = [&](const std::string& rest) {
    return "{\"repository\": " + repo + ", " + rest + "}";
  };
  const struct {
    std::string scenario;
    std::string message;
  } cases[] = {
      {"[]", "(top): not an object"},
      {"{\"steps\": []}", "repository: missing"},
      {"{\"repository\": " + repo + ", \"step\": []}", "bad.json: step: unknown field"},
      {"{\"repository\": {\"groups\": [], \"current_group\": \"A/X\"}}",
       "repository.current_group: no group \"A/X\""},
      {"{\"repository\": {\"groups\": [{\"name\": \"A\"}], \"current_item\": \"A/b\"}}",
       "repository.current_item: no item \"A/b\""},
      {with(R"("steps": [{"do": "connect"}, {"do": "clik"}])"),
       "steps[1].do: unknown step \"clik\""},
      {with(R"("steps": [{"menu": ""}])"), "steps[0].do: missing"},
      {with(R"("steps": [{"do": "menu_items"}])"), "steps[0].menu: missing"},
      {with(R"("steps": [{"do": "click", "menu": "-Graphs", "item": 7}])"),
       "steps[0].item: not a text"},
      {with(R"("steps": [{"do": "inspect", "view": "one"}])"), "steps[0].view: not a whole number"},
      {with(R"("steps": [{"do": "inspect", "view": 0}])"),
       "steps[0].view: not a whole number from 1"},
      {with(R"("steps": [{"do": "resize", "view": 1, "width": 0, "height": 10}])"),
       "steps[0].width: not a whole number from 1"},
      {with(R"("steps": [{"do": "resize", "view": 1, "width": 10, "height": 2.5}])"),
       "steps[0].height: not a whole number"},
      {with(R"("steps": [{"do": "update", "view": 1, "colour": "red"}])"),
       "steps[0].colour: unknown field"},
      {with(R"("steps": [{"do": "select_group", "group": "B"}])"),
       "steps[0].group: no group \"B\""},
      {with(R"("steps": [{"do": "select_item", "item": "A/a2"}])"),
       "steps[0].item: no item \"A/a2\""},
      {with(R"("faults": [{"op": "Kind", "nth": 1}])"), "faults[0].op: unknown operation \"Kind\""},
      {with(R"("faults": [{"op": "Items.Next", "nth": 1}])"), "faults[0].op: unknown operation"},
      {with(R"("faults": [{"op": "Items", "nth": 0}])"),
       "faults[0].nth: not a whole number from 1"},
      {with(R"("faults": {})"), "faults: not a list"},
      {"{\"repository\": ", "not JSON"},
  };
  for (const auto& c : cases) {
    Write("bad.json", c.scenario);
    const tests::Result r = Kiv({"run", "bad.json"});
    EXPECT_EQ(r.status, 2) << c.scenario;
    EXPECT_THAT(r.err, StartsWith("kiv run: bad.json: ")) << c.scenario;
    EXPECT_THAT(r.err, HasSubstr(c.message)) << c.scenario;
    EXPECT_EQ(r.out, "") << c.scenario << ": nothing runs before the whole scenario is checked";
  }
}

TEST_F(InvalidScenarioTest, AViewThatIsNotOpenEndsTheRunAfterTheStepsBeforeIt) {
  RegisterComponent();
  const tests::Result r = Kiv({"run", "-"}, R"({"repository": {"groups": [{"name": "A"}],
      "current_group": "A"}, "steps": [{"do": "click", "menu": "-Graphs", "item": "Tests"},
      {"do": "change_chart", "view": 1}, {"do": "inspect", "view": 2}, {"do": "connect"}]})");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("-: steps[2].view: no view 2 is open"));
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_THAT(lines[0], StartsWith(R"({"step":1,"do":"click","status":"ok")"));
  EXPECT_THAT(lines[1], StartsWith(R"({"step":2,"do":"change_chart","status":"ok")"));
}

TEST_F(InvalidScenarioTest, WithoutARegisteredAddInNothingRuns) {
  const tests::Result r = Kiv({"run", "-"}, R"({"repository": {}, "steps": [{"do": "connect"}]})");
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.err, HasSubstr("no add-in is registered for Kiv in " + registry_.string()));
  EXPECT_THAT(r.err, HasSubstr("kiv register"));
  EXPECT_EQ(r.out, "");
}

}  // namespace
}  // namespace kiv
