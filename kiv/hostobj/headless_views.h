// HeadlessViews: the windows of a session that has no screen: reports
// written to files, scripted sessions, tests.
//
// Each AddView makes a top-level QWidget with the title asked for, creates
// the control through the object model (com::CreateObject: the process's
// own classes, then the registry), takes its platform::IControl, and
// reparents the control's widget into the window, sized to what the control
// was (its design size). Views are numbered from 1 in the order they opened.
//
// The windows are never put on the screen (Qt::WA_DontShowOnScreen), yet Qt
// counts them as shown, so a resize reaches the control at once, as it does
// in a window on the screen, and layouts work as they would there.
//
// Needs a QApplication; without one AddView fails. Closing (or destroying)
// deletes the windows, and with them the controls' widgets; the control
// objects stay valid for whoever still holds them (platform/control.h).
#ifndef TALLYSCOPE_KIV_HOSTOBJ_HEADLESS_VIEWS_H_
#define TALLYSCOPE_KIV_HOSTOBJ_HEADLESS_VIEWS_H_

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>
#include <vector>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "kiv/hostobj/view_host.h"

namespace kiv::hostobj {

class HeadlessViews final : public ViewHost {
 public:
  struct View {
    int number = 0;  // from 1
    com::Text title;
    com::Text class_name;
    QPointer<QWidget> window;  // null once closed
    com::Ref<com::IUnknown> control;
  };

  HeadlessViews() = default;
  ~HeadlessViews();
  HeadlessViews(const HeadlessViews&) = delete;
  HeadlessViews& operator=(const HeadlessViews&) = delete;

  com::Status AddView(const com::Text& title, const com::Text& class_name,
                      com::Ref<com::IUnknown>* control) override;

  // Every view opened so far, in order (views()[n - 1] is view n).
  const std::vector<View>& views() const { return views_; }
  // View `number`, or null.
  const View* view(int number) const;

  // Makes the inner size of view `number`'s window `size` (pixels), the
  // control filling it. InvalidArgument for a view that is not open.
  com::Status Resize(int number, QSize size);

  // Deletes every window; the list of views stays, with null windows.
  void CloseAll();

 private:
  std::vector<View> views_;
};

}  // namespace kiv::hostobj

#endif  // TALLYSCOPE_KIV_HOSTOBJ_HEADLESS_VIEWS_H_
