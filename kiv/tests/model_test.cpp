// The in-memory repository: JSON in and out, paths, and the generator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "kiv/model/generator.h"
#include "kiv/model/json.h"
#include "kiv/model/json_fields.h"
#include "kiv/model/model.h"

namespace kiv {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds repositories from JSON text or from the generator and checks them by writing them back as
// JSON, by looking up paths and by reading their records. Parse and ToJson carry the round trips
// and report a failure without ending the test; cases that must be refused call the parser
// directly to look at its status. Records lie in parallel columns, where one index gives the kind
// and status of one record, and a status or category is itself an index into the model's texts().
// Count walks these columns once and gathers what the generator tests ask about.
model::ParsedRepository Parse(const std::string& text, model::RepositoryJsonOptions options = {}) {
  model::ParsedRepository parsed;
  com::Status s = model::ParseRepositoryJsonText(text, options, &parsed);
  EXPECT_TRUE(s.ok()) << s.message();
  return parsed;
}

// Callers compare the result as a JSON value, not as text: spacing and the order of an object's
// fields do not matter, while the order of a list does.
json ToJson(const model::Model& model) {
  json out;
  EXPECT_TRUE(model::RepositoryToJson(model, &out).ok());
  return out;
}

// Every field written out, as RepositoryToJson writes it, with the texts
// that must survive: null beside "", U+0000, a surrogate pair, order.
constexpr const char* kFullRepository = R"({
  "name": null,
  "groups": [
    {"name": "Billing", "items": [
       {"name": "Invoice – totals ✓", "tests": [
          {"kind": 2, "status": "Pass"}, {"kind": 1, "status": ""}, {"kind": 1, "status": null},
          {"kind": -2147483648, "status": "nul\u0000inside"}, {"kind": 2147483647, "status": "😀"}],
        "maintenance": [
          {"category": null, "status": ""}, {"category": "", "status": null},
          {"category": "Defect", "status": "New"}]},
       {"name": "", "tests": [], "maintenance": []}],
     "groups": [
       {"name": "Web UI", "items": [], "groups": []},
       {"name": "API", "items": [{"name": "Billing", "tests": [{"kind": 0, "status": "Pass"}],
                                  "maintenance": []}], "groups": []}]},
    {"name": "Zahlungsverkehr äöü", "items": [], "groups": []}
  ]
})";

TEST(KivJsonTest, EveryTextAndOrderSurvivesAndNullStaysApartFromEmpty) {
  const model::ParsedRepository parsed = Parse(kFullRepository);
  const model::Model& model = *parsed.model;
  EXPECT_EQ(ToJson(model), json::parse(kFullRepository));

  // The model numbers test records through all items in document order: 0 to 4 belong to the
  // invoice item, 5 to the item under "API". The indexes below rely on that order.
  const model::TestRecords* tests = nullptr;
  ASSERT_TRUE(model.Tests(&tests).ok());
  ASSERT_EQ(tests->kind.size(), 6u);
  // Record 1 has the status "" and record 2 has null. The first must be empty without being null,
  // so both questions are asked of it.
  EXPECT_TRUE(model.texts()[tests->status[1]].empty());
  EXPECT_FALSE(model.texts()[tests->status[1]].is_null());
  EXPECT_TRUE(model.texts()[tests->status[2]].is_null());
  // The length of 10 is spelled out because a view made from the bare literal would stop at U+0000
  // and hold only "nul".
  EXPECT_EQ(model.texts()[tests->status[3]], com::Text(std::u16string_view(u"nul\0inside", 10)));
  EXPECT_EQ(model.texts()[tests->status[4]].size(), 2u);  // one surrogate pair
  EXPECT_TRUE(model.name().is_null());

  // One count per item, also for items without records. Items are numbered in document order, so
  // the nameless second item gives the 0 between 5 and 1.
  std::vector<uint32_t> test_counts;
  std::vector<uint32_t> maintenance_counts;
  ASSERT_TRUE(model.CountRecords(&test_counts, &maintenance_counts).ok());
  EXPECT_EQ(test_counts, (std::vector<uint32_t>{5, 0, 1}));
  EXPECT_EQ(maintenance_counts, (std::vector<uint32_t>{3, 0, 0}));
}

