// TestDetails: one test in full, in a window of its own, as a double click
// (or Enter) on a test opens it: what `kiv show` prints.
//
// At the top the test's path and how it stands (its latest result's
// status, kind, duration and run; since when it fails, when it last
// passed); below, a strip of its last runs, oldest on the left, each cell
// in its status's colour and naming its run; then the latest result in
// full: each message with its type, message and text, the file and line,
// the output. Copy puts the messages on the clipboard, as a person pastes
// them into a defect report. A test the history does not know (no runs)
// shows its records now and the sentence that says what is missing.
//
// The window is not modal: a user keeps it open beside the lists, and may
// open the next test's.
#ifndef TALLYSCOPE_KIV_DESKTOP_TEST_DETAILS_H_
#define TALLYSCOPE_KIV_DESKTOP_TEST_DETAILS_H_

#include <QDialog>
#include <QString>

#include "kiv/history/test_detail.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

namespace kiv::desktop {

class TestDetails final : public QDialog {
 public:
  TestDetails(const history::TestDetail& detail, QWidget* parent = nullptr);

  // For tests and for people reading the code: what it shows.
  QString summary() const;
  QString note() const;
  QString full_text() const;
  // What Copy puts on the clipboard.
  const QString& message() const { return message_; }
  QTableWidget* strip() const { return strip_; }
  QPushButton* copy() const { return copy_; }

 private:
  QLabel* summary_;
  QLabel* note_;
  QTableWidget* strip_;
  QPlainTextEdit* text_;
  QPushButton* copy_;
  QString message_;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_TEST_DETAILS_H_
