// The chart's members through the late-bound path, by number: the view's
// drawing, the declared types and passing, the failures, and lifetimes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "chart/members.h"
#include "com/object.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/chart_widget.h"
#include "platform/chart/tests/chart_testkit.h"
#include "platform/control.h"

namespace {

using chart_test::Call;
using chart_test::Get;
using chart_test::Put;
using chart_test::SnapshotOf;
using com::Ref;
using com::Status;
using com::Variant;

Ref<com::IUnknown> NewChart() {
  Ref<com::IUnknown> chart;
  EXPECT_TRUE(platform::chart::CreateChartControl(nullptr, &chart).ok());
  return chart;
}

Variant I16(int v) { return Variant(static_cast<int16_t>(v)); }

// Sets the grid size and one cell through by-reference integers.
Status SetSize(const Ref<com::IUnknown>& chart, int rows, int columns) {
  Variant r = I16(rows), c = I16(columns);
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kColumnTotal, {Variant::ByRef(c)}));
  return Put(chart, ::chart::kRowTotal, {Variant::ByRef(r)});
}

Status SetCell(const Ref<com::IUnknown>& chart, int row, int column, const com::Text& text) {
  Variant r = I16(row), c = I16(column);
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kCursorColumn, {Variant::ByRef(c)}));
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kCursorRow, {Variant::ByRef(r)}));
  return Put(chart, ::chart::kCursorValue, {Variant(text)});
}

Status Label(const Ref<com::IUnknown>& chart, com::DispId which, int index, int level,
             const char16_t* text) {
  Ref<com::IUnknown> grid;
  COM_RETURN_IF_ERROR(Get(chart, ::chart::kGridObject, {}, &grid));
  return Put(grid, which, {I16(index), I16(level), Variant(text)});
}

TEST(ChartMembersTest, TheViewsDrawingSetsEverything) {
  const std::size_t objects_before = com::LiveObjectCount();
  {
    Ref<com::IUnknown> chart = NewChart();
    ASSERT_TRUE(Put(chart, ::chart::kChartKind, {Variant(int32_t{7})}).ok());
    const chart_test::Report report = chart_test::TestsReport();
    const Status drawn = chart_test::DrawLikeTheView(chart, report);
    ASSERT_TRUE(drawn.ok()) << drawn.message();

    const platform::ChartSnapshot s = SnapshotOf(chart);
    EXPECT_EQ(s.kind, 0);
    EXPECT_EQ(s.rows, 5);
    EXPECT_EQ(s.columns, 6);
    EXPECT_EQ(s.title, u"Tests Summary");
    EXPECT_EQ(s.axis_titles[0], u"Type of Tests");
    EXPECT_EQ(s.axis_titles[1], u"Number of Entries");
    EXPECT_EQ(s.row_labels, report.rows);
    EXPECT_EQ(s.column_labels, report.columns);
    ASSERT_EQ(s.values.size(), 5u);
    for (int r = 0; r < 5; ++r) {
      ASSERT_EQ(s.values[r].size(), 6u);
      for (int c = 0; c < 6; ++c) {
        ASSERT_TRUE(s.values[r][c].has_value());
        EXPECT_EQ(*s.values[r][c], std::stod(report.values[r][c].ToUtf8())) << r << "," << c;
      }
    }
    // The drawing left a picture of the chart on the clipboard.
    EXPECT_GT(chart_test::ClipboardPicture().Width(), 0);
  }
  EXPECT_EQ(com::LiveObjectCount(), objects_before);
}

TEST(ChartMembersTest, CodedActionLeavesItsIntegersAlone) {
  Ref<com::IUnknown> chart = NewChart();
  for (int code : {4, 3}) {
    Variant a = I16(11), b = I16(-2), c = I16(0), d = I16(32767);
    ASSERT_TRUE(Call(chart, ::chart::kCodedAction,
                     {I16(code), Variant::ByRef(a), Variant::ByRef(b), Variant::ByRef(c),
                      Variant::ByRef(d)})
                    .ok());
    EXPECT_EQ(a, I16(11));
    EXPECT_EQ(b, I16(-2));
    EXPECT_EQ(c, I16(0));
    EXPECT_EQ(d, I16(32767));
  }
}

