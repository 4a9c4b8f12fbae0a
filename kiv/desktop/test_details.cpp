/*
 * Builds the dialog for one test entirely in its constructor, from a TestDetail that is read once.
 * The small helpers turn runs, results and stored texts into strings; the constructor puts them
 * into a summary, a strip of runs and a text pane. The messages are also kept apart in message_,
 * so that Copy leaves out the file and the output. The widgets and message_ hold their own copies,
 * so the TestDetail may go once the constructor returns.
 */
#include "kiv/desktop/test_details.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "kiv/cli/list_table.h"
#include "kiv/desktop/status_look.h"
#include "kiv/store/run_time.h"
#include "platform/qt_text.h"

namespace kiv::desktop {
namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A text that was cut when stored says so at its end: with cut at 120 it closes with "[120 more
// bytes not kept]". Copied messages carry this line too.
QString Long(const store::LongText& text) {
  QString s = Q(text.text);
  if (text.cut > 0) s += QStringLiteral("\n[%1 more bytes not kept]").arg(text.cut);
  return s;
}

QString RunName(const store::Run& run) {
  QString name = QStringLiteral("run %1").arg(run.number);
  if (!run.label.empty()) name += QStringLiteral(" (%1)").arg(Q(run.label));
  return name;
}

// "Fail, unit, 0.412 s, run 4 (2024-05-04T10:00:00Z)"
QString ResultLine(const history::TestResultLine& r) {
  QString line = platform::ToQString(r.status);
  if (line.isEmpty()) line = QStringLiteral("(no status)");
  line += QStringLiteral(", %1").arg(Q(cli::KindText(r.kind)));
  // The outcome is told beside the status, since the status alone does not show that a retry was
  // needed.
  if (r.outcome == store::Outcome::kPassedOnRetry) line += QStringLiteral(", passed on a retry");
  if (r.duration) line += QStringLiteral(", %1 s").arg(Q(cli::Seconds(*r.duration)));
  // One arg call fills both places, so a "%2" in a run's label is not taken for the time's place.
  line += QStringLiteral(", %1 (%2)").arg(RunName(r.run), Q(store::FormatIsoTime(r.run.time)));
  return line;
}

}  // namespace

