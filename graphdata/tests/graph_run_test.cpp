/*
 * Drives ShowGraph and RefreshGraph from end to end against an in-memory host and a fake view that
 * keeps what it was asked to draw. A test clicks a report kind, which stores the view in
 * GraphControl() and runs the report, then presses Update on that view or another and looks at the
 * drawings, the shared module state and the host calls made. The host can be told to fail its nth
 * call of a kind, which places a failure at a chosen step. The module state outlives a single run,
 * so tests that loop over cases reset it before each one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "com/object.h"
#include "graphdata/graph_run.h"
#include "graphdata/module_state.h"
#include "graphdata/tests/module_fixture.h"
#include "testkit/fake_graph_view.h"
#include "testkit/memory_host.h"

namespace graphdata_test {
namespace {

using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using graphdata::GraphColumns;
using graphdata::GraphControl;
using graphdata::GraphRepository;
using graphdata::GraphRows;
using kiv::hostobj::HostOp;
using testkit::FakeGraphView;
using testkit::GroupId;
using testkit::ItemId;
using testkit::MemoryHost;
using testkit::Stranger;
namespace code = com::code;

using Counts = std::vector<std::vector<std::string>>;

// The counts are texts because they are compared with the drawn cells as text. Row and column here
// start at 0 for code 1, so a record of row code k and column code s is found at [k - 1][s - 1],
// while the graph table keeps it at (k + 1, s + 1).
Counts Zeros(int rows, int columns) {
  return Counts(rows, std::vector<std::string>(columns, "0"));
}

// The row labels for test kinds 1 to 5, in that order.
const std::vector<std::string> kTestsRows = {"Unit", "Integration", "System", "Acceptance",
                                             "Scenario"};
// Labels as drawn, which are not the status texts the records carry: a record with "Fail" is
// counted under "Failed". The last one is a blank and stands over the records whose status is
// empty.
const std::vector<std::string> kTestsColumns = {"Not run", "Pass",      "Failed",
                                                "Deffered", "Cancelled", " "};
const std::vector<std::string> kMaintenanceRows = {"Defects", "Changes", "Issues", "Tasks"};
const std::vector<std::string> kMaintenanceColumns = {"New", "Verified", "Complete"};

// Gives each test a small host with one group inside another, so that a count taken from A is
// right only if the walk goes down into B as well.
class GraphRunTest : public ModuleTest {
 protected:
  // A: a1 with tests (1, "Pass"), (2, "Fail") and maintenance ("Defect",
  // "New"); its sub-group B: b1 with test (1, "Pass") and maintenance
  // ("Change", "Verified"). A is the current group.
  void SetUp() override {
    ModuleTest::SetUp();
    a_ = host_.Group("A");
    const ItemId a1 = host_.Item(a_, "a1");
    host_.AddTest(a1, 1, u"Pass");
    host_.AddTest(a1, 2, u"Fail");
    host_.AddMaintenance(a1, u"Defect", u"New");
    b_ = host_.Group(a_, "B");
    b1_ = host_.Item(b_, "b1");
    host_.AddTest(b1_, 1, u"Pass");
    host_.AddMaintenance(b1_, u"Change", u"Verified");
    host_.SetCurrentGroup(a_);
  }

  // A view as a menu click opens it; its Update refreshes it.
  static Ref<FakeGraphView> NewView() {
    // The size is handed over as a function, not as two numbers: the view is made before the
    // click, when the module still holds the size of an earlier run or 0 by 0.
    Ref<FakeGraphView> view = com::Make<FakeGraphView>(
        [] { return std::pair{graphdata::GraphRows(), graphdata::GraphColumns()}; });
    // The view comes in as an argument instead of being captured: a view whose own handler held a
    // counted reference to it would never be released.
    view->on_update = [](FakeGraphView& self) {
      return graphdata::RefreshGraph(Ref<graphdata::IUserControl1>::Share(&self), self.GraphSource);
    };
    return view;
  }
  // What a click on `source` does once AddView gave `view`.
  Status Click(const Ref<FakeGraphView>& view, Text source) {
    // Must come before ShowGraph, which tells the view in GraphControl() its report kind and at
    // the end draws into it.
    GraphControl() = view;
    Ref<host::IRepository> repository = host_.repository();
    return graphdata::ShowGraph(repository, source);
  }

  // Shared by all cases of a test, so its call counts keep growing from case to case; the tests
  // compare differences or add to the count so far.
  MemoryHost host_;
  GroupId a_, b_;
  ItemId b1_;
};

TEST_F(GraphRunTest, RunSizesLabelsCountsAndDrawsByKind) {
  // Unit with Pass is met twice, in a1 and in b1. Kind 1 and status code 2 give cell (2, 3) of the
  // graph table, which is [0][1] here.
  Counts tests = Zeros(5, 6);
  tests[0][1] = "2";  // Unit, Pass
  tests[1][2] = "1";  // Integration, Failed
  Counts maintenance = Zeros(4, 3);
  maintenance[0][0] = "1";  // Defects, New
  maintenance[1][1] = "1";  // Changes, Verified
  // The last kind differs from "Tests" in case alone and so is neither report: it gets the 4 by 3
  // size, no labels and no counts.
  const struct {
    Text source;
    int16_t rows, columns;
    Counts counts;
    std::vector<std::string> row_labels, column_labels;
  } cases[] = {
      {u"Tests", 5, 6, tests, kTestsRows, kTestsColumns},
      {u"Maintenance", 4, 3, maintenance, kMaintenanceRows, kMaintenanceColumns},
      {u"tests", 4, 3, Zeros(4, 3), {"", "", "", ""}, {"", "", ""}},
  };
  for (const auto& c : cases) {
    // Without this the last case would show the labels of the case before it, since a kind that is
    // neither report writes none and leaves those in the table.
    graphdata::ResetGraphData();
    Ref<FakeGraphView> view = NewView();
    const int64_t items_before = host_.calls().count(HostOp::kItems);
    ASSERT_TRUE(Click(view, c.source).ok()) << c.source;

    EXPECT_EQ(GraphRows(), c.rows) << c.source;
    EXPECT_EQ(GraphColumns(), c.columns) << c.source;
    EXPECT_EQ(GraphRepository(), host_.repository()) << c.source;
    // One request for items each for A and B. The groups are walked even for the kind that counts
    // nothing.
    EXPECT_EQ(host_.calls().count(HostOp::kItems) - items_before, 2) << c.source;
    ASSERT_EQ(view->drawings.size(), 1u) << c.source;
    const FakeGraphView::Drawing& drawn = view->drawings[0];
    EXPECT_EQ(drawn.source, c.source);
    EXPECT_EQ(drawn.rows, c.rows);
    EXPECT_EQ(drawn.Counts(), c.counts) << c.source;
    EXPECT_EQ(drawn.RowLabels(), c.row_labels) << c.source;
    EXPECT_EQ(drawn.ColumnLabels(), c.column_labels) << c.source;
    EXPECT_EQ(view->GraphSource, c.source);
    // The one object left is the repository, which GraphRepository() still holds.
    EXPECT_EQ(host_.live_objects(), 1) << c.source << ": the group was released";
  }
}

// Each run and each refresh has to start from zero: if the counts were not cleared, Unit with Pass
// would be drawn as 2, 4, 6 and 8.
TEST_F(GraphRunTest, RepeatedRunsAndRefreshesDrawTheSameCounts) {
  Ref<FakeGraphView> view = NewView();
  ASSERT_TRUE(Click(view, u"Tests").ok());
  ASSERT_TRUE(Click(view, u"Tests").ok());
  ASSERT_TRUE(view->cmdUpdate_click().ok());
  ASSERT_TRUE(view->cmdUpdate_click().ok());
  ASSERT_EQ(view->drawings.size(), 4u);
  for (const auto& drawing : view->drawings) {
    EXPECT_EQ(drawing.Counts(), view->drawings[0].Counts());
    EXPECT_EQ(drawing.ColumnLabels(), kTestsColumns);
    EXPECT_EQ(drawing.source, Text(u"Tests"));
  }
  EXPECT_EQ(view->drawings[0].Counts()[0][1], "2");
}

// The cases fail at ever later steps, and the count in cell (2, 3) shows how far each run came: 0
// before the walk, 2 once a1 is counted, 3 once b1 is counted too.
TEST_F(GraphRunTest, FailedRunKeepsWhatItDidBeforeTheFailure) {
  const struct {
    const char* name;
    std::function<void(MemoryHost&, FakeGraphView&)> arrange;
    int32_t code;
    const char* counted;  // cell (2, 3) afterwards
  } cases[] = {
      {"CurrentGroup fails", [](MemoryHost& h, FakeGraphView&) {
         h.calls().FailNth(HostOp::kCurrentGroup, 1);
       }, code::kHostFailure, "0"},
      {"no current group", [](MemoryHost& h, FakeGraphView&) {
         h.SetCurrentGroup(Stranger::kNoObject);
       }, code::kNoObject, "0"},
      {"current group is no RepoGroup", [](MemoryHost& h, FakeGraphView&) {
         h.SetCurrentGroup(Stranger::kOtherObject);
       }, code::kTypeMismatch, "0"},
      {"walk fails", [](MemoryHost& h, FakeGraphView&) {
         // Kind is read twice for each record counted, so a1's two records use up four reads and
         // the fifth belongs to b1.
         h.calls().FailNth(HostOp::kTestKind, 5);  // b1's first record
       }, code::kHostFailure, "2"},
      {"drawing fails", [](MemoryHost&, FakeGraphView& v) { v.FailNthPlotize(1); },
       code::kFailed, "3"},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    // A new host for each case, so that the calls given to FailNth are numbered from 1 again.
    MemoryHost host;
    const GroupId a = host.Group("A");
    host.AddTests(host.Item(a, "a1"), 2, 1, u"Pass");
    host.AddTest(host.Item(host.Group(a, "B"), "b1"), 1, u"Pass");
    host.SetCurrentGroup(a);
    Ref<FakeGraphView> view = NewView();
    c.arrange(host, *view);

    GraphControl() = view;
    Ref<host::IRepository> repository = host.repository();
    Text source(u"Tests");
    const Status s = graphdata::ShowGraph(repository, source);
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.message();
    EXPECT_EQ(GraphRepository(), repository) << c.name;
    EXPECT_EQ(GraphRows(), 5) << c.name;
    EXPECT_EQ(GraphColumns(), 6) << c.name;
    EXPECT_EQ(Cell(0, 3), Variant(Text(u"Failed"))) << c.name;
    // The far corner of the cleared area for a 5 by 6 report: row 5 + 2 and column 6 + 2. It shows
    // that the clearing was finished before the failure.
    EXPECT_EQ(Cell(7, 8), Variant(int16_t{0})) << c.name;
    Text counted;
    ASSERT_TRUE(Cell(2, 3).ToText(&counted).ok());
    EXPECT_EQ(counted.ToUtf8(), c.counted) << c.name;
    EXPECT_TRUE(view->drawings.empty()) << c.name;
    // The view has a GraphSource only after a drawing that succeeded, which is why its run's kind
    // is kept apart from it.
    EXPECT_TRUE(view->GraphSource.empty()) << c.name;
    EXPECT_EQ(host.live_objects(), 1) << c.name;
  }
}

TEST_F(GraphRunTest, RefreshOfAViewWhoseRunFailedCountsNothing) {
  Ref<FakeGraphView> view = NewView();
  // The first record's Kind fails, so the size, the labels and the zeroes are in place but the
  // view has not drawn.
  host_.calls().FailNth(HostOp::kTestKind, 1);
  EXPECT_TRUE(Click(view, u"Tests").Is(code::kHostFailure));
  ASSERT_TRUE(view->cmdUpdate_click().ok());
  ASSERT_EQ(view->drawings.size(), 1u);
  const FakeGraphView::Drawing& drawn = view->drawings[0];
  EXPECT_EQ(drawn.source, Text(u""));
  EXPECT_EQ(drawn.Counts(), Zeros(5, 6));  // the size and labels of the failed run
  EXPECT_EQ(drawn.ColumnLabels(), kTestsColumns);
  // The one request was made by the failed run. The refresh walks the groups with an empty
  // GraphSource, which is neither report kind.
  EXPECT_EQ(host_.calls().count(HostOp::kTests), 1);  // the refresh asked for no records
}

TEST_F(GraphRunTest, RefreshCountsTheCurrentGroupAsItIsNow) {
  Ref<FakeGraphView> view = NewView();
  ASSERT_TRUE(Click(view, u"Tests").ok());
  // The sub-group becomes the current group, so a1's records must drop out of the counts: Unit
  // with Pass falls from 2 to 1.
  host_.SetCurrentGroup(b_);
  host_.AddTest(b1_, 5, u"Cancelled");
  ASSERT_TRUE(view->cmdUpdate_click().ok());
  ASSERT_EQ(view->drawings.size(), 2u);
  Counts expected = Zeros(5, 6);
  expected[0][1] = "1";  // b1's Unit, Pass
  expected[4][4] = "1";  // Scenario, Cancelled
  EXPECT_EQ(view->drawings[1].Counts(), expected);
  EXPECT_EQ(host_.live_objects(), 1);
}

TEST_F(GraphRunTest, RefreshFailuresEndCleanly) {
  // Before any run: no repository.
  Ref<FakeGraphView> stray = NewView();
  // Set by hand, as no drawing has filled it in.
  stray->GraphSource = u"Tests";
  Status s = stray->cmdUpdate_click();
  EXPECT_TRUE(s.Is(code::kNoObject)) << s.message();
  // A missing group and a missing view give the same code, so the message has to tell that it was
  // the repository.
  EXPECT_NE(s.message().find("repository"), std::string::npos) << s.message();
  EXPECT_TRUE(stray->drawings.empty());

  Ref<FakeGraphView> view = NewView();
  ASSERT_TRUE(Click(view, u"Tests").ok());
  // A value no run left there, so a 0 found afterwards can only come from the clearing.
  SetCell(2, 3, int16_t{99});
  host_.SetCurrentGroup(Stranger::kNoObject);
  s = view->cmdUpdate_click();
  EXPECT_TRUE(s.Is(code::kNoObject)) << s.message();
  EXPECT_EQ(Cell(2, 3), Variant(int16_t{0}));  // zeroed before the failure
  host_.SetCurrentGroup(Stranger::kNotAnObject);
  EXPECT_TRUE(view->cmdUpdate_click().Is(code::kTypeMismatch));
  host_.SetCurrentGroup(a_);
  // FailNth counts from the host's first call. The click and the two failed refreshes asked for
  // the group three times, so this names the fourth, made by the next refresh.
  host_.calls().FailNth(HostOp::kCurrentGroup, host_.calls().count(HostOp::kCurrentGroup) + 1);
  EXPECT_TRUE(view->cmdUpdate_click().Is(code::kHostFailure));
  // Only the click has drawn; none of the failed refreshes reached the view.
  EXPECT_EQ(view->drawings.size(), 1u);
  EXPECT_EQ(host_.live_objects(), 1);
}

TEST_F(GraphRunTest, WithTwoViewsRefreshRedrawsThePressedViewByItsOwnKind) {
  Ref<FakeGraphView> tests = NewView();
  ASSERT_TRUE(Click(tests, u"Tests").ok());
  Ref<FakeGraphView> maintenance = NewView();
  // The second click puts its own view, size and labels in the module state, which makes the first
  // view an older one.
  ASSERT_TRUE(Click(maintenance, u"Maintenance").ok());
  ASSERT_EQ(GraphControl(), Ref<graphdata::IUserControl1>(maintenance));

  ASSERT_TRUE(tests->cmdUpdate_click().ok());
  ASSERT_EQ(tests->drawings.size(), 2u);
  EXPECT_EQ(maintenance->drawings.size(), 1u);  // left as it was
  const FakeGraphView::Drawing& redrawn = tests->drawings[1];
  EXPECT_EQ(redrawn.source, Text(u"Tests"));
  // The view asks the module for the size when it draws, so 5 by 6 here means that the refresh had
  // set the older view's size for the length of the drawing.
  EXPECT_EQ(redrawn.rows, 5);
  EXPECT_EQ(redrawn.columns, 6);
  EXPECT_EQ(redrawn.ColumnLabels(), kTestsColumns);
  EXPECT_EQ(redrawn.RowLabels(), kTestsRows);
  EXPECT_EQ(redrawn.Counts(), tests->drawings[0].Counts());
  EXPECT_EQ(maintenance->GraphSource, Text(u"Maintenance"));

  // Now the latest view, which uses the shared table as it stands. Had the refresh above written
  // its labels or size there, this drawing would show them.
  ASSERT_TRUE(maintenance->cmdUpdate_click().ok());
  ASSERT_EQ(maintenance->drawings.size(), 2u);
  EXPECT_EQ(maintenance->drawings[1].Counts(), maintenance->drawings[0].Counts());
  EXPECT_EQ(maintenance->drawings[1].ColumnLabels(), kMaintenanceColumns);
  EXPECT_EQ(tests->drawings.size(), 2u);
}

TEST_F(GraphRunTest, RefreshOfAnOlderViewOfAnotherKindDrawsItsOwnSizeWithoutLabels) {
  Ref<FakeGraphView> other = NewView();
  // In lower case, hence neither report kind.
  ASSERT_TRUE(Click(other, u"tests").ok());
  Ref<FakeGraphView> tests = NewView();
  ASSERT_TRUE(Click(tests, u"Tests").ok());

  ASSERT_TRUE(other->cmdUpdate_click().ok());
  ASSERT_EQ(other->drawings.size(), 2u);
  const FakeGraphView::Drawing& redrawn = other->drawings[1];
  EXPECT_EQ(redrawn.source, Text(u"tests"));
  EXPECT_EQ(redrawn.rows, 4);
  EXPECT_EQ(redrawn.columns, 3);
  EXPECT_EQ(redrawn.Counts(), Zeros(4, 3));
  // The shared table carries the "Tests" labels at this point. Empty labels show that the older
  // view was drawn from a table of its own.
  EXPECT_EQ(redrawn.RowLabels(), (std::vector<std::string>{"", "", "", ""}));
  EXPECT_EQ(redrawn.ColumnLabels(), (std::vector<std::string>{"", "", ""}));
  EXPECT_EQ(tests->drawings.size(), 1u);

  // A refresh that names no view draws into the latest one.
  Text source(u"Tests");
  ASSERT_TRUE(graphdata::RefreshGraph(nullptr, source).ok());
  EXPECT_EQ(tests->drawings.size(), 2u);
}

// An older view whose run failed before its drawing is refreshed as it would
// be were it the latest: under the size and labels its run prepared, counting
// nothing for its empty GraphSource.
TEST_F(GraphRunTest, RefreshOfAnOlderViewWhoseRunFailedDrawsTheLabelsItsRunWrote) {
  // Each row gives the kind of the failed run with the size and labels that its later refresh has
  // to show.
  const struct {
    const char* source;
    int16_t rows, columns;
    std::vector<std::string> row_labels, column_labels;
  } cases[] = {
      {"Maintenance", 4, 3, kMaintenanceRows, kMaintenanceColumns},
      {"Tests", 5, 6, kTestsRows, kTestsColumns},
      {"tests", 4, 3, {"", "", "", ""}, {"", "", ""}},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    Ref<FakeGraphView> failed = NewView();
    // Fails after the view was told its report kind and before anything was counted or drawn.
    host_.calls().FailNth(HostOp::kCurrentGroup, host_.calls().count(HostOp::kCurrentGroup) + 1);
    ASSERT_TRUE(Click(failed, Text::FromUtf8(c.source)).Is(code::kHostFailure)) << c.source;
    Ref<FakeGraphView> latest = NewView();
    // The latest run is of another kind than the failed one, so a size or label borrowed from it
    // would show up. The comparison goes through std::string because two char pointers would be
    // compared by address.
    ASSERT_TRUE(Click(latest, c.source == std::string("Tests") ? u"Maintenance" : u"Tests").ok());
    // Test and maintenance requests are added up, so a refresh that counted by the wrong kind
    // would be noticed as well.
    const int64_t records_before =
        host_.calls().count(HostOp::kTests) + host_.calls().count(HostOp::kMaintenanceRecords);

    ASSERT_TRUE(failed->cmdUpdate_click().ok()) << c.source;
    ASSERT_EQ(failed->drawings.size(), 1u) << c.source;
    const FakeGraphView::Drawing& redrawn = failed->drawings[0];
    EXPECT_EQ(redrawn.source, Text(u"")) << c.source;
    EXPECT_EQ(redrawn.rows, c.rows) << c.source;
    EXPECT_EQ(redrawn.columns, c.columns) << c.source;
    EXPECT_EQ(redrawn.RowLabels(), c.row_labels) << c.source;
    EXPECT_EQ(redrawn.ColumnLabels(), c.column_labels) << c.source;
    EXPECT_EQ(redrawn.Counts(), Zeros(c.rows, c.columns)) << c.source;
    EXPECT_EQ(host_.calls().count(HostOp::kTests) + host_.calls().count(HostOp::kMaintenanceRecords),
              records_before)
        << c.source << ": an empty GraphSource counts nothing";
    EXPECT_EQ(latest->drawings.size(), 1u) << c.source;
    EXPECT_EQ(GraphControl(), Ref<graphdata::IUserControl1>(latest)) << c.source;
  }
}

TEST_F(GraphRunTest, RefreshOfAnOlderViewLeavesTheSharedStateAsTheLatestClickLeftIt) {
  const struct {
    const char* name;
    std::function<void(MemoryHost&)> arrange;  // before the older view's refresh
    bool refreshed;
  } cases[] = {
      {"refresh succeeds", [](MemoryHost&) {}, true},
      {"refresh fails in the walk",
       [](MemoryHost& h) {  // at b1, after a1 was counted
         // The next status read is a1's and the one after it b1's, hence plus 2. The refresh then
         // ends with a count in its own table and the older view's size in the module state, the
         // hardest point at which to leave the shared state untouched.
         h.calls().FailNth(HostOp::kMaintenanceStatus,
                           h.calls().count(HostOp::kMaintenanceStatus) + 2);
       }, false},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    Ref<FakeGraphView> maintenance = NewView();
    ASSERT_TRUE(Click(maintenance, u"Maintenance").ok());
    Ref<FakeGraphView> tests = NewView();
    ASSERT_TRUE(Click(tests, u"Tests").ok());
    // Taken before the older view's refresh, to be compared with the shared table after it.
    const com::SafeArray table = graphdata::GraphArr();

    c.arrange(host_);
    EXPECT_EQ(maintenance->cmdUpdate_click().ok(), c.refreshed) << c.name;
    EXPECT_EQ(maintenance->drawings.size(), c.refreshed ? 2u : 1u) << c.name;
    if (c.refreshed) {
      const FakeGraphView::Drawing& redrawn = maintenance->drawings[1];
      EXPECT_EQ(redrawn.rows, 4) << c.name;
      EXPECT_EQ(redrawn.columns, 3) << c.name;
      EXPECT_EQ(redrawn.RowLabels(), kMaintenanceRows) << c.name;
      EXPECT_EQ(redrawn.ColumnLabels(), kMaintenanceColumns) << c.name;
      EXPECT_EQ(redrawn.Counts(), maintenance->drawings[0].Counts()) << c.name;
    }
    // Holds after the failed refresh too, because the size is put back when the refresh returns,
    // by whatever path.
    EXPECT_EQ(GraphRows(), 5) << c.name;
    EXPECT_EQ(GraphColumns(), 6) << c.name;
    EXPECT_EQ(Changed(table, graphdata::GraphArr()), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(GraphControl(), Ref<graphdata::IUserControl1>(tests)) << c.name;

    // The latest view's Update and the next click of a kind without labels
    // see the latest click's size and labels.
    ASSERT_TRUE(tests->cmdUpdate_click().ok()) << c.name;
    ASSERT_EQ(tests->drawings.size(), 2u) << c.name;
    EXPECT_EQ(tests->drawings[1].rows, 5) << c.name;
    EXPECT_EQ(tests->drawings[1].ColumnLabels(), kTestsColumns) << c.name;
    EXPECT_EQ(tests->drawings[1].Counts(), tests->drawings[0].Counts()) << c.name;
    Ref<FakeGraphView> odd = NewView();
    // A kind without labels is the sharpest probe of the shared table: it draws what it finds
    // there, in 4 by 3, so the first three of the six "Tests" column labels must appear.
    ASSERT_TRUE(Click(odd, u"Other").ok()) << c.name;
    ASSERT_EQ(odd->drawings.size(), 1u) << c.name;
    EXPECT_EQ(odd->drawings[0].ColumnLabels(), (std::vector<std::string>{
                                                   "Not run", "Pass", "Failed"}))
        << c.name;
    EXPECT_EQ(host_.live_objects(), 1) << c.name;
  }
}

// With one view, a refresh is: zero, CurrentGroup, the walk, the drawing of
// that view, nothing else, in this order.
TEST_F(GraphRunTest, WithOneViewTheRefreshMakesExactlyTheRunsHostCalls) {
  Ref<FakeGraphView> view = NewView();
  ASSERT_TRUE(Click(view, u"Maintenance").ok());
  // If the refresh did not zero this cell, Defects with New would be drawn as 43 instead of 1.
  SetCell(2, 2, int16_t{42});
  SetCell(0, 1, Text(u"relabelled"));  // the refresh labels nothing
  // Turned on after the click, so the log holds the calls of the refresh alone.
  host_.RecordCalls(true);
  ASSERT_TRUE(view->cmdUpdate_click().ok());
  // A group's items come before its sub-groups, and B is walked whole between two steps through
  // A's groups. Each list is asked once more after its last entry to learn that it has ended, and
  // a record's status is read before its category.
  EXPECT_EQ(host_.call_log(),
            (std::vector<std::string>{
                "CurrentGroup", "Items(A)", "Items.Next(A)", "MaintenanceRecords(a1)",
                "MaintenanceRecords.Next(a1)", "MaintenanceRecord.Status(a1#1)",
                "MaintenanceRecord.Category(a1#1)", "MaintenanceRecords.Next(a1)",
                "Items.Next(A)", "Groups(A)", "Groups.Next(A)", "Items(B)", "Items.Next(B)",
                "MaintenanceRecords(b1)", "MaintenanceRecords.Next(b1)",
                "MaintenanceRecord.Status(b1#1)", "MaintenanceRecord.Category(b1#1)",
                "MaintenanceRecords.Next(b1)", "Items.Next(B)", "Groups(B)", "Groups.Next(B)",
                "Groups.Next(A)"}));
  ASSERT_EQ(view->drawings.size(), 2u);
  EXPECT_EQ(view->drawings[1].Counts(), view->drawings[0].Counts());
  EXPECT_EQ(view->drawings[1].ColumnLabels(),
            (std::vector<std::string>{"relabelled", "Verified", "Complete"}));
  EXPECT_EQ(Cell(2, 2), Variant(int16_t{1}));  // zeroed, then counted in the shared table
}

TEST_F(GraphRunTest, ModuleStateReleasesCleanlyAfterTheHostIsGone) {
  // The fixture's own host may have live objects already, so the test looks at the difference and
  // not at the plain number.
  const std::size_t before = com::LiveObjectCount();
  {
    MemoryHost host;
    const GroupId g = host.Group("G");
    host.AddTest(host.Item(g, "x"), 1, u"Pass");
    host.SetCurrentGroup(g);
    // Nothing but the module state holds this view, so it goes only when that reference is
    // released.
    GraphControl() = NewView();
    Ref<host::IRepository> repository = host.repository();
    Text source(u"Tests");
    ASSERT_TRUE(graphdata::ShowGraph(repository, source).ok());
  }
  EXPECT_EQ(com::LiveObjectCount(), before + 2);  // the repository and the view, kept alive
  graphdata::ResetGraphData();                    // as at unload
  EXPECT_EQ(com::LiveObjectCount(), before);
}

}  // namespace
}  // namespace graphdata_test
