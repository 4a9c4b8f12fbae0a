/*
 * Exercises graphdata::WalkGroup from end to end against an in-memory repository, checking which
 * host calls it makes and which table cells it raises. A typical case builds groups, items and
 * records in a MemoryHost, walks them with a source text that selects the record kind, then reads
 * the cells of the module's shared table, the call counts or log, and the number of live host
 * objects. A record of kind k and status code s is expected in cell (k + 1, s + 1), so kind 1 with
 * "Pass" lands in (2, 3). The table is shared by the whole module and walks add to it, so loops
 * over cases that expect a fresh table reset it first and use a host of their own, which starts
 * its call counts at zero.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "graphdata/codes.h"
#include "graphdata/graph_table.h"
#include "graphdata/module_state.h"
#include "graphdata/tests/module_fixture.h"
#include "graphdata/walk.h"
#include "testkit/memory_host.h"

namespace graphdata_test {
namespace {

using com::Status;
using com::Text;
using com::Variant;
using graphdata::GraphArr;
using kiv::hostobj::HostOp;
using testkit::GroupId;
using testkit::ItemId;
using testkit::Listing;
using testkit::MemoryHost;
using testkit::Stranger;
namespace code = com::code;

// Adds a host and walk helpers to the module fixture, whose SetUp and TearDown reset the table
// around each test. A reset table has empty cells; one that went through PrepareTests has labels
// and zeros. Expectations for untouched cells therefore depend on which of the two a test starts
// from: Variant() after a reset alone, int16 0 after the preparation.
class WalkTest : public ModuleTest {
 protected:
  // Walks from `start` as a report of kind `source` does, over the module's
  // table.
  Status Walk(GroupId start, const Text& source) {
    // The table is passed by reference and not cleared here, so counts from an earlier walk in the
    // same test stay and are added to.
    return graphdata::WalkGroup(host_.group(start), GraphArr(), source);
  }
  // What a report run prepares before it walks.
  void PrepareTests() {
    // The sizes have to be set before the two calls below, which take only the label text and the
    // table as arguments. Cells beyond this area, such as column 7 for an empty status, can still
    // be counted in, but they start empty instead of zero.
    graphdata::GraphRows() = 5;
    graphdata::GraphColumns() = 6;
    ASSERT_TRUE(graphdata::LabelGraphArr(u"Tests", GraphArr()).ok());
    ASSERT_TRUE(graphdata::ClearGraphArr(GraphArr()).ok());
  }
  // Only the repository itself may still be alive after a walk.
  void ExpectAllReleased() { EXPECT_EQ(host_.live_objects(), 1); }

  // Tests that loop over cases declare a local host instead, because call counts, planned failures
  // and live objects belong to one host.
  MemoryHost host_;
};

// A group A with item a1 and sub-groups B then C; B has item b1 and sub-group
// D with item d1; C has item c1. Every item has one test record of kind 1,
// status "Pass".
struct ExampleTree {
  // Listing order follows creation order, so A lists B before C. The depths are A 0, B and C 1, D
  // 2, which the cycle messages below quote. Walking from A as "Tests" meets four records, all for
  // cell (2, 3).
  explicit ExampleTree(MemoryHost& host) {
    a = host.Group("A");
    a1 = host.Item(a, "a1");
    host.AddTest(a1, 1, u"Pass");
    b = host.Group(a, "B");
    host.AddTest(host.Item(b, "b1"), 1, u"Pass");
    d = host.Group(b, "D");
    host.AddTest(host.Item(d, "d1"), 1, u"Pass");
    c = host.Group(a, "C");
    host.AddTest(host.Item(c, "c1"), 1, u"Pass");
  }
  // The ids are kept so that tests can list an existing group or item a second time; of the items
  // only a1 is needed for that.
  GroupId a, b, c, d;
  ItemId a1;
};

// Compares the complete call log, so an added, dropped or reordered host call fails the test even
// when the counts come out right.
TEST_F(WalkTest, PreOrderWithItemsBeforeGroupsAndStatusKindKind) {
  ExampleTree tree(host_);
  // Recording starts after the tree is built, so the log holds the walk's calls alone.
  host_.RecordCalls(true);
  ASSERT_TRUE(Walk(tree.a, u"Tests").ok());

  // The calls for a group's single item with its single record. Kind appears twice because the
  // walk reads it once for the cell it takes the count from and once for the cell it stores to.
  // The second Tests.Next finds the end of the records, and the closing Items.Next finds the end
  // of the group's items.
  const auto item = [](const std::string& group, const std::string& name) {
    const std::string record = name + "#1";
    return std::vector<std::string>{
        "Items.Next(" + group + ")", "Tests(" + name + ")", "Tests.Next(" + name + ")",
        "TestRecord.Status(" + record + ")", "TestRecord.Kind(" + record + ")",
        "TestRecord.Kind(" + record + ")", "Tests.Next(" + name + ")",
        "Items.Next(" + group + ")"};
  };
  std::vector<std::string> expected;
  const auto add = [&](std::vector<std::string> calls) {
    expected.insert(expected.end(), calls.begin(), calls.end());
  };
  // The first Items.Next is part of the item's own sequence, so only the request for the
  // collection stands here.
  add({"Items(A)"});
  add(item("A", "a1"));
  add({"Groups(A)", "Groups.Next(A)", "Items(B)"});
  add(item("B", "b1"));
  add({"Groups(B)", "Groups.Next(B)", "Items(D)"});
  add(item("D", "d1"));
  // D has no sub-groups, so its enumerator ends at once. The walk then resumes B's enumerator,
  // which also ends, and A's, which yields C. Each enumerator stays open while the groups below it
  // are walked.
  add({"Groups(D)", "Groups.Next(D)", "Groups.Next(B)", "Groups.Next(A)", "Items(C)"});
  add(item("C", "c1"));
  add({"Groups(C)", "Groups.Next(C)", "Groups.Next(A)"});
  EXPECT_EQ(host_.call_log(), expected);

  // An empty cell counts as zero, and four additions of an int16 1 leave an int16 4.
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{4}));
  ExpectAllReleased();
}

// The category picks the row and the status the column, yet the status is read first. Unlike a
// test record's kind, the category is read once, since the value taken and the value stored share
// one cell.
TEST_F(WalkTest, MaintenanceReadsStatusThenCategory) {
  const GroupId g = host_.Group("G");
  host_.AddMaintenance(host_.Item(g, "m"), u"Defect", u"New");
  host_.RecordCalls(true);
  ASSERT_TRUE(Walk(g, u"Maintenance").ok());
  EXPECT_EQ(host_.call_log(),
            (std::vector<std::string>{
                "Items(G)", "Items.Next(G)", "MaintenanceRecords(m)", "MaintenanceRecords.Next(m)",
                "MaintenanceRecord.Status(m#1)", "MaintenanceRecord.Category(m#1)",
                "MaintenanceRecords.Next(m)", "Items.Next(G)", "Groups(G)", "Groups.Next(G)"}));
  EXPECT_EQ(Cell(2, 2), Variant(int16_t{1}));  // drawn as row 1, column 1
}

// The source text is compared exactly: a different case, a trailing space, an empty text or a null
// text selects no records. The walk still visits all groups and items, because the source is
// looked at only once an item is in hand.
TEST_F(WalkTest, EveryKindEnumeratesEveryGroupAndItemButOnlyItsOwnRecords) {
  const struct {
    Text source;
    int64_t tests, maintenance;  // record collections asked for
  } cases[] = {
      {u"Tests", 4, 0}, {u"Maintenance", 0, 4}, {u"tests", 0, 0},
      {u"Maintenance ", 0, 0}, {u"", 0, 0}, {Text(), 0, 0},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    MemoryHost host;
    ExampleTree tree(host);
    // The state to compare with after the walk; it has to be taken after the reset and before
    // WalkGroup.
    const com::SafeArray before = GraphArr();
    ASSERT_TRUE(graphdata::WalkGroup(host.group(tree.a), GraphArr(), c.source).ok());
    EXPECT_EQ(host.calls().count(HostOp::kItems), 4) << c.source;
    EXPECT_EQ(host.calls().count(HostOp::kItemsNext), 8) << c.source;  // 4 items, 4 ends
    EXPECT_EQ(host.calls().count(HostOp::kGroups), 4) << c.source;
    EXPECT_EQ(host.calls().count(HostOp::kGroupsNext), 7) << c.source;  // 3 groups, 4 ends
    EXPECT_EQ(host.calls().count(HostOp::kTests), c.tests) << c.source;
    EXPECT_EQ(host.calls().count(HostOp::kMaintenanceRecords), c.maintenance) << c.source;
    // The tree holds test records only.
    if (c.tests == 0) {
      EXPECT_EQ(GraphArr(), before) << c.source;
    }
    EXPECT_EQ(host.live_objects(), 1) << c.source;
  }
}

// Covers the edges of the address calculation. Indexes run from 0 to 30, so kind 29 reaches the
// last row, 30, while kind 30 would need row 31. Kind -1 gives row 0, the label row: with "Pass"
// the cell (0, 3) holds text and the addition is a type mismatch, but with an empty status the
// cell (0, 7) lies past the labels and can be counted in.
TEST_F(WalkTest, EachRecordLandsInItsCellOrFails) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
  const struct {
    const char* name;
    bool tests;  // else maintenance
    // Adding 1 to the largest value overflows int32, which is reported as such. The smallest value
    // plus 1 still fits, so it fails the range check instead.
    int32_t kind;
    Text first, second;  // test: status; maintenance: category, status
    int32_t code;
    // Failing cases carry -1, -1, which is not read, as they expect an unchanged table.
    int32_t i, j;  // the one cell that changes, to 1
  } cases[] = {
      {"kind 1 Pass", true, 1, u"Pass", {}, code::kOk, 2, 3},
      {"kind 5 Cancelled", true, 5, u"Cancelled", {}, code::kOk, 6, 6},
      {"empty status", true, 1, u"", {}, code::kOk, 2, 7},
      {"null status", true, 1, Text(), {}, code::kOk, 2, 7},
      {"unlisted status", true, 1, u"Passed", {}, code::kOk, 2, 1},
      {"kind 0", true, 0, u"Fail", {}, code::kOk, 1, 4},
      {"kind 6", true, 6, u"Pass", {}, code::kOk, 7, 3},
      {"kind 29", true, 29, u"Pass", {}, code::kOk, 30, 3},
      {"kind -1 empty status", true, -1, u"", {}, code::kOk, 0, 7},
      {"kind -1 Pass", true, -1, u"Pass", {}, code::kTypeMismatch, -1, -1},
      {"kind 30", true, 30, u"Pass", {}, code::kSubscriptOutOfRange, -1, -1},
      {"kind -2", true, -2, u"Pass", {}, code::kSubscriptOutOfRange, -1, -1},
      {"largest kind", true, kMax, u"Pass", {}, code::kOverflow, -1, -1},
      {"smallest kind", true, kMin, u"Pass", {}, code::kSubscriptOutOfRange, -1, -1},
      {"Defect New", false, 0, u"Defect", u"New", code::kOk, 2, 2},
      {"ToDo Complete", false, 0, u"ToDo", u"Complete", code::kOk, 5, 4},
      {"label text as type", false, 0, u"Tasks", u"New", code::kOk, 1, 2},
      {"empty status", false, 0, u"Defect", u"", code::kOk, 2, 1},
      {"null category", false, 0, Text(), u"Verified", code::kOk, 1, 3},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    // Preparing again for each case puts the label texts into row 0, which the kind -1 mismatch
    // relies on.
    PrepareTests();
    MemoryHost host;
    const GroupId g = host.Group("G");
    const ItemId item = host.Item(g, "x");
    if (c.tests) {
      host.AddTest(item, c.kind, c.first);
    } else {
      host.AddMaintenance(item, c.first, c.second);
    }
    const com::SafeArray before = GraphArr();
    const Status s = graphdata::WalkGroup(host.group(g), GraphArr(),
                                          c.tests ? Text(u"Tests") : Text(u"Maintenance"));
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.message();
    if (c.code == code::kOk) {
      // Comparing the whole table also catches a count that went to a second cell, which reading
      // the expected cell alone would miss.
      EXPECT_EQ(Changed(before, GraphArr()),
                std::vector<std::string>{"(" + std::to_string(c.i) + ", " + std::to_string(c.j) +
                                         ")"})
          << c.name;
      EXPECT_EQ(Cell(c.i, c.j), Variant(int16_t{1})) << c.name;
    } else {
      EXPECT_EQ(GraphArr(), before) << c.name;
      // The detail has to survive the step that prefixes the failure with the record's kind.
      EXPECT_FALSE(s.detail().empty()) << c.name;
    }
    EXPECT_EQ(host.live_objects(), 1) << c.name;
  }
}

// The cell's type grows with its value. Two records are added one at a time, so 32766 becomes
// 32767, still an int16, and then 32768 as an int32. Likewise 2147483646 passes through the int32
// maximum and ends as the double 2147483648.
TEST_F(WalkTest, CountsAddUpAndWiden) {
  const struct {
    Variant start, after;
  } cases[] = {
      {Variant(), Variant(int16_t{2})},
      {Variant(int16_t{5}), Variant(int16_t{7})},
      {Variant(int16_t{32766}), Variant(int32_t{32768})},
      {Variant(int32_t{std::numeric_limits<int32_t>::max() - 1}), Variant(2147483648.0)},
  };
  const GroupId g = host_.Group("G");
  host_.AddTests(host_.Item(g, "x"), 2, 1, u"Pass");
  for (const auto& c : cases) {
    // Overwrites the result of the previous case, so no reset is needed between walks.
    SetCell(2, 3, c.start);
    ASSERT_TRUE(Walk(g, u"Tests").ok());
    EXPECT_EQ(Cell(2, 3), c.after) << "from " << c.start;
  }
}

// A host may answer Kind differently on the two reads. The count is taken from the cell of the
// first answer and the sum stored in the cell of the second: 5 from (2, 3) becomes 6 in (3, 3),
// and (2, 3) keeps its 5.
TEST_F(WalkTest, FirstKindReadAddressesTheCellTakenSecondTheCellStored) {
  const GroupId g = host_.Group("G");
  const ItemId item = host_.Item(g, "x");
  host_.AddTest(item, 1, u"Pass");
  // Record 1 of the item answers kind 1 on the first read and kind 2 on the second.
  host_.SetKindReads(item, 1, {1, 2});
  SetCell(2, 3, int16_t{5});
  ASSERT_TRUE(Walk(g, u"Tests").ok());
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{5}));
  EXPECT_EQ(Cell(3, 3), Variant(int16_t{6}));

  // A second read out of range fails after the first was addressed.
  host_.SetKindReads(item, 1, {1, 30});
  // The second answer needs row 31. The failure comes before the addition, so nothing is stored.
  EXPECT_TRUE(Walk(g, u"Tests").Is(code::kSubscriptOutOfRange));
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{5}));
}

// There is no rollback: the records of kinds 1 and 2 stay counted when the third fails, and the
// record of kind 3 after it is not reached.
TEST_F(WalkTest, FailureEndsTheWalkAndKeepsTheCountsBeforeIt) {
  PrepareTests();
  const GroupId a = host_.Group("A");
  const ItemId a1 = host_.Item(a, "a1");
  host_.AddTest(a1, 1, u"Pass");
  host_.AddTest(a1, 2, u"Pass");
  host_.AddTest(a1, 30, u"Pass");
  host_.AddTest(a1, 3, u"Pass");
  host_.AddTest(host_.Item(host_.Group(a, "B"), "b1"), 4, u"Pass");
  EXPECT_TRUE(Walk(a, u"Tests").Is(code::kSubscriptOutOfRange));
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{1}));
  EXPECT_EQ(Cell(3, 3), Variant(int16_t{1}));
  // Zero, not empty, because PrepareTests cleared these cells.
  EXPECT_EQ(Cell(4, 3), Variant(int16_t{0}));
  EXPECT_EQ(Cell(5, 3), Variant(int16_t{0}));
  // A group's sub-groups are asked for only after all its items are counted, so a failure among
  // the items comes before the first Groups call.
  EXPECT_EQ(host_.calls().count(HostOp::kGroups), 0);  // B never reached
  ExpectAllReleased();
}

// A: a1 with two test records, then sub-group B: b1 with one; all kind 1
// "Pass", counted in (2, 3).
TEST_F(WalkTest, HostFailureAtTheNthCallOfAnyOperation) {
  // `counted` is how many records were complete when call n failed. Kind is called twice for each
  // record, so its call 4 is the second read of the second record and leaves 1, while call 6
  // belongs to the third record and leaves 2. Tests.Next also has a call that finds the end: call
  // 3 ends a1's records with 2 counted, and call 5 ends b1's with 3.
  const struct {
    HostOp op;
    int64_t n;
    int counted;
  } cases[] = {
      {HostOp::kItems, 1, 0},        {HostOp::kItems, 2, 2},
      {HostOp::kItemsNext, 1, 0},    {HostOp::kItemsNext, 2, 2},
      {HostOp::kItemsNext, 3, 2},    {HostOp::kItemsNext, 4, 3},
      {HostOp::kGroups, 1, 2},       {HostOp::kGroups, 2, 3},
      {HostOp::kGroupsNext, 1, 2},   {HostOp::kGroupsNext, 2, 3},
      {HostOp::kGroupsNext, 3, 3},   {HostOp::kTests, 1, 0},
      {HostOp::kTests, 2, 2},        {HostOp::kTestsNext, 1, 0},
      {HostOp::kTestsNext, 2, 1},    {HostOp::kTestsNext, 3, 2},
      {HostOp::kTestsNext, 5, 3},    {HostOp::kTestStatus, 1, 0},
      {HostOp::kTestStatus, 3, 2},   {HostOp::kTestKind, 1, 0},
      {HostOp::kTestKind, 2, 0},     {HostOp::kTestKind, 4, 1},
      {HostOp::kTestKind, 6, 2},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    MemoryHost host;
    const GroupId a = host.Group("A");
    host.AddTests(host.Item(a, "a1"), 2, 1, u"Pass");
    host.AddTests(host.Item(host.Group(a, "B"), "b1"), 1, 1, u"Pass");
    // Set after the repository is built and before the walk, so n counts the calls of this walk.
    host.calls().FailNth(c.op, c.n);
    const std::string name =
        std::string(kiv::hostobj::HostOpName(c.op)) + " #" + std::to_string(c.n);

    const Status s = graphdata::WalkGroup(host.group(a), GraphArr(), u"Tests");
    EXPECT_TRUE(s.Is(code::kHostFailure)) << name << ": " << s.message();
    // Without PrepareTests a cell that was not counted in is empty, not 0.
    EXPECT_EQ(Cell(2, 3), c.counted ? Variant(int16_t(c.counted)) : Variant()) << name;
    // The failing call itself is included in the count.
    EXPECT_EQ(host.calls().count(c.op), c.n) << name << ": no call after the failing one";
    EXPECT_EQ(host.live_objects(), 1) << name;
  }
}

// Both records go to (2, 2). A failure on the second record's status or category leaves 1, since a
// record is added only after both have been read.
TEST_F(WalkTest, HostFailureInMaintenanceRecords) {
  const struct {
    HostOp op;
    int64_t n;
    int counted;
  } cases[] = {
      {HostOp::kMaintenanceRecords, 1, 0}, {HostOp::kMaintenanceRecordsNext, 2, 1},
      {HostOp::kMaintenanceStatus, 2, 1},  {HostOp::kMaintenanceCategory, 1, 0},
      {HostOp::kMaintenanceCategory, 2, 1},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    MemoryHost host;
    const GroupId a = host.Group("A");
    const ItemId a1 = host.Item(a, "a1");
    host.AddMaintenance(a1, u"Defect", u"New");
    host.AddMaintenance(a1, u"Defect", u"New");
    host.calls().FailNth(c.op, c.n);
    const std::string name =
        std::string(kiv::hostobj::HostOpName(c.op)) + " #" + std::to_string(c.n);
    EXPECT_TRUE(graphdata::WalkGroup(host.group(a), GraphArr(), u"Maintenance")
                    .Is(code::kHostFailure))
        << name;
    EXPECT_EQ(Cell(2, 2), c.counted ? Variant(int16_t(c.counted)) : Variant()) << name;
    EXPECT_EQ(host.live_objects(), 1) << name;
  }
}

// Elements are converted to the expected interface before use. An item is converted before the
// source is compared, so a foreign object among the items fails even for source "x", which counts
// nothing.
TEST_F(WalkTest, ElementOfTheWrongKindFails) {
  const struct {
    const char* name;
    Listing listing;
    Stranger stranger;
    Text source;
    int32_t code;
  } cases[] = {
      {"group that is no RepoGroup", Listing::kGroups, Stranger::kOtherObject, u"Tests",
       code::kTypeMismatch},
      {"group that is no object", Listing::kGroups, Stranger::kNotAnObject, u"Tests",
       code::kTypeMismatch},
      {"empty group reference", Listing::kGroups, Stranger::kNoObject, u"Tests", code::kNoObject},
      {"item that is no RepoItem", Listing::kItems, Stranger::kOtherObject, u"Tests",
       code::kTypeMismatch},
      {"item of a kind that counts nothing", Listing::kItems, Stranger::kOtherObject, u"x",
       code::kTypeMismatch},
      {"test record that is no object", Listing::kTests, Stranger::kNotAnObject, u"Tests",
       code::kTypeMismatch},
      {"maintenance record of another type", Listing::kMaintenanceRecords,
       Stranger::kOtherObject, u"Maintenance", code::kTypeMismatch},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    MemoryHost host;
    const GroupId g = host.Group("G");
    const ItemId item = host.Item(g, "x");
    host.AddTest(item, 1, u"Pass");
    // The item has one record of either kind, so both sources have something to count before they
    // meet the stranger.
    host.AddMaintenance(item, u"Defect", u"New");
    if (c.listing == Listing::kGroups || c.listing == Listing::kItems) {
      // The stranger is added last. Group strangers also come after the item's records, because
      // items are walked before sub-groups.
      host.AddStranger(g, c.listing, c.stranger);
    } else {
      host.AddStranger(item, c.listing, c.stranger);
    }
    const Status s = graphdata::WalkGroup(host.group(g), GraphArr(), c.source);
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.message();
    // The record listed before the stranger was counted.
    if (c.source == u"Tests") {
      EXPECT_EQ(Cell(2, 3), Variant(int16_t{1})) << c.name;
    } else if (c.source == u"Maintenance") {
      EXPECT_EQ(Cell(2, 2), Variant(int16_t{1})) << c.name;
    }
    EXPECT_EQ(host.live_objects(), 1) << c.name;
  }
}

// A group is a cycle only if it is already on the path from the start to the current group. The
// message gives the position of the repeated sub-group, counted from 1, and the depths of both
// groups, counted from 0.
TEST_F(WalkTest, GroupThatIsItsOwnAncestorEndsTheWalkAsACycle) {
  const struct {
    const char* name;
    char from, to;  // `to` is listed again as a sub-group of `from`
    const char* detail;
  } cases[] = {
      {"D lists A", 'D', 'A', "sub-group 2 of the group at depth 2 is its own ancestor at depth 0"},
      {"D lists B", 'D', 'B', "sub-group 2 of the group at depth 2 is its own ancestor at depth 1"},
      {"A lists A", 'A', 'A', "sub-group 3 of the group at depth 0 is its own ancestor at depth 0"},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    MemoryHost host;
    ExampleTree tree(host);
    const auto id = [&](char g) {
      return g == 'A' ? tree.a : g == 'B' ? tree.b : g == 'C' ? tree.c : tree.d;
    };
    if (c.from == 'D') host.Group(tree.d, "E");  // so that the repeat is sub-group 2
    host.AddSubGroup(id(c.from), id(c.to));
    const Status s = graphdata::WalkGroup(host.group(tree.a), GraphArr(), u"Tests");
    EXPECT_TRUE(s.Is(code::kCycle)) << c.name << ": " << s.message();
    EXPECT_NE(s.message().find(c.detail), std::string::npos) << c.name << ": " << s.message();
    EXPECT_EQ(host.live_objects(), 1) << c.name;
  }
  // A group reached along two paths is no cycle: it is walked twice.
  graphdata::ResetGraphData();
  MemoryHost host;
  ExampleTree tree(host);
  // D has left the path by the time C lists it, so its record is counted again: 4 + 1 = 5.
  host.AddSubGroup(tree.c, tree.d);
  EXPECT_TRUE(graphdata::WalkGroup(host.group(tree.a), GraphArr(), u"Tests").ok());
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{5}));
}

// The walk keeps its path in a vector on the heap; a call per level would need 100,000 nested
// calls here. Releasing the path also has to go level by level without recursion.
TEST_F(WalkTest, DeepChainWalksInConstantStack) {
  constexpr int kDepth = 100000;
  GroupId top = host_.Group("g0");
  host_.AddTest(host_.Item(top, "top"), 1, u"Pass");
  GroupId g = top;
  // Each group becomes the only sub-group of the one before, which puts the last at depth 99999.
  for (int i = 1; i < kDepth; ++i) g = host_.Group(g, "g" + std::to_string(i));
  host_.AddTest(host_.Item(g, "bottom"), 1, u"Pass");

  ASSERT_TRUE(Walk(top, u"Tests").ok());
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{2}));
  // One Groups call for each group in the chain, including the bottom one, whose collection is
  // empty.
  EXPECT_EQ(host_.calls().count(HostOp::kGroups), kDepth);
  ExpectAllReleased();

  // Closes the chain into a ring, so the repeat is noticed with the longest possible path still
  // held and then released on the failure return.
  host_.AddSubGroup(g, top);
  const Status s = Walk(top, u"Tests");
  EXPECT_TRUE(s.Is(code::kCycle)) << s.message();
  EXPECT_NE(s.message().find("depth 99999"), std::string::npos) << s.message();
  ExpectAllReleased();
}

TEST_F(WalkTest, AMillionRecordsCountRight) {
  // 10 groups of 10 sub-groups, each with 10 items of 1,000 records: the
  // item numbered n has records of kind n % 7 and status (n / 7) % 7 of the
  // list.
  const Text statuses[] = {u"Not Run", u"Pass", u"Fail", u"Deferred", u"Cancelled", u"", u"?"};
  // Keyed by (row, column) and summed with +=, so statuses that share a code, or items that share
  // a cell, add up.
  std::map<std::pair<int, int>, int64_t> expected;
  const GroupId root = host_.Group("root");
  int n = 0;
  for (int i = 0; i < 10; ++i) {
    const GroupId g = host_.Group(root, "g" + std::to_string(i));
    for (int j = 0; j < 10; ++j) {
      const GroupId s = host_.Group(g, "s" + std::to_string(j));
      for (int k = 0; k < 10; ++k, ++n) {
        // Item 9, for example, has kind 2 and status index 1, "Pass", and so adds 1,000 to cell
        // (3, 3).
        const int kind = n % 7;
        const Text& status = statuses[(n / 7) % 7];
        host_.AddTests(host_.Item(s, "i" + std::to_string(n)), 1000, kind, status);
        // The column comes from the same function the walk uses, so this test checks the counting
        // and not the status codes themselves.
        expected[{kind + 1, graphdata::TestStatusCode(status) + 1}] += 1000;
      }
    }
  }
  // Confirms the size of the generated tree before the walk, so the fixed totals below hold.
  ASSERT_EQ(n * 1000, 1000000);
  ASSERT_TRUE(Walk(root, u"Tests").ok());
  int64_t total = 0;
  for (const auto& [cell, count] : expected) {
    Text text;
    // Compared as text, which makes the check independent of the numeric type the cell has grown
    // into.
    ASSERT_TRUE(Cell(cell.first, cell.second).ToText(&text).ok());
    EXPECT_EQ(text.ToUtf8(), std::to_string(count)) << cell.first << ", " << cell.second;
    total += count;
  }
  EXPECT_EQ(total, 1000000);
  // Two Kind reads for each of the million records.
  EXPECT_EQ(host_.calls().count(HostOp::kTestKind), 2000000);
  ExpectAllReleased();
}

// The walk does not remember items it has seen: a1, listed under both A and E, counts twice and
// brings the total to 5. A second walk adds another 5 to the same cell.
TEST_F(WalkTest, ListingsAreCountedEachTimeTheyAreMet) {
  ExampleTree tree(host_);
  const GroupId e = host_.Group(tree.c, "E");
  host_.AddItem(e, tree.a1);  // listed under E as well
  EXPECT_TRUE(Walk(host_.Group("empty"), u"Tests").ok());
  EXPECT_TRUE(Cell(2, 3).is_empty());  // an empty start leaves the table as it was
  ASSERT_TRUE(Walk(tree.a, u"Tests").ok());
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{5}));
  ASSERT_TRUE(Walk(tree.a, u"Tests").ok());  // without zeroing in between
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{10}));
}

}  // namespace
}  // namespace graphdata_test
