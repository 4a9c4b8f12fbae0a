// The host objects: what a walk sees, what it costs in host calls, failures
// on request, the user's selection, and objects that outlive the session.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "com/collection.h"
#include "com/object.h"
#include "host/repository.h"
#include "kiv/hostobj/report_coverage.h"
#include "kiv/hostobj/session.h"
#include "kiv/model/json.h"
#include "kiv/hostobj/host_calls.h"

namespace kiv {
namespace {

using kiv::hostobj::HostOp;

// A with items a1 and sub-groups B then C; B has b1 and sub-group D with
// d1; C has c1. Statuses name their record, so order shows.
constexpr const char* kTree = R"({"groups": [
  {"name": "A", "items": [{"name": "a1",
      "tests": [{"kind": 1, "status": "a1.1"}, {"kind": 2, "status": null}],
      "maintenance": [{"category": "Defect", "status": "a1.m1"}]}],
   "groups": [
     {"name": "B", "items": [{"name": "b1", "tests": [{"kind": 3, "status": "b1.1"}]}],
      "groups": [{"name": "D", "items": [{"name": "d1", "tests": [
          {"kind": 4, "status": "d1.1"}, {"kind": 5, "status": ""}, {"kind": -1, "status": "d1.3"}]}]}]},
     {"name": "C", "items": [{"name": "c1", "maintenance": [
          {"category": null, "status": "c1.m1"}, {"category": "", "status": null}]}]}]}]})";

// Every call parses the text anew and hands back a model that nobody else holds, so a test can
// tell by a weak pointer when its session let go of it. The parse is checked with EXPECT because
// gtest's ASSERT returns from the function without a value, which a function with a result can't
// do.
std::shared_ptr<const model::Model> Tree() {
  model::ParsedRepository parsed;
  EXPECT_TRUE(model::ParseRepositoryJsonText(kTree, {}, &parsed).ok());
  return std::shared_ptr<const model::Model>(std::move(parsed.model));
}

// A text as seen, null kept apart from "".
using Seen = std::optional<std::u16string>;
// A null text becomes an empty optional and "" becomes an optional holding an empty string, so the
// two compare unequal in the expected lists.
Seen Of(const com::Text& t) { return t.is_null() ? Seen() : Seen(std::u16string(t.view())); }

// One row of what Walk saw. Equality goes member by member, so a whole walk can be compared with a
// list of expected rows, order included.
struct Record {
  int32_t kind = 0;  // tests
  Seen first;        // tests: status; maintenance: category
  Seen second;       // maintenance: status
  friend bool operator==(const Record&, const Record&) = default;
};

// The walk the add-in makes: a group's items, then each sub-group's whole
// subtree; per test record Status, Kind, Kind; per maintenance record
// Status, Category.
com::Status Walk(const com::Ref<host::IRepoGroup>& group, bool tests, std::vector<Record>* seen) {
  // Rows are appended and seen is not cleared first, so a caller that walks twice into one vector
  // gets both walks. The first host call that fails ends the walk at every level with its status,
  // and rows gathered up to then stay in seen.
  com::Ref<com::ICollection> items;
  COM_RETURN_IF_ERROR(group->Items(&items));
  COM_RETURN_IF_ERROR(com::ForEach(items, [&](const com::Variant& e) -> com::Status {
    com::Ref<host::IRepoItem> item;
    COM_RETURN_IF_ERROR(e.AsObject(&item));
    com::Ref<com::ICollection> records;
    if (tests) {
      COM_RETURN_IF_ERROR(item->Tests(&records));
      return com::ForEach(records, [&](const com::Variant& r) -> com::Status {
        com::Ref<host::ITestRecord> record;
        COM_RETURN_IF_ERROR(r.AsObject(&record));
        com::Text status;
        int32_t kind = 0;
        int32_t again = 0;
        COM_RETURN_IF_ERROR(record->Status(&status));
        COM_RETURN_IF_ERROR(record->Kind(&kind));
        // Kind is asked twice because that is the traffic being imitated; the counting test relies
        // on it, with 6 test records giving 12 Kind calls.
        COM_RETURN_IF_ERROR(record->Kind(&again));
        EXPECT_EQ(kind, again);
        seen->push_back({kind, Of(status), {}});
        return com::Status::Ok();
      });
    }
    COM_RETURN_IF_ERROR(item->MaintenanceRecords(&records));
    return com::ForEach(records, [&](const com::Variant& r) -> com::Status {
      com::Ref<host::IMaintenanceRecord> record;
      COM_RETURN_IF_ERROR(r.AsObject(&record));
      com::Text status;
      com::Text category;
      COM_RETURN_IF_ERROR(record->Status(&status));
      COM_RETURN_IF_ERROR(record->Category(&category));
      // Status is asked before Category but stored after it, so the row reads category, then
      // status. Kind stays 0, as maintenance records have none.
      seen->push_back({0, Of(category), Of(status)});
      return com::Status::Ok();
    });
  }));
  // Sub-groups are asked for only once this group's own items are done, which makes the order
  // pre-order: for A that is a1, b1, d1, c1, with D finished before C begins.
  com::Ref<com::ICollection> groups;
  COM_RETURN_IF_ERROR(group->Groups(&groups));
  return com::ForEach(groups, [&](const com::Variant& e) -> com::Status {
    com::Ref<host::IRepoGroup> sub;
    COM_RETURN_IF_ERROR(e.AsObject(&sub));
    return Walk(sub, tests, seen);
  });
}

