// The fault-position sweep: a report, and the refresh of its view, over a
// small tree, with a host failure injected at every position of every host
// operation (and at two positions at once for a sample), each run checked
// against what the report should have done up to there.
//
// What "up to there" means is worked out here from the tree alone, not by
// running the component: the host calls a report makes, in order (the menu
// click's AddView, CurrentGroup, then the walk: a group's Items, each item's
// records of the report's kind, then its Groups, depth first), and the cell
// each record adds one to once its last property is read. A failure at the
// n-th call of an operation ends the run there: the records whose reads all
// came before it are counted, nothing after it is, nothing is drawn, and the
// module state is what the steps before the failure set.
//
// The enumerators are stepped one element per Next, and once more to find
// the end: that is the walk's enumeration, and a walk that fetched several
// elements per Next would move the positions of the Next failures only.
//
// Every run is a fresh host and a fresh module state; the whole sweep is a
// few hundred runs and takes well under a second.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstdint>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "addin/kivaddin.h"
#include "com/activation.h"
#include "graphdata/module_state.h"
#include "kiv/hostobj/host_calls.h"
#include "platform/services.h"
#include "testkit/memory_host.h"
#include "testkit/recording_chart.h"
#include "testkit/recording_services.h"
#include "view/user_control.h"

namespace {

using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using kiv::hostobj::HostOp;
using kiv::hostobj::HostOpName;
namespace code = com::code;

// --- The tree, as data.

struct TestRecord {
  int32_t kind;
  std::u16string status;
};
struct MaintenanceRecord {
  std::u16string category;
  std::u16string status;
};
struct Item {
  std::string name;
  std::vector<TestRecord> tests;
  std::vector<MaintenanceRecord> maintenance;
};
struct Group {
  std::string name;
  std::vector<Item> items;
  std::vector<Group> groups;
};

// Current group A: its own items, B (with C below it) and the empty D.
// Unlisted texts, kind 0 and the empty status are among the records.
const Group kTree = {
    "A",
    {{"a1",
      {{1, u"Pass"}, {2, u"Fail"}, {1, u"Pass"}},
      {{u"Defect", u"New"}, {u"Issue", u"Complete"}}},
     {"a2", {{3, u""}}, {{u"Change", u"Verified"}}}},
    {{"B",
      {{"b1",
        {{5, u"Cancelled"}, {0, u"Pass"}, {4, u"Deferred"}},
        {{u"ToDo", u"New"}, {u"Defect", u"Odd"}, {u"Else", u"Verified"}}}},
      {{"C", {{"c1", {{2, u"Not Run"}, {1, u"Unlisted"}}, {{u"Issue", u"New"}}}}, {}}}},
     {"D", {}, {}}},
};

// The codes of the texts, as the report kinds define them.
int32_t TestStatusCode(const std::u16string& s) {
  static const std::map<std::u16string, int32_t> codes = {
      {u"Not Run", 1}, {u"Pass", 2}, {u"Fail", 3}, {u"Deferred", 4}, {u"Cancelled", 5}, {u"", 6}};
  const auto it = codes.find(s);
  return it == codes.end() ? 0 : it->second;
}
int32_t MaintStatusCode(const std::u16string& s) {
  static const std::map<std::u16string, int32_t> codes = {
      {u"New", 1}, {u"Verified", 2}, {u"Complete", 3}};
  const auto it = codes.find(s);
  return it == codes.end() ? 0 : it->second;
}
int32_t MaintTypeCode(const std::u16string& s) {
  static const std::map<std::u16string, int32_t> codes = {
      {u"Defect", 1}, {u"Change", 2}, {u"Issue", 3}, {u"ToDo", 4}};
  const auto it = codes.find(s);
  return it == codes.end() ? 0 : it->second;
}

void Build(testkit::MemoryHost& host, const Group& shape, std::optional<testkit::GroupId> parent,
           testkit::GroupId* made) {
  const testkit::GroupId g = parent ? host.Group(*parent, shape.name) : host.Group(shape.name);
  if (made) *made = g;
  for (const Item& item : shape.items) {
    const testkit::ItemId i = host.Item(g, item.name);
    for (const TestRecord& t : item.tests) host.AddTest(i, t.kind, Text(t.status));
    for (const MaintenanceRecord& m : item.maintenance) {
      host.AddMaintenance(i, Text(m.category), Text(m.status));
    }
  }
  for (const Group& sub : shape.groups) Build(host, sub, g, nullptr);
}

// --- What a report does, call by call.

struct Call {
  HostOp op;
  int64_t nth;                               // of its operation, from 1
  std::optional<std::pair<int, int>> cell;   // counted once this call returns
};

class Calls {
 public:
  void Add(HostOp op, std::optional<std::pair<int, int>> cell = {}) {
    calls_.push_back({op, ++seen_[op], cell});
  }
  void Walk(const Group& g, bool tests) {
    Add(HostOp::kItems);
    for (const Item& item : g.items) {
      Add(HostOp::kItemsNext);
      if (tests) {
        Add(HostOp::kTests);
        for (const TestRecord& t : item.tests) {
          Add(HostOp::kTestsNext);
          Add(HostOp::kTestStatus);
          Add(HostOp::kTestKind);
          Add(HostOp::kTestKind, std::pair{t.kind + 1, TestStatusCode(t.status) + 1});
        }
        Add(HostOp::kTestsNext);
      } else {
        Add(HostOp::kMaintenanceRecords);
        for (const MaintenanceRecord& m : item.maintenance) {
          Add(HostOp::kMaintenanceRecordsNext);
          Add(HostOp::kMaintenanceStatus);
          Add(HostOp::kMaintenanceCategory,
              std::pair{MaintTypeCode(m.category) + 1, MaintStatusCode(m.status) + 1});
        }
        Add(HostOp::kMaintenanceRecordsNext);
      }
    }
    Add(HostOp::kItemsNext);
    Add(HostOp::kGroups);
    for (const Group& sub : g.groups) {
      Add(HostOp::kGroupsNext);
      Walk(sub, tests);
    }
    Add(HostOp::kGroupsNext);
  }
  const std::vector<Call>& all() const { return calls_; }
  // Where the n-th call of `op` is; all().size() when there is none.
  std::size_t Position(HostOp op, int64_t nth) const {
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].op == op && calls_[i].nth == nth) return i;
    }
    return calls_.size();
  }
  int64_t count(HostOp op) const {
    const auto it = seen_.find(op);
    return it == seen_.end() ? 0 : it->second;
  }

 private:
  std::vector<Call> calls_;
  std::map<HostOp, int64_t> seen_;
};

