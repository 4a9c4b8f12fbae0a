#include "kiv/desktop/desktop_views.h"

#include <QAction>
#include <QKeySequence>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QVBoxLayout>
#include <optional>

#include "com/activation.h"
#include "kiv/desktop/count_text.h"
#include "kiv/desktop/icons.h"
#include "kiv/desktop/keys.h"
#include "kiv/hostobj/report_coverage.h"
#include "platform/chart_picks.h"
#include "platform/chart_snapshot.h"
#include "platform/control.h"
#include "platform/qt_text.h"

namespace kiv::desktop {
namespace {

constexpr char kViewStatus[] = "viewStatus";

// A line that ends in "..." where the window cuts it; its tooltip says it
// whole.
class ElidedLine final : public QLabel {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect room = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, room.width()));
  }
};

// What the chart a control holds shows (its first child that is one);
// false when it holds none.
bool ChartOf(const com::Ref<com::IUnknown>& control, platform::ChartSnapshot* shown) {
  com::Ref<platform::IContainer> container;
  std::vector<platform::ChildControl> children;
  if (!control.As(&container).ok() || !container->ChildControls(&children).ok()) return false;
  for (const platform::ChildControl& child : children) {
    com::Ref<platform::IChartSnapshot> chart;
    if (child.object.As(&chart).ok() && chart->Snapshot(shown).ok()) return true;
  }
  return false;
}

// That chart's picks, or none.
com::Ref<platform::IChartPicks> PicksOf(const com::Ref<com::IUnknown>& control) {
  com::Ref<platform::IContainer> container;
  std::vector<platform::ChildControl> children;
  if (!control.As(&container).ok() || !container->ChildControls(&children).ok()) return nullptr;
  for (const platform::ChildControl& child : children) {
    com::Ref<platform::IChartPicks> picks;
    if (child.object.As(&picks).ok()) return picks;
  }
  return nullptr;
}

// The revision of that chart, or 0.
uint64_t ChartRevision(const com::Ref<com::IUnknown>& control) {
  platform::ChartSnapshot shown;
  return ChartOf(control, &shown) ? shown.revision : 0;
}

}  // namespace

DesktopViews::DesktopViews(QMdiArea* workspace)
    : workspace_(workspace), later_(std::make_unique<QObject>()) {}

DesktopViews::~DesktopViews() { CloseAll(); }

com::Status DesktopViews::AddView(const com::Text& title, const com::Text& class_name,
                                  com::Ref<com::IUnknown>* control) {
  control->reset();
  if (!workspace_) return com::Status::NoObject("the main window is gone");
  com::Ref<com::IUnknown> made;
  COM_RETURN_IF_ERROR(com::CreateObject(class_name, &made));
  com::Ref<platform::IControl> placeable;
  COM_RETURN_IF_ERROR(com::Cast(made, &placeable, "a control a window can hold"));
  QWidget* widget = placeable->widget();
  if (!widget) return com::Status::NoObject(class_name.ToUtf8() + " has no widget to show");

  auto* window = new QMdiSubWindow;
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowTitle(platform::ToQString(title));
  window->setWindowIcon(ViewIcon());
  const QSize form_size = widget->size();  // the control's design size
  // The view above its status line; the view gets whatever the line leaves.
  auto* frame = new QWidget;
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(widget, 1);
  auto* status = new ElidedLine;
  status->setObjectName(QLatin1String(kViewStatus));
  status->setContentsMargins(6, 2, 6, 2);
  // A long line is cut at the window's edge, never making the window wider.
  status->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  layout->addWidget(status);
  window->setWidget(frame);
  workspace_->addSubWindow(window);
  QObject::connect(window, &QObject::destroyed, workspace_,
                   [this, window] { Forget(window); });
  open_.push_back({window, made, platform::ToQString(title), report_, status, ChartRevision(made)});
  // Keys of the main window's own, for every view: the sub-window's Close
  // action would answer them too while the focus is inside it (with the
  // platform's Close keys), and Qt runs neither of two shortcuts on the
  // same keys.
  QList<QKeySequence> close_keys = CloseViewKeys();
  close_keys += QKeySequence::keyBindings(QKeySequence::Close);
  for (QAction* action : window->actions()) {
    QList<QKeySequence> keys = action->shortcuts();
    keys.removeIf([&](const QKeySequence& k) { return close_keys.contains(k); });
    action->setShortcuts(keys);
  }
  if (const com::Ref<platform::IChartPicks> picks = PicksOf(made)) {
    (void)picks->OnPicked([this, view = QPointer<QMdiSubWindow>(window)](const platform::ChartPick& cell) {
      if (view && picked_) picked_(view, cell);
    });
  }
  window->show();
  // The frame is known once shown: give the view its design size inside it,
  // unless the workspace showed it maximized (as it does when the active
  // view is), where it must keep the workspace's size.
  if (!window->isMaximized()) window->resize(window->size() - widget->size() + form_size);
  *control = made;
  return com::Status::Ok();
}