// Fetches the selected group through the Repository as an add-in would, so each use adds one
// kCurrentGroup to the tally. It also marks the start of a new run: after a failed load, records
// are tried again only once the group has been fetched anew.
com::Status CurrentGroup(hostobj::HostSession& session, com::Ref<host::IRepoGroup>* group) {
  com::Ref<com::IUnknown> object;
  COM_RETURN_IF_ERROR(session.repository()->CurrentGroup(&object));
  return com::Cast(object, group, "RepoGroup");
}

// Opens views by handing out a plain object and noting what was asked.
class NotingViews final : public hostobj::ViewHost {
 public:
  com::Status AddView(const com::Text& title, const com::Text& class_name,
                      com::Ref<com::IUnknown>* control) override {
    // Title and class name are joined into one string, so a test can check both, and the order of
    // the requests, with a single list.
    asked.push_back(title.ToUtf8() + " | " + class_name.ToUtf8());
    *control = com::Make<com::VectorCollection, com::IUnknown>(std::vector<com::Variant>{});
    // The control handed back is an empty collection. It only has to be a real object, so that the
    // caller can tell a view was opened from a null reference.
    return com::Status::Ok();
  }
  std::vector<std::string> asked;
};

TEST(KivHostTest, AWalkSeesTheModelInPreOrderWithNullTextsKept) {
  hostobj::HostSession session(Tree());
  ASSERT_TRUE(session.SelectGroup(u"A").ok());
  com::Ref<host::IRepoGroup> a;
  ASSERT_TRUE(CurrentGroup(session, &a).ok());

  std::vector<Record> tests;
  ASSERT_TRUE(Walk(a, true, &tests).ok());
  // a1 gives kinds 1 and 2, b1 gives 3, d1 gives 4, 5 and -1, and c1 has no tests and adds no row.
  // Kind 2 has a null status and kind 5 an empty one, written {} and u"" here.
  const std::vector<Record> expected_tests = {
      {1, u"a1.1", {}}, {2, {}, {}},       {3, u"b1.1", {}},
      {4, u"d1.1", {}}, {5, u"", {}},      {-1, u"d1.3", {}}};
  EXPECT_EQ(tests, expected_tests);

  std::vector<Record> maintenance;
  ASSERT_TRUE(Walk(a, false, &maintenance).ok());
  // b1 and d1 have no maintenance, so a1's record is followed directly by c1's two. Those differ
  // in both fields: a null category with a status, then an empty category with a null status.
  const std::vector<Record> expected_maintenance = {
      {0, u"Defect", u"a1.m1"}, {0, {}, u"c1.m1"}, {0, u"", {}}};
  EXPECT_EQ(maintenance, expected_maintenance);
}

