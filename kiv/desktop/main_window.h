// MainWindow: Kiv's desktop window over one repository at a time.
//
// The group tree on the left and the items of the selected group below it;
// the selected group is the host's current group and the selected item its
// current item (no item selected: CurrentItem answers 0). The add-ins'
// menus are built from their answers each time the "Add-ins" menu opens, a
// name beginning with "-" shown as a submenu; choosing an entry calls the
// add-in late-bound, under a busy cursor. Views the add-ins open (AddView)
// become sub-windows of the workspace on the right.
//
// File > Import Results... merges test results and records from files into
// the open repository with kiv import's own importer (kiv/import/import.h),
// reading them on a thread of its own behind a progress bar that can stop
// it; the repository is then read again (ReloadRepository). A file the
// importer refuses is named in a box with its line and column, and the
// repository stays as it was.
//
// The window notices a repository that changed under it (an import from
// the command line or another window): it looks every two seconds at a
// file's size and time and those of its write-ahead log, every five at a
// server's runs (so a server's change is noticed when it brings a run,
// as every import of test results does).
//
// A repository that changed under the window is read again and shown as
// the user left it: the same group and item selected, the same branches of
// the tree open, every view open and showing its last drawing, its status
// line saying that its counts may be old until Update. The add-ins keep
// the Repository object they were given, which serves what was read.
//
// A click on a bar, a slice or a point of a view's chart lists the tests
// that the cell counts in the Tests panel below the workspace: the records
// of the view's report below the group it counted whose kind and status
// the add-in puts in that cell (kiv/history/cell_tests.h), read from the
// repository as it is now. Where the repository keeps no runs, the panel
// says so in a sentence and lists the records alone.
//
// The items show each item's status now, in its colour: the worst of its
// test records (a failure first, then what was cancelled, deferred or did
// not run; passing when all pass; "Fail (2 of 5)" for an item of five
// records, two of them failing), and filter by it. The search box below
// them lists in the Tests panel the tests below the current group whose
// names hold what was typed (Ctrl+F goes there).
//
// View > Runs (Ctrl+R) opens the Runs view on the current group
// (runs_view.h); it follows the group selected while it is open.
//
// A double click or Enter on a test of a list, or on an item, opens its
// details (test_details.h).
//
// The keyboard reaches every part: F6 and Shift+F6 go round the tree, the
// items, the view in front and any panel; Ctrl+Tab and Ctrl+Shift+Tab (or
// Ctrl+F6 and Ctrl+Shift+F6) go from view to view; inside a view Tab goes
// round its own buttons.
//
// The status bar says what is open and where the last print went; the
// empty workspace says what to do next; a submenu an add-in leaves empty
// says why. A view's button that fails shows a box with what the user can
// do about it (view_failures.h) while the window lives.
//
// Nothing here is fatal: a failing add-in call, a repository that cannot be
// opened, a view that cannot be made each show a message and leave the
// window as it was.
#ifndef TALLYSCOPE_KIV_DESKTOP_MAIN_WINDOW_H_
#define TALLYSCOPE_KIV_DESKTOP_MAIN_WINDOW_H_

#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "com/status.h"
#include "kiv/addins/addins.h"

class QAction;
class QComboBox;
class QLineEdit;
class QDockWidget;
class QLabel;
class QListView;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;
class QTreeWidget;

namespace kiv::hostobj {
class HostSession;
}  // namespace kiv::hostobj
namespace kiv::history {
class Lists;
}  // namespace kiv::history
namespace kiv::store {
class Repository;
}  // namespace kiv::store
namespace kiv::model {
class Model;
}  // namespace kiv::model
namespace platform {
class ScopedServices;
struct ChartPick;
}  // namespace platform

