/*
 * Feeds fixed sample tables into a chart control and reads back what it shows. Put, Call and Get
 * each send one late-bound request, and the setters and DrawLikeTheView are sequences of them that
 * stop at the first failing status and return it. Grid positions sent to the chart count from 1,
 * while the vectors of a Report count from 0. A full draw also copies the picture, so the
 * clipboard readers have something to find straight after it.
 */
#include "platform/chart/tests/chart_testkit.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPainter>
#include <vector>

#include "chart/members.h"
#include "platform/chart_snapshot.h"
#include "platform/control.h"
#include "platform/clipboard.h"
#include "platform/services.h"

namespace chart_test {

using com::InvokeKind;
using com::Ref;
using com::Status;
using com::Variant;

// The chart reading tests compare these labels and counts with literal text, so a change here has
// to be made there too. The last column label is a single space, not an empty text, and stands for
// a blank status that keeps its own column.
Report TestsReport() {
  Report r;
  r.title = u"Tests Summary";
  r.category_title = u"Type of Tests";
  r.value_title = u"Number of Entries";
  r.rows = {u"Unit", u"Integration", u"System", u"Acceptance", u"Scenario"};
  r.columns = {u"Not run", u"Pass", u"Failed", u"Deffered", u"Cancelled", u" "};
  // One line per entry of rows, one number per entry of columns: counts[0][1] is 846, the Pass
  // count of Unit.
  const int counts[5][6] = {{112, 846, 97, 23, 12, 4},
                            {64, 512, 141, 37, 18, 2},
                            {41, 388, 76, 52, 9, 0},
                            {27, 254, 33, 19, 6, 1},
                            {15, 163, 48, 11, 21, 3}};
  for (const auto& row : counts) {
    std::vector<com::Text> texts;
    for (int v : row) texts.push_back(com::Text::FromUtf8(std::to_string(v)));
    r.values.push_back(texts);
  }
  return r;
}

// The clipboard test spells this table out cell by cell. The 0 for Verified Tasks is a value that
// is set, not a gap.
Report MaintenanceReport() {
  Report r;
  r.title = u"Maintenance Summary";
  r.category_title = u"Type of Maintenance";
  r.value_title = u"Number of Entries";
  r.rows = {u"Defects", u"Changes", u"Issues", u"Tasks"};
  r.columns = {u"New", u"Verified", u"Complete"};
  r.values = {{u"31", u"12", u"140"}, {u"8", u"27", u"96"}, {u"17", u"3", u"22"}, {u"5", u"0", u"61"}};
  return r;
}

Report UnlabelledReport() {
  Report r;
  r.title = u" Summary";
  r.category_title = u"Type of ";
  r.value_title = u"Number of Entries";
  r.rows.assign(4, u"");
  r.columns.assign(3, u"");
  r.values.assign(4, std::vector<com::Text>(3, u"0"));
  return r;
}

// For a property with indexes the new value comes last, after them, as in the row label call: row,
// 1, text.
Status Put(const Ref<com::IUnknown>& object, com::DispId id, std::initializer_list<Variant> args) {
  std::vector<Variant> list(args);
  return com::Invoke(object, id, InvokeKind::kPropertyPut, list);
}

Status Call(const Ref<com::IUnknown>& object, com::DispId id, std::initializer_list<Variant> args) {
  std::vector<Variant> list(args);
  return com::Invoke(object, id, InvokeKind::kMethod, list);
}

// An object without IDispatch fails at the cast, before out is touched.
Status Get(const Ref<com::IUnknown>& object, com::DispId id, std::initializer_list<Variant> args,
           Ref<com::IUnknown>* out) {
  Ref<com::IDispatch> dispatch;
  COM_RETURN_IF_ERROR(com::Cast(object, &dispatch, "no late binding"));
  std::vector<Variant> list(args);
  return com::GetObject(dispatch.get(), id, list, out);
}

// Narrows to 16 bits, so values must stay within -32768 to 32767; 40000 would arrive as -25536.
Variant I16(int value) { return Variant(static_cast<int16_t>(value)); }

Status SetSize(const Ref<com::IUnknown>& chart, int rows, int columns) {
  // These locals are passed by reference, so they have to outlive the calls below.
  Variant r = I16(rows), c = I16(columns);
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kColumnTotal, {Variant::ByRef(c)}));
  return Put(chart, ::chart::kRowTotal, {Variant::ByRef(r)});
}

// The value call carries no position: it relies on the cursor having been moved first. Row and
// column count from 1.
Status SetCell(const Ref<com::IUnknown>& chart, int row, int column, const com::Text& text) {
  Variant r = I16(row), c = I16(column);
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kCursorColumn, {Variant::ByRef(c)}));
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kCursorRow, {Variant::ByRef(r)}));
  return Put(chart, ::chart::kCursorValue, {Variant(text)});
}

// Walks chart, plot, axis, heading, and sets the text on the last; each object is fetched from the
// one before it.
Status SetAxisTitle(const Ref<com::IUnknown>& chart, int32_t axis, const com::Text& text) {
  Ref<com::IUnknown> plot, axis_object, heading;
  COM_RETURN_IF_ERROR(Get(chart, ::chart::kPlotObject, {}, &plot));
  COM_RETURN_IF_ERROR(Get(plot, ::chart::kAxisObject, {Variant(axis)}, &axis_object));
  COM_RETURN_IF_ERROR(Get(axis_object, ::chart::kAxisHeadingObject, {}, &heading));
  return Put(heading, ::chart::kAxisHeadingText, {Variant(text)});
}

