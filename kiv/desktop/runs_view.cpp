/*
 * Fills a panel with a trend chart, a list of runs and a tree of differences for one group. Show
 * reads the trend and the runs through with_lists_, rebuilds the chart and the list, then hands
 * the two topmost rows to Compare. The user's picks go through CompareSelected, which turns
 * selected rows into an earlier and a later run number and calls Compare too. Rows carry their run
 * number, bar or test path as item data, so later steps never parse the text shown. Compare works
 * below the group_ that Show last stored, so Show has to come first.
 */
#include "kiv/desktop/runs_view.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "kiv/cli/list_table.h"
#include "kiv/desktop/count_text.h"
#include "kiv/desktop/status_look.h"
#include "kiv/history/run_diff.h"
#include "kiv/history/trend.h"
#include "kiv/store/run_time.h"
#include "platform/chart/chart_model.h"
#include "platform/chart/chart_widget.h"
#include "platform/qt_text.h"

namespace kiv::desktop {
namespace {

// On a run's row kRunRole holds the run number and kRunRole + 2 the row of its bar; kPathRole
// holds a test's path in the differences. A new role must keep clear of all three.
constexpr int kRunRole = Qt::UserRole;
constexpr int kPathRole = Qt::UserRole + 1;

QString Q(const std::string& s) { return QString::fromStdString(s); }
com::Text T(const QString& s) { return com::Text(s.toStdU16String()); }

// The label goes in last, so a "%1" inside it is left as it is. Run 4 labelled nightly gives "run
// 4 (nightly)".
QString RunName(const store::Run& run) {
  return run.label.empty() ? QStringLiteral("run %1").arg(run.number)
                           : QStringLiteral("run %1 (%2)").arg(run.number).arg(Q(run.label));
}

// Enter on a row does what a double click does.
class KeyTree final : public QTreeWidget {
 public:
  std::function<void(QTreeWidgetItem*)> enter;

 protected:
  // Enter is consumed only when there is a current row and a handler; every other key goes to the
  // tree, which keeps its own navigation. The current row need not be a selected one.
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentItem() && enter) {
      enter(currentItem());
      return;
    }
    QTreeWidget::keyPressEvent(event);
  }
};

}  // namespace

