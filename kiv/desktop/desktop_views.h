// DesktopViews: the windows that AddView opens inside the main window.
//
// Each view goes into a sub-window of the main window's workspace, titled as
// AddView was asked, resizable and closable like any document window. The
// window holds a reference to its control for as long as it is open (the
// control's widget belongs to the window and goes with it); closing it
// releases that reference, and the control object stays safe to release
// later by whoever else holds it.
//
// A window's title also names the group that its view last counted: the
// title asked for, " - ", and the group's path ("Tests Graph -
// Billing/Web UI"). The add-in asks for the current group right before it
// counts and draws; the group the session gave is put in the title of every
// view whose chart was drawn while that call ran, once the call is over. A
// count that fails before it draws leaves the title as it was.
//
// Below its view, each window has a status line that says, after every
// drawing, how many of the records below that group the chart shows and how
// many it leaves out (kiv/hostobj/report_coverage.h), in a few words that
// fit the view's width, and whole as its tooltip: a report draws only the
// statuses and kinds its tables list. The window knows which report it
// shows from the menu entry that opened it (ExpectReport); of a report the
// host does not know, the line names the group only. Once the repository
// changes under the views, each line says so until its view is drawn again.
//
// A click on a bar, a slice or a point of a view's chart goes to the
// function given with SetPicked, with the view's window and the cell, for
// the window to list what that cell counts: the view and its chart stay
// as the add-in made them.
#ifndef TALLYSCOPE_KIV_DESKTOP_DESKTOP_VIEWS_H_
#define TALLYSCOPE_KIV_DESKTOP_DESKTOP_VIEWS_H_

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <optional>
#include <utility>
#include <vector>

#include "com/ref.h"
#include "kiv/hostobj/view_host.h"
#include "kiv/model/model.h"
#include "platform/chart_picks.h"
#include "platform/chart_snapshot.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;

namespace kiv::desktop {

class DesktopViews final : public hostobj::ViewHost {
 public:
  explicit DesktopViews(QMdiArea* workspace);
  ~DesktopViews();

  // The repository whose groups the titles name; null when none is open.
  void SetModel(std::shared_ptr<const model::Model> model) { model_ = std::move(model); }
  // The repository was read again as `model`: every view keeps what it
  // shows, and its status line says that its counts may be old until
  // Update, its tooltip what it said before; the next drawing speaks of
  // `model`.
  void RepositoryChanged(std::shared_ptr<const model::Model> model);

  // The report that the menu entry being chosen now opens: the views that
  // AddView opens until the next call show that report ("" for none).
  void ExpectReport(const com::Text& report) { report_ = report; }

  com::Status AddView(const com::Text& title, const com::Text& class_name,
                      com::Ref<com::IUnknown>* control) override;
  void CurrentGroupGiven(int32_t group) override;

  // Whether the current group was asked for and there was none, since the
  // event that is running now began.
  bool no_group_given() const { return no_group_given_; }

  using Picked = std::function<void(QMdiSubWindow* view, const platform::ChartPick& cell)>;
  void SetPicked(Picked picked) { picked_ = std::move(picked); }

  // The report a view shows ("" when not known), and the path of the group
  // its chart last counted (none before its first drawing).
  com::Text ReportOf(const QMdiSubWindow* window) const;
  std::optional<std::string> CountedGroupOf(const QMdiSubWindow* window) const;
  // Whether the repository changed since the view was drawn.
  bool DrawnBeforeChange(const QMdiSubWindow* window) const;
  // What a view's chart shows now; false for a view with no chart.
  bool ChartShown(const QMdiSubWindow* window, platform::ChartSnapshot* shown) const;

  // Sub-windows open now, in the order they were opened.
  std::vector<QMdiSubWindow*> windows() const;
  // The control a sub-window holds (empty for a window not opened here).
  com::Ref<com::IUnknown> control(const QMdiSubWindow* window) const;
  // The control's widget in a sub-window, or null.
  static QWidget* ViewOf(const QMdiSubWindow* window);
  // What a sub-window's status line says now (in a few words; its tooltip
  // says it whole).
  static QString StatusOf(const QMdiSubWindow* window);
  void CloseAll();

 private:
  struct Open {
    QPointer<QMdiSubWindow> window;
    com::Ref<com::IUnknown> control;
    QString title;             // as AddView was asked
    com::Text report;          // the report it shows, as its menu entry said
    QPointer<QLabel> status;   // the status line below the view
    uint64_t drawn_revision;  // the chart's when the current group was last given
    std::optional<std::string> group = std::nullopt;  // counted last, by path
    bool old = false;         // drawn before the repository changed
  };
  const Open* Find(const QMdiSubWindow* window) const;
  void Forget(QMdiSubWindow* window);
  void NameCountedGroup();
  // The status line of `view` after a drawing of `group`, and its tooltip.
  std::pair<QString, QString> Coverage(const Open& view, int32_t group) const;

  QPointer<QMdiArea> workspace_;
  std::shared_ptr<const model::Model> model_;
  std::vector<Open> open_;
  com::Text report_;
  // Runs NameCountedGroup once the event that asked for the group is over;
  // goes with this object, and a call still due with it.
  std::unique_ptr<QObject> later_;
  bool naming_due_ = false;
  int32_t given_group_ = -1;
  bool no_group_given_ = false;
  Picked picked_;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_DESKTOP_VIEWS_H_