TEST(KivJsonTest, ListsMayBeLeftOut) {
  const model::ParsedRepository parsed =
      Parse(R"({"name": "R", "groups": [{"name": "A", "items": [{"name": "i"}]}]})");
  EXPECT_EQ(ToJson(*parsed.model),
            json::parse(R"({"name": "R", "groups": [{"name": "A", "groups": [],
                "items": [{"name": "i", "tests": [], "maintenance": []}]}]})"));
  // The repository's own name may be missing and then reads as null, unlike the name of a group,
  // which the error cases below require.
  EXPECT_EQ(ToJson(*Parse("{}").model), json::parse(R"({"name": null, "groups": []})"));
}

TEST(KivJsonTest, ErrorsNameTheFaultyField) {
  // Puts the lists under test into the third item, after two good ones, so that the expected path
  // has to carry the index 2 and a reader that reported the first item would fail.
  const auto item = [](const std::string& tests, const std::string& maintenance = "[]") {
    return R"({"groups": [{"name": "A", "items": [{"name": "a"}, {"name": "b"},
        {"name": "c", "tests": )" + tests + R"(, "maintenance": )" + maintenance + "}]}]}";
  };
  // The faulty test record comes second in its list, after a good one, hence tests[1]. The
  // maintenance lists hold a single record, hence maintenance[0].
  const std::string t = "groups[0].items[2].tests[1]";
  const std::string m = "groups[0].items[2].maintenance[0]";
  const struct {
    std::string json;
    std::string field;
    std::string reason;
  } cases[] = {
      {item(R"([{"kind": 1, "status": null}, {"kind": "1", "status": "Pass"}])"), t + ".kind", "not an integer"},
      {item(R"([{"kind": 1, "status": null}, {"kind": 1.5, "status": "Pass"}])"), t + ".kind", "not an integer"},
      {item(R"([{"kind": 1, "status": null}, {"kind": 2147483648, "status": "Pass"}])"), t + ".kind", "32-bit"},
      {item(R"([{"kind": 1, "status": null}, {"kind": -2147483649, "status": "Pass"}])"), t + ".kind", "32-bit"},
      {item(R"([{"kind": 1, "status": null}, {"status": "Pass"}])"), t + ".kind", "missing"},
      {item(R"([{"kind": 1, "status": null}, {"kind": 1}])"), t + ".status", "missing"},
      {item(R"([{"kind": 1, "status": null}, {"kind": 1, "status": 3}])"), t + ".status", "not a text or null"},
      {item(R"([{"kind": 1, "status": null}, {"kind": 1, "status": "", "note": 1}])"), t + ".note", "unknown field"},
      {item(R"([{"kind": 1, "status": null}, 7])"), t, "not an object"},
      {item(R"({"kind": 1})"), "groups[0].items[2].tests", "not a list"},
      {item("[]", R"([{"category": 3, "status": null}])"), m + ".category", "not a text or null"},
      {item("[]", R"([{"category": null}])"), m + ".status", "missing"},
      {R"({"groups": [{"name": null}]})", "groups[0].name", "not a text"},
      {R"({"groups": [{"items": []}]})", "groups[0].name", "missing"},
      {R"({"groups": [{"name": "A", "colour": "red"}]})", "groups[0].colour", "unknown field"},
      {R"({"groups": [{"name": "A", "groups": [{"name": "B"}, {"name": "C/D"}]}]})",
       "groups[0].groups[1].name", "\"/\""},
      {R"({"groups": [{"name": "A"}, {"name": "A"}]})", "groups[1].name", "also named \"A\""},
      {R"({"groups": [{"name": "A", "items": [{"name": "x"}, {"name": "x"}]}]})",
       "groups[0].items[1].name", "also named \"x\""},
      {R"({"name": 5})", "name", "not a text or null"},
      {R"({"groups": {}})", "groups", "not a list"},
      {R"({"current_group": "A"})", "current_group", "unknown field"},
      {R"([1])", "(top)", "not an object"},
      // Numbers too large for a double are refused where the parser meets them.
      {R"({"groups": [{"name": "A", "items": [{"name": "a", "tests": [{"kind": 1e999}]}]}]})",
       "groups[0].items[0].tests[0].kind", "number out of range: 1e999"},
      {R"({"name": -1e999})", "name", "number out of range"},
      {R"([1, 2, 1e400])", "(top)[2]", "number out of range"},
  };
  for (const auto& c : cases) {
    model::ParsedRepository parsed;
    const com::Status s = model::ParseRepositoryJsonText(c.json, {}, &parsed);
    EXPECT_TRUE(s.Is(com::code::kInvalidData)) << c.json;
    // The ": " after the field makes the match exact: an error at "groups[0].name" does not pass
    // for one expected at "groups", because "[" follows there instead of the colon.
    EXPECT_THAT(std::string(s.detail()), StartsWith(c.field + ": ")) << c.json;
    EXPECT_THAT(std::string(s.detail()), HasSubstr(c.reason)) << c.json;
  }
}