TEST(KivHostTest, EveryCallIsCountedByOperation) {
  hostobj::HostSession session(Tree());
  ASSERT_TRUE(session.SelectGroup(u"A").ok());
  com::Ref<host::IRepoGroup> a;
  ASSERT_TRUE(CurrentGroup(session, &a).ok());
  std::vector<Record> seen;
  ASSERT_TRUE(Walk(a, true, &seen).ok());
  // 4 groups, 4 items, 6 test records; an enumerator takes one step per
  // element and one to find the end.
  const kiv::hostobj::HostCalls& calls = session.calls();
  EXPECT_EQ(calls.count(HostOp::kCurrentGroup), 1);
  EXPECT_EQ(calls.count(HostOp::kGroups), 4);
  EXPECT_EQ(calls.count(HostOp::kItems), 4);
  EXPECT_EQ(calls.count(HostOp::kTests), 4);
  EXPECT_EQ(calls.count(HostOp::kTestStatus), 6);
  EXPECT_EQ(calls.count(HostOp::kTestKind), 12);
  // B, C and D are the three elements, since A is fetched as the current group and not enumerated.
  // The 4 are the end steps, one for each group's list, empty lists included.
  EXPECT_EQ(calls.count(HostOp::kGroupsNext), 3 + 4);
  EXPECT_EQ(calls.count(HostOp::kItemsNext), 4 + 4);
  // Six records and one end step for each of the four items; c1's empty test list still costs its
  // end step.
  EXPECT_EQ(calls.count(HostOp::kTestsNext), 6 + 4);
  // The sum is 56 and has to match exactly, so any other counted operation would show here.
  // Selecting the group and opening an enumerator therefore add nothing to the tally.
  EXPECT_EQ(calls.total(), 1 + 4 + 4 + 4 + 6 + 12 + 7 + 8 + 10);

  // The first walk asked for no maintenance, so these counters start from zero although the
  // session is the same. calls is a reference and sees the new counts without being fetched again.
  ASSERT_TRUE(Walk(a, false, &seen).ok());
  EXPECT_EQ(calls.count(HostOp::kMaintenanceRecords), 4);
  EXPECT_EQ(calls.count(HostOp::kMaintenanceStatus), 3);
  EXPECT_EQ(calls.count(HostOp::kMaintenanceCategory), 3);
  EXPECT_EQ(calls.count(HostOp::kMaintenanceRecordsNext), 3 + 4);
}

// Every operation once or more: the menu query, the start of the walk, a
// view, and both reports.
com::Status Exercise(hostobj::HostSession& session, NotingViews& views, std::vector<Record>* seen) {
  // The view host has to be set before AddView below, which fails without one. The order of the
  // steps is fixed so that two runs on fresh sessions make the same calls, and the nth call of an
  // operation is the same call in both.
  session.SetViewHost(&views);
  COM_RETURN_IF_ERROR(session.SelectGroup(u"A"));
  COM_RETURN_IF_ERROR(session.SelectItem(u"A/a1"));
  com::Ref<com::IUnknown> item;
  int32_t has_item = 0;
  COM_RETURN_IF_ERROR(session.repository()->CurrentItem(&item, &has_item));
  com::Ref<com::IUnknown> view;
  COM_RETURN_IF_ERROR(session.repository()->AddView(u"Tests Graph", u"Some.View", &view));
  com::Ref<host::IRepoGroup> a;
  COM_RETURN_IF_ERROR(CurrentGroup(session, &a));
  COM_RETURN_IF_ERROR(Walk(a, true, seen));
  // The maintenance walk comes last, so the final host call of a full run is the step that finds
  // the end of A's sub-groups.
  return Walk(a, false, seen);
}

TEST(KivHostTest, TheNthCallOfAnyOperationFailsWhenAskedAndCountsStill) {
  // Counts from a run with no failure asked for, indexed by the operation's numeric value. They
  // tell the loop below which call is the last one of each operation.
  std::array<int64_t, kiv::hostobj::kHostOpCount> totals{};
  {
    hostobj::HostSession session(Tree());
    NotingViews views;
    std::vector<Record> seen;
    ASSERT_TRUE(Exercise(session, views, &seen).ok());
    totals = session.calls().counts();
  }
  for (int i = 0; i < kiv::hostobj::kHostOpCount; ++i) {
    const auto op = static_cast<HostOp>(i);
    // Guards the loop itself: an operation that Exercise doesn't reach would have no nth call to
    // fail. An operation added to the enum has to be added to Exercise too.
    ASSERT_GE(totals[static_cast<std::size_t>(i)], 1) << HostOpName(op) << " is never called";
    // The first and the last call are tried, for Kind the 1st and the 24th-free case aside: a
    // total of 1 simply runs the same check twice.
    for (const int64_t nth : {int64_t{1}, totals[static_cast<std::size_t>(i)]}) {
      hostobj::HostSession session(Tree());
      NotingViews views;
      // Armed before any host call is made, on a session of its own, because the tally counts from
      // the session's start.
      session.calls().FailNth(op, nth);
      std::vector<Record> seen;
      const com::Status s = Exercise(session, views, &seen);
      EXPECT_TRUE(s.Is(com::code::kHostFailure)) << HostOpName(op) << " #" << nth;
      EXPECT_THAT(std::string(s.detail()), ::testing::HasSubstr(std::string(HostOpName(op))));
      // Equality shows two things: the failing call was counted, and the operation was not called
      // again after it.
      EXPECT_EQ(session.calls().count(op), nth) << HostOpName(op) << ": the failed call counts";
      if (nth == 1) {
        // Holds only for the first call. The last kGroupsNext is also the last call of the whole
        // run, so failing it leaves the total just as high as in the clean run.
        EXPECT_LT(session.calls().total(), std::accumulate(totals.begin(), totals.end(), int64_t{0}))
            << HostOpName(op) << ": the work stopped there";
      }
    }
  }
}