void DesktopViews::CurrentGroupGiven(int32_t group) {
  // A count that began earlier, with no event between, is over by now.
  NameCountedGroup();
  given_group_ = group;
  if (group < 0) no_group_given_ = true;
  // The drawing that follows changes the chart of the view it draws into.
  for (Open& o : open_) o.drawn_revision = ChartRevision(o.control);
  naming_due_ = true;
  QMetaObject::invokeMethod(later_.get(), [this] { NameCountedGroup(); }, Qt::QueuedConnection);
}

void DesktopViews::NameCountedGroup() {
  if (!naming_due_) return;
  naming_due_ = false;
  no_group_given_ = false;
  const bool known = model_ && given_group_ >= 0 && given_group_ < model_->group_count();
  if (!known) return;
  const QString group = platform::ToQString(model_->GroupPath(given_group_));
  for (Open& o : open_) {
    const uint64_t now = ChartRevision(o.control);
    if (!o.window || now == o.drawn_revision) continue;
    o.drawn_revision = now;
    o.group = platform::ToQString(model_->GroupPath(given_group_)).toStdString();
    o.old = false;
    o.window->setWindowTitle(QStringLiteral("%1 - %2").arg(o.title, group));
    if (o.status) {
      const auto [brief, whole] = Coverage(o, given_group_);
      o.status->setText(brief);
      o.status->setToolTip(whole);
    }
  }
}

void DesktopViews::RepositoryChanged(std::shared_ptr<const model::Model> model) {
  // A drawing still to be named was counted in the repository as it was.
  NameCountedGroup();
  model_ = std::move(model);
  for (Open& o : open_) {
    o.old = true;
    if (!o.status) continue;
    const QString before = o.status->toolTip();
    o.status->setText(QStringLiteral("The repository has changed: these counts may be old until Update."));
    o.status->setToolTip(
        QStringLiteral("The repository changed after this chart was drawn; press Update to "
                       "count it again.") +
        (before.isEmpty() ? QString() : QStringLiteral("\nWhen drawn: ") + before));
  }
}

std::pair<QString, QString> DesktopViews::Coverage(const Open& view, int32_t group) const {
  const QString path = platform::ToQString(model_->GroupPath(group));
  const QString counted = QStringLiteral("Counted %1.").arg(path);
  platform::ChartSnapshot shown;
  if (!ChartOf(view.control, &shown)) return {counted, counted};
  std::optional<hostobj::ReportCoverage> coverage;
  const com::Status measured =
      hostobj::MeasureCoverage(*model_, group, view.report, shown, &coverage);
  if (!measured.ok()) {
    const QString failed = QStringLiteral("The records below %1 cannot be counted: %2")
                               .arg(path, QString::fromStdString(measured.message()));
    return {failed, failed};
  }
  if (!coverage) return {counted, counted};
  return {QString::fromStdString(hostobj::DescribeCoverageBriefly(*coverage, CountTextUtf8)),
          QString::fromStdString(
              hostobj::DescribeCoverage(*coverage, path.toStdString(), CountTextUtf8))};
}

QWidget* DesktopViews::ViewOf(const QMdiSubWindow* window) {
  QWidget* frame = window ? window->widget() : nullptr;
  if (!frame || !frame->layout() || frame->layout()->count() == 0) return nullptr;
  return frame->layout()->itemAt(0)->widget();
}

QString DesktopViews::StatusOf(const QMdiSubWindow* window) {
  const QLabel* status =
      window && window->widget() ? window->widget()->findChild<QLabel*>(QLatin1String(kViewStatus))
                                 : nullptr;
  return status ? status->text() : QString();
}

void DesktopViews::Forget(QMdiSubWindow* window) {
  for (auto it = open_.begin(); it != open_.end(); ++it) {
    if (it->window == window || !it->window) {
      open_.erase(it);
      return;
    }
  }
}

std::vector<QMdiSubWindow*> DesktopViews::windows() const {
  std::vector<QMdiSubWindow*> windows;
  for (const Open& o : open_) {
    if (o.window) windows.push_back(o.window);
  }
  return windows;
}

com::Ref<com::IUnknown> DesktopViews::control(const QMdiSubWindow* window) const {
  for (const Open& o : open_) {
    if (o.window == window) return o.control;
  }
  return nullptr;
}

const DesktopViews::Open* DesktopViews::Find(const QMdiSubWindow* window) const {
  for (const Open& o : open_) {
    if (o.window == window) return &o;
  }
  return nullptr;
}

com::Text DesktopViews::ReportOf(const QMdiSubWindow* window) const {
  const Open* o = Find(window);
  return o ? o->report : com::Text();
}

std::optional<std::string> DesktopViews::CountedGroupOf(const QMdiSubWindow* window) const {
  const Open* o = Find(window);
  return o ? o->group : std::nullopt;
}

bool DesktopViews::DrawnBeforeChange(const QMdiSubWindow* window) const {
  const Open* o = Find(window);
  return o && o->old;
}

bool DesktopViews::ChartShown(const QMdiSubWindow* window, platform::ChartSnapshot* shown) const {
  const Open* o = Find(window);
  return o && ChartOf(o->control, shown);
}

void DesktopViews::CloseAll() {
  std::vector<Open> closing = std::move(open_);
  open_.clear();
  for (Open& o : closing) delete o.window.data();  // the control's widget goes with it
}

}  // namespace kiv::desktop
