// One suite, two charts: the chart control and the test kit's recording
// chart, which the view's tests draw into in its place, must take and refuse
// the same calls alike. Every case runs against both; a recording chart that
// drifts from the control fails here.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "chart/members.h"
#include "com/object.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/tests/chart_testkit.h"
#include "testkit/recording_chart.h"

namespace {

using chart_test::Call;
using chart_test::Get;
using chart_test::I16;
using chart_test::Put;
using chart_test::SetCell;
using chart_test::SetSize;
using chart_test::SnapshotOf;
using com::Ref;
using com::Status;
using com::Variant;
namespace code = com::code;

// The test parameter: a name for messages and test names, and a function that builds one chart.
// Both are plain pointers, so a maker copies freely, but the name must outlive the run, as the
// string literals at the end do.
struct ChartMaker {
  const char* name;
  Ref<com::IUnknown> (*make)();
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ChartMaker. Without it a failing case would print its parameter as raw bytes.
void PrintTo(const ChartMaker& maker, std::ostream* out) { *out << maker.name; }

// EXPECT_TRUE is used because the ASSERT macros return without a value and so do not compile in a
// function that returns one. A failed creation is recorded and the caller still gets whatever the
// Ref holds.
Ref<com::IUnknown> NewControl() {
  Ref<com::IUnknown> chart;
  EXPECT_TRUE(platform::chart::CreateChartControl(nullptr, &chart).ok());
  return chart;
}

// The local Ref is released on return, so the Ref handed back has to hold a reference of its own.
// The tests that compare LiveObjectCount run with this maker too and would show a reference too
// many.
Ref<com::IUnknown> NewRecordingChart() {
  Ref<testkit::RecordingChart> chart = com::Make<testkit::RecordingChart>();
  return Ref<com::IUnknown>::Share(chart->Identity());
}

class ChartConformanceTest : public ::testing::TestWithParam<ChartMaker> {
 protected:
  // GetParam is valid only while a parameterized test runs, so charts are made inside test bodies.
  // Each call makes a new chart, which is how the loops below keep one case from touching the
  // next.
  static Ref<com::IUnknown> NewChart() { return GetParam().make(); }
};

// Fetches the grid and puts a label on it with the argument list exactly as given, so a case can
// pass a malformed one. A full list is the row or column number, then the label index, then the
// text, since a property put carries its value last. If the grid cannot be had, that status is
// returned instead.
Status Label(const Ref<com::IUnknown>& chart, com::DispId which, std::vector<Variant> args) {
  Ref<com::IUnknown> grid;
  COM_RETURN_IF_ERROR(Get(chart, ::chart::kGridObject, {}, &grid));
  return com::Invoke(grid, which, com::InvokeKind::kPropertyPut, args);
}

// Asks the plot for an axis with a raw argument list, so that cases can pass no axis at all or a
// second index. The axis itself is dropped on return; the status is what counts.
Status AxisObject(const Ref<com::IUnknown>& chart, std::vector<Variant> args) {
  Ref<com::IUnknown> plot, axis;
  COM_RETURN_IF_ERROR(Get(chart, ::chart::kPlotObject, {}, &plot));
  Ref<com::IDispatch> dispatch;
  COM_RETURN_IF_ERROR(com::Cast(plot, &dispatch));
  return com::GetObject(dispatch.get(), ::chart::kAxisObject, args, &axis);
}

// The four integers after the code go by reference to locals, which live until the call has
// returned. Their values afterwards are ignored here; chart_members_test.cpp checks that the
// control leaves them alone.
Status CodedAction(const Ref<com::IUnknown>& chart, int code) {
  Variant a = I16(0), b = I16(0), c = I16(0), d = I16(0);
  return Call(
      chart, ::chart::kCodedAction,
      {I16(code), Variant::ByRef(a), Variant::ByRef(b), Variant::ByRef(c), Variant::ByRef(d)});
}

// Calls both refuse, with the code and (where the chart itself refuses) a
// detail naming what was wrong. Each runs on a 3 by 2 grid whose cell
// (1, 1) holds 5 and under whose cursor it lies; afterwards nothing of the
// chart has changed, the cursor included.
TEST_P(ChartConformanceTest, RefusesTheSameCallsAndChangesNothing) {
  using Chart = Ref<com::IUnknown>;
  const auto put = com::InvokeKind::kPropertyPut;
  const auto method = com::InvokeKind::kMethod;
  // Turns a member number, an invoke kind and an argument builder into a call that can run later
  // on a given chart. The inner lambda copies all three, because references to these parameters
  // would dangle once this one returns. The arguments come from a function so that the list,
  // by-reference entries included, is built when the call is made.
  const auto invoke = [](com::DispId id, com::InvokeKind kind,
                         std::function<std::vector<Variant>()> args) {
    return [=](const Chart& c) {
      std::vector<Variant> list = args();
      return com::Invoke(c, id, kind, list);
    };
  };
  // Targets for the by-reference cases, declared ahead of the table because its lambdas capture
  // them by reference. Both hold 1, which would be in range as a row total or a cursor row on the
  // 3 by 2 grid, so only the type can be the ground for refusal.
  Variant int32_target(int32_t{1}), text_target(u"1");
  struct Case {
    const char* what;
    std::function<Status(const Chart&)> call;
    int32_t code;
    const char* detail;  // null: the dispatch layer's own message
  };
  // The code tells which layer refused. A ColumnTotal of 40000 does not fit in 16 bits (at most
  // 32767) and fails with kOverflow before the chart sees it, while 5000 fits, reaches the chart
  // and fails there with kInvalidArgument and a detail.
  const Case cases[] = {
      // What the declarations refuse.
      {"RowTotal by reference to an Int32",
       invoke(::chart::kRowTotal, put, [&] { return std::vector{Variant::ByRef(int32_target)}; }),
       code::kBadArgumentType, nullptr},
      {"CursorRow by reference to a text",
       invoke(::chart::kCursorRow, put, [&] { return std::vector{Variant::ByRef(text_target)}; }),
       code::kBadArgumentType, nullptr},
      {"ChartKind as a word",
       invoke(::chart::kChartKind, put, [] { return std::vector{Variant(u"bars")}; }),
       code::kBadArgumentType, nullptr},
      {"ColumnTotal beyond 16 bits",
       invoke(::chart::kColumnTotal, put, [] { return std::vector{Variant(int32_t{40000})}; }),
       code::kOverflow, nullptr},
      {"CursorValue without a value",
       invoke(::chart::kCursorValue, put, [] { return std::vector<Variant>{}; }),
       code::kBadArgumentCount, nullptr},
      {"CodedAction with the code only",
       invoke(::chart::kCodedAction, method, [] { return std::vector{I16(4)}; }),
       code::kBadArgumentCount, nullptr},
      {"CopyPicture with an argument",
       invoke(::chart::kCopyPicture, method, [] { return std::vector{I16(1)}; }),
       code::kBadArgumentCount, nullptr},
      {"HeadingObject put",
       invoke(::chart::kHeadingObject, put, [] { return std::vector{Variant(u"x")}; }),
       code::kMemberNotFound, nullptr},
      {"an unpublished number", invoke(77, method, [] { return std::vector<Variant>{}; }),
       code::kMemberNotFound, nullptr},
      {"AxisObject without an axis", [](const Chart& c) { return AxisObject(c, {}); },
       code::kBadArgumentCount, nullptr},
      {"RowLabel without a number",
       [](const Chart& c) {
         // The last argument is the value, so this list holds just one of the two numbers a label
         // needs.
         return Label(c, ::chart::kRowLabel, {I16(1), Variant(u"Unit")});
       },
       code::kBadArgumentCount, nullptr},
      {"ColumnLabel numbered by a word",
       [](const Chart& c) {
         // The word stands where the column number belongs and is refused for its type, before any
         // range check could apply.
         return Label(c, ::chart::kColumnLabel, {Variant(u"one"), I16(1), Variant(u"Pass")});
       },
       code::kBadArgumentType, nullptr},
      // What the chart refuses itself.
      {"kind 10",
       [](const Chart& c) { return Put(c, ::chart::kChartKind, {Variant(int32_t{10})}); },
       code::kInvalidArgument, "ChartKind 10"},
      {"kind -1",
       [](const Chart& c) { return Put(c, ::chart::kChartKind, {Variant(int32_t{-1})}); },
       code::kInvalidArgument, "ChartKind -1"},
      {"negative rows", [](const Chart& c) { return Put(c, ::chart::kRowTotal, {I16(-1)}); },
       code::kInvalidArgument, "RowTotal -1"},
      {"too many columns",
       [](const Chart& c) { return Put(c, ::chart::kColumnTotal, {I16(5000)}); },
       code::kInvalidArgument, "ColumnTotal 5000"},
      {"too many rows", [](const Chart& c) { return Put(c, ::chart::kRowTotal, {I16(101)}); },
       code::kInvalidArgument, "RowTotal 101"},
      {"cursor row 0", [](const Chart& c) { return Put(c, ::chart::kCursorRow, {I16(0)}); },
       code::kSubscriptOutOfRange, "CursorRow 0"},
      {"cursor row past the grid",
       [](const Chart& c) { return Put(c, ::chart::kCursorRow, {I16(4)}); },
       code::kSubscriptOutOfRange, "CursorRow 4"},
      {"cursor column past the grid",
       [](const Chart& c) { return Put(c, ::chart::kCursorColumn, {I16(3)}); },
       code::kSubscriptOutOfRange, "CursorColumn 3"},
      {"a word for a value", [](const Chart& c) { return SetCell(c, 1, 1, u"many"); },
       code::kTypeMismatch, "\"many\" is not a number"},
      {"a status for a value", [](const Chart& c) { return SetCell(c, 1, 1, u"Pass"); },
       code::kTypeMismatch, "\"Pass\""},
      {"digits and a word", [](const Chart& c) { return SetCell(c, 1, 1, u"12 tests"); },
       code::kTypeMismatch, "\"12 tests\""},
      {"a number too large", [](const Chart& c) { return SetCell(c, 1, 1, u"1e999"); },
       code::kTypeMismatch, "\"1e999\""},
      {"row label 4",
       [](const Chart& c) {
         // The grid has 3 rows, so 4 is the first number past its end.
         return Label(c, ::chart::kRowLabel, {I16(4), I16(1), Variant(u"x")});
       },
       code::kSubscriptOutOfRange, "row label 4"},
      {"column label 0",
       [](const Chart& c) {
         // Labels are numbered from 1, so 0 lies just before the first column.
         return Label(c, ::chart::kColumnLabel, {I16(0), I16(1), Variant(u"x")});
       },
       code::kSubscriptOutOfRange, "column label 0"},
      {"label index 2",
       [](const Chart& c) {
         // Row 1 exists, so only the second number can be at fault. A wrong label index is
         // kInvalidArgument, unlike a wrong row or column, which is kSubscriptOutOfRange.
         return Label(c, ::chart::kRowLabel, {I16(1), I16(2), Variant(u"x")});
       },
       code::kInvalidArgument, "label index 2"},
      {"axis 2", [](const Chart& c) { return chart_test::SetAxisTitle(c, 2, u"Kind"); },
       code::kInvalidArgument, "AxisObject 2"},
      {"axis -1", [](const Chart& c) { return chart_test::SetAxisTitle(c, -1, u"Kind"); },
       code::kInvalidArgument, "AxisObject -1"},
      {"axis index 2",
       [](const Chart& c) {
         // Axis 0 is a good axis, which leaves the second index, 2, as the reason for refusal. Its
         // accepted counterpart, index 1, is among the edge cases below.
         return AxisObject(c, {Variant(int32_t{0}), I16(2)});
       },
       code::kInvalidArgument, "one index"},
      {"coded action 7", [](const Chart& c) { return CodedAction(c, 7); }, code::kInvalidArgument,
       "CodedAction 7"},
  };
  for (const Case& c : cases) {
    Chart chart = NewChart();
    // The size is set first so that cell (1, 1) is sure to lie in the grid when it is written.
    ASSERT_TRUE(SetSize(chart, 3, 2).ok());
    ASSERT_TRUE(SetCell(chart, 1, 1, u"5").ok());
    const Status s = c.call(chart);
    // A wrong code is recorded without ending the test, so the state checks below still run for
    // this case and the later cases still get their turn.
    EXPECT_TRUE(s.Is(c.code)) << c.what << ": " << s.message();
    if (c.detail) {
      // The detail need only occur somewhere in the message, so the two charts may word the rest
      // differently.
      EXPECT_NE(s.message().find(c.detail), std::string::npos) << c.what << ": " << s.message();
    }
    const platform::ChartSnapshot after = SnapshotOf(chart);
    // No setup step sets the kind, so this also requires that a new chart starts with kind 0.
    EXPECT_EQ(after.kind, 0) << c.what;
    EXPECT_EQ(after.rows, 3) << c.what;
    EXPECT_EQ(after.columns, 2) << c.what;
    // An ASSERT, because the next checks index rows 0 and 2 and would read past the end of a
    // shorter list.
    ASSERT_EQ(after.values.size(), 3u) << c.what;
    EXPECT_EQ(after.values[0][0], 5.0) << c.what;
    // Cell (3, 2), the last of the grid, was never written. A blank cell is an optional without a
    // value, not a zero.
    EXPECT_FALSE(after.values[2][1].has_value()) << c.what;
    // Null means that no title was ever put, which differs from a title that holds a text.
    EXPECT_TRUE(after.title.is_null()) << c.what;
    EXPECT_TRUE(after.row_labels[0].is_null()) << c.what;
    EXPECT_TRUE(after.axis_titles[0].is_null()) << c.what;
    // The cursor stayed on (1, 1).
    ASSERT_TRUE(Put(chart, ::chart::kCursorValue, {Variant(u"9")}).ok()) << c.what;
    // The put names no cell, so the 9 goes wherever the cursor is. Had the refused CursorRow 4
    // been stored all the same, the put would have missed row 1 and values[0][0] would still be 5.
    EXPECT_EQ(SnapshotOf(chart).values[0][0], 9.0) << c.what;
  }
}

// Calls at the edges of what the charts take, each on a new chart.
TEST_P(ChartConformanceTest, TakesTheSameCallsAtTheEdges) {
  using Chart = Ref<com::IUnknown>;
  struct Case {
    const char* what;
    std::function<Status(const Chart&)> call;
    std::function<bool(const platform::ChartSnapshot&)> shows;  // null: taking it is all
  };
  // Several entries are the accepted neighbours of refusals above: kind 9 against 10, 100 rows
  // against 101, no rows against -1. Moving a limit means changing both tables.
  const Case cases[] = {
      {"a value before any cursor goes to row 1, column 1",
       [](const Chart& c) {
         COM_RETURN_IF_ERROR(SetSize(c, 2, 2));
         // Neither CursorRow nor CursorColumn has been put, so the value shows where a new chart's
         // cursor starts.
         return Put(c, ::chart::kCursorValue, {Variant(u"3")});
       },
       [](const auto& s) { return s.values[0][0] == 3.0 && !s.values[1][1]; }},
      {"an empty text blanks a point",
       [](const Chart& c) {
         COM_RETURN_IF_ERROR(SetSize(c, 1, 1));
         COM_RETURN_IF_ERROR(SetCell(c, 1, 1, u"4"));
         return SetCell(c, 1, 1, u"");
       },
       [](const auto& s) { return !s.values[0][0]; }},
      {"a blank text blanks a point",
       [](const Chart& c) {
         COM_RETURN_IF_ERROR(SetSize(c, 1, 1));
         // The cell is filled first, so that a blank result proves the value was removed and not
         // merely never there.
         COM_RETURN_IF_ERROR(SetCell(c, 1, 1, u"4"));
         return SetCell(c, 1, 1, u" \t ");
       },
       [](const auto& s) { return !s.values[0][0]; }},
      {"decimals, signs and blanks around a number",
       [](const Chart& c) {
         COM_RETURN_IF_ERROR(SetSize(c, 1, 2));
         COM_RETURN_IF_ERROR(SetCell(c, 1, 1, u" -3.5"));
         // Exponents are read, so this is 1000. The refused "1e999" has the same form but exceeds
         // the largest double, about 1.8e308.
         return SetCell(c, 1, 2, u"1e3 ");
       },
       [](const auto& s) { return s.values[0][0] == -3.5 && s.values[0][1] == 1000.0; }},
      {"kind 9", [](const Chart& c) { return Put(c, ::chart::kChartKind, {Variant(int32_t{9})}); },
       [](const auto& s) { return s.kind == 9; }},
      {"a kind given as a 16-bit integer",
       [](const Chart& c) { return Put(c, ::chart::kChartKind, {I16(4)}); },
       [](const auto& s) { return s.kind == 4; }},
      {"100 rows and 100 columns", [](const Chart& c) { return SetSize(c, 100, 100); },
       [](const auto& s) { return s.rows == 100 && s.columns == 100; }},
      {"no rows", [](const Chart& c) { return SetSize(c, 0, 3); },
       [](const auto& s) { return s.rows == 0 && s.columns == 3 && s.values.empty(); }},
      {"a total passed by value",
       [](const Chart& c) { return Put(c, ::chart::kRowTotal, {I16(2)}); },
       [](const auto& s) { return s.rows == 2; }},
      {"axis index 1",
       [](const Chart& c) {
         return AxisObject(c, {Variant(int32_t{1}), I16(1)});
       },
       nullptr},
      {"coded actions 4 and 3, holds nested",
       [](const Chart& c) {
         // The count of holds goes 1, 2, 1, 0, and the last release finds none left and must still
         // succeed.
         COM_RETURN_IF_ERROR(CodedAction(c, 4));
         COM_RETURN_IF_ERROR(CodedAction(c, 4));
         COM_RETURN_IF_ERROR(CodedAction(c, 3));
         COM_RETURN_IF_ERROR(CodedAction(c, 3));
         return CodedAction(c, 3);  // one more release than holds
       },
       nullptr},
      {"legend off and on",
       [](const Chart& c) {
         // Only acceptance is checked here; what the switch does to the control's legend is tested
         // in chart_picture_test.cpp.
         COM_RETURN_IF_ERROR(Put(c, ::chart::kDisplaySwitch, {Variant(false)}));
         return Put(c, ::chart::kDisplaySwitch, {Variant(true)});
       },
       nullptr},
      {"closing with no hold", [](const Chart& c) { return Call(c, ::chart::kClosingAction); },
       nullptr},
  };
  for (const Case& c : cases) {
    Chart chart = NewChart();
    const Status s = c.call(chart);
    EXPECT_TRUE(s.ok()) << c.what << ": " << s.message();
    if (c.shows) {
      EXPECT_TRUE(c.shows(SnapshotOf(chart))) << c.what;
    }
  }
}

TEST_P(ChartConformanceTest, TheViewsDrawingSetsEverythingAndReleasesEveryPart) {
  // Counted before the chart exists. The inner block ends the life of the chart and the snapshot
  // before the second count.
  const std::size_t objects_before = com::LiveObjectCount();
  {
    Ref<com::IUnknown> chart = NewChart();
    // Starting from kind 7 makes the later check for 0 meaningful: the drawing itself has to set
    // the kind, as a new chart would show 0 anyway.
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
        // The report holds its counts as texts and the chart holds doubles, so the text is parsed
        // before comparing. std::stod throws on a text without a number, so every cell of the
        // report needs one.
        EXPECT_EQ(*s.values[r][c], std::stod(report.values[r][c].ToUtf8())) << r << "," << c;
      }
    }
    // The drawing left a picture of the chart on the clipboard.
    EXPECT_GT(chart_test::ClipboardPicture().Width(), 0);
  }
  // The picture is still on the clipboard at this point, so it must not keep any of the chart's
  // objects alive either.
  EXPECT_EQ(com::LiveObjectCount(), objects_before);
}