// Calls the dispatch table must refuse before anything happens.
TEST(ChartMembersTest, TheTableRejectsWrongTypesAndShapes) {
  Ref<com::IUnknown> chart = NewChart();
  ASSERT_TRUE(SetSize(chart, 2, 2).ok());
  Variant int32_target(int32_t{1}), text_target(u"1");
  struct Case {
    const char* what;
    com::DispId id;
    com::InvokeKind kind;
    std::function<std::vector<Variant>()> args;
    int32_t code;
  };
  const auto put = com::InvokeKind::kPropertyPut;
  const Case cases[] = {
      {"RowTotal by reference to an Int32", ::chart::kRowTotal, put,
       [&] { return std::vector<Variant>{Variant::ByRef(int32_target)}; },
       com::code::kBadArgumentType},
      {"CursorRow by reference to a text", ::chart::kCursorRow, put,
       [&] { return std::vector<Variant>{Variant::ByRef(text_target)}; },
       com::code::kBadArgumentType},
      {"ChartKind as a word", ::chart::kChartKind, put,
       [] { return std::vector<Variant>{Variant(u"bars")}; }, com::code::kBadArgumentType},
      {"ColumnTotal beyond 16 bits", ::chart::kColumnTotal, put,
       [] { return std::vector<Variant>{Variant(int32_t{40000})}; }, com::code::kOverflow},
      {"CursorValue without a value", ::chart::kCursorValue, put,
       [] { return std::vector<Variant>{}; }, com::code::kBadArgumentCount},
      {"CodedAction with the code only", ::chart::kCodedAction, com::InvokeKind::kMethod,
       [] { return std::vector<Variant>{I16(4)}; }, com::code::kBadArgumentCount},
      {"CopyPicture with an argument", ::chart::kCopyPicture, com::InvokeKind::kMethod,
       [] { return std::vector<Variant>{I16(1)}; }, com::code::kBadArgumentCount},
      {"HeadingObject put", ::chart::kHeadingObject, put,
       [] { return std::vector<Variant>{Variant(u"x")}; }, com::code::kMemberNotFound},
      {"an unpublished number", 77, com::InvokeKind::kMethod, [] { return std::vector<Variant>{}; },
       com::code::kMemberNotFound},
  };
  const platform::ChartSnapshot before = SnapshotOf(chart);
  for (const Case& c : cases) {
    std::vector<Variant> args = c.args();
    const Status s = com::Invoke(chart, c.id, c.kind, args);
    EXPECT_TRUE(s.Is(c.code)) << c.what << ": " << s.message();
  }
  EXPECT_EQ(SnapshotOf(chart).rows, before.rows);
  EXPECT_EQ(SnapshotOf(chart).columns, before.columns);
  EXPECT_EQ(SnapshotOf(chart).kind, before.kind);

  // The sub-objects check their arguments the same way.
  Ref<com::IUnknown> plot, grid;
  ASSERT_TRUE(Get(chart, ::chart::kPlotObject, {}, &plot).ok());
  ASSERT_TRUE(Get(chart, ::chart::kGridObject, {}, &grid).ok());
  Ref<com::IUnknown> axis;
  EXPECT_TRUE(Get(plot, ::chart::kAxisObject, {}, &axis).Is(com::code::kBadArgumentCount));
  EXPECT_TRUE(
      Put(grid, ::chart::kRowLabel, {I16(1), Variant(u"Unit")}).Is(com::code::kBadArgumentCount));
  EXPECT_TRUE(Put(grid, ::chart::kColumnLabel, {Variant(u"one"), I16(1), Variant(u"Pass")})
                  .Is(com::code::kBadArgumentType));
}

