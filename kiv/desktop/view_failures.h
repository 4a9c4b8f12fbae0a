// ViewFailures: how the desktop window tells its user that a button of a
// view did not work.
//
// A view's event dispatch hands every failed handler to the platform's
// event-failure sink; the main window puts this one in place. The user
// reads first what they can do about it ("Select a group to count, then
// press Update."), and one click away, in the box's details, what went
// wrong ("Print did not work: the printer "Office" is not accepting
// jobs."), followed by the failure as the program saw it ("Technical
// detail: cmdPrint Click: i/o error: ...") for a report of the fault.
//
// The advice comes from what the host saw while the handler ran, not from
// the failure's wording: whether the add-in asked for the current group and
// there was none, and for a failure of input or output (a printer, a file)
// the failure's own message, which says what was wrong.
#ifndef TALLYSCOPE_KIV_DESKTOP_VIEW_FAILURES_H_
#define TALLYSCOPE_KIV_DESKTOP_VIEW_FAILURES_H_

#include <QPointer>
#include <QString>

#include "com/status.h"
#include "com/text.h"
#include "kiv/addins/addins.h"
#include "platform/event_failures.h"

class QWidget;

namespace kiv::desktop {

class DesktopViews;

// What the box says about one failed handler.
struct FailureText {
  QString title;   // the view's window title
  QString text;    // what the user can do, as a sentence
  QString detail;  // what went wrong, then the failure as the program saw it
};

// `caption` is the failed button's caption ("Update"), `window_title` that
// of the window holding it; `no_group_given` whether the add-in asked for
// the current group while the handler ran and there was none.
FailureText DescribeHandlerFailure(const QString& caption, const QString& window_title,
                                   const com::Text& control, const com::Text& event,
                                   const com::Status& failure, bool no_group_given);

// The same for a call of the window into an add-in (made, connected to the
// repository, asked for its menu, its entry chosen): what the user was
// doing and what went wrong first, the call as the program names it in the
// details. `entry` is the chosen entry's caption, "" for the other calls.
FailureText DescribeAddInFailure(const addins::AddInFailure& failure, const QString& entry);

class ViewFailures final : public platform::EventFailures {
 public:
  // Boxes open over `parent`; `views` tells what the host saw.
  ViewFailures(QWidget* parent, const DesktopViews* views) : parent_(parent), views_(views) {}

  void HandlerFailed(const com::Text& control, const com::Text& event,
                     const com::Status& failure) override;

 private:
  QPointer<QWidget> parent_;
  const DesktopViews* views_;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_VIEW_FAILURES_H_