TEST_P(ChartConformanceTest, ResizingKeepsWhatFitsAndTheCursorIsCheckedAgain) {
  Ref<com::IUnknown> chart = NewChart();
  ASSERT_TRUE(SetSize(chart, 3, 3).ok());
  for (int r = 1; r <= 3; ++r) {
    ASSERT_TRUE(
        Label(chart, ::chart::kRowLabel, {I16(r), I16(1), Variant(r == 1 ? u"Unit" : u" ")}).ok());
    for (int c = 1; c <= 3; ++c) {
      // Each value spells its own place, 10 * r + c, so cell (2, 2) holds 22 and a value that ends
      // up in the wrong cell shows at once.
      ASSERT_TRUE(SetCell(chart, r, c, com::Text::FromUtf8(std::to_string(10 * r + c))).ok());
    }
  }
  // Puts a label on the column that the shrink removes, so that its absence at the end means
  // something.
  ASSERT_TRUE(Label(chart, ::chart::kColumnLabel, {I16(3), I16(1), Variant(u"Deffered")}).ok());
  ASSERT_TRUE(SetCell(chart, 3, 3, u"").ok());  // an empty text clears the cell

  ASSERT_TRUE(SetSize(chart, 2, 2).ok());
  // The cursor still points at (3, 3), outside the smaller grid.
  EXPECT_TRUE(Put(chart, ::chart::kCursorValue, {Variant(u"1")}).Is(code::kSubscriptOutOfRange));
  // The refused put must not have moved the cursor, nor may the shrink have pulled it in to (2,
  // 2): the next put has to land on (3, 3).
  ASSERT_TRUE(SetSize(chart, 4, 3).ok());
  // Grown again, the grid holds the cursor once more.
  ASSERT_TRUE(Put(chart, ::chart::kCursorValue, {Variant(u"33")}).ok());

  const platform::ChartSnapshot s = SnapshotOf(chart);
  ASSERT_EQ(s.rows, 4);
  ASSERT_EQ(s.columns, 3);
  EXPECT_EQ(s.values[0][0], 11.0);
  EXPECT_EQ(s.values[1][1], 22.0);
  // Cell (3, 3) was cleared before the shrink, so 33 can only come from the put after growing.
  EXPECT_EQ(s.values[2][2], 33.0);
  EXPECT_FALSE(s.values[0][2].has_value());  // cut off by the shrink
  // Cell (3, 1) held 31 before the shrink. Growing brings back blank cells, not old values.
  EXPECT_FALSE(s.values[2][0].has_value());
  EXPECT_FALSE(s.values[3][2].has_value());
  EXPECT_EQ(s.row_labels[0], u"Unit");
  EXPECT_EQ(s.row_labels[1], u" ");
  // Row 3 had the label " " until it was cut off, and now has none. Row 2 was kept, and so was its
  // blank label, which counts as a text and not as null.
  EXPECT_TRUE(s.row_labels[2].is_null());
  EXPECT_TRUE(s.column_labels[2].is_null());
}

