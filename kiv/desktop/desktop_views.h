// DesktopViews: the windows that AddView opens inside the main window.
//
// Each view goes into a sub-window of the main window's workspace, titled as
// AddView was asked, resizable and closable like any document window. The
// window holds a reference to its control for as long as it is open (the
// control's widget belongs to the window and goes with it); closing it
// releases that reference, and the control object stays safe to release
// later by whoever else holds it.
#ifndef TALLYSCOPE_KIV_DESKTOP_DESKTOP_VIEWS_H_
#define TALLYSCOPE_KIV_DESKTOP_DESKTOP_VIEWS_H_

#include <QPointer>
#include <vector>

#include "com/ref.h"
#include "kiv/hostobj/view_host.h"

class QMdiArea;
class QMdiSubWindow;

namespace kiv::desktop {

class DesktopViews final : public hostobj::ViewHost {
 public:
  explicit DesktopViews(QMdiArea* workspace) : workspace_(workspace) {}
  ~DesktopViews();

  com::Status AddView(const com::Text& title, const com::Text& class_name,
                      com::Ref<com::IUnknown>* control) override;

  // Sub-windows open now, in the order they were opened.
  std::vector<QMdiSubWindow*> windows() const;
  // The control a sub-window holds (empty for a window not opened here).
  com::Ref<com::IUnknown> control(const QMdiSubWindow* window) const;
  void CloseAll();

 private:
  struct Open {
    QPointer<QMdiSubWindow> window;
    com::Ref<com::IUnknown> control;
  };
  void Forget(QMdiSubWindow* window);

  QPointer<QMdiArea> workspace_;
  std::vector<Open> open_;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_DESKTOP_VIEWS_H_