TEST(KivHostTest, CurrentGroupAndItemFollowTheUsersSelection) {
  hostobj::HostSession session(Tree());
  const com::Ref<host::IRepository> repository = session.repository();
  com::Ref<com::IUnknown> object;
  // Starts at -1, so that reading 0 below proves the call wrote the value.
  int32_t has_item = -1;
  // Having nothing selected is a success with no object, not a failure; callers have to look at
  // has_item or at the object.
  ASSERT_TRUE(repository->CurrentItem(&object, &has_item).ok());
  EXPECT_EQ(has_item, 0);
  EXPECT_FALSE(object);
  ASSERT_TRUE(repository->CurrentGroup(&object).ok());
  EXPECT_FALSE(object) << "no current group: no object";

  ASSERT_TRUE(session.SelectGroup(u"A/B").ok());
  // The selected item need not be one of the selected group's own items: d1 belongs to D, while
  // the group is B.
  ASSERT_TRUE(session.SelectItem(u"A/B/D/d1").ok());
  com::Ref<host::IRepoGroup> b;
  ASSERT_TRUE(CurrentGroup(session, &b).ok());
  std::vector<Record> seen;
  ASSERT_TRUE(Walk(b, true, &seen).ok());
  // One record from b1 and three from d1, so the walk starts at B and leaves out A's own item.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, Seen(u"b1.1"));

  ASSERT_TRUE(repository->CurrentItem(&object, &has_item).ok());
  // Compared with 0 and not with 1, because the flag is an integer and only zero or non-zero
  // matters.
  EXPECT_NE(has_item, 0);
  com::Ref<host::IRepoItem> d1;
  ASSERT_TRUE(com::Cast(object, &d1).ok());
  com::Ref<com::ICollection> records;
  ASSERT_TRUE(d1->Tests(&records).ok());
  int count = 0;
  ASSERT_TRUE(com::ForEach(records, [&](const com::Variant&) { ++count; return com::Status::Ok(); }).ok());
  EXPECT_EQ(count, 3);

  // A path that leads nowhere is refused as a whole: the earlier selection stays, which the check
  // on the group path shows.
  EXPECT_TRUE(session.SelectGroup(u"A/Nothing").Is(com::code::kInvalidArgument));
  EXPECT_TRUE(session.SelectItem(u"A/B/nothing").Is(com::code::kInvalidArgument));
  EXPECT_EQ(session.model()->GroupPath(session.current_group()), com::Text(u"A/B")) << "unchanged";

  // A default-made text, unlike a path that isn't found, is accepted and clears the selection.
  ASSERT_TRUE(session.SelectGroup(com::Text()).ok());
  ASSERT_TRUE(session.SelectItem(com::Text()).ok());
  // object still refers to d1 from above. It is emptied so that the next check sees only what
  // CurrentGroup puts there.
  object.reset();
  ASSERT_TRUE(repository->CurrentGroup(&object).ok());
  EXPECT_FALSE(object);
  ASSERT_TRUE(repository->CurrentItem(&object, &has_item).ok());
  EXPECT_EQ(has_item, 0);
}

TEST(KivHostTest, AddViewGoesToTheViewHostAndFailsWithoutOne) {
  hostobj::HostSession session(Tree());
  com::Ref<com::IUnknown> view;
  // With no view host set the call fails like any other host failure, yet it is counted, which is
  // why the tally at the end is 2 while the host was asked once.
  EXPECT_TRUE(session.repository()->AddView(u"Tests Graph", u"X.Y", &view).Is(com::code::kHostFailure));
  NotingViews views;
  session.SetViewHost(&views);
  ASSERT_TRUE(session.repository()->AddView(u"Tests Graph", u"Tallyscope.UserControl1", &view).ok());
  EXPECT_TRUE(view);
  EXPECT_THAT(views.asked, ::testing::ElementsAre("Tests Graph | Tallyscope.UserControl1"));
  EXPECT_EQ(session.calls().count(HostOp::kAddView), 2);
}

