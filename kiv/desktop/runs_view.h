// RunsView: the runs below the current group, in a panel of the main
// window (View > Runs): how the counts went over the last runs, drawn by
// the reports' own chart control as stacked bars of passed, failed and not
// run per run, oldest on the left; the runs in a list below it; and what
// changed between two runs (the lists of `kiv diff`: new failures, fixed,
// still failing, new tests, gone), each list with its count.
//
// The two runs compared are the last two at first; the user picks others
// in the list (two runs selected: those; one: it and the run before it in
// the list) and presses Compare, or clicks a bar of the trend to select
// its run. Enter or a double click on a test of the differences opens its
// details.
//
// A repository without runs shows its current records as one bar and the
// sentence that says what is missing.
#ifndef TALLYSCOPE_KIV_DESKTOP_RUNS_VIEW_H_
#define TALLYSCOPE_KIV_DESKTOP_RUNS_VIEW_H_

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/history/lists.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace platform::chart {
class ChartModel;
class ChartWidget;
}  // namespace platform::chart

namespace kiv::desktop {

class RunsView final : public QWidget {
 public:
  // Calls its argument with the lists of the repository as it is now;
  // false when they cannot be read (the caller has said why).
  using WithLists = std::function<bool(const std::function<void(history::Lists&)>&)>;

  RunsView(WithLists with_lists, QWidget* parent = nullptr);
  ~RunsView() override;

  // Shows the runs below `group` ("" for the whole repository) and the
  // differences between its last two.
  void Show(const std::string& group);
  // Compares the runs numbered `before` and `after` below the group shown.
  void Compare(int64_t before, int64_t after);
  // Compares as the runs selected in the list say (see above).
  void CompareSelected();

  void SetOpened(std::function<void(const QString& path)> opened) { opened_ = std::move(opened); }

  // For tests and for people reading the code: what it shows.
  QString heading() const;
  QString diff_heading() const;
  QTreeWidget* runs() const { return runs_; }
  QTreeWidget* differences() const { return diff_; }
  platform::chart::ChartWidget* trend() const { return trend_; }
  QPushButton* compare() const { return compare_; }
  const std::string& group() const { return group_; }

 private:
  void Open(const QModelIndex& index);

  WithLists with_lists_;
  std::string group_;
  std::shared_ptr<platform::chart::ChartModel> trend_model_;
  QLabel* heading_;
  platform::chart::ChartWidget* trend_;
  QTreeWidget* runs_;
  QPushButton* compare_;
  QLabel* diff_heading_;
  QTreeWidget* diff_;
  std::function<void(const QString&)> opened_;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_RUNS_VIEW_H_