struct Kind {
  const char16_t* source;
  int rows, columns;
  std::vector<std::u16string> column_labels;  // cells (0, 1) to (0, 6)
  std::vector<std::u16string> row_labels;     // cells (1, 0) to (5, 0)
};
const Kind kKinds[] = {
    {u"Tests", 5, 6, {u"Not run", u"Pass", u"Failed", u"Deffered", u"Cancelled", u" "},
     {u"Unit", u"Integration", u"System", u"Acceptance", u"Scenario"}},
    {u"Maintenance", 4, 3, {u"New", u"Verified", u"Complete", u"", u"", u""},
     {u"Defects", u"Changes", u"Issues", u"Tasks", u" "}},
};

// The table a run leaves when it stops before call `stop` of `calls`
// (labelled and zeroed: the run got past AddView).
std::vector<std::vector<Variant>> ExpectedTable(const Kind& kind, const Calls& calls,
                                                std::size_t stop) {
  std::vector<std::vector<Variant>> t(31, std::vector<Variant>(31));
  for (int c = 1; c <= 6; ++c) t[0][c] = Text(kind.column_labels[c - 1]);
  for (int r = 1; r <= 5; ++r) t[r][0] = Text(kind.row_labels[r - 1]);
  for (int r = 1; r <= kind.rows + 2; ++r) {
    for (int c = 1; c <= kind.columns + 2; ++c) t[r][c] = int16_t{0};
  }
  for (std::size_t i = 0; i < stop && i < calls.all().size(); ++i) {
    if (const auto& cell = calls.all()[i].cell) {
      Variant& v = t[cell->first][cell->second];
      v = static_cast<int16_t>(v.int16() + 1);
    }
  }
  return t;
}

class FaultSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    com::RegisterLocalClass("Tallyscope.UserControl1", [](com::Ref<com::IUnknown>* made) {
      return view::UserControl1::Create(made);
    });
  }
  void TearDown() override {
    graphdata::ResetGraphData();
    com::UnregisterLocalClass("Tallyscope.UserControl1");
  }

  // One host, its tree, and the add-in, fresh for each run.
  struct Run {
    testkit::MemoryHost host;
    testkit::GroupId a;
    Ref<addin::IKivaddin> addin;
    Run() {
      graphdata::ResetGraphData();
      Build(host, kTree, std::nullopt, &a);
      host.SetCurrentGroup(a);
      Ref<com::IUnknown> made;
      EXPECT_TRUE(addin::CreateKivaddin(&made).ok());
      EXPECT_TRUE(made.As(&addin).ok());
    }
    Status Click(const Kind& kind) {
      Ref<host::IRepository> repository = host.repository();
      Text location(u"TreeView");
      return addin->Kiv_MenuClick(repository, location, Text(u"-Graphs"), Text(kind.source));
    }
  };

  static view::UserControl1* LatestView() {
    return static_cast<view::UserControl1*>(graphdata::GraphControl().get());
  }
  static platform::ChartSnapshot Shown(const view::UserControl1& view) {
    Ref<platform::IChartSnapshot> snapshot;
    EXPECT_TRUE(view.chart().As(&snapshot).ok());
    platform::ChartSnapshot shown;
    EXPECT_TRUE(snapshot->Snapshot(&shown).ok());
    return shown;
  }

  // The module's table against `expected`, cell by cell; the first
  // difference, or "".
  static std::string TableDiffers(const std::vector<std::vector<Variant>>& expected) {
    for (int r = 0; r <= 30; ++r) {
      for (int c = 0; c <= 30; ++c) {
        const Variant* cell = nullptr;
        if (!graphdata::GraphArr().At(r, c, &cell).ok()) return "no cell";
        if (!(*cell == expected[r][c])) {
          std::ostringstream out;
          out << "cell (" << r << ", " << c << ") is " << *cell << ", expected " << expected[r][c];
          return out.str();
        }
      }
    }
    return "";
  }

  // The drawn chart shows the counts of a complete run.
  static void ExpectDrawn(const view::UserControl1& view, const Kind& kind,
                          const std::vector<std::vector<Variant>>& table, const std::string& what) {
    const platform::ChartSnapshot shown = Shown(view);
    EXPECT_EQ(shown.title, Text(std::u16string(kind.source) + u" Summary")) << what;
    ASSERT_EQ(shown.rows, kind.rows) << what;
    ASSERT_EQ(shown.columns, kind.columns) << what;
    for (int r = 1; r <= kind.rows; ++r) {
      for (int c = 1; c <= kind.columns; ++c) {
        EXPECT_EQ(shown.values[r - 1][c - 1], static_cast<double>(table[r + 1][c + 1].int16()))
            << what << ": chart row " << r << ", column " << c;
      }
    }
    EXPECT_EQ(view.GraphSource(), Text(kind.source)) << what;
  }

  // Runs the report with the failures `faults` (positions in `calls`) and
  // checks the run against the first of them.
  void CheckReport(const Kind& kind, const Calls& calls, const std::vector<std::size_t>& faults) {
    Run run;
    std::size_t stop = calls.all().size();
    std::string what = std::string(kind.source == std::u16string(u"Tests") ? "Tests" : "Maintenance");
    for (std::size_t f : faults) {
      stop = std::min(stop, f);
      if (f < calls.all().size()) {
        run.host.calls().FailNth(calls.all()[f].op, calls.all()[f].nth);
        what += std::string(", ") + std::string(HostOpName(calls.all()[f].op)) + " #" +
                std::to_string(calls.all()[f].nth);
      }
    }
    const Status s = run.Click(kind);
    const bool completes = stop == calls.all().size();
    EXPECT_EQ(s.code(), completes ? code::kOk : code::kHostFailure) << what << ": " << s.message();
    ++runs_;
    if (stop == 0) {  // AddView failed: no view, nothing of the module state changed
      EXPECT_FALSE(graphdata::GraphControl()) << what;
      EXPECT_FALSE(graphdata::GraphRepository()) << what;
      EXPECT_EQ(graphdata::GraphRows(), 0) << what;
      EXPECT_EQ(TableDiffers(std::vector<std::vector<Variant>>(31, std::vector<Variant>(31))), "")
          << what;
      EXPECT_EQ(charts_.charts().size(), charts_before_) << what;
      EXPECT_EQ(run.host.live_objects(), 1) << what;
      return;
    }
    view::UserControl1* view = LatestView();
    ASSERT_NE(view, nullptr) << what;
    EXPECT_EQ(graphdata::GraphRepository(), run.host.repository()) << what;
    EXPECT_EQ(graphdata::GraphRows(), kind.rows) << what;
    EXPECT_EQ(graphdata::GraphColumns(), kind.columns) << what;
    const auto table = ExpectedTable(kind, calls, stop);
    EXPECT_EQ(TableDiffers(table), "") << what;
    if (completes) {
      ExpectDrawn(*view, kind, table, what);
    } else {
      EXPECT_TRUE(charts_.last().log().empty()) << what << ": the chart was touched";
      EXPECT_TRUE(view->GraphSource().empty()) << what;
    }
    EXPECT_EQ(run.host.live_objects(), 1) << what << ": everything obtained was released";
    charts_before_ = charts_.charts().size();
  }

  // A complete report, then its view's Update with the failure at `fault`
  // (a position in `calls`, the refresh's own calls).
  void CheckRefresh(const Kind& kind, const Calls& calls, std::size_t fault) {
    Run run;
    ASSERT_TRUE(run.Click(kind).ok());
    view::UserControl1* view = LatestView();
    ASSERT_NE(view, nullptr);
    const platform::ChartSnapshot before = Shown(*view);
    const std::size_t logged = charts_.last().log().size();
    // Counts are nth from the start of the session: the report made them once.
    const HostOp op = fault < calls.all().size() ? calls.all()[fault].op : HostOp::kCurrentItem;
    std::string what = "refresh of " + std::string(kind.source == std::u16string(u"Tests")
                                                       ? "Tests"
                                                       : "Maintenance");
    if (fault < calls.all().size()) {
      run.host.calls().FailNth(op, run.host.calls().count(op) + calls.all()[fault].nth);
      what += std::string(", ") + std::string(HostOpName(op)) + " #" +
              std::to_string(calls.all()[fault].nth);
    }
    const Status s = view->cmdUpdate_click();
    ++runs_;
    const bool completes = fault >= calls.all().size();
    EXPECT_EQ(s.code(), completes ? code::kOk : code::kHostFailure) << what << ": " << s.message();
    const auto table = ExpectedTable(kind, calls, fault);
    EXPECT_EQ(TableDiffers(table), "") << what;
    if (completes) {
      ExpectDrawn(*view, kind, table, what);
    } else {
      EXPECT_EQ(charts_.last().log().size(), logged) << what << ": the chart was touched";
      EXPECT_EQ(Shown(*view).values, before.values) << what;
    }
    EXPECT_EQ(graphdata::GraphRows(), kind.rows) << what;
    EXPECT_EQ(run.host.live_objects(), 1) << what;
  }

  testkit::ChartClass charts_;
  std::size_t charts_before_ = 0;
  int runs_ = 0;
  testkit::RecordingMessageBox box_;
  testkit::RecordingClipboard clipboard_;
  testkit::RecordingPrinter printer_;
  testkit::RecordingEventFailures failures_;
  platform::ScopedServices services_{&box_, &clipboard_, &printer_, &failures_};
};