TEST_P(ChartConformanceTest, SubObjectsStaySafeAfterTheChartIsReleased) {
  const std::size_t objects_before = com::LiveObjectCount();
  // Declared outside the block so that these three outlive the chart, the plot and the axis they
  // were reached through.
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
  // The chart had 2 columns when it was released. The grid must still know that: column 2 is taken
  // here and column 3 refused next.
  EXPECT_TRUE(Put(grid, ::chart::kColumnLabel, {I16(2), I16(1), Variant(u"Late")}).ok());
  EXPECT_TRUE(Put(grid, ::chart::kColumnLabel, {I16(3), I16(1), Variant(u"x")})
                  .Is(code::kSubscriptOutOfRange));
  // All three are let go before counting, since each held reference would keep its object in the
  // count.
  heading.reset();
  grid.reset();
  axis_heading.reset();
  EXPECT_EQ(com::LiveObjectCount(), objects_before);
}

// Runs each test above once per maker. Another chart is held to the same rules by adding its maker
// here.
INSTANTIATE_TEST_SUITE_P(Charts, ChartConformanceTest,
                         ::testing::Values(ChartMaker{"ChartControl", &NewControl},
                                           ChartMaker{"RecordingChart", &NewRecordingChart}),
                         [](const ::testing::TestParamInfo<ChartMaker>& info) {
                           // Becomes the suffix of the test's name. GoogleTest accepts only
                           // letters, digits and underscores there, and each name must be unique
                           // in the suite.
                           return std::string(info.param.name);
                         });

}  // namespace
