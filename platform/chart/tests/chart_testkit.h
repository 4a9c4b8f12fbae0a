// Helpers for the chart's tests and its look tool: a report to draw, drawn
// the way the graph view draws it, through late-bound calls by number alone.
#ifndef TALLYSCOPE_PLATFORM_CHART_TESTS_CHART_TESTKIT_H_
#define TALLYSCOPE_PLATFORM_CHART_TESTS_CHART_TESTKIT_H_

#include <QImage>
#include <QString>
#include <initializer_list>
#include <vector>

#include "com/dispatch.h"
#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "com/variant.h"
#include "platform/chart_snapshot.h"
#include "platform/picture.h"

class QWidget;

namespace chart_test {

struct Report {
  com::Text title;           // "Tests Summary"
  com::Text category_title;  // "Type of Tests"
  com::Text value_title;     // "Number of Entries"
  std::vector<com::Text> rows;
  std::vector<com::Text> columns;
  std::vector<std::vector<com::Text>> values;  // rows by columns, as texts
};

// 5 test kinds by 6 statuses, with counts in the hundreds.
Report TestsReport();
// 4 maintenance types by 3 statuses.
Report MaintenanceReport();
// What a report of an unknown kind draws: 4 by 3, no labels, all zero.
Report UnlabelledReport();

// Draws `report` into `chart` in the graph view's order: kind 0, column and
// row totals, title, axis titles, row labels, then per column its label and
// its values, legend on, hold, copy, release, close.
com::Status DrawLikeTheView(const com::Ref<com::IUnknown>& chart, const Report& report);

// One late-bound call by number; `args` in declaration order.
com::Status Put(const com::Ref<com::IUnknown>& object, com::DispId id,
                std::initializer_list<com::Variant> args);
com::Status Call(const com::Ref<com::IUnknown>& object, com::DispId id,
                 std::initializer_list<com::Variant> args = {});
com::Status Get(const com::Ref<com::IUnknown>& object, com::DispId id,
                std::initializer_list<com::Variant> args, com::Ref<com::IUnknown>* out);

com::Variant I16(int value);
// Sets ColumnTotal and RowTotal, by reference as the view does.
com::Status SetSize(const com::Ref<com::IUnknown>& chart, int rows, int columns);
// Moves the cursor to (row, column), by reference, and sets the value there.
com::Status SetCell(const com::Ref<com::IUnknown>& chart, int row, int column,
                    const com::Text& text);

// The sub-object chains of the view.
com::Status SetAxisTitle(const com::Ref<com::IUnknown>& chart, int32_t axis,
                         const com::Text& text);

QWidget* WidgetOf(const com::Ref<com::IUnknown>& chart);
platform::ChartSnapshot SnapshotOf(const com::Ref<com::IUnknown>& chart);

// The picture drawn on a white image of `size`.
QImage ToImage(const platform::Picture& picture, QSize size);
// The picture the clipboard holds in format 3.
platform::Picture ClipboardPicture();
QByteArray ClipboardSvg();

}  // namespace chart_test

#endif  // TALLYSCOPE_PLATFORM_CHART_TESTS_CHART_TESTKIT_H_