TEST_F(FaultSweepTest, TheReportStopsAtEveryFailureWithWhatItDidBeforeIt) {
  for (const Kind& kind : kKinds) {
    Calls calls;
    calls.Add(HostOp::kAddView);
    calls.Add(HostOp::kCurrentGroup);
    calls.Walk(kTree, kind.source == std::u16string(u"Tests"));

    // The model is the report's own calls: a run without failures makes
    // exactly these.
    {
      Run run;
      ASSERT_TRUE(run.Click(kind).ok());
      for (int op = 0; op < kiv::hostobj::kHostOpCount; ++op) {
        EXPECT_EQ(run.host.calls().count(static_cast<HostOp>(op)),
                  calls.count(static_cast<HostOp>(op)))
            << HostOpName(static_cast<HostOp>(op));
      }
      charts_before_ = charts_.charts().size();
    }
    // Every position of every operation, and one past the last.
    for (int op = 0; op < kiv::hostobj::kHostOpCount; ++op) {
      for (int64_t n = 1; n <= calls.count(static_cast<HostOp>(op)) + 1; ++n) {
        CheckReport(kind, calls, {calls.Position(static_cast<HostOp>(op), n)});
        if (HasFatalFailure()) return;
      }
    }
    // Two at once, a sample: the first one counts.
    uint32_t seed = 12345;
    const auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int k = 0; k < 60; ++k) {
      const std::size_t size = calls.all().size();
      CheckReport(kind, calls, {next() % size, next() % size});
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(runs_, 200);
}

TEST_F(FaultSweepTest, TheRefreshStopsAtEveryFailureAndKeepsTheLastDrawing) {
  for (const Kind& kind : kKinds) {
    Calls calls;
    calls.Add(HostOp::kCurrentGroup);
    calls.Walk(kTree, kind.source == std::u16string(u"Tests"));
    for (std::size_t fault = 0; fault <= calls.all().size(); ++fault) {
      CheckRefresh(kind, calls, fault);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(runs_, 100);
}

}  // namespace
