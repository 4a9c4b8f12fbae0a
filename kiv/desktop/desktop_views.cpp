#include "kiv/desktop/desktop_views.h"

#include <QMdiArea>
#include <QAction>
#include <QKeySequence>
#include <QMdiSubWindow>

#include "com/activation.h"
#include "kiv/desktop/icons.h"
#include "platform/control.h"
#include "platform/qt_text.h"

namespace kiv::desktop {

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
  window->setWidget(widget);
  workspace_->addSubWindow(window);
  QObject::connect(window, &QObject::destroyed, workspace_,
                   [this, window] { Forget(window); });
  open_.push_back({window, made});
  // Keys of the main window's own, for every view: the sub-window's Close
  // action would answer them too while the focus is inside it, and Qt runs
  // neither of two shortcuts on the same keys.
  const QList<QKeySequence> close_keys = QKeySequence::keyBindings(QKeySequence::Close);
  for (QAction* action : window->actions()) {
    QList<QKeySequence> keys = action->shortcuts();
    keys.removeIf([&](const QKeySequence& k) { return close_keys.contains(k); });
    action->setShortcuts(keys);
  }
  window->show();
  // The frame is known once shown: give the view its design size inside it,
  // unless the workspace showed it maximized (as it does when the active
  // view is), where it must keep the workspace's size.
  if (!window->isMaximized()) window->resize(window->size() - widget->size() + form_size);
  *control = made;
  return com::Status::Ok();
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

void DesktopViews::CloseAll() {
  std::vector<Open> closing = std::move(open_);
  open_.clear();
  for (Open& o : closing) delete o.window.data();  // the control's widget goes with it
}

}  // namespace kiv::desktop