TEST(KivHostTest, ARecordKeptByTheCallerIsNeverPointedElsewhere) {
  hostobj::HostSession session(Tree());
  ASSERT_TRUE(session.SelectItem(u"A/B/D/d1").ok());
  com::Ref<com::IUnknown> object;
  int32_t has_item = 0;
  ASSERT_TRUE(session.repository()->CurrentItem(&object, &has_item).ok());
  com::Ref<host::IRepoItem> d1;
  ASSERT_TRUE(com::Cast(object, &d1).ok());
  com::Ref<com::ICollection> records;
  ASSERT_TRUE(d1->Tests(&records).ok());

  std::vector<com::Ref<host::ITestRecord>> kept;
  std::vector<host::ITestRecord*> identities;
  // Records are held past their turn in the enumeration, and are read only after it has ended. An
  // enumerator that refilled one record for each step would then show the last record three times.
  ASSERT_TRUE(com::ForEach(records, [&](const com::Variant& e) {
    com::Ref<host::ITestRecord> r;
    COM_RETURN_IF_ERROR(e.AsObject(&r));
    identities.push_back(r.get());
    // Holding a reference also makes the address check below meaningful: a released record's
    // address could be used again by the next one.
    kept.push_back(r);
    return com::Status::Ok();
  }).ok());
  std::vector<int32_t> kinds;
  for (const auto& r : kept) {
    int32_t kind = 0;
    ASSERT_TRUE(r->Kind(&kind).ok());
    kinds.push_back(kind);
  }
  EXPECT_THAT(kinds, ::testing::ElementsAre(4, 5, -1));
  EXPECT_EQ(std::set<host::ITestRecord*>(identities.begin(), identities.end()).size(), 3u);
}

TEST(KivHostTest, ObjectsOutlivingTheSessionFailSafelyAndAllGoAway) {
  // Taken before the test makes any object, so the comparison at the end covers everything the
  // session and the test created.
  const std::size_t baseline = com::LiveObjectCount();
  std::weak_ptr<const model::Model> model_alive;
  com::Ref<host::IRepository> repository;
  com::Ref<host::IRepoGroup> group;
  com::Ref<host::IRepoItem> item;
  com::Ref<host::ITestRecord> record;
  com::Ref<com::IEnumVariant> midway;
  com::Ref<com::ICollection> maintenance;
  {
    std::shared_ptr<const model::Model> model = Tree();
    model_alive = model;
    // The local pointer is moved from, so the test holds no share of the model and model_alive can
    // expire with the block.
    hostobj::HostSession session(std::move(model));
    ASSERT_TRUE(session.SelectGroup(u"A").ok());
    repository = session.repository();
    ASSERT_TRUE(CurrentGroup(session, &group).ok());
    com::Ref<com::ICollection> items;
    ASSERT_TRUE(group->Items(&items).ok());
    // This enumerator is left after its first step and not run to its end, so that a half-used one
    // is among the objects that outlive the session.
    ASSERT_TRUE(items->NewEnum(&midway).ok());
    com::Variant first;
    bool fetched = false;
    ASSERT_TRUE(midway->Next(&first, &fetched).ok());
    ASSERT_TRUE(first.AsObject(&item).ok());
    com::Ref<com::ICollection> tests;
    ASSERT_TRUE(item->Tests(&tests).ok());
    ASSERT_TRUE(item->MaintenanceRecords(&maintenance).ok());
    // Each step overwrites record, so the one kept is a1's last test, of kind 2.
    ASSERT_TRUE(com::ForEach(tests, [&](const com::Variant& e) { return e.AsObject(&record); }).ok());
    std::vector<Record> seen;
    ASSERT_TRUE(Walk(group, true, &seen).ok());  // leaves spare records behind
  }
  EXPECT_TRUE(model_alive.expired()) << "the repository's memory goes with its session";

  com::Ref<com::IUnknown> object;
  int32_t n = 0;
  // Every kind of object kept from the block is asked in turn. All report a host failure, and none
  // may reach for the model, which is gone by now.
  EXPECT_TRUE(repository->CurrentGroup(&object).Is(com::code::kHostFailure));
  EXPECT_TRUE(repository->CurrentItem(&object, &n).Is(com::code::kHostFailure));
  EXPECT_TRUE(repository->AddView(u"t", u"c", &object).Is(com::code::kHostFailure));
  com::Ref<com::ICollection> collection;
  EXPECT_TRUE(group->Groups(&collection).Is(com::code::kHostFailure));
  EXPECT_TRUE(item->Tests(&collection).Is(com::code::kHostFailure));
  int32_t kind = 0;
  com::Text text;
  EXPECT_TRUE(record->Kind(&kind).Is(com::code::kHostFailure));
  EXPECT_TRUE(record->Status(&text).Is(com::code::kHostFailure));
  com::Variant element;
  bool fetched = true;
  // A's only item has been fetched already, so a live enumerator would report the end here. A
  // closed session has to give a failure instead, or a caller would take a broken walk for a
  // complete one.
  EXPECT_TRUE(midway->Next(&element, &fetched).Is(com::code::kHostFailure));
  // a1 has a maintenance record, so success here would mean either reading freed data or passing
  // the list off as empty.
  EXPECT_TRUE(com::ForEach(maintenance, [](const com::Variant&) { return com::Status::Ok(); })
                  .Is(com::code::kHostFailure));

  // Released in an order unlike the one they were made in.
  group.reset();
  midway.reset();
  repository.reset();
  item.reset();
  maintenance.reset();
  record.reset();
  // object, collection and element are still in scope, so the count also shows that the failed
  // calls left no live object in them.
  EXPECT_EQ(com::LiveObjectCount(), baseline);
}

