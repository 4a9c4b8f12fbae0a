// kiv open [FILE]: the desktop window.
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>

#include "kiv/addins/addins.h"
#include "kiv/cli/drawn_commands.h"
#include "kiv/desktop/main_window.h"
#include "kiv/offscreen/qt_messages.h"
#include "kiv/store/repository.h"

namespace kiv::cli {
namespace {

// QApplication ends the process when it finds no platform to draw on, so this is asked before one
// is made. An unset and an empty variable count alike, and QT_QPA_PLATFORM alone is enough.
bool HaveDisplay() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") ||
         !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
         !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM");
}

}  // namespace

int RunOpen(const Command& self, const Invocation& invocation, Io& io) {
  std::string problem;
  const std::string* repo = NamedRepository(invocation, 0, &problem);
  // A null repo is an error only when the user named something, by option or argument; otherwise
  // the window opens with no file.
  if (!repo && (invocation.value("repo") || !invocation.arguments().empty())) {
    return UsageError(self, io, problem);
  }
  if (!HaveDisplay()) {
    return Failure(self, io,
                   com::Status::Failed("no display to open a window on (DISPLAY is not set); "
                                       "run it on a desktop, or under xvfb-run"));
  }
  // QApplication keeps references to argc and argv, so both must outlive app.
  static char program[] = "kiv";
  static char* argv[] = {program, nullptr};
  int argc = 1;
  const offscreen::QuietQtMessages quiet;  // from before Qt starts until it is gone
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Kiv"));

  std::vector<addins::AddInFailure> failures;
  addins::AddIns addins;
  const com::Status loaded = addins::AddIns::LoadDefault(
      [&](const addins::AddInFailure& f) { failures.push_back(f); }, &addins);
  desktop::MainWindow window(std::move(addins));
  // Shown before the warnings, which take it as their parent. Neither kind of add-in failure stops
  // the command.
  window.show();
  if (!loaded.ok()) {
    QMessageBox::warning(&window, QStringLiteral("Add-ins not loaded"),
                         QString::fromStdString(loaded.message()));
  }
  for (const addins::AddInFailure& f : failures) {
    QMessageBox::warning(&window, QStringLiteral("Add-in not loaded"),
                         QString::fromStdString(f.message()));
  }
  if (repo) {
    const QString file = QString::fromStdString(*repo);
    // A name that names nothing is said here, on the command line.
    std::unique_ptr<store::Repository> repository;
    // This repository is opened only to test the name and is dropped again; the window gets the
    // name itself. Either failure returns before the event loop starts.
    if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) {
      return Failure(self, io, s);
    }
    if (store::NamesFile(*repo) && !QFileInfo::exists(file)) {
      return Failure(self, io, com::Status::FileNotFound(*repo + ": no such file"));
    }
    window.OpenFile(file);
  }
  return app.exec() == 0 ? kExitOk : kExitFailure;
}

}  // namespace kiv::cli
