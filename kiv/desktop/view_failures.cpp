/*
 * Turns a failed handler or add-in call into a title, a line of advice and a detail text, and
 * shows handler failures in a modal box. HandlerFailed first looks for the control among the open
 * views, because the caption and window title it finds there decide the wording. It hands both,
 * with the failure and the host's no-group flag, to DescribeHandlerFailure, which only builds
 * text. DescribeAddInFailure builds the same three parts for calls into an add-in and opens no box
 * itself.
 */
#include "kiv/desktop/view_failures.h"

#include <QAbstractButton>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>

#include "kiv/desktop/desktop_views.h"
#include "platform/qt_text.h"

namespace kiv::desktop {
namespace {

// A status message as a sentence: capital first letter, full stop.
QString Sentence(std::string_view message) {
  QString s = QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())).trimmed();
  // Blank input trims to nothing, and s[0] below needs at least one character.
  if (s.isEmpty()) return s;
  s[0] = s[0].toUpper();
  // "printer is offline" becomes "Printer is offline.", while "Ready?" gains no second mark.
  if (!s.endsWith(QLatin1Char('.')) && !s.endsWith(QLatin1Char('?')) &&
      !s.endsWith(QLatin1Char('!'))) {
    s += QLatin1Char('.');
  }
  return s;
}

// The button of `control`'s name in one of the views, the active one first,
// and the title of its window.
QAbstractButton* FindButton(const DesktopViews& views, const QString& control,
                            QString* window_title) {
  // The active window goes in front of the list, so when two views have a button of the same name,
  // its button wins. It can then appear twice, which only repeats a failed search. With no views
  // there is no area to ask and the result is null.
  std::vector<QMdiSubWindow*> windows = views.windows();
  QMdiArea* area = windows.empty() ? nullptr : windows.front()->mdiArea();
  if (QMdiSubWindow* active = area ? area->activeSubWindow() : nullptr) {
    windows.insert(windows.begin(), active);
  }
  for (QMdiSubWindow* window : windows) {
    if (!window->widget()) continue;
    // findChild matches the object name and searches nested children too. The title is written
    // only on a match, so otherwise the caller's string stays as it was.
    if (auto* button = window->widget()->findChild<QAbstractButton*>(control)) {
      *window_title = window->windowTitle();
      return button;
    }
  }
  return nullptr;
}

}  // namespace

// An empty caption means that no button with a text was found, and the wording then falls back on
// the control and event names. The order of the branches matters: a missing group outranks an
// input or output failure, since selecting a group is what the user can do first.
FailureText DescribeHandlerFailure(const QString& caption, const QString& window_title,
                                   const com::Text& control, const com::Text& event,
                                   const com::Status& failure, bool no_group_given) {
  FailureText t;
  t.title = window_title.isEmpty() ? QStringLiteral("Kiv") : window_title;
  const QString name = caption.isEmpty() ? platform::ToQString(control) : caption;
  // First what went wrong, in the words the failure has for it; then, for
  // whoever looks into it, where it happened as the program names it.
  const std::string said = failure.detail();
  // A status without a detail is described by its name, so the sentence never ends after the colon
  // for want of one.
  const QString what = said.empty() ? QString::fromStdString(failure.name())
                                    : QString::fromUtf8(said.data(), static_cast<qsizetype>(said.size()));
  const QString done = caption.isEmpty()
                           ? QStringLiteral("The view's %1").arg(platform::ToQString(event))
                           : name;
  // Both values go into one arg call, which fills the places in a single pass; a "%1" inside the
  // failure's own words is therefore left alone.
  t.detail = Sentence(QStringLiteral("%1 did not work: %2").arg(done, what).toStdString()) +
             QStringLiteral("\n\nTechnical detail: %1 %2: %3")
                 .arg(platform::ToQString(control), platform::ToQString(event),
                      QString::fromStdString(failure.message()));
  if (caption.isEmpty()) {
    // Not a button: nothing to press again.
    t.text = QStringLiteral("The view's %1 %2 did not work; the details say what went wrong.")
                 .arg(name, platform::ToQString(event));
  } else if (no_group_given) {
    t.text = QStringLiteral("Select a group to count, then press %1.").arg(name);
  } else if ((failure.Is(com::code::kIoError) || failure.Is(com::code::kServerUnavailable)) &&
             !failure.detail().empty()) {
    // arg applies to the second literal only, so percent signs in the failure's detail are not
    // taken for places to fill.
    t.text = Sentence(failure.detail()) +
             QStringLiteral(" Once that is put right, press %1 again.").arg(name);
  } else {
    t.text = QStringLiteral("%1 did not work. Press %1 to try again; if it fails again, the "
                            "details say what went wrong.")
                 .arg(name);
  }
  return t;
}

// The call's name picks the middle of the sentence: "create" for an add-in X gives "The add-in X
// could not be loaded.", followed by the reason. A menu click without an entry caption falls
// through to "did not work", which needs no caption.
FailureText DescribeAddInFailure(const addins::AddInFailure& failure, const QString& entry) {
  FailureText t;
  t.title = QStringLiteral("Add-in failed");
  const QString addin = QString::fromStdString(failure.addin);
  QString doing;
  if (failure.call == "create") {
    doing = QStringLiteral("could not be loaded");
  } else if (failure.call == "Kiv_Connect") {
    doing = QStringLiteral("could not connect to the repository");
  } else if (failure.call == "Kiv_GetMenuItems") {
    doing = QStringLiteral("could not list its menu entries");
  } else if (failure.call == "Kiv_MenuClick" && !entry.isEmpty()) {
    doing = QStringLiteral("could not run \u201c%1\u201d").arg(entry);
  } else {
    doing = QStringLiteral("did not work");
  }
  const std::string said = failure.status.detail();
  const QString what = said.empty() ? QString::fromStdString(failure.status.name())
                                    : QString::fromUtf8(said.data(), static_cast<qsizetype>(said.size()));
  t.text = QStringLiteral("The add-in %1 %2. %3").arg(addin, doing, Sentence(what.toStdString()));
  t.detail = QStringLiteral("Technical detail: ") + QString::fromStdString(failure.message());
  return t;
}

void ViewFailures::HandlerFailed(const com::Text& control, const com::Text& event,
                                 const com::Status& failure) {
  QString window_title;
  QString caption;
  if (QAbstractButton* button = FindButton(*views_, platform::ToQString(control), &window_title)) {
    // The ampersand marks the keyboard shortcut: "&Update" reads "Update" in the message. text()
    // returns a copy, so the button keeps its own.
    caption = button->text().remove(QLatin1Char('&'));
  }
  const FailureText t = DescribeHandlerFailure(caption, window_title, control, event, failure,
                                               views_->no_group_given());
  QMessageBox box(QMessageBox::Warning, t.title, t.text, QMessageBox::Ok, parent_);
  box.setDetailedText(t.detail);
  // exec waits until the user closes the box, so the dispatch that reported the failure resumes
  // only then.
  box.exec();
}

}  // namespace kiv::desktop