// Too deep: the error says how deep and names a path short enough to read.
TEST(KivJsonTest, DepthLimitsAreNamedWithAShortPath) {
  // Wraps an empty list in the given number of groups. One level gives {"groups": [{"name": "g",
  // "groups": []}]}, so the count is that of named groups, and the innermost empty list adds none.
  const auto nested_groups = [](int levels) {
    std::string json = "{\"groups\": ";
    for (int i = 0; i < levels; ++i) json += "[{\"name\": \"g\", \"groups\": ";
    json += "[]";
    for (int i = 0; i < levels; ++i) json += "}]";
    return json + "}";
  };
  model::ParsedRepository parsed;
  // The limit itself is still accepted and one level more is refused, which pins the boundary from
  // both sides.
  EXPECT_TRUE(model::ParseRepositoryJsonText(nested_groups(model::kMaxGroupDepth), {}, &parsed).ok());
  com::Status s =
      model::ParseRepositoryJsonText(nested_groups(model::kMaxGroupDepth + 1), {}, &parsed);
  EXPECT_TRUE(s.Is(com::code::kInvalidData));
  EXPECT_THAT(std::string(s.detail()), HasSubstr("groups nested deeper than 1000 levels"));
  // The path keeps its first and last steps and replaces the middle with a count of levels.
  // Written in full, some thousand steps of "groups[0]." would take about 10,000 characters, far
  // above the 200 allowed below.
  EXPECT_THAT(std::string(s.detail()), StartsWith("groups[0].groups[0].groups[0].("));
  EXPECT_THAT(std::string(s.detail()), HasSubstr(" levels more).groups[0].groups[0].groups: "));
  EXPECT_LT(s.detail().size(), 200u);

  // Nesting of any kind is bounded while parsing.
  const std::string deep =
      std::string(model::json_fields::kMaxNesting + 1, '[') + std::string(model::json_fields::kMaxNesting + 1, ']');
  // The brackets are balanced, so the text is well-formed JSON and its depth alone, one above
  // kMaxNesting, is the reason to refuse it. This bound holds for plain lists that are no groups
  // at all.
  s = model::ParseRepositoryJsonText(deep, {}, &parsed);
  EXPECT_TRUE(s.Is(com::code::kInvalidData));
  EXPECT_THAT(std::string(s.detail()), HasSubstr("nested deeper than 4096 levels"));
  EXPECT_LT(s.detail().size(), 200u);
}

TEST(KivJsonTest, SyntaxErrorNamesLineAndColumn) {
  model::ParsedRepository parsed;
  const com::Status s = model::ParseRepositoryJsonText("{\n  \"groups\": [,]\n}", {}, &parsed);
  EXPECT_TRUE(s.Is(com::code::kInvalidData));
  EXPECT_THAT(std::string(s.detail()), StartsWith("not JSON: "));
  EXPECT_THAT(std::string(s.detail()), HasSubstr("line 2"));
}

TEST(KivJsonTest, SelectionPathsResolveOrNameTheirField) {
  // Leaves out the outer braces so that each case can add its own selection fields. Group A holds
  // both an item B and a group B, which makes "A/B" a valid path for either.
  const std::string base =
      R"("groups": [{"name": "A", "items": [{"name": "B"}], "groups": [{"name": "B",
          "items": [{"name": "x"}]}]}])";
  // With selection on, current_group and current_item are accepted; with the default options the
  // former is an unknown field. The field text is put in front of error paths, as in
  // "repository.current_item".
  model::RepositoryJsonOptions options{.field = "repository", .selection = true};
  model::ParsedRepository parsed =
      Parse("{" + base + R"(, "current_group": "A/B", "current_item": "A/B/x"})", options);
  EXPECT_EQ(parsed.model->GroupPath(parsed.current_group), com::Text(u"A/B"));
  EXPECT_EQ(parsed.model->ItemPath(parsed.current_item), com::Text(u"A/B/x"));

  // Null and a missing field both mean that nothing is selected: current_group is null here,
  // current_item is left out, and both become -1.
  parsed = Parse("{" + base + R"(, "current_group": null})", options);
  EXPECT_EQ(parsed.current_group, -1);
  EXPECT_EQ(parsed.current_item, -1);

  for (const char* field : {"current_group", "current_item"}) {
    // A path that leads nowhere is an error and not an empty selection, and it is reported at the
    // selection field that holds it.
    const com::Status s = model::ParseRepositoryJsonText(
        "{" + base + ", \"" + field + "\": \"A/nothing\"}", options, &parsed);
    EXPECT_THAT(std::string(s.detail()), StartsWith(std::string("repository.") + field + ": "));
  }
}

