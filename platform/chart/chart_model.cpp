/*
 * Holds the grid of optional numbers with its labels, titles, kind and legend switch, and checks
 * settings before storing them, so a refused one leaves the model as it was. Callers count rows
 * and columns from 1, while the cells lie row by row in one vector counted from 0. A value goes in
 * at the cursor, which is placed first. Accepted changes to what is drawn raise revision_, which
 * Snapshot hands on; the comparisons leave both revision and cursor out.
 */
#include "platform/chart/chart_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "com/variant.h"

namespace platform::chart {
namespace {

// Words the valid range for error messages: 3 gives "1 to 3", and 0 gives the empty-grid text
// instead of "1 to 0".
std::string Range(int32_t last) {
  return last < 1 ? std::string("none, the grid is empty") : "1 to " + std::to_string(last);
}

// Empty text counts as blank. Only spaces and tabs are skipped, so a line break makes the text
// non-blank and sends it to the number parser.
bool Blank(const com::Text& text) {
  for (char16_t c : text.view()) {
    if (c != u' ' && c != u'\t') return false;
  }
  return true;
}

}  // namespace

// The switch has no default, so compilers can warn when a new kind lacks a name.
const char* ChartKindName(ChartKind kind) {
  switch (kind) {
    case ChartKind::kGroupedBars: return "Grouped bars";
    case ChartKind::kStackedBars: return "Stacked bars";
    case ChartKind::kPercentBars: return "Percent bars";
    case ChartKind::kHorizontalBars: return "Horizontal bars";
    case ChartKind::kLines: return "Lines";
    case ChartKind::kSplines: return "Smooth lines";
    case ChartKind::kStackedAreas: return "Stacked areas";
    case ChartKind::kSteps: return "Steps";
    case ChartKind::kScatter: return "Scatter";
    case ChartKind::kPie: return "Pie of row totals";
  }
  return "?";
}

com::Status ChartModel::SetKind(int32_t kind) {
  // Tested before the cast, so kind_ never takes a number without a kind from here. The 9 in the
  // message is written out and must follow kChartKindCount.
  if (kind < 0 || kind >= kChartKindCount) {
    return com::Status::InvalidArgument("ChartKind " + std::to_string(kind) +
                                        " is not a chart kind (0 to 9)");
  }
  kind_ = static_cast<ChartKind>(kind);
  ++revision_;
  return com::Status::Ok();
}

// Zero is allowed and leaves an empty grid. Resize tests nothing itself and relies on the bounds
// checked here and in SetColumns.
com::Status ChartModel::SetRows(int32_t rows) {
  if (rows < 0 || rows > kMaxRows) {
    return com::Status::InvalidArgument("RowTotal " + std::to_string(rows) + " is outside 0 to " +
                                        std::to_string(kMaxRows));
  }
  return Resize(rows, columns_);
}

com::Status ChartModel::SetColumns(int32_t columns) {
  if (columns < 0 || columns > kMaxColumns) {
    return com::Status::InvalidArgument("ColumnTotal " + std::to_string(columns) +
                                        " is outside 0 to " + std::to_string(kMaxColumns));
  }
  return Resize(rows_, columns);
}

// Cells keep their row and column, and new ones start empty. Cells cut off are lost: growing the
// grid again does not bring them back.
com::Status ChartModel::Resize(int32_t rows, int32_t columns) {
  std::vector<std::optional<double>> values(static_cast<std::size_t>(rows) * columns);
  for (int32_t r = 0; r < std::min(rows, rows_); ++r) {
    for (int32_t c = 0; c < std::min(columns, columns_); ++c) {
      // The target index uses the new width while value() still reads the old layout, so columns_
      // may change only after the copy. Going from 2 to 3 columns, row 1, column 0 moves from
      // index 2 to index 3.
      values[static_cast<std::size_t>(r) * columns + c] = value(r, c);
    }
  }
  values_ = std::move(values);
  row_labels_.resize(rows);
  column_labels_.resize(columns);
  rows_ = rows;
  columns_ = columns;
  ++revision_;
  return com::Status::Ok();
}

// The row is tested against the present grid, so the size has to be set first. The revision stays,
// as the cursor is not drawn.
com::Status ChartModel::SetCursorRow(int32_t row) {
  if (row < 1 || row > rows_) {
    return com::Status::SubscriptOutOfRange("CursorRow " + std::to_string(row) +
                                            " is outside the rows (" + Range(rows_) + ")");
  }
  cursor_row_ = row;
  return com::Status::Ok();
}

com::Status ChartModel::SetCursorColumn(int32_t column) {
  if (column < 1 || column > columns_) {
    return com::Status::SubscriptOutOfRange("CursorColumn " + std::to_string(column) +
                                            " is outside the columns (" + Range(columns_) + ")");
  }
  cursor_column_ = column;
  return com::Status::Ok();
}

// Resize leaves the cursor where it is. With the cursor in row 5 and the grid cut to 3 rows,
// writing fails until the cursor is moved or the grid grows again.
com::Status ChartModel::CheckCursor() const {
  // The grid may have shrunk since the cursor was placed.
  if (cursor_row_ > rows_ || cursor_column_ > columns_) {
    return com::Status::SubscriptOutOfRange(
        "CursorValue: the cursor (row " + std::to_string(cursor_row_) + ", column " +
        std::to_string(cursor_column_) + ") lies outside the " + std::to_string(rows_) + " by " +
        std::to_string(columns_) + " grid");
  }
  return com::Status::Ok();
}

com::Status ChartModel::SetCursorValue(const com::Text& text) {
  COM_RETURN_IF_ERROR(CheckCursor());
  // Stays without a value for blank text, which empties the cell; that is not the same as storing
  // 0.
  std::optional<double> parsed;
  if (!Blank(text)) {
    double number = 0;
    // Infinities and NaN are refused along with text that does not parse.
    if (!com::ParseNumber(text, &number) || !std::isfinite(number)) {
      return com::Status::TypeMismatch("CursorValue \"" + text.ToUtf8() + "\" is not a number");
    }
    parsed = number;
  }
  // With 3 columns, row 2 and column 3 give 1 * 3 + 2 = 5, the last cell of the second row.
  values_[static_cast<std::size_t>(cursor_row_ - 1) * columns_ + (cursor_column_ - 1)] = parsed;
  ++revision_;
  return com::Status::Ok();
}

void ChartModel::SetTitle(com::Text title) {
  title_ = std::move(title);
  ++revision_;
}

com::Status ChartModel::SetAxisTitle(int32_t axis, com::Text title) {
  // The number indexes axis_titles_ below, so it must be 0 or 1 before anything is stored.
  if (axis != 0 && axis != 1) {
    return com::Status::InvalidArgument("axis " + std::to_string(axis) +
                                        ": the chart has axis 0 (categories) and 1 (values)");
  }
  axis_titles_[axis] = std::move(title);
  ++revision_;
  return com::Status::Ok();
}

com::Status ChartModel::SetRowLabel(int32_t row, int32_t level, com::Text label) {
  if (row < 1 || row > rows_) {
    return com::Status::SubscriptOutOfRange("row label " + std::to_string(row) +
                                            " is outside the rows (" + Range(rows_) + ")");
  }
  if (level != 1) {
    return com::Status::InvalidArgument("row label index " + std::to_string(level) +
                                        ": rows have one label, index 1");
  }
  // Labels are stored from 0, so row 1 is entry 0; the check above keeps the index inside the
  // list.
  row_labels_[row - 1] = std::move(label);
  ++revision_;
  return com::Status::Ok();
}

com::Status ChartModel::SetColumnLabel(int32_t column, int32_t level, com::Text label) {
  if (column < 1 || column > columns_) {
    return com::Status::SubscriptOutOfRange("column label " + std::to_string(column) +
                                            " is outside the columns (" + Range(columns_) + ")");
  }
  if (level != 1) {
    return com::Status::InvalidArgument("column label index " + std::to_string(level) +
                                        ": columns have one label, index 1");
  }
  column_labels_[column - 1] = std::move(label);
  ++revision_;
  return com::Status::Ok();
}

void ChartModel::SetLegendVisible(bool visible) {
  legend_visible_ = visible;
  ++revision_;
}

bool ChartModel::DrawsLike(const ChartModel& other) const {
  // Values alike to the bit: -0 and 0 are the same number but need not be
  // drawn alike.
  const auto same_value = [](const std::optional<double>& a, const std::optional<double>& b) {
    // Once both sides are known to agree on having a value, testing `a` alone is enough to read
    // both.
    return a.has_value() == b.has_value() &&
           (!a || std::bit_cast<uint64_t>(*a) == std::bit_cast<uint64_t>(*b));
  };
  // The shape has to be compared as well: a 2 by 3 and a 3 by 2 grid both hold six values that
  // could match one by one.
  return DrawsLikeButForValues(other) &&
         std::equal(values_.begin(), values_.end(), other.values_.begin(), other.values_.end(),
                    same_value);
}

// When this holds and DrawsLike does not, the models differ in their values alone, which is the
// difference UpdateChart can show in place.
bool ChartModel::DrawsLikeButForValues(const ChartModel& other) const {
  return kind_ == other.kind_ && rows_ == other.rows_ && columns_ == other.columns_ &&
         legend_visible_ == other.legend_visible_ && title_ == other.title_ &&
         axis_titles_[0] == other.axis_titles_[0] && axis_titles_[1] == other.axis_titles_[1] &&
         row_labels_ == other.row_labels_ && column_labels_ == other.column_labels_;
}

platform::ChartSnapshot ChartModel::Snapshot() const {
  platform::ChartSnapshot s;
  s.kind = static_cast<int32_t>(kind_);
  s.rows = rows_;
  s.columns = columns_;
  s.title = title_;
  s.axis_titles[0] = axis_titles_[0];
  s.axis_titles[1] = axis_titles_[1];
  s.row_labels = row_labels_;
  s.column_labels = column_labels_;
  // The flat vector becomes one list per row, and cells without a value stay without one. The copy
  // does not follow later changes to the model.
  s.values.assign(rows_, std::vector<std::optional<double>>(columns_));
  for (int32_t r = 0; r < rows_; ++r) {
    for (int32_t c = 0; c < columns_; ++c) s.values[r][c] = value(r, c);
  }
  s.revision = revision_;
  return s;
}

}  // namespace platform::chart