// The report must have a values entry for every row and column, since the loops index it
// unchecked. A failure midway leaves the chart partly drawn and skips the remaining calls,
// including the release after the copy.
Status DrawLikeTheView(const Ref<com::IUnknown>& chart, const Report& report) {
  int16_t columns = static_cast<int16_t>(report.columns.size());
  int16_t rows = static_cast<int16_t>(report.rows.size());
  Variant column_total(columns), row_total(rows);
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kChartKind, {Variant(int32_t{0})}));
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kColumnTotal, {Variant::ByRef(column_total)}));
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kRowTotal, {Variant::ByRef(row_total)}));
  {
    Ref<com::IUnknown> heading;
    COM_RETURN_IF_ERROR(Get(chart, ::chart::kHeadingObject, {}, &heading));
    COM_RETURN_IF_ERROR(Put(heading, ::chart::kHeadingText, {Variant(report.title)}));
  }
  COM_RETURN_IF_ERROR(SetAxisTitle(chart, ::chart::kCategoryAxis, report.category_title));
  COM_RETURN_IF_ERROR(SetAxisTitle(chart, ::chart::kValueAxis, report.value_title));
  for (int16_t r = 1; r <= rows; ++r) {
    Ref<com::IUnknown> grid;
    COM_RETURN_IF_ERROR(Get(chart, ::chart::kGridObject, {}, &grid));
    COM_RETURN_IF_ERROR(Put(grid, ::chart::kRowLabel,
                            {Variant(r), Variant(int16_t{1}), Variant(report.rows[r - 1])}));
  }
  for (int16_t c = 1; c <= columns; ++c) {
    {
      Ref<com::IUnknown> grid;
      COM_RETURN_IF_ERROR(Get(chart, ::chart::kGridObject, {}, &grid));
      COM_RETURN_IF_ERROR(Put(grid, ::chart::kColumnLabel,
                              {Variant(c), Variant(int16_t{1}), Variant(report.columns[c - 1])}));
    }
    // Cells go in column by column, with both cursor coordinates sent again for each: 5 rows by 6
    // columns make 30 cells and 90 calls.
    for (int16_t r = 1; r <= rows; ++r) {
      Variant column(c), row(r);
      COM_RETURN_IF_ERROR(Put(chart, ::chart::kCursorColumn, {Variant::ByRef(column)}));
      COM_RETURN_IF_ERROR(Put(chart, ::chart::kCursorRow, {Variant::ByRef(row)}));
      COM_RETURN_IF_ERROR(
          Put(chart, ::chart::kCursorValue, {Variant(report.values[r - 1][c - 1])}));
    }
  }
  COM_RETURN_IF_ERROR(Put(chart, ::chart::kDisplaySwitch, {Variant(true)}));
  // The same four variables serve both coded actions, so whatever the first call writes into them
  // is passed on to the second.
  Variant a(int16_t{0}), b(int16_t{0}), c(int16_t{0}), d(int16_t{0});
  COM_RETURN_IF_ERROR(Call(chart, ::chart::kCodedAction,
                           {Variant(int16_t{4}), Variant::ByRef(a), Variant::ByRef(b),
                            Variant::ByRef(c), Variant::ByRef(d)}));
  // The copy sits between hold (4) and release (3). It fills the clipboard that tests read after
  // drawing, without a copy call of their own.
  COM_RETURN_IF_ERROR(Call(chart, ::chart::kCopyPicture));
  COM_RETURN_IF_ERROR(Call(chart, ::chart::kCodedAction,
                           {Variant(int16_t{3}), Variant::ByRef(a), Variant::ByRef(b),
                            Variant::ByRef(c), Variant::ByRef(d)}));
  return Call(chart, ::chart::kClosingAction);
}

// Null if the object offers no IControl, or if its widget has already gone with its Qt parent.
QWidget* WidgetOf(const Ref<com::IUnknown>& chart) {
  Ref<platform::IControl> control;
  if (!chart.As(&control).ok()) return nullptr;
  return control->widget();
}

platform::ChartSnapshot SnapshotOf(const Ref<com::IUnknown>& chart) {
  platform::ChartSnapshot snapshot;
  Ref<platform::IChartSnapshot> source;
  // A chart that cannot say what it shows compares as an empty one.
  if (chart.As(&source).ok()) (void)source->Snapshot(&snapshot);
  return snapshot;
}

QImage ToImage(const platform::Picture& picture, QSize size) {
  QImage image(size, QImage::Format_RGB32);
  // A new QImage has undefined pixels, and the fill also gives the white ground that the colour
  // checks expect wherever the picture paints nothing.
  image.fill(Qt::white);
  QPainter painter(&image);
  picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
  // Painting has to finish before the image is handed back.
  painter.end();
  return image;
}

platform::Picture ClipboardPicture() {
  platform::Picture picture;
  // No picture is an empty one, which the tests then find.
  (void)platform::clipboard().GetPicture(platform::kPictureFormat, &picture);
  return picture;
}

// Reads Qt's clipboard directly rather than through platform::clipboard(). The result is empty
// both when there is no clipboard data and when it has no SVG form.
QByteArray ClipboardSvg() {
  const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
  return mime ? mime->data(QStringLiteral("image/svg+xml")) : QByteArray();
}

}  // namespace chart_test
