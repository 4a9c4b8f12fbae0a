// Offscreen: what kiv's commands without a screen (report, run) share.
//
// Such a command makes its QApplication with HeadlessApplication, which
// forces Qt's offscreen platform first, so the same command works on a
// desktop, over ssh and in CI, and never opens a window or touches the
// user's display. It puts the recording message box and event-failure sink
// (headless_services.h) in place of the desktop ones, which would wait for a
// user who is not there. And it reads what a
// view shows through the interfaces every control offers
// (platform/control.h, platform/chart_snapshot.h), without knowing the
// view's class.
#ifndef TALLYSCOPE_KIV_OFFSCREEN_OFFSCREEN_H_
#define TALLYSCOPE_KIV_OFFSCREEN_OFFSCREEN_H_

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "com/unknown.h"
#include "kiv/offscreen/qt_messages.h"
#include "platform/chart_snapshot.h"
#include "platform/control.h"

class QPushButton;
class QWidget;

namespace kiv::offscreen {

// The process's QApplication on the offscreen platform, whatever
// QT_QPA_PLATFORM said. One per process, made before any widget. While it
// lives, Qt's messages that tell the user nothing are dropped
// (qt_messages.h); every other message passes.
class HeadlessApplication {
 public:
  HeadlessApplication();
  ~HeadlessApplication();
  HeadlessApplication(const HeadlessApplication&) = delete;
  HeadlessApplication& operator=(const HeadlessApplication&) = delete;

 private:
  std::unique_ptr<QuietQtMessages> quiet_;
  std::unique_ptr<QApplication> app_;
};

// The children of a control that holds others (IContainer); empty for one
// that does not.
com::Status ChildControlsOf(const com::Ref<com::IUnknown>& control,
                            std::vector<platform::ChildControl>* children);
// What the chart child `chart_name` of `control` shows. NoObject when there
// is no such child or it is no chart.
com::Status ChartOf(const com::Ref<com::IUnknown>& control, const com::Text& chart_name,
                    platform::ChartSnapshot* chart);
// The push button named `name` in the control's widget, or null.
QPushButton* ButtonOf(const com::Ref<com::IUnknown>& control, const char* name);

}  // namespace kiv::offscreen

#endif  // TALLYSCOPE_KIV_OFFSCREEN_OFFSCREEN_H_