TestDetails::TestDetails(const history::TestDetail& detail, QWidget* parent) : QDialog(parent) {
  // Closing deletes the dialog, so it must be made with new, and a pointer to it is not to be used
  // after that.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(Q(detail.path) + QStringLiteral(" - Test Details"));
  resize(760, 560);

  auto* path = new QLabel(Q(detail.path));
  QFont bold = path->font();
  bold.setBold(true);
  bold.setPointSizeF(bold.pointSizeF() * 1.15);
  path->setFont(bold);
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path->setWordWrap(true);

  QStringList lines;
  if (detail.latest) lines << QStringLiteral("Latest: ") + ResultLine(*detail.latest);
  for (const history::TestRecordNow& r : detail.records) {
    lines << QStringLiteral("Now: %1, %2")
                 .arg(r.status.empty() ? QStringLiteral("(no status)") : platform::ToQString(r.status),
                      Q(cli::KindText(r.kind)));
  }
  // Said only of a test the history knows; without detail.test, missing records say nothing about
  // an earlier life in the tree.
  if (detail.records.empty() && detail.test) lines << QStringLiteral("No longer in the tree.");
  if (detail.test) {
    // Run number 0 stands for "no such run" in both fields. With fail_since_run 5 and
    // last_pass_run 4 the line reads "Fails since run 5; last passed in run 4".
    QStringList story;
    if (detail.test->fail_since_run) story << QStringLiteral("fails since run %1").arg(detail.test->fail_since_run);
    story << (detail.test->last_pass_run ? QStringLiteral("last passed in run %1").arg(detail.test->last_pass_run)
                                         : QStringLiteral("never passed"));
    QString joined = story.join(QStringLiteral("; "));
    // The second phrase is added in either case, so joined has a first character to raise.
    joined[0] = joined[0].toUpper();
    lines << joined;
  }
  summary_ = new QLabel(lines.join(QLatin1Char('\n')));
  summary_->setObjectName(QStringLiteral("summary"));
  summary_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  summary_->setWordWrap(true);
  note_ = new QLabel(Q(detail.note));
  note_->setWordWrap(true);
  note_->setVisible(!detail.note.empty());

  // Oldest on the left, as a timeline reads.
  strip_ = new QTableWidget(1, static_cast<int>(detail.results.size()));
  strip_->setObjectName(QStringLiteral("strip"));
  strip_->verticalHeader()->hide();
  strip_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  strip_->setSelectionMode(QAbstractItemView::SingleSelection);
  strip_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  strip_->horizontalHeader()->setMinimumSectionSize(52);
  for (std::size_t i = 0; i < detail.results.size(); ++i) {
    // The results come latest first and are read from the back: of three, column 0 takes index 2
    // and column 2 takes index 0.
    const history::TestResultLine& r = detail.results[detail.results.size() - 1 - i];
    const int column = static_cast<int>(i);
    strip_->setHorizontalHeaderItem(column, new QTableWidgetItem(QStringLiteral("run %1").arg(r.run.number)));
    // A pass on a retry is named in the cell, while the colour below still follows the recorded
    // status.
    auto* cell = new QTableWidgetItem(r.outcome == store::Outcome::kPassedOnRetry
                                          ? QStringLiteral("Pass (retry)")
                                          : platform::ToQString(r.status));
    cell->setTextAlignment(Qt::AlignCenter);
    if (const std::optional<QColor> colour = StatusColour(platform::ToQString(r.status))) {
      // The status colours are dark tones meant for text; lightened, they serve as a ground the
      // cell's text can be read on.
      cell->setBackground(colour->lighter(165));
    }
    cell->setToolTip(ResultLine(r));
    strip_->setItem(0, column, cell);
  }
  // Measured after the cells are filled, so that the header and the row have their contents when
  // asked for their heights.
  strip_->setFixedHeight(strip_->horizontalHeader()->sizeHint().height() + strip_->rowHeight(0) +
                         2 * strip_->frameWidth() + 16);
  strip_->setVisible(!detail.results.empty());
  // The latest run is where the keyboard starts, unselected so that its
  // colour shows.
  if (!detail.results.empty()) {
    // The last column is the latest run. With no results there would be no column to go to.
    strip_->setCurrentCell(0, strip_->columnCount() - 1, QItemSelectionModel::NoUpdate);
  }

  QStringList message_parts;
  QStringList whole;
  // Each message becomes one block of its type, message and trace, leaving out what it lacks. A
  // skipped test's message is headed as a reason.
  for (const store::Message& m : detail.detail.messages) {
    QStringList part;
    if (m.type) part << QStringLiteral("Type: ") + Long(*m.type);
    if (m.message) {
      part << (m.element == store::Element::kSkipped ? QStringLiteral("Reason: ") : QStringLiteral("Message: ")) +
                  Long(*m.message);
    }
    if (m.trace) part << Long(*m.trace);
    message_parts << part.join(QLatin1Char('\n'));
  }
  // Taken before the file and the output are added, since this string is what Copy uses.
  message_ = message_parts.join(QStringLiteral("\n\n"));
  if (!message_.isEmpty()) whole << message_;
  if (detail.detail.file) {
    // The line number follows only when it is known: "File: a.cpp:12", or else "File: a.cpp".
    whole << QStringLiteral("File: %1%2").arg(Long(*detail.detail.file),
                                              detail.detail.line ? QStringLiteral(":%1").arg(*detail.detail.line) : QString());
  }
  if (detail.detail.system_out) whole << QStringLiteral("Output:\n") + Long(*detail.detail.system_out);
  if (detail.detail.system_err) whole << QStringLiteral("Errors:\n") + Long(*detail.detail.system_err);
  // The pane is never left blank: it tells a result with nothing to say from a test with no result
  // at all.
  if (whole.isEmpty()) {
    whole << (detail.latest ? QStringLiteral("The latest result has no message and no output.")
                            : QStringLiteral("No result is kept for this test."));
  }
  text_ = new QPlainTextEdit(whole.join(QStringLiteral("\n\n")));
  text_->setObjectName(QStringLiteral("detail"));
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  text_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  copy_ = buttons->addButton(QStringLiteral("&Copy Message"), QDialogButtonBox::ActionRole);
  // Without messages there is nothing to copy, even when the pane shows a file or output.
  copy_->setEnabled(!message_.isEmpty());
  connect(copy_, &QPushButton::clicked, this, [this] { QApplication::clipboard()->setText(message_); });
  // The Close button has the reject role, so its click arrives as rejected; close() then also
  // deletes the dialog.
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(path);
  layout->addWidget(summary_);
  layout->addWidget(note_);
  // The caption goes with the strip, which is hidden when there are no results.
  if (!detail.results.empty()) {
    layout->addWidget(new QLabel(QStringLiteral("Last %1 runs with a result:").arg(detail.results.size())));
  }
  layout->addWidget(strip_);
  layout->addWidget(text_, 1);
  layout->addWidget(buttons);
}

QString TestDetails::summary() const { return summary_->text(); }
QString TestDetails::note() const { return note_->text(); }
QString TestDetails::full_text() const { return text_->toPlainText(); }

}  // namespace kiv::desktop