// A repository read again under a running host: the Repository an add-in
// keeps serves the new model, the selection follows the paths, and what
// was handed out of the old model refuses, saying why, rather than reading
// the new one at the old one's indices.
TEST(KivHostTest, AModelReadAgainIsServedByTheSameRepository) {
  const std::size_t baseline = com::LiveObjectCount();
  std::weak_ptr<const model::Model> old_model;
  {
    std::shared_ptr<const model::Model> first = Tree();
    old_model = first;
    hostobj::HostSession session(std::move(first));
    NotingViews views;
    session.SetViewHost(&views);
    ASSERT_TRUE(session.SelectGroup(u"A/B").ok());
    ASSERT_TRUE(session.SelectItem(u"A/B/D/d1").ok());
    const com::Ref<host::IRepository> kept = session.repository();
    com::Ref<host::IRepoGroup> old_group;
    ASSERT_TRUE(CurrentGroup(session, &old_group).ok());
    std::vector<Record> seen;
    ASSERT_TRUE(Walk(old_group, true, &seen).ok());  // leaves spare records behind
    const int64_t calls_before = session.calls().total();

    // The same tree with a group in front, so that every index moves, and
    // B's own test changed.
    std::string text = kTree;
    // A replacement of length 0 inserts. The new group lands before A at the top level, so A moves
    // from index 0 to 1 while its path stays the same.
    text.replace(text.find(R"({"name": "A")"), 0, R"({"name": "New", "items": []}, )");
    text.replace(text.find("b1.1"), 4, "b1.2");
    model::ParsedRepository parsed;
    ASSERT_TRUE(model::ParseRepositoryJsonText(text, {}, &parsed).ok());
    ASSERT_TRUE(session.ReplaceModel(std::shared_ptr<const model::Model>(std::move(parsed.model))).ok());
    // old_group is still held at this point, so an object handed out must not keep its model
    // alive.
    EXPECT_TRUE(old_model.expired()) << "nothing the session keeps holds the old model";
    EXPECT_EQ(session.repository().get(), kept.get());
    EXPECT_EQ(session.model()->GroupPath(session.current_group()), com::Text(u"A/B"));
    EXPECT_EQ(session.model()->ItemPath(session.current_item()), com::Text(u"A/B/D/d1"));
    // Finding the selection again by its paths makes no counted host call.
    EXPECT_EQ(session.calls().total(), calls_before) << "the tally goes on";

    com::Ref<host::IRepoGroup> b;
    ASSERT_TRUE(CurrentGroup(session, &b).ok());
    seen.clear();
    ASSERT_TRUE(Walk(b, true, &seen).ok());
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, Seen(u"b1.2"));
    com::Ref<com::IUnknown> view;
    ASSERT_TRUE(kept->AddView(u"T", u"C", &view).ok()) << "the view host stays";

    com::Ref<com::ICollection> items;
    // The index in old_group now means another group in the new model, so answering would return
    // wrong items without any sign of it. The message gives the reason, as the code is the same
    // one a closed session gives.
    const com::Status stale = old_group->Items(&items);
    EXPECT_TRUE(stale.Is(com::code::kHostFailure));
    EXPECT_THAT(stale.message(), ::testing::HasSubstr("read again"));

    // A group that is gone is no longer selected.
    model::ParsedRepository smaller;
    ASSERT_TRUE(model::ParseRepositoryJsonText(R"({"groups": [{"name": "A"}]})", {}, &smaller).ok());
    ASSERT_TRUE(session.ReplaceModel(std::shared_ptr<const model::Model>(std::move(smaller.model))).ok());
    // A still exists, but the selection doesn't fall back to the parent: a path that can't be
    // found gives -1, meaning nothing selected.
    EXPECT_EQ(session.current_group(), -1);
    EXPECT_EQ(session.current_item(), -1);

    // Closed by hand ahead of the destructor, so that ReplaceModel can be tried on a closed
    // session; giving it a model must not open it again.
    session.Close();
    EXPECT_FALSE(session.ReplaceModel(Tree()).ok()) << "a closed session stays closed";
    EXPECT_TRUE(session.closed());
  }
  EXPECT_EQ(com::LiveObjectCount(), baseline);
}

}  // namespace
}  // namespace kiv