TEST(KivPathTest, GroupAndItemPathsNameOneThingEach) {
  // Group "A/B" and item "A/B" share a name and are told apart by use.
  const model::ParsedRepository parsed = Parse(R"({"groups": [
      {"name": "A", "items": [{"name": "B"}], "groups": [{"name": "B", "items": [{"name": "x"}]}]},
      {"name": "C"}]})");
  const model::Model& model = *parsed.model;
  int32_t g = -1;
  int32_t i = -1;
  ASSERT_TRUE(model.FindGroup(u"A/B", &g).ok());
  EXPECT_EQ(model.GroupPath(g), com::Text(u"A/B"));
  ASSERT_TRUE(model.FindItem(u"A/B", &i).ok());
  // The item found is the B directly in A, so its group is the first top group. Had the lookup
  // taken "A/B" for the group, the item's group would be another.
  EXPECT_EQ(model.item(i).group, model.top_groups()[0]);
  ASSERT_TRUE(model.FindItem(u"A/B/x", &i).ok());
  EXPECT_EQ(model.ItemPath(i), com::Text(u"A/B/x"));
  // In turn: no name at all, an empty last step, a group that exists only under another parent, an
  // item where a group is wanted, and a name in the wrong case.
  for (const char16_t* missing : {u"", u"A/", u"C/B", u"A/B/x", u"a"}) {
    EXPECT_TRUE(model.FindGroup(missing, &g).Is(com::code::kInvalidArgument)) << com::Text(missing);
  }
  // In turn: a group where an item is wanted, an item that lies one level deeper, a group without
  // items, and an unknown name in a good group.
  for (const char16_t* missing : {u"A", u"A/x", u"C/B", u"A/B/y"}) {
    EXPECT_TRUE(model.FindItem(missing, &i).Is(com::code::kInvalidArgument)) << com::Text(missing);
  }
}

// What a generated repository holds, by text.
struct Census {
  std::set<int32_t> kinds;
  std::set<std::u16string> test_statuses, categories, maintenance_statuses;
  // Nulls are kept as flags because the sets hold plain strings, in which a null could not be told
  // from a text.
  bool null_status = false, null_category = false, null_maintenance_status = false;
  std::size_t tests = 0, maintenance = 0;
};

Census Count(const model::Model& model) {
  Census c;
  const model::TestRecords* t = nullptr;
  const model::MaintenanceRecords* m = nullptr;
  EXPECT_TRUE(model.Tests(&t).ok());
  EXPECT_TRUE(model.Maintenance(&m).ok());
  // kind and status have one entry per record, so a single index reads both columns and the size
  // of one is the number of records.
  for (std::size_t r = 0; r < t->kind.size(); ++r) {
    c.kinds.insert(t->kind[r]);
    // A null is recognised by its index, kNullText, before the text is looked up.
    c.null_status |= t->status[r] == model::kNullText;
    c.test_statuses.insert(std::u16string(model.texts()[t->status[r]].view()));
  }
  for (std::size_t r = 0; r < m->status.size(); ++r) {
    c.null_category |= m->category[r] == model::kNullText;
    c.null_maintenance_status |= m->status[r] == model::kNullText;
    c.categories.insert(std::u16string(model.texts()[m->category[r]].view()));
    c.maintenance_statuses.insert(std::u16string(model.texts()[m->status[r]].view()));
  }
  c.tests = t->kind.size();
  c.maintenance = m->status.size();
  return c;
}