// Values the members refuse themselves, with a detail naming what was
// wrong; nothing of the chart changes.
TEST(ChartMembersTest, BadValuesFailClearlyAndChangeNothing) {
  struct Case {
    const char* what;
    std::function<Status(const Ref<com::IUnknown>&)> call;
    int32_t code;
    const char* detail;
  };
  const auto axis_title = [](int32_t axis) {
    return [axis](const Ref<com::IUnknown>& chart) {
      return chart_test::SetAxisTitle(chart, axis, u"Kind");
    };
  };
  const Case cases[] = {
      {"kind 10", [](auto& c) { return Put(c, ::chart::kChartKind, {Variant(int32_t{10})}); },
       com::code::kInvalidArgument, "ChartKind 10"},
      {"kind -1", [](auto& c) { return Put(c, ::chart::kChartKind, {Variant(int32_t{-1})}); },
       com::code::kInvalidArgument, "ChartKind -1"},
      {"negative rows", [](auto& c) { return Put(c, ::chart::kRowTotal, {I16(-1)}); },
       com::code::kInvalidArgument, "RowTotal -1"},
      {"too many columns", [](auto& c) { return Put(c, ::chart::kColumnTotal, {I16(5000)}); },
       com::code::kInvalidArgument, "ColumnTotal 5000"},
      {"cursor row 0", [](auto& c) { return Put(c, ::chart::kCursorRow, {I16(0)}); },
       com::code::kSubscriptOutOfRange, "CursorRow 0"},
      {"cursor row past the grid", [](auto& c) { return Put(c, ::chart::kCursorRow, {I16(4)}); },
       com::code::kSubscriptOutOfRange, "CursorRow 4"},
      {"cursor column past the grid",
       [](auto& c) { return Put(c, ::chart::kCursorColumn, {I16(3)}); },
       com::code::kSubscriptOutOfRange, "CursorColumn 3"},
      {"a word for a value", [](auto& c) { return SetCell(c, 1, 1, u"many"); },
       com::code::kTypeMismatch, "\"many\" is not a number"},
      {"digits and a word", [](auto& c) { return SetCell(c, 1, 1, u"12 tests"); },
       com::code::kTypeMismatch, "\"12 tests\""},
      {"a number too large", [](auto& c) { return SetCell(c, 1, 1, u"1e999"); },
       com::code::kTypeMismatch, "\"1e999\""},
      {"row label 4", [](auto& c) { return Label(c, ::chart::kRowLabel, 4, 1, u"x"); },
       com::code::kSubscriptOutOfRange, "row label 4"},
      {"column label 0", [](auto& c) { return Label(c, ::chart::kColumnLabel, 0, 1, u"x"); },
       com::code::kSubscriptOutOfRange, "column label 0"},
      {"label index 2", [](auto& c) { return Label(c, ::chart::kRowLabel, 1, 2, u"x"); },
       com::code::kInvalidArgument, "label index 2"},
      {"axis 2", axis_title(2), com::code::kInvalidArgument, "AxisObject 2"},
      {"axis -1", axis_title(-1), com::code::kInvalidArgument, "AxisObject -1"},
      {"axis index 2",
       [](auto& c) {
         Ref<com::IUnknown> plot, axis;
         COM_RETURN_IF_ERROR(Get(c, ::chart::kPlotObject, {}, &plot));
         return Get(plot, ::chart::kAxisObject, {Variant(int32_t{0}), I16(2)}, &axis);
       },
       com::code::kInvalidArgument, "one index"},
      {"coded action 7",
       [](auto& c) {
         Variant a = I16(0);
         return Call(
             c, ::chart::kCodedAction,
             {I16(7), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a)});
       },
       com::code::kInvalidArgument, "CodedAction 7"},
  };
  for (const Case& c : cases) {
    Ref<com::IUnknown> chart = NewChart();
    ASSERT_TRUE(SetSize(chart, 3, 2).ok());
    ASSERT_TRUE(SetCell(chart, 1, 1, u"5").ok());
    const Status s = c.call(chart);
    EXPECT_TRUE(s.Is(c.code)) << c.what << ": " << s.message();
    EXPECT_NE(s.message().find(c.detail), std::string::npos) << c.what << ": " << s.message();
    const platform::ChartSnapshot after = SnapshotOf(chart);
    EXPECT_EQ(after.kind, 0) << c.what;
    EXPECT_EQ(after.rows, 3) << c.what;
    EXPECT_EQ(after.columns, 2) << c.what;
    EXPECT_EQ(after.values[0][0], 5.0) << c.what;
    EXPECT_TRUE(after.row_labels[0].is_null()) << c.what;
    EXPECT_TRUE(after.axis_titles[0].is_null()) << c.what;
  }
}

TEST(ChartMembersTest, ResizingKeepsWhatFitsAndTheCursorIsCheckedAgain) {
  Ref<com::IUnknown> chart = NewChart();
  ASSERT_TRUE(SetSize(chart, 3, 3).ok());
  for (int r = 1; r <= 3; ++r) {
    ASSERT_TRUE(Label(chart, ::chart::kRowLabel, r, 1, r == 1 ? u"Unit" : u" ").ok());
    for (int c = 1; c <= 3; ++c) {
      ASSERT_TRUE(SetCell(chart, r, c, com::Text::FromUtf8(std::to_string(10 * r + c))).ok());
    }
  }
  ASSERT_TRUE(Label(chart, ::chart::kColumnLabel, 3, 1, u"Deffered").ok());
  ASSERT_TRUE(SetCell(chart, 3, 3, u"").ok());  // an empty text clears the cell

  ASSERT_TRUE(SetSize(chart, 2, 2).ok());
  // The cursor still points at (3, 3), outside the smaller grid.
  EXPECT_TRUE(
      Put(chart, ::chart::kCursorValue, {Variant(u"1")}).Is(com::code::kSubscriptOutOfRange));
  ASSERT_TRUE(SetSize(chart, 4, 3).ok());

  const platform::ChartSnapshot s = SnapshotOf(chart);
  ASSERT_EQ(s.rows, 4);
  ASSERT_EQ(s.columns, 3);
  EXPECT_EQ(s.values[0][0], 11.0);
  EXPECT_EQ(s.values[1][1], 22.0);
  EXPECT_FALSE(s.values[0][2].has_value());  // cut off by the shrink
  EXPECT_FALSE(s.values[2][0].has_value());
  EXPECT_FALSE(s.values[3][2].has_value());
  EXPECT_EQ(s.row_labels[0], u"Unit");
  EXPECT_EQ(s.row_labels[1], u" ");
  EXPECT_TRUE(s.row_labels[2].is_null());
  EXPECT_TRUE(s.column_labels[2].is_null());
}

