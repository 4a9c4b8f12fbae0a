/*
 * Shows modal message boxes, turning a numeric style into Qt icons and buttons and the pressed
 * button back into a number. The style packs separate fields: 36 is 32 + 4, so IconOf picks the
 * question icon, ButtonsOf picks Yes and No, and pressing Yes makes Show report 6. Failed event
 * handlers get a warning box too, or a log line when no widget application runs.
 */
#include <QApplication>
#include <QMessageBox>

#include "platform/desktop.h"
#include "platform/qt_text.h"

namespace platform {
namespace {

// The masked bits are compared as one value, not as separate flags: 48 is 32 + 16 yet means a
// warning, not a question plus an error.
QMessageBox::Icon IconOf(int32_t style) {
  switch (style & 0xF0) {
    case 16: return QMessageBox::Critical;
    case 32: return QMessageBox::Question;
    case 48: return QMessageBox::Warning;
    case 64: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton default_button;
};

ButtonSet ButtonsOf(int32_t style) {
  switch (style & 0x7) {
    case 1: return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok};
    case 2: return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore,
                    QMessageBox::Abort};
    case 3: return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes};
    case 4: return {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes};
    case 5: return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Retry};
    // Reached by 0, 6 and 7, the remaining values of the three-bit mask.
    default: return {QMessageBox::Ok, QMessageBox::Ok};
  }
}

int32_t ButtonCode(int pressed) {
  switch (pressed) {
    case QMessageBox::Ok: return 1;
    case QMessageBox::Cancel: return 2;
    case QMessageBox::Abort: return 3;
    case QMessageBox::Retry: return 4;
    case QMessageBox::Ignore: return 5;
    case QMessageBox::Yes: return 6;
    case QMessageBox::No: return 7;
    default: return 2;  // closed without a button: as Cancel
  }
}

}  // namespace

com::Status DesktopMessageBox::Show(const com::Text& prompt, int32_t style,
                                    const com::Text& title, int32_t* button) {
  // Message boxes are widgets, so a plain QGuiApplication is not enough; `button` is left
  // unwritten on this path.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return com::Status::Failed("no desktop to show a message box on");
  }
  const ButtonSet set = ButtonsOf(style);
  QMessageBox box(IconOf(style), ToQString(title), ToQString(prompt), set.buttons,
                  QApplication::activeWindow());
  box.setDefaultButton(set.default_button);
  *button = ButtonCode(box.exec());
  return com::Status::Ok();
}

void DesktopEventFailures::HandlerFailed(const com::Text& control, const com::Text& event,
                                         const com::Status& failure) {
  // The three-argument form fills the places in one pass, so a "%1" inside a name or message stays
  // literal.
  const QString text = QStringLiteral("%1 %2 failed: %3")
                           .arg(ToQString(control), ToQString(event),
                                QString::fromStdString(failure.message()));
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // The text goes in as an argument, so a percent sign in it is not read as a format.
    qWarning("%s", qPrintable(text));
    return;
  }
  QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Tallyscope"), text);
}

DesktopMessageBox& desktop_message_box() {
  static DesktopMessageBox instance;
  return instance;
}

DesktopEventFailures& desktop_event_failures() {
  static DesktopEventFailures instance;
  return instance;
}

}  // namespace platform