TEST(KivGeneratorTest, DemoHoldsEveryKindCategoryAndStatusAndSomeOddOnes) {
  const std::unique_ptr<model::Model> model = model::GenerateRepository(model::DemoOptions());
  const Census c = Count(*model);
  EXPECT_GE(model->item_count(), 200);
  EXPECT_LE(model->item_count(), 1000);
  EXPECT_GE(c.tests, 2000u);
  for (int32_t kind = 1; kind <= 5; ++kind) EXPECT_TRUE(c.kinds.count(kind)) << kind;
  // Kinds 1 to 5 are checked above; at least one neighbour outside that range, 0 or 6, must occur
  // too.
  EXPECT_TRUE(c.kinds.count(0) || c.kinds.count(6));
  // The set is sorted, so its first and last entries are the smallest and largest kind, and two
  // comparisons bound them all to -1 to 29.
  EXPECT_GE(*c.kinds.begin(), -1) << "a kind that stops reports";
  EXPECT_LE(*c.kinds.rbegin(), 29) << "a kind that stops reports";
  for (const char16_t* s : {u"Not Run", u"Pass", u"Fail", u"Deferred", u"Cancelled", u"", u"Blocked"}) {
    EXPECT_TRUE(c.test_statuses.count(s)) << com::Text(s);
  }
  for (const char16_t* s : {u"Defect", u"Change", u"Issue", u"ToDo", u"Enhancement"}) {
    EXPECT_TRUE(c.categories.count(s)) << com::Text(s);
  }
  for (const char16_t* s : {u"New", u"Verified", u"Complete", u"", u"Rejected"}) {
    EXPECT_TRUE(c.maintenance_statuses.count(s)) << com::Text(s);
  }
  EXPECT_TRUE(c.null_status && c.null_category && c.null_maintenance_status);

  // Three levels: products > components > areas.
  const int32_t product = model->top_groups()[0];
  // This one must end the test on failure, because the next line takes the first entry of the same
  // list.
  ASSERT_FALSE(model->group(product).groups.empty());
  EXPECT_FALSE(model->group(model->group(product).groups[0]).groups.empty());
}

TEST(KivGeneratorTest, SameSeedSameRepositoryAndTheResultIsImportable) {
  const json first = ToJson(*model::GenerateRepository(model::DemoOptions(7)));
  EXPECT_EQ(first, ToJson(*model::GenerateRepository(model::DemoOptions(7))));
  // Another seed must change the content; otherwise the equality above would also hold for a
  // generator that ignores its seed.
  EXPECT_NE(first, ToJson(*model::GenerateRepository(model::DemoOptions(8))));
  // Distinct sibling names without "/": the JSON reader takes it back.
  model::ParsedRepository parsed;
  // The reader refuses siblings of the same name and group names with "/", so reading the output
  // back checks the generated names without listing them.
  const com::Status s = model::ParseRepositoryJson(first, {}, &parsed);
  EXPECT_TRUE(s.ok()) << s.message();
}

TEST(KivGeneratorTest, LargeHasExactlyTheRecordsAskedForInTensPerItem) {
  const std::unique_ptr<model::Model> model =
      model::GenerateRepository(model::LargeOptions(10000, 3));
  const Census c = Count(*model);
  EXPECT_EQ(c.tests, 10000u);
  EXPECT_EQ(c.maintenance, 10000u);
  const double per_item = static_cast<double>(c.tests) / model->item_count();
  // With 10,000 test records the two bounds admit 101 to 1,000 items: 1,000 items give exactly
  // 10.0, while 100 items would give 100.0 and fail.
  EXPECT_GE(per_item, 10.0);
  EXPECT_LT(per_item, 100.0);
}

TEST(KivGeneratorTest, AFixedNumberOfProductsHoldsAtEverySizeWithTheLevelsBelowWidening) {
  // Carries the component count from one size to the next. Starting at 0, it asks the first pass
  // for at least one component and the second for more than the first had, so the sizes must stay
  // in rising order.
  std::size_t components_before = 0;
  for (const int64_t tests : {20000, 200000}) {
    model::GeneratorOptions options = model::LargeOptions(tests, 2);
    // Set after LargeOptions has filled in the rest, so only the number of products is fixed and
    // growth has to show in the levels below.
    options.products = 5;
    const std::unique_ptr<model::Model> model = model::GenerateRepository(options);
    ASSERT_EQ(model->top_groups().size(), 5u) << tests;
    EXPECT_EQ(Count(*model).tests, static_cast<std::size_t>(tests));
    std::size_t components = 0;
    for (const int32_t product : model->top_groups()) {
      EXPECT_FALSE(model->group(product).groups.empty()) << tests;
      // Adds up the groups directly below the products; deeper levels are not counted.
      components += model->group(product).groups.size();
    }
    EXPECT_GT(components, components_before) << tests;
    components_before = components;
  }
}

}  // namespace
}  // namespace kiv