TEST(ChartMembersTest, SubObjectsStaySafeAfterTheChartIsReleased) {
  const std::size_t objects_before = com::LiveObjectCount();
  Ref<com::IUnknown> heading, grid, axis_heading;
  {
    Ref<com::IUnknown> chart = NewChart();
    ASSERT_TRUE(SetSize(chart, 2, 2).ok());
    Ref<com::IUnknown> plot, axis;
    ASSERT_TRUE(Get(chart, ::chart::kHeadingObject, {}, &heading).ok());
    ASSERT_TRUE(Get(chart, ::chart::kGridObject, {}, &grid).ok());
    ASSERT_TRUE(Get(chart, ::chart::kPlotObject, {}, &plot).ok());
    ASSERT_TRUE(Get(plot, ::chart::kAxisObject, {Variant(int32_t{1})}, &axis).ok());
    ASSERT_TRUE(Get(axis, ::chart::kAxisHeadingObject, {}, &axis_heading).ok());
  }
  EXPECT_TRUE(Put(heading, ::chart::kHeadingText, {Variant(u"Late title")}).ok());
  EXPECT_TRUE(Put(axis_heading, ::chart::kAxisHeadingText, {Variant(u"Late axis")}).ok());
  EXPECT_TRUE(Put(grid, ::chart::kColumnLabel, {I16(2), I16(1), Variant(u"Late")}).ok());
  EXPECT_TRUE(Put(grid, ::chart::kColumnLabel, {I16(3), I16(1), Variant(u"x")})
                  .Is(com::code::kSubscriptOutOfRange));
  heading.reset();
  grid.reset();
  axis_heading.reset();
  EXPECT_EQ(com::LiveObjectCount(), objects_before);
}

TEST(ChartMembersTest, AWidgetTakenByItsContainerGoesWithIt) {
  Ref<com::IUnknown> chart = NewChart();
  Ref<platform::IControl> control;
  ASSERT_TRUE(chart.As(&control).ok());
  auto container = std::make_unique<QWidget>();
  ASSERT_NE(control->widget(), nullptr);
  control->widget()->setParent(container.get());
  container->resize(400, 300);
  control->widget()->resize(400, 300);
  container.reset();

  EXPECT_EQ(control->widget(), nullptr);
  EXPECT_TRUE(SetSize(chart, 2, 2).ok());
  EXPECT_TRUE(SetCell(chart, 2, 2, u"7").ok());
  EXPECT_TRUE(Call(chart, ::chart::kClosingAction).ok());
  EXPECT_TRUE(Call(chart, ::chart::kCopyPicture).Is(com::code::kNoObject));
  EXPECT_EQ(SnapshotOf(chart).values[1][1], 7.0);
}

// Filling the grid builds nothing; the chart is built once afterwards, and
// a hold keeps the screen from repainting until it is released.
TEST(ChartMembersTest, FillingBuildsOnceAndHoldsDelayTheRepaint) {
  Ref<com::IUnknown> chart = NewChart();
  auto* widget = dynamic_cast<platform::chart::ChartWidget*>(chart_test::WidgetOf(chart));
  ASSERT_NE(widget, nullptr);
  widget->show();
  QApplication::processEvents();
  const int shown = widget->builds();

  ASSERT_TRUE(chart_test::DrawLikeTheView(chart, chart_test::TestsReport()).ok());
  QApplication::processEvents();
  EXPECT_EQ(widget->builds(), shown + 1);  // for the copy; the repaint reuses it

  Variant a = I16(0);
  ASSERT_TRUE(
      Call(chart, ::chart::kCodedAction,
           {I16(4), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a)})
          .ok());
  ASSERT_TRUE(Put(chart, ::chart::kChartKind, {Variant(int32_t{3})}).ok());
  QApplication::processEvents();
  EXPECT_EQ(widget->builds(), shown + 1);
  ASSERT_TRUE(
      Call(chart, ::chart::kCodedAction,
           {I16(3), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a), Variant::ByRef(a)})
          .ok());
  QApplication::processEvents();
  EXPECT_EQ(widget->builds(), shown + 2);
}

}  // namespace