namespace kiv::desktop {

class DesktopViews;
class ItemListModel;
class RunsView;
class TestDetails;
class TestListPanel;
class ViewFailures;
class Workspace;

class MainWindow final : public QMainWindow {
 public:
  // Uses the add-ins as loaded (their creation failures already reported).
  explicit MainWindow(addins::AddIns addins, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Opens the repository (a file, or a server's: store/repository.h),
  // replacing the one open now; on failure shows why and keeps what was open.
  bool OpenFile(const QString& path);
  void CloseRepository();
  // Merges the files (and folders) into the open repository; on failure
  // shows why and keeps the repository as it was. False when nothing was
  // imported.
  bool ImportResults(const QStringList& paths);
  // Reads the open repository again after it changed (an import from this
  // window or from elsewhere) and shows it as the user left it; when it
  // cannot be read, says why and goes on showing it as it was (false).
  bool ReloadRepository();

  // For tests and for people reading the code: the parts a user works with.
  QTreeWidget* groups() const { return groups_; }
  QListView* items() const { return items_; }
  QMdiArea* workspace() const;
  QComboBox* status_filter() const { return status_filter_; }
  QLineEdit* search() const { return search_; }
  // Lists the tests below the current group whose names hold `text`, as
  // Enter in the search box does.
  void FindTests(const QString& text);
  // What the empty workspace suggests doing next.
  QString hint() const;
  QMenu* addins_menu() const { return addins_menu_; }
  hostobj::HostSession* session() const { return session_.get(); }
  const DesktopViews& views() const { return *views_; }
  // What the status bar says now.
  QString status() const;
  // The panel of tests (a chart cell's, a search's) and its dock.
  TestListPanel* tests_panel() const { return tests_panel_; }
  QDockWidget* tests_dock() const { return tests_dock_; }

  // Whether the repository changed under the window since it was last
  // read; if so, reads it again as ReloadRepository does and says so in
  // the status bar. What the window's timer calls every few seconds.
  bool CheckForChanges();

  // The Runs view (View > Runs) and its dock; ShowRuns opens it on the
  // current group.
  RunsView* runs_view() const { return runs_view_; }
  QDockWidget* runs_dock() const { return runs_dock_; }
  void ShowRuns();

  // Opens the details of the test at `path` (as a double click on it in a
  // list does); false, saying why in the status bar, where there is none.
  bool OpenTest(const QString& path);
  // The details opened last, while open.
  TestDetails* test_details() const;

  // Lists the tests that `cell` of the chart in `view` counts, as a click
  // on it does.
  void ListCellTests(QMdiSubWindow* view, const platform::ChartPick& cell);

 private:
  com::Status ReadRepository(const QString& name, std::shared_ptr<const model::Model>* model);
  // The tree of model_'s groups, the branches of the paths in `expanded`
  // open.
  void FillTree(const std::set<std::u16string>& expanded);
  // What the status bar says of the repository open now.
  QString OpenedStatus() const;
  void BuildMenus();
  void RebuildAddInsMenu();
  void AddEntries(QMenu* menu, const addins::AddIn& addin,
                  const std::vector<addins::MenuEntry>& entries);
  void Choose(const addins::AddIn& addin, const addins::MenuEntry& entry);
  void ShowGroup(int32_t group);
  // The line above the items: the group, and how many the filter shows.
  void ShowPlace();
  void OnGroupSelected();
  void OnItemSelected();
  // `entry`: the caption of the menu entry chosen, "" for the other calls.
  void ReportFailure(const addins::AddInFailure& failure, const QString& entry = QString());
  QString NoEntriesNote() const;
  // Kiv's version and each add-in loaded with its version and library.
  QString AboutText() const;
  void ShowStatus(const QString& text);
  void UpdateHint();
  void ChooseFile();
  void ChooseServer();
  void ChooseResults();
  void SelectGroup(int32_t group);
  // The parts F6 goes round, in its order; a view stands for them all.
  std::vector<QWidget*> Panes() const;
  void MovePane(int step);
  void MoveView(int step);
  void FocusView(QMdiSubWindow* view);
  // The lists of the open repository as it is now; on failure says why in
  // the status bar.
  struct OpenLists {
    std::unique_ptr<store::Repository> repository;
    std::unique_ptr<history::Lists> lists;  // reads `repository`: goes first
    ~OpenLists();
  };
  bool ReadLists(OpenLists* open);
  void ShowPanel(QDockWidget* dock);
  // What tells one state of the open repository from the next, read
  // cheaply: a file's and its write-ahead log's sizes and times; a
  // server's runs. Empty when it cannot be read.
  std::vector<int64_t> Stamp();

  addins::AddIns addins_;
  QTreeWidget* groups_;
  QListView* items_;
  ItemListModel* item_model_;
  Workspace* workspace_;
  QMenu* addins_menu_ = nullptr;
  QAction* import_ = nullptr;
  QLabel* place_ = nullptr;
  QLabel* status_ = nullptr;
  std::unique_ptr<DesktopViews> views_;
  std::unique_ptr<ViewFailures> view_failures_;
  // The failures of the views' buttons go to view_failures_ while the
  // window lives.
  std::unique_ptr<platform::ScopedServices> services_;
  std::shared_ptr<const model::Model> model_;
  std::unique_ptr<hostobj::HostSession> session_;
  QString file_;
  QComboBox* status_filter_ = nullptr;
  QLineEdit* search_ = nullptr;
  TestListPanel* tests_panel_ = nullptr;
  QDockWidget* tests_dock_ = nullptr;
  QPointer<TestDetails> test_details_;
  std::vector<int64_t> stamp_;  // of the repository as last read
  QTimer* watch_ = nullptr;
  bool importing_ = false;
  RunsView* runs_view_ = nullptr;
  QDockWidget* runs_dock_ = nullptr;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_MAIN_WINDOW_H_