// The chart model is shared with the chart widget: Show writes into the model and then tells the
// widget. The widgets made here without a parent get one from the layouts and the splitter, which
// then own them.
RunsView::RunsView(WithLists with_lists, QWidget* parent)
    : QWidget(parent), with_lists_(std::move(with_lists)), trend_model_(std::make_shared<platform::chart::ChartModel>()) {
  heading_ = new QLabel;
  heading_->setObjectName(QStringLiteral("runsHeading"));
  heading_->setWordWrap(true);
  heading_->setContentsMargins(4, 4, 4, 2);
  trend_ = new platform::chart::ChartWidget(trend_model_, nullptr);
  trend_->setObjectName(QStringLiteral("trend"));
  trend_->setMinimumHeight(220);

  // The KeyTree pointer is kept beside runs_ because the member's type, QTreeWidget, has no enter.
  auto* runs = new KeyTree;
  runs_ = runs;
  runs_->setObjectName(QStringLiteral("runList"));
  runs_->setRootIsDecorated(false);
  runs_->setUniformRowHeights(true);
  runs_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  runs_->setHeaderLabels({QStringLiteral("Run"), QStringLiteral("Time"), QStringLiteral("Pass"),
                          QStringLiteral("Fail"), QStringLiteral("Not run"), QStringLiteral("Other"),
                          QStringLiteral("Duration (s)")});
  runs_->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  runs->enter = [this](QTreeWidgetItem*) { CompareSelected(); };
  connect(runs_, &QTreeWidget::itemDoubleClicked, this, [this] { CompareSelected(); });
  compare_ = new QPushButton(QStringLiteral("&Compare"));
  compare_->setToolTip(QStringLiteral("Two runs selected: what changed between them; one: since the run before it"));
  connect(compare_, &QPushButton::clicked, this, &RunsView::CompareSelected);
  connect(runs_, &QTreeWidget::itemSelectionChanged, this, [this] {
    const auto n = runs_->selectedItems().size();
    // The same rule as in CompareSelected: two rows, or one row with another below it. Of three
    // runs the last has index 2, and 2 + 1 < 3 fails, so alone it has nothing to be compared with.
    // Change both places together.
    compare_->setEnabled(n == 2 || (n == 1 && runs_->indexOfTopLevelItem(runs_->selectedItems()[0]) + 1 < runs_->topLevelItemCount()));
  });
  // A bar of the trend selects its run.
  trend_->SetPicked([this](const platform::ChartPick& pick) {
    for (int i = 0; i < runs_->topLevelItemCount(); ++i) {
      QTreeWidgetItem* item = runs_->topLevelItem(i);
      if (item->data(0, kRunRole + 2).toInt() == pick.row) {
        runs_->setCurrentItem(item);
        runs_->scrollToItem(item);
      }
    }
  });

  diff_heading_ = new QLabel;
  diff_heading_->setObjectName(QStringLiteral("diffHeading"));
  diff_heading_->setWordWrap(true);
  diff_heading_->setContentsMargins(4, 4, 4, 2);
  auto* diff = new KeyTree;
  diff_ = diff;
  diff_->setObjectName(QStringLiteral("differences"));
  diff_->setHeaderLabels({QStringLiteral("Test"), QStringLiteral("Before"), QStringLiteral("After"),
                          QStringLiteral("Message")});
  diff_->setUniformRowHeights(true);
  diff_->setColumnWidth(0, 360);
  // Serves Enter and the double click alike. Section rows carry no path, so they open nothing.
  // opened_ is looked up at the moment of use, so SetOpened may be called after construction.
  const auto open = [this](QTreeWidgetItem* item) {
    const QString path = item ? item->data(0, kPathRole).toString() : QString();
    if (!path.isEmpty() && opened_) opened_(path);
  };
  diff->enter = open;
  connect(diff_, &QTreeWidget::itemDoubleClicked, this, open);

  auto* list_pane = new QWidget;
  auto* list_layout = new QVBoxLayout(list_pane);
  list_layout->setContentsMargins(0, 0, 0, 0);
  list_layout->addWidget(runs_, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(compare_);
  list_layout->addLayout(buttons);
  auto* diff_pane = new QWidget;
  auto* diff_layout = new QVBoxLayout(diff_pane);
  diff_layout->setContentsMargins(0, 0, 0, 0);
  diff_layout->setSpacing(0);
  diff_layout->addWidget(diff_heading_);
  diff_layout->addWidget(diff_, 1);

  auto* parts = new QSplitter(Qt::Vertical);
  parts->addWidget(trend_);
  parts->addWidget(list_pane);
  parts->addWidget(diff_pane);
  parts->setStretchFactor(0, 3);
  parts->setStretchFactor(1, 2);
  parts->setStretchFactor(2, 3);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(heading_);
  layout->addWidget(parts, 1);
  // Focus given to the panel goes to the run list, so the arrow keys and Enter work at once.
  setFocusProxy(runs_);
}

RunsView::~RunsView() = default;

QString RunsView::heading() const { return heading_->text(); }
QString RunsView::diff_heading() const { return diff_heading_->text(); }

void RunsView::Show(const std::string& group) {
  group_ = group;
  const QString where = group.empty() ? QStringLiteral("the whole repository") : Q(group);
  history::Trend trend;
  std::vector<store::RunTally> runs;
  com::Status read = com::Status::Ok();
  // Both reads happen in one call, so the trend and the list come from the same lists. The second
  // is skipped when the first fails, which keeps the first message. A false result means the
  // reading never took place; a bad status means it did and failed.
  const bool done = with_lists_([&](history::Lists& lists) {
    read = history::RunTrend(lists, group, history::kDefaultTrendRuns, &trend);
    if (read.ok()) read = lists.RunsBelow(group, &runs);
  });
  // Emptied ahead of both early returns, so no rows of the group shown before are left when
  // reading fails.
  runs_->clear();
  diff_->clear();
  diff_heading_->clear();
  if (!done) return;
  if (!read.ok()) {
    heading_->setText(QStringLiteral("The runs below %1 cannot be read: %2").arg(where, Q(read.message())));
    return;
  }

  // The trend: a stacked bar per run, oldest on the left.
  platform::chart::ChartModel& chart = *trend_model_;
  // The fourth column appears only when some run has results of the other kind; otherwise the
  // chart and its legend keep to three.
  const bool other = std::any_of(trend.points.begin(), trend.points.end(),
                                 [](const history::TrendPoint& p) { return p.tally.other > 0; });
  const int32_t columns = other ? 4 : 3;
  // An empty trend gives 0 rows here; the model is still asked for one, and the loop below writes
  // nothing into it.
  const auto rows = static_cast<int32_t>(std::min<std::size_t>(trend.points.size(), platform::chart::ChartModel::kMaxRows));
  (void)chart.SetKind(static_cast<int32_t>(platform::chart::ChartKind::kStackedBars));
  (void)chart.SetRows(std::max(rows, 1));
  (void)chart.SetColumns(columns);
  // The order must match that of values below, since one index c picks both the label and the
  // number. With three columns the fourth entry of each is not used.
  const char* const kColumns[] = {"Pass", "Fail", "Not Run", "Other"};
  for (int32_t c = 0; c < columns; ++c) (void)chart.SetColumnLabel(c + 1, 1, T(QLatin1String(kColumns[c])));
  for (int32_t r = 0; r < rows; ++r) {
    const history::TrendPoint& point = trend.points[static_cast<std::size_t>(r)];
    (void)chart.SetRowLabel(r + 1, 1, T(point.run ? QString::number(point.run->number) : QStringLiteral("now")));
    const int64_t values[] = {point.tally.passed, point.tally.failed, point.tally.not_run, point.tally.other};
    // The model takes a value at its cursor, so row and column are set before each one. Its rows
    // and columns count from 1: r = 0 and c = 1 write the failures of the first bar into row 1,
    // column 2.
    for (int32_t c = 0; c < columns; ++c) {
      (void)chart.SetCursorRow(r + 1);
      (void)chart.SetCursorColumn(c + 1);
      (void)chart.SetCursorValue(T(QString::number(values[c])));
    }
  }
  chart.SetTitle(T(QStringLiteral("Results per run below %1").arg(where)));
  (void)chart.SetAxisTitle(0, T(QStringLiteral("Run")));
  (void)chart.SetAxisTitle(1, T(QStringLiteral("Tests")));
  chart.SetLegendVisible(true);
  trend_->Refresh();
  trend_->Changed();

  // The runs with results below the group, latest first.
  int shown = 0;
  for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
    // A run with no tally below this group gets no row, so neighbours in the list need not have
    // consecutive numbers.
    if (!it->tally) continue;
    const store::Tally& t = *it->tally;
    // The duration stays blank when nothing was timed, which tells it apart from a measured zero.
    auto* item = new QTreeWidgetItem(
        {RunName(it->run), Q(store::FormatIsoTime(it->run.time)), CountText(t.passed), CountText(t.failed),
         CountText(t.not_run), CountText(t.other), t.timed > 0 ? Q(cli::Seconds(t.duration)) : QString()});
    item->setData(0, kRunRole, static_cast<qlonglong>(it->run.number));
    for (int c = 2; c <= 6; ++c) item->setTextAlignment(c, Qt::AlignRight | Qt::AlignVCenter);
    // The result is used without a check, so "Fail" has to stay in StatusColour's table.
    if (t.failed > 0) item->setForeground(3, *StatusColour(QStringLiteral("Fail")));
    runs_->addTopLevelItem(item);
    ++shown;
  }
  // Which bar of the trend each run is.
  for (int32_t r = 0; r < rows; ++r) {
    const history::TrendPoint& point = trend.points[static_cast<std::size_t>(r)];
    // A point without a run, the bar labelled "now", marks no row; so does a run that is not in
    // the list.
    for (int i = 0; point.run && i < runs_->topLevelItemCount(); ++i) {
      if (runs_->topLevelItem(i)->data(0, kRunRole).toLongLong() == point.run->number) {
        runs_->topLevelItem(i)->setData(0, kRunRole + 2, r);
      }
    }
  }
  // NoUpdate makes the latest run current without selecting it: the keyboard starts there, but
  // nothing is picked yet, which is why the button starts disabled.
  if (runs_->topLevelItemCount() > 0) runs_->setCurrentItem(runs_->topLevelItem(0), 0, QItemSelectionModel::NoUpdate);
  compare_->setEnabled(false);
  QString heading = QStringLiteral("%1 below %2").arg(shown == 1 ? QStringLiteral("1 run") : QStringLiteral("%1 runs").arg(CountText(shown)), where);
  // A note from the trend takes the place of the count.
  if (!trend.note.empty()) heading = Q(trend.note);
  heading_->setText(heading);

  // What changed in the last run.
  if (shown >= 2) {
    // The list is latest first, so row 1 is the earlier run and row 0 the later. Runs left out
    // above are passed over here as well.
    Compare(runs_->topLevelItem(1)->data(0, kRunRole).toLongLong(), runs_->topLevelItem(0)->data(0, kRunRole).toLongLong());
  } else {
    // With fewer than two rows there is no pair to name. The query carries only the group, and the
    // note that comes back stands in the heading; if this fails, the heading stays empty.
    history::RunDiff diff;
    with_lists_([&](history::Lists& lists) {
      history::DiffQuery query;
      query.group = group_;
      if (history::DiffRuns(lists, query, &diff).ok()) diff_heading_->setText(Q(diff.note));
    });
  }
}

