// ChartModel: what a chart shows, apart from how it is drawn.
//
// A chart shows a data grid of rows by columns: the rows are the categories
// along the category axis, named by the row labels; the columns are the
// series, named by the column labels in the legend. Each cell holds a number
// or nothing. Around the grid: the chart kind (ChartKind below), a title, a
// title for each of the two axes, and whether the legend is shown.
//
// Every setter checks its arguments and fails with a status naming what was
// wrong, leaving the model as it was:
//   InvalidArgument       a kind outside 0 to 9, a negative or too large
//                         number of rows or columns, an axis other than 0 or
//                         1, a label index other than 1
//   SubscriptOutOfRange   a cursor or a label number outside the grid
//   TypeMismatch          a cell text that is not a number
//
// Rows, columns and cursor positions are counted from 1 in the setters, as
// callers of the chart count them; the accessors index from 0.
//
// A new model holds the design settings: kind 0, an empty 0 by 0 grid, no
// titles, cursor at row 1 and column 1, legend hidden.
#ifndef TALLYSCOPE_PLATFORM_CHART_CHART_MODEL_H_
#define TALLYSCOPE_PLATFORM_CHART_CHART_MODEL_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "platform/chart_snapshot.h"

namespace platform::chart {

// The ten ways a chart can draw its grid, by ChartKind number.
enum class ChartKind : int32_t {
  kGroupedBars = 0,     // vertical bars, one group per row
  kStackedBars = 1,     // vertical bars, the columns of a row stacked
  kPercentBars = 2,     // stacked to 100 % per row
  kHorizontalBars = 3,  // horizontal bars, one group per row
  kLines = 4,           // one line with point markers per column
  kSplines = 5,         // one smooth curve per column
  kStackedAreas = 6,    // the columns stacked as filled areas
  kSteps = 7,           // one step line per column, level across each row
  kScatter = 8,         // one marker per cell, side by side within a row
  kPie = 9,             // one slice per row, sized by the row's total
};
inline constexpr int32_t kChartKindCount = 10;

// "Grouped bars", "Stacked bars", ...: for documentation and tests.
const char* ChartKindName(ChartKind kind);

class ChartModel {
 public:
  // Limits of the grid; larger charts could not be read anyway.
  static constexpr int32_t kMaxRows = 100;
  static constexpr int32_t kMaxColumns = 100;

  ChartModel() = default;

  com::Status SetKind(int32_t kind);
  // Changing the size keeps the labels and values that still fit; new
  // cells, labels and rows start empty.
  com::Status SetRows(int32_t rows);
  com::Status SetColumns(int32_t columns);
  // The cell that the next SetCursorValue sets.
  com::Status SetCursorRow(int32_t row);
  com::Status SetCursorColumn(int32_t column);
  // Sets the cell under the cursor from a decimal text ("42", "-3.5",
  // "1e3"; blanks around it allowed). An empty or blank text clears the
  // cell, as an empty table cell reads.
  com::Status SetCursorValue(const com::Text& text);
  void SetTitle(com::Text title);
  // Axis 0 is the category axis, 1 the value axis.
  com::Status SetAxisTitle(int32_t axis, com::Text title);
  // Label `row` (from 1); `level` is the label index, and only 1 exists.
  com::Status SetRowLabel(int32_t row, int32_t level, com::Text label);
  com::Status SetColumnLabel(int32_t column, int32_t level, com::Text label);
  void SetLegendVisible(bool visible);

  ChartKind kind() const { return kind_; }
  int32_t rows() const { return rows_; }
  int32_t columns() const { return columns_; }
  int32_t cursor_row() const { return cursor_row_; }
  int32_t cursor_column() const { return cursor_column_; }
  const com::Text& title() const { return title_; }
  const com::Text& axis_title(int32_t axis) const { return axis_titles_[axis]; }
  const com::Text& row_label(int32_t index) const { return row_labels_[index]; }
  const com::Text& column_label(int32_t index) const { return column_labels_[index]; }
  std::optional<double> value(int32_t row_index, int32_t column_index) const {
    return values_[static_cast<std::size_t>(row_index) * columns_ + column_index];
  }
  bool legend_visible() const { return legend_visible_; }

  // Grows by one with every change, so that a drawing can tell whether it
  // is out of date.
  uint64_t revision() const { return revision_; }

  // Whether a chart of `other` would look like a chart of this model: the
  // same kind, grid, texts, values and legend (the cursor and the revision
  // draw nothing). A null text draws as the empty one. A field that
  // changes the drawing belongs here.
  bool DrawsLike(const ChartModel& other) const;
  // The same but for the values.
  bool DrawsLikeButForValues(const ChartModel& other) const;

  platform::ChartSnapshot Snapshot() const;

 private:
  com::Status Resize(int32_t rows, int32_t columns);
  com::Status CheckCursor() const;

  ChartKind kind_ = ChartKind::kGroupedBars;
  int32_t rows_ = 0;
  int32_t columns_ = 0;
  int32_t cursor_row_ = 1;
  int32_t cursor_column_ = 1;
  com::Text title_;
  com::Text axis_titles_[2];
  std::vector<com::Text> row_labels_;
  std::vector<com::Text> column_labels_;
  std::vector<std::optional<double>> values_;  // rows by columns, row after row
  bool legend_visible_ = false;
  uint64_t revision_ = 0;
};

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_CHART_MODEL_H_