namespace kiv {
namespace {

// Records that fail to load the first `failures` times, as a lost server
// connection does, then load: item 0 of group 0 has one test record.
class FlakySource final : public model::RecordSource {
 public:
  // Takes the number of LoadTests calls that are to fail before one succeeds.
  explicit FlakySource(int failures) : failures_(failures) {}
  com::Status LoadTests(const model::Model&, const std::vector<int32_t>& groups,
                        model::TestRecords* records) override {
    // Counted before the failure check, so that failed attempts show in loads as well.
    ++loads;
    // The test is made on the value before the decrement. With 1, the first call sees 1 and fails,
    // the second sees 0 and goes on.
    if (failures_-- > 0) return com::Status::IoError("connection lost");
    for (int32_t g : groups) {
      if (g != 0) continue;
      // The range is first and one past last, taken from the size before the record is added: with
      // no records yet it is 0 to 1. It has to be computed ahead of the push_back calls below.
      records->by_item[0] = {static_cast<uint32_t>(records->kind.size()),
                             static_cast<uint32_t>(records->kind.size() + 1)};
      // kind and status are parallel lists, so each record needs an entry in both to keep their
      // indices in step.
      records->kind.push_back(2);
      records->status.push_back(model::kNullText);
    }
    return com::Status::Ok();
  }
  com::Status LoadMaintenance(const model::Model&, const std::vector<int32_t>&,
                              model::MaintenanceRecords*) override {
    // Succeeds with no records and doesn't touch loads, which counts test loads only.
    return com::Status::Ok();
  }
  com::Status CountRecords(std::vector<uint32_t>*, std::vector<uint32_t>*) override {
    return com::Status::Ok();
  }
  int loads = 0;