// One selected row is paired with the row below it. With runs 7, 6 and 5 listed and only 7
// selected, a is 7 and b is 6; row 0 lies above row 1, so they are swapped and Compare gets 6 and
// 7. Positions decide, not the order in which the selection is returned or the size of the
// numbers.
void RunsView::CompareSelected() {
  QList<QTreeWidgetItem*> picked = runs_->selectedItems();
  if (picked.size() == 1) {
    const int at = runs_->indexOfTopLevelItem(picked[0]);
    if (at + 1 >= runs_->topLevelItemCount()) return;
    picked.append(runs_->topLevelItem(at + 1));
  }
  if (picked.size() != 2) return;
  int64_t a = picked[0]->data(0, kRunRole).toLongLong();
  int64_t b = picked[1]->data(0, kRunRole).toLongLong();
  // The earlier in the runs' order first: the list is latest first.
  if (runs_->indexOfTopLevelItem(picked[0]) < runs_->indexOfTopLevelItem(picked[1])) std::swap(a, b);
  Compare(a, b);
}

void RunsView::Compare(int64_t before, int64_t after) {
  history::RunDiff diff;
  com::Status read = com::Status::Ok();
  // When the lists cannot be read the former differences stay on view. They are cleared only once
  // there is an answer to replace them, be it an error, a note or a new comparison.
  if (!with_lists_([&](history::Lists& lists) {
        history::DiffQuery query;
        query.group = group_;
        query.before = before;
        query.after = after;
        read = history::DiffRuns(lists, query, &diff);
      })) {
    return;
  }
  diff_->clear();
  if (!read.ok()) {
    diff_heading_->setText(QStringLiteral("The runs cannot be compared: %1").arg(Q(read.message())));
    return;
  }
  // Without both runs there is nothing to set side by side, and the note takes the heading's
  // place.
  if (!diff.before || !diff.after) {
    diff_heading_->setText(Q(diff.note));
    return;
  }
  // The two names go in with one arg call, so a "%2" in the first run's label is not filled with
  // the second.
  diff_heading_->setText(QStringLiteral("From %1 to %2:").arg(RunName(*diff.before), RunName(*diff.after)));
  // The pointers lead into diff, which lives until the end of this call; the tree items take their
  // own strings.
  const struct {
    const char* name;
    const history::DiffList* list;
  } kLists[] = {{"New failures", &diff.new_failures}, {"Fixed", &diff.fixed},
                {"Still failing", &diff.still_failing}, {"New tests", &diff.new_tests},
                {"Gone", &diff.gone_tests}};
  for (const auto& [name, list] : kLists) {
    auto* section = new QTreeWidgetItem({QStringLiteral("%1 (%2)").arg(QLatin1String(name), CountText(list->total))});
    QFont bold = section->font(0);
    bold.setBold(true);
    section->setFont(0, bold);
    section->setFirstColumnSpanned(false);
    for (const history::DiffRow& row : list->rows) {
      // A dash stands for a test absent from that run. It is no known status, so StatusColour
      // gives it no colour below.
      const QString before_status = row.before ? platform::ToQString(*row.before) : QStringLiteral("-");
      const QString after_status = row.after ? platform::ToQString(*row.after) : QStringLiteral("-");
      auto* item = new QTreeWidgetItem(section, {Q(row.path), before_status, after_status, Q(row.message)});
      item->setData(0, kPathRole, Q(row.path));
      item->setToolTip(3, Q(row.message));
      for (int c : {1, 2}) {
        if (const std::optional<QColor> colour = StatusColour(item->text(c))) item->setForeground(c, *colour);
      }
    }
    diff_->addTopLevelItem(section);
    // An item can be expanded only once it is in a tree, so this has to follow addTopLevelItem.
    // Empty sections stay closed but still show their zero.
    section->setExpanded(list->total > 0);
  }
}

}  // namespace kiv::desktop