 private:
  int failures_;
};

TEST(KivHostTest, ALoadThatFailedIsTriedAgainByTheNextRunOnly) {
  model::Model::Parts parts;
  parts.groups.push_back({u"A", -1, {}, {0, 1}});
  parts.top_groups = {0};
  parts.AddItem(0, u"a1");
  // This second item gets no records, so a good walk yields exactly one row.
  parts.AddItem(0, u"a2");
  auto source = std::make_unique<FlakySource>(1);
  // Ownership goes to the parts and then to the model. The plain pointer is kept only to read
  // loads, and is valid as long as the session holds that model.
  FlakySource* flaky = source.get();
  parts.source = std::move(source);
  hostobj::HostSession session(std::make_shared<const model::Model>(std::move(parts)));
  session.SelectGroupIndex(0);

  com::Ref<host::IRepoGroup> group;
  ASSERT_TRUE(CurrentGroup(session, &group).ok());
  std::vector<Record> seen;
  EXPECT_FALSE(Walk(group, true, &seen).ok());
  // The group object is the same as before, so the failure is remembered and loads stays at 1.
  // Without that, a walk over many items could wait on a lost connection once for each.
  EXPECT_FALSE(Walk(group, true, &seen).ok()) << "the same run's walk asks no more";
  EXPECT_EQ(flaky->loads, 1);
  // Fetching the current group again begins the next run, and this is what allows the second load.
  ASSERT_TRUE(CurrentGroup(session, &group).ok());
  ASSERT_TRUE(Walk(group, true, &seen).ok());
  EXPECT_EQ(flaky->loads, 2);
  // All three walks wrote to the same vector, so a single row also shows that the two failed ones
  // added nothing.
  EXPECT_EQ(seen, (std::vector<Record>{{2, {}, {}}}));
}

// What the host says of a chart's coverage, in every form the sentence
// takes; and of a report it does not know, nothing.
TEST(ReportCoverageTest, TheSentenceFollowsTheCounts) {
  // The fields are whether the report is about tests, how many records lie below the group, and
  // how many the chart shows. In the first case 4000 - 3520 = 480 are left out. When more are
  // shown than exist, as in the last case, the sentence states both numbers, since the difference
  // would be negative.
  const struct {
    hostobj::ReportCoverage coverage;
    const char* said;
  } cases[] = {
      {{true, 4000, 3520},
       "The chart shows 3520 of the 4000 test records below X; 480 are left out, with a status "
       "or kind that the report does not list."},
      {{false, 2, 1},
       "The chart shows 1 of the 2 maintenance records below X; 1 is left out, with a status or "
       "category that the report does not list."},
      {{true, 7, 7}, "The chart shows all 7 test records below X."},
      {{true, 1, 1}, "The chart shows the 1 test record below X."},
      {{false, 0, 0}, "There are no maintenance records below X."},
      {{true, 1, 3}, "The chart's values add up to 3, but 1 test record lies below X."},
  };
  for (const auto& c : cases) EXPECT_EQ(hostobj::DescribeCoverage(c.coverage, "X"), c.said);
  // The same six situations in the short form, which takes no group name and says "this group"
  // where it needs one.
  const struct {
    hostobj::ReportCoverage coverage;
    const char* said;
  } brief[] = {
      {{true, 346, 312},
       "312 of the 346 test records shown; 34 left out (a status or kind the report does not "
       "list)"},
      {{false, 2, 1},
       "1 of the 2 maintenance records shown; 1 left out (a status or category the report does "
       "not list)"},
      {{true, 7, 7}, "All 7 test records shown"},
      {{true, 1, 1}, "The 1 test record shown"},
      {{false, 0, 0}, "No maintenance records below this group"},
      {{true, 1, 3}, "Values add up to 3; 1 test record below this group"},
  };
  for (const auto& c : brief) EXPECT_EQ(hostobj::DescribeCoverageBriefly(c.coverage), c.said);
  // Every count goes through the format a window passes, the plural still
  // by the count.
  const hostobj::NumberFormat grouped = [](int64_t n) {
    std::string digits = std::to_string(n);
    // Works from the right, so that a comma put in doesn't shift the places still to come: 1999000
    // has 7 digits, giving 4 and then 1, hence 1,999,000. The position is signed because it drops
    // below zero, here to -2, and stopping at 0 keeps 480 from getting a comma in front.
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
  };
  // The number left out is formatted as well: 2000000 - 1999000 gives 1,000.
  EXPECT_EQ(hostobj::DescribeCoverageBriefly({true, 2000000, 1999000}, grouped),
            "1,999,000 of the 2,000,000 test records shown; 1,000 left out (a status or kind the "
            "report does not list)");
  EXPECT_EQ(hostobj::DescribeCoverage({true, 2000000, 3000000}, "X", grouped),
            "The chart's values add up to 3,000,000, but 2,000,000 test records lie below X.");

  const std::shared_ptr<const model::Model> model = Tree();
  platform::ChartSnapshot chart;
  // The missing value adds nothing to the sum, so the chart shows 1 + 2 + 0 = 3.
  chart.values = {{1.0, std::nullopt}, {2.0, 0.0}};
  std::optional<hostobj::ReportCoverage> coverage;
  // Index 0 is group A, the only top group. Its subtree has 2 tests in a1, 1 in b1 and 3 in d1.
  ASSERT_TRUE(hostobj::MeasureCoverage(*model, 0, com::Text(u"Tests"), chart, &coverage).ok());
  ASSERT_TRUE(coverage.has_value());
  EXPECT_TRUE(coverage->tests);
  EXPECT_EQ(coverage->below, 6);  // every test record below A, whatever its kind
  EXPECT_EQ(coverage->shown, 3);
  ASSERT_TRUE(hostobj::MeasureCoverage(*model, 0, com::Text(u"Maintenance"), chart, &coverage).ok());
  EXPECT_FALSE(coverage->tests);
  // One record in a1 and two in c1; those with a null category or status count too.
  EXPECT_EQ(coverage->below, 3);
  // Names are matched by case, so "tests" is an unknown report. That is no error: the call
  // succeeds and empties coverage, which still held the maintenance result.
  ASSERT_TRUE(hostobj::MeasureCoverage(*model, 0, com::Text(u"tests"), chart, &coverage).ok());
  EXPECT_FALSE(coverage.has_value());
}

}  // namespace
}  // namespace kiv
