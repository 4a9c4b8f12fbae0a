/*
 * Builds the main window around one open repository: a tree of groups, the items of the chosen
 * group, a workspace of add-in views, and panels for tests and runs. A selection in the tree or
 * the list sets the session's current group and item, which the add-ins' menu entries then work
 * with. Opening and re-reading both load a whole model, and an import ends in a re-read; group and
 * item numbers hold for one model, so session, views, tree and list must change over together. A
 * timer compares stamps of the repository to notice writes from elsewhere. Lists of tests are read
 * from the store at each request, not from the model.
 */
#include "kiv/desktop/main_window.h"

#include <QAbstractListModel>
#include <QDockWidget>
#include <QApplication>
#include <QFileDialog>
#include <QDateTime>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QProgressDialog>
#include <QComboBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "kiv/cli/import_summary.h"
#include "kiv/desktop/count_text.h"
#include "kiv/desktop/desktop_views.h"
#include "kiv/desktop/icons.h"
#include "kiv/desktop/keys.h"
#include "kiv/desktop/runs_view.h"
#include "kiv/desktop/status_look.h"
#include "kiv/desktop/test_details.h"
#include "kiv/desktop/test_list_panel.h"
#include "kiv/desktop/view_failures.h"
#include "kiv/desktop/workspace.h"
#include "kiv/cli/list_table.h"
#include "kiv/history/cell_tests.h"
#include "kiv/history/lists.h"
#include "kiv/history/test_detail.h"
#include "kiv/history/test_list.h"
#include "kiv/hostobj/session.h"
#include "kiv/import/import.h"
#include "kiv/store/repository.h"
#include "platform/chart_picks.h"
#include "platform/chart_snapshot.h"
#include "platform/desktop.h"
#include "platform/qt_text.h"
#include "platform/services.h"
#include "tallyscope/version.h"

namespace kiv::desktop {
namespace {

// A tree node keeps its group's number in the model under this role. The number means nothing in
// another model, so the tree is filled anew whenever model_ is replaced.
constexpr int kGroupRole = Qt::UserRole;

// Copies the characters, so the result may outlive the view it was made from.
QString FromUtf16(std::u16string_view s) {
  return QString(reinterpret_cast<const QChar*>(s.data()), static_cast<qsizetype>(s.size()));
}

// A menu caption with its first letter as the mnemonic, and any "&" of the
// add-in's own text shown as itself.
QString WithMnemonic(const com::Text& caption) {
  QString text = platform::ToQString(caption);
  // Doubled before the mnemonic goes in front, or the mnemonic's own "&" would be doubled too:
  // "Bugs & Tests" becomes "&Bugs && Tests".
  text.replace(QLatin1Char('&'), QLatin1String("&&"));
  return text.isEmpty() ? text : QLatin1Char('&') + text;
}

// "1 group", "2,000 groups".
QString Counted(int64_t n, const char* noun) {
  // Adds a plain "s" for every number but 1, zero included, so the noun must form its plural that
  // way.
  return QStringLiteral("%1 %2%3").arg(CountText(n), QLatin1String(noun), n == 1 ? "" : "s");
}

// How wide a small dialog must be for a window manager to show its whole
// title: the title in a title bar's font (bold, often larger than the
// window's), and room for the window's icon and up to five buttons beside
// it. A progress bar's own width is less, and its title was cut short.
int TitleRoom(const QString& title) {
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPointSizeF(font.pointSizeF() * 1.2);
  const QFontMetrics metrics(font);
  // Eight line heights stand for the icon and the buttons: a title 110 pixels wide in a font 20
  // pixels high asks for 110 + 8 * 20 = 270.
  return metrics.horizontalAdvance(title) + 8 * metrics.height();
}

}  // namespace

// The items of one group, as the list beside the tree shows them: each
// with its status now in its colour, and only those of the status chosen
// in the filter. Groups may hold many thousands of items, so the names are
// asked for as the list draws; the statuses of a group are read once, when
// it is shown.
class ItemListModel final : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  // "" shows every item; kNoStatus those with no test record.
  static inline const QString kNoStatus = QStringLiteral("(no test records)");

  // Shares ownership of the model, since names are read from it whenever the list draws. A null
  // model or a negative group gives an empty list; the filter chosen before stays in force for the
  // new group.
  void Show(std::shared_ptr<const model::Model> model, int32_t group) {
    beginResetModel();
    model_ = std::move(model);
    group_ = group;
    statuses_.clear();
    if (model_ && group_ >= 0) {
      for (const int32_t item : model_->group(group_).items) statuses_.push_back(StatusOf(item));
    }
    // Must follow the loop above, because it looks up the status of each item of the group by
    // position.
    Filter();
    endResetModel();
  }
  // Chooses the rows anew from the statuses that Show read, so changing the filter reads no test
  // records.
  void SetFilter(const QString& status) {
    beginResetModel();
    filter_ = status;
    Filter();
    endResetModel();
  }
  const QString& filter() const { return filter_; }
  int32_t group() const { return group_; }
  // The row must be one the list shows now; it is not checked. Row numbers change with each filter
  // and group, so keep the item rather than the row.
  int32_t ItemAt(int row) const { return rows_[static_cast<std::size_t>(row)].item; }
  // The row that shows `item`, or -1 (not in the group, or filtered out).
  int RowOf(int32_t item) const {
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (rows_[r].item == item) return static_cast<int>(r);
    }
    return -1;
  }

  int rowCount(const QModelIndex& parent) const override {
    // The list is flat: a valid parent is one of its rows, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    // Found through row.at, not the row number: with a filter on, row 0 may be the group's fifth
    // item, whose status is at 4.
    const Status& status = statuses_[row.at];
    switch (role) {
      case Qt::DisplayRole: {
        const QString name = FromUtf16(model_->item_name(row.item));
        return status.text.isEmpty() ? name : name + QStringLiteral("  \u2014  ") + status.text;
      }
      case Qt::DecorationRole:
        return Dot(StatusColour(status.status));
      case Qt::ToolTipRole:
        return status.text.isEmpty() ? QStringLiteral("No test records") : status.text;
      default:
        return {};
    }
  }

 private:
  // A record whose own status is blank is filed as "(no status)", so an empty `status` is left to
  // mean that no record was found for the item.
  struct Status {
    QString status;  // the one the item is filed under; "" for none
    QString text;    // as the list shows it
  };
  // `at` is a position in both the group's items and statuses_, which run in parallel; the rows
  // that pass a filter skip some of those positions.
  struct Row {
    std::size_t at;  // in the group's items
    int32_t item;
  };

  // An item stands as its worst record: a failure first, then what did
  // not finish, then what did not run; passing when every record passes.
  Status StatusOf(int32_t item) const {
    const model::TestRecords* tests = nullptr;
    // Records that cannot be had leave the item with an empty status, which the list shows like an
    // item without records.
    if (!model_->TestsOf(item, &tests, group_).ok()) return {};
    const model::Span span = tests->by_item[static_cast<std::size_t>(item)];
    if (span.size() == 0) return {};
    static const QStringList kWorstFirst = {QStringLiteral("Fail"), QStringLiteral("Cancelled"),
                                           QStringLiteral("Deferred"), QStringLiteral("Not Run")};
    // Ranks run from Fail 0 through Cancelled 1, Deferred 2 and Not Run 3 to 4 for a status not
    // listed and 5 for Pass; this start equals the rank of Pass.
    int worst = static_cast<int>(kWorstFirst.size()) + 1;
    QString worst_status;
    int64_t same = 0;
    for (uint32_t r = span.begin; r < span.end; ++r) {
      const QString status = FromUtf16(model_->texts()[tests->status[r]].view());
      const qsizetype at = kWorstFirst.indexOf(status);
      // Pass ranks last; any other status just before it.
      const int rank = at >= 0 ? static_cast<int>(at)
                       : status == QLatin1String("Pass") ? static_cast<int>(kWorstFirst.size()) + 1
                                                         : static_cast<int>(kWorstFirst.size());
      // The null test lets a first Pass in, as its 5 is not below the starting 5. For Pass, Fail,
      // Pass, Fail: Pass is taken first, Fail replaces it and sets the count back to 0, and the
      // result is "Fail (2 of 4)".
      if (rank < worst || worst_status.isNull()) {
        worst = rank;
        worst_status = status;
        same = 0;
      }
      // Compares the status itself, not its rank: of two different unlisted statuses, both ranked
      // 4, the first one met stands and only its records are counted.
      if (status == worst_status) ++same;
    }
    const int64_t n = span.size();
    const QString shown = worst_status.isEmpty() ? QStringLiteral("(no status)") : worst_status;
    return {worst_status.isEmpty() ? QStringLiteral("(no status)") : worst_status,
            n == 1 ? shown : QStringLiteral("%1 (%2 of %3)").arg(shown, CountText(same), CountText(n))};
  }
  // Rebuilds rows_ in the group's own order. It tells the list nothing itself, so callers must put
  // it between beginResetModel and endResetModel.
  void Filter() {
    rows_.clear();
    if (!model_ || group_ < 0) return;
    const std::vector<int32_t>& items = model_->group(group_).items;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const QString& status = statuses_[i].status;
      // An empty filter already means every item, so items without records need the special word,
      // which is matched here against an empty status.
      if (filter_.isEmpty() || (filter_ == kNoStatus ? status.isEmpty() : status == filter_)) {
        rows_.push_back({i, items[i]});
      }
    }
  }
  // An empty variant means no decoration, for a status that has no colour.
  static QVariant Dot(const std::optional<QColor>& colour) {
    if (!colour) return {};
    QPixmap dot(12, 12);
    dot.fill(Qt::transparent);
    QPainter painter(&dot);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(*colour);
    // One pixel is left free on each side of the 12 so that the smoothed edge of the circle is not
    // cut off.
    painter.drawEllipse(QRectF(1, 1, 10, 10));
    return dot;
  }

  std::shared_ptr<const model::Model> model_;
  int32_t group_ = -1;
  std::vector<Status> statuses_;  // by the group's items
  std::vector<Row> rows_;
  QString filter_;
};

// Puts the parts together in the order they need one another: the workspace before the views that
// open in it, the views before the handler of their failures, and workspace and docks before
// BuildMenus, which takes actions from them. status_ must exist before the first ShowStatus. The
// window ends up with no repository open.
MainWindow::MainWindow(addins::AddIns addins, QWidget* parent)
    : QMainWindow(parent), addins_(std::move(addins)) {
  setWindowTitle(QStringLiteral("Kiv"));
  setWindowIcon(KivIcon());
  resize(1280, 820);

  groups_ = new QTreeWidget;
  groups_->setHeaderLabel(QStringLiteral("Groups"));
  groups_->setUniformRowHeights(true);
  item_model_ = new ItemListModel(this);
  items_ = new QListView;
  // Setting the model gives the list its selection model, so this has to come before the
  // connection to selectionModel() further down.
  items_->setModel(item_model_);
  items_->setUniformItemSizes(true);
  items_->setSelectionMode(QAbstractItemView::SingleSelection);
  place_ = new QLabel(QStringLiteral("Items"));
  place_->setContentsMargins(4, 4, 4, 2);

  status_filter_ = new QComboBox;
  status_filter_->setObjectName(QStringLiteral("statusFilter"));
  status_filter_->setToolTip(QStringLiteral("Show the items of one status"));
  // The entry's data, not its label, becomes the filter; the empty string here lets every item
  // through.
  status_filter_->addItem(QStringLiteral("All statuses"), QString());
  for (const char* status : {"Fail", "Pass", "Not Run", "Deferred", "Cancelled"}) {
    const QString text = QString::fromLatin1(status);
    status_filter_->addItem(text, text);
  }
  status_filter_->addItem(ItemListModel::kNoStatus, ItemListModel::kNoStatus);
  // Connected only after the entries are in, because adding the first one to an empty box already
  // changes the current index from -1 to 0.
  connect(status_filter_, &QComboBox::currentIndexChanged, this, [this] {
    item_model_->SetFilter(status_filter_->currentData().toString());
    ShowPlace();
  });
  search_ = new QLineEdit;
  search_->setObjectName(QStringLiteral("search"));
  search_->setPlaceholderText(QStringLiteral("Find tests by name below the group (Enter)"));
  search_->setClearButtonEnabled(true);
  connect(search_, &QLineEdit::returnPressed, this, [this] { FindTests(search_->text()); });

  auto* item_pane = new QWidget;
  auto* item_layout = new QVBoxLayout(item_pane);
  item_layout->setContentsMargins(0, 0, 0, 0);
  item_layout->setSpacing(2);
  item_layout->addWidget(place_);
  item_layout->addWidget(status_filter_);
  item_layout->addWidget(items_, 1);
  item_layout->addWidget(search_);

  auto* browser = new QSplitter(Qt::Vertical);
  browser->addWidget(groups_);
  browser->addWidget(item_pane);
  browser->setStretchFactor(0, 3);
  browser->setStretchFactor(1, 2);

  workspace_ = new Workspace;
  workspace_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  workspace_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Plain pointers to the views go to the failure handler and the session; ownership stays with
  // this member.
  views_ = std::make_unique<DesktopViews>(workspace_);
  view_failures_ = std::make_unique<ViewFailures>(this, views_.get());
  services_ = std::make_unique<platform::ScopedServices>(nullptr, nullptr, nullptr,
                                                         view_failures_.get());

  auto* main = new QSplitter(Qt::Horizontal);
  main->addWidget(browser);
  main->addWidget(workspace_);
  // Only the workspace stretches, so a wider window gives its room to the views. The sizes set
  // next, 300 and 980, share out the starting width of 1280.
  main->setStretchFactor(1, 1);
  main->setSizes({300, 980});
  setCentralWidget(main);

  tests_panel_ = new TestListPanel;
  tests_dock_ = new QDockWidget(QStringLiteral("Tests"), this);
  tests_dock_->setObjectName(QStringLiteral("testsPanel"));
  tests_dock_->setWidget(tests_panel_);
  tests_dock_->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
  addDockWidget(Qt::BottomDockWidgetArea, tests_dock_);
  tests_dock_->hide();
  // The runs view borrows the lists for one call: `open` is released on return, so `use` must keep
  // nothing that points into it. On false, ReadLists has already put the reason in the status
  // line.
  runs_view_ = new RunsView([this](const std::function<void(history::Lists&)>& use) {
    OpenLists open;
    if (!ReadLists(&open)) return false;
    use(*open.lists);
    return true;
  });
  runs_view_->SetOpened([this](const QString& path) { OpenTest(path); });
  runs_dock_ = new QDockWidget(QStringLiteral("Runs"), this);
  runs_dock_->setObjectName(QStringLiteral("runsPanel"));
  runs_dock_->setWidget(runs_view_);
  runs_dock_->setAllowedAreas(Qt::BottomDockWidgetArea | Qt::RightDockWidgetArea);
  addDockWidget(Qt::RightDockWidgetArea, runs_dock_);
  runs_dock_->hide();

  tests_panel_->SetOpened([this](const QString& path) { OpenTest(path); });
  connect(items_, &QListView::activated, this, [this](const QModelIndex& index) {
    // The path is passed on rather than the item's number, because OpenTest looks the test up in
    // the store, where the model's numbers have no meaning.
    if (model_ && index.isValid()) OpenTest(platform::ToQString(model_->ItemPath(item_model_->ItemAt(index.row()))));
  });
  views_->SetPicked([this](QMdiSubWindow* view, const platform::ChartPick& cell) {
    ListCellTests(view, cell);
  });

  // The lasting state goes into a label of the status bar: a message shown
  // with showMessage() is wiped by the first menu entry the pointer passes.
  status_ = new QLabel;
  status_->setObjectName(QStringLiteral("status"));
  statusBar()->addWidget(status_, 1);

  connect(groups_, &QTreeWidget::itemSelectionChanged, this, &MainWindow::OnGroupSelected);
  connect(items_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &MainWindow::OnItemSelected);
  BuildMenus();
  // Made here but not started: OpenFile starts it and CloseRepository stops it.
  watch_ = new QTimer(this);
  connect(watch_, &QTimer::timeout, this, &MainWindow::CheckForChanges);

  platform::desktop_printer().SetNotice([this](const platform::PrintNotice& notice) {
    ShowStatus(notice.Summary());
    // A PDF where a printer was meant is worth a box: the user is looking
    // at the printer.
    if (!notice.pdf.isEmpty() && !notice.reason.isEmpty()) {
      QMessageBox::information(this, QStringLiteral("Printed to a PDF"),
                               QStringLiteral("The chart was written to\n%1\nbecause %2.")
                                   .arg(notice.pdf, notice.reason));
    }
  });
  ShowStatus(addins_.empty() ? QStringLiteral("No add-ins are registered (see kiv register)")
                             : QStringLiteral("Open a repository with File > Open"));
  UpdateHint();
}

void MainWindow::ShowStatus(const QString& text) {
  status_->setText(text);
  // Drops the warnings that an earlier import left as the tooltip. A caller that wants a tooltip
  // of its own must set it after this call.
  status_->setToolTip(QString());
}

QString MainWindow::status() const { return status_->text(); }

QMdiArea* MainWindow::workspace() const { return workspace_; }

QString MainWindow::hint() const { return workspace_->hint(); }

// Says what the user has to do next, the earliest missing step first. It reads session_, so call
// it after the session is made or dropped.
void MainWindow::UpdateHint() {
  const QString open = OpenKey().toString(QKeySequence::NativeText);
  QString hint;
  if (addins_.empty()) {
    hint = QStringLiteral("No add-ins are registered.\nRegister one with: kiv register LIBRARY");
  } else if (!session_) {
    hint = QStringLiteral("Open a repository with File > Open (%1).").arg(open);
  } else {
    hint = QStringLiteral(
        "Select a group and one of its items on the left,\n"
        "then choose a report from the Add-ins menu.");
  }
  workspace_->SetHint(hint);
}

MainWindow::~MainWindow() {
  // The notice set in the constructor captures this window; left in place, a later print would
  // call into a window that is gone.
  platform::desktop_printer().SetNotice({});
  // Runs while views_ and the child widgets still exist: members are destroyed after this body,
  // and Qt's children after them.
  CloseRepository();
}

void MainWindow::BuildMenus() {
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  QAction* open = file->addAction(QStringLiteral("&Open..."), this, &MainWindow::ChooseFile);
  open->setShortcut(OpenKey());
  file->addAction(QStringLiteral("Open &Server Repository..."), this, &MainWindow::ChooseServer);
  import_ = file->addAction(QStringLiteral("&Import Results..."), this, &MainWindow::ChooseResults);
  import_->setEnabled(false);
  file->addAction(QStringLiteral("&Close Repository"), this, &MainWindow::CloseRepository);
  file->addSeparator();
  QAction* quit = file->addAction(QStringLiteral("&Quit"), this, &QWidget::close);
  quit->setShortcut(QuitKey());

  addins_menu_ = menuBar()->addMenu(QStringLiteral("&Add-ins"));
  // What an add-in offers may depend on the current group and item, so the entries are asked for
  // again each time the menu opens.
  connect(addins_menu_, &QMenu::aboutToShow, this, &MainWindow::RebuildAddInsMenu);
  // Filled once now as well, so that the menu holds something before it is first opened.
  RebuildAddInsMenu();

  QMenu* window = menuBar()->addMenu(QStringLiteral("&Window"));
  QAction* close = window->addAction(QStringLiteral("&Close View"), workspace_,
                                     &QMdiArea::closeActiveSubWindow);
  close->setShortcuts(CloseViewKeys());
  window->addAction(QStringLiteral("Close &All Views"), workspace_, &QMdiArea::closeAllSubWindows);
  window->addSeparator();
  // The keyboard's ways between the parts of the window: a view's own
  // window keeps Tab among its buttons, as the view orders them, so these
  // are the window's, on keys a view leaves alone.
  QAction* next_pane = window->addAction(QStringLiteral("Next &Pane"), this, [this] { MovePane(1); });
  next_pane->setShortcut(QKeySequence(Qt::Key_F6));
  QAction* previous_pane =
      window->addAction(QStringLiteral("Pre&vious Pane"), this, [this] { MovePane(-1); });
  previous_pane->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
  QAction* next_view = window->addAction(QStringLiteral("&Next View"), this, [this] { MoveView(1); });
  next_view->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Tab), QKeySequence(Qt::CTRL | Qt::Key_F6)});
  QAction* previous_view =
      window->addAction(QStringLiteral("P&revious View"), this, [this] { MoveView(-1); });
  // Shift+Tab arrives as Backtab.
  previous_view->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab),
                               QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6)});
  for (QAction* a : {next_pane, previous_pane, next_view, previous_view}) {
    a->setShortcutContext(Qt::WindowShortcut);
  }
  window->addSeparator();
  window->addAction(QStringLiteral("&Tile"), workspace_, &QMdiArea::tileSubWindows);
  window->addAction(QStringLiteral("C&ascade"), workspace_, &QMdiArea::cascadeSubWindows);
  QAction* tabs = window->addAction(QStringLiteral("Show as Ta&bs"));
  tabs->setCheckable(true);
  connect(tabs, &QAction::toggled, workspace_, [this](bool on) {
    workspace_->setViewMode(on ? QMdiArea::TabbedView : QMdiArea::SubWindowView);
    workspace_->setTabsClosable(true);
  });

  QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
  QAction* find = view->addAction(QStringLiteral("&Find Tests..."), this, [this] {
    search_->setFocus(Qt::ShortcutFocusReason);
    search_->selectAll();
  });
  find->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  QAction* runs = view->addAction(QStringLiteral("&Runs"), this, &MainWindow::ShowRuns);
  runs->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  // The dock's own action shows and hides the panel and keeps its check mark in step when the
  // panel is closed in another way; only its text is changed here.
  QAction* tests = tests_dock_->toggleViewAction();
  tests->setText(QStringLiteral("&Tests Panel"));
  view->addAction(tests);

  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("&About Kiv"), this,
                  [this] { QMessageBox::about(this, QStringLiteral("About Kiv"), AboutText()); });
}

namespace {

// The widget in `area` that the keyboard should land on: the one that had
// the focus there last, else the first that takes it.
QWidget* FocusTarget(QWidget* area) {
  if (!area || !area->isVisible()) return nullptr;
  // focusWidget() remembers the child that last had the focus inside `area`, even while the focus
  // is elsewhere. That child may have been hidden or disabled since, so both are checked.
  if (QWidget* last = area->focusWidget(); last && last->isVisible() && last->isEnabled()) {
    return last;
  }
  // Tests the Tab bit of the policy: widgets that take the focus by a click alone are passed over,
  // as the keyboard should not land there.
  if (area->focusPolicy() & Qt::TabFocus) return area;
  for (QWidget* w : area->findChildren<QWidget*>()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled()) return w;
  }
  return nullptr;
}

}  // namespace

// The stops of F6 in order: tree, items, one view, then the open panels. A single view stands for
// all of them, the active one or else the first in the list; MoveView goes between views.
std::vector<QWidget*> MainWindow::Panes() const {
  std::vector<QWidget*> panes = {groups_, items_};
  if (QMdiSubWindow* view = workspace_->activeSubWindow()) {
    panes.push_back(view);
  } else if (!workspace_->subWindowList().isEmpty()) {
    panes.push_back(workspace_->subWindowList().front());
  }
  // A hidden panel is left out, so the number of panes changes as panels open and close.
  for (QDockWidget* panel : findChildren<QDockWidget*>()) {
    if (panel->isVisible() && panel->widget()) panes.push_back(panel->widget());
  }
  return panes;
}

void MainWindow::MovePane(int step) {
  const std::vector<QWidget*> panes = Panes();
  const int n = static_cast<int>(panes.size());
  QWidget* focus = QApplication::focusWidget();
  int at = -1;
  for (int i = 0; i < n; ++i) {
    if (focus && (panes[i] == focus || panes[i]->isAncestorOf(focus))) at = i;
  }
  // From anywhere else (the menu bar, a box just closed) the tree comes first.
  if (at < 0) at = step > 0 ? n - 1 : 0;
  // Passes over panes with nothing to focus. The n-th try is the starting pane itself, so the loop
  // ends even if no other pane can take the focus.
  for (int tries = 1; tries <= n; ++tries) {
    // Adding n keeps the index from being negative, since % keeps the sign in C++: with four
    // panes, from 0 with step -1, -1 % 4 is -1, and (-1 + 4) % 4 is 3, the last pane.
    QWidget* pane = panes[static_cast<std::size_t>(((at + step * tries) % n + n) % n)];
    // A view ends the search even if nothing inside it takes the focus; it is activated all the
    // same.
    if (auto* view = qobject_cast<QMdiSubWindow*>(pane)) {
      FocusView(view);
      return;
    }
    if (QWidget* target = FocusTarget(pane)) {
      target->setFocus(Qt::ShortcutFocusReason);
      return;
    }
  }
}

void MainWindow::MoveView(int step) {
  // Creation order stays put while views are activated, so repeated presses visit every view in
  // turn.
  const QList<QMdiSubWindow*> views = workspace_->subWindowList(QMdiArea::CreationOrder);
  if (views.isEmpty()) return;
  QMdiSubWindow* active = workspace_->activeSubWindow();
  QWidget* focus = QApplication::focusWidget();
  const bool inside = active && focus && active->isAncestorOf(focus);
  // From outside the views the keys go to the view in front first.
  const qsizetype at = active ? views.indexOf(active) : -1;
  const qsizetype n = views.size();
  // With three views and the second active, step 1 from inside it gives 2 and then wraps to 0;
  // from the tree it gives 1, the view already in front. With no view active it gives 0 for either
  // step.
  const qsizetype next = inside || at < 0 ? ((at < 0 ? 0 : at + step) % n + n) % n : at;
  FocusView(views[next]);
}

void MainWindow::FocusView(QMdiSubWindow* view) {
  // Activated first, because activation can move the focus by itself; the focus set on the next
  // line is then the one that stays.
  workspace_->setActiveSubWindow(view);
  if (QWidget* target = FocusTarget(view->widget())) target->setFocus(Qt::ShortcutFocusReason);
}

QString MainWindow::AboutText() const {
  QString text = QStringLiteral("Kiv %1\n\nKiv keeps repositories of groups, items, test records "
                                "and maintenance records.\n\n")
                     .arg(QLatin1String(tallyscope::kVersion));
  if (addins_.empty()) return text + QStringLiteral("No add-ins are loaded.");
  text += QStringLiteral("Add-ins loaded:");
  for (const addins::AddIn& addin : addins_.all()) {
    text += QStringLiteral("\n%1 %2\n    %3")
                .arg(QString::fromStdString(addin.class_name()),
                     addin.version().empty() ? QStringLiteral("(version not registered)")
                                             : QString::fromStdString(addin.version()),
                     QString::fromStdString(addin.library()));
  }
  return text;
}

void MainWindow::RebuildAddInsMenu() {
  addins_menu_->clear();
  // The lambda returns nothing, which is what lets the early exits below write `return note(...)`.
  const auto note = [&](const QString& text) { addins_menu_->addAction(text)->setEnabled(false); };
  if (addins_.empty()) return note(QStringLiteral("No add-ins registered"));
  if (!session_) return note(QStringLiteral("Open a repository first"));
  // Failures are gathered and reported once the menu is whole: ReportFailure opens a box with an
  // event loop of its own, which must not run over a half-built menu.
  std::vector<addins::AddInFailure> failures;
  const addins::FailureSink collect = [&](const addins::AddInFailure& f) { failures.push_back(f); };
  for (const addins::AddIn& addin : addins_.all()) {
    AddEntries(addins_menu_, addin,
               addin.Menu(session_->repository(), com::Text(addins::kTreeViewLocation), collect));
  }
  // Asked only after every add-in had its turn, so one add-in without entries leaves no note among
  // the entries of others.
  if (addins_menu_->isEmpty()) note(NoEntriesNote());
  for (const addins::AddInFailure& f : failures) ReportFailure(f);
}

// Calls itself for each submenu, so the menu nests as deep as the entries do.
void MainWindow::AddEntries(QMenu* menu, const addins::AddIn& addin,
                            const std::vector<addins::MenuEntry>& entries) {
  for (const addins::MenuEntry& entry : entries) {
    if (entry.submenu()) {
      QMenu* sub = menu->addMenu(WithMnemonic(entry.caption()));
      sub->setObjectName(platform::ToQString(entry.text));
      AddEntries(sub, addin, entry.entries);
      // An empty submenu would open as nothing at all, and Right on it
      // would move on to the next menu: it says why it is empty instead.
      if (sub->isEmpty()) sub->addAction(NoEntriesNote())->setEnabled(false);
    } else {
      QAction* action = menu->addAction(WithMnemonic(entry.caption()));
      // Keeps the add-in's own text, which the visible caption no longer is once its mnemonic and
      // doubled "&" are in.
      action->setObjectName(platform::ToQString(entry.text));
      // The handler runs long after this call, so it takes a copy of the entry. The add-in is
      // captured by reference and has to stay in place as long as the action does.
      connect(action, &QAction::triggered, this,
              [this, &addin, entry] { Choose(addin, entry); });
    }
  }
}

void MainWindow::Choose(const addins::AddIn& addin, const addins::MenuEntry& entry) {
  if (!session_) return;
  std::vector<addins::AddInFailure> failures;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Named just around the click: AddView runs inside it and marks the views it opens with this
  // report. The empty text set afterwards keeps a view opened later from being taken for this one.
  views_->ExpectReport(entry.text);
  addin.Click(session_->repository(), com::Text(addins::kTreeViewLocation), entry,
              [&](const addins::AddInFailure& f) { failures.push_back(f); });
  views_->ExpectReport(com::Text());
  QApplication::restoreOverrideCursor();
  // Comes after the wait cursor is gone, since each failure opens a box that waits for the user.
  // The caption loses its "&" because it is shown here as plain text.
  for (const addins::AddInFailure& f : failures) ReportFailure(f, platform::ToQString(entry.caption()).remove(QLatin1Char('&')));
}

// Add-ins commonly offer their entries only for a current item, as the
// component's reports do; with one selected, an empty menu has nothing more
// to say.
QString MainWindow::NoEntriesNote() const {
  // With no session, or with an item already selected, the plain note is given, as selecting an
  // item would not help.
  return session_ && session_->current_item() < 0 ? QStringLiteral("Select an item first")
                                                   : QStringLiteral("No entries");
}

void MainWindow::ReportFailure(const addins::AddInFailure& failure, const QString& entry) {
  const FailureText t = DescribeAddInFailure(failure, entry);
  // Set before the box opens, so the failure can still be read in the status line after the box is
  // closed.
  ShowStatus(t.text);
  QMessageBox box(QMessageBox::Warning, t.title, t.text, QMessageBox::Ok, this);
  box.setDetailedText(t.detail);
  box.exec();
}

void MainWindow::ChooseFile() {
  // The dialog starts in the folder of the open file; a server's repository has no folder, so an
  // empty path leaves the choice to Qt.
  const QString start = file_.isEmpty() || !store::NamesFile(file_.toStdString())
                            ? QString()
                            : QFileInfo(file_).absolutePath();
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Open Repository"), start,
      QStringLiteral("Kiv repositories (*.kiv);;All files (*)"));
  if (!path.isEmpty()) OpenFile(path);
}

void MainWindow::ChooseServer() {
  bool ok = false;
  // The text field starts with the open repository's name only if that is a server's, so that it
  // can be edited; a file's path would be of no use here.
  const QString name = QInputDialog::getText(
      this, QStringLiteral("Open Server Repository"),
      QStringLiteral("A repository on a PostgreSQL server, as a connection URI\n"
                     "(postgresql://user@host:port/database?repository=NAME)\n"
                     "or in libpq's key=value form with repository=NAME.\n"
                     "Passwords come from ~/.pgpass, PGPASSFILE or PGPASSWORD."),
      QLineEdit::Normal, store::NamesFile(file_.toStdString()) ? QString() : file_, &ok);
  if (ok && !name.trimmed().isEmpty()) OpenFile(name.trimmed());
}

// Reads into `model` and changes nothing of the window, so a caller can fail and go on showing
// what it had. The wait cursor is taken off before the caller can open a box.
com::Status MainWindow::ReadRepository(const QString& name,
                                       std::shared_ptr<const model::Model>* model) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The window lives for hours: a server's snapshot is taken per read, and
  // a repository written meanwhile is refused rather than mixed.
  store::RepositoryOptions options;
  options.read.hold_snapshot = false;
  const com::Status read = store::OpenNamedRepository(name.toStdString(), options, model);
  QApplication::restoreOverrideCursor();
  return read;
}

bool MainWindow::OpenFile(const QString& path) {
  // `path` may be file_ itself, which closing the repository clears.
  const QString name = path;
  std::shared_ptr<const model::Model> model;
  // Read before anything is closed: a repository that cannot be opened leaves the current one, its
  // views and its selection as they were.
  if (const com::Status read = ReadRepository(name, &model); !read.ok()) {
    QMessageBox::warning(this, QStringLiteral("Cannot open repository"),
                         QString::fromStdString(read.message()));
    return false;
  }
  // Clears file_, model_ and session_, so these are set only after it.
  CloseRepository();
  file_ = name;
  model_ = model;
  // The session, model_ and the views' model must all be in place before the tree selects its
  // first group below, since that selection reaches the session and fills the item list at once.
  session_ = std::make_unique<hostobj::HostSession>(model);
  views_->SetModel(model);
  session_->SetViewHost(views_.get());

  FillTree({});
  if (QTreeWidgetItem* first = groups_->topLevelItem(0)) {
    first->setExpanded(true);
    // Runs OnGroupSelected, which makes this the session's current group and shows its items.
    groups_->setCurrentItem(first);
  }

  const bool is_file = store::NamesFile(name.toStdString());
  const QString title = !model->name().empty() ? platform::ToQString(model->name())
                        : is_file               ? QFileInfo(name).completeBaseName()
                                                : name;
  setWindowTitle(title + QStringLiteral(" - Kiv"));
  ShowStatus(OpenedStatus());
  UpdateHint();
  import_->setEnabled(true);
  // Taken after the read, so that whatever reading itself did to the files is not seen as a change
  // at the first tick.
  stamp_ = Stamp();
  // A file is checked every 2 seconds by its size and time; a server every 5, as each check there
  // opens the repository and reads its runs.
  watch_->start(is_file ? 2000 : 5000);
  // Add-ins are connected last, so that a failure box opens over a window that already shows the
  // repository.
  addins_.ConnectAll(session_->repository(),
                     [this](const addins::AddInFailure& f) { ReportFailure(f); });
  return true;
}

QString MainWindow::OpenedStatus() const {
  const bool is_file = store::NamesFile(file_.toStdString());
  return QStringLiteral("%1: %2, %3")
      .arg(is_file ? QFileInfo(file_).fileName() : file_,
           Counted(model_->group_count(), "group"), Counted(model_->item_count(), "item"));
}

// Builds the tree from model_, so model_ must be the new model by now. `expanded` holds paths of
// groups to open again; with an empty set every group starts closed.
void MainWindow::FillTree(const std::set<std::u16string>& expanded) {
  groups_->clear();
  // The tree is filled without recursion: repositories can be deep.
  std::vector<std::pair<int32_t, QTreeWidgetItem*>> pending;
  // Pushed in reverse because the last one in is taken first: for A and B, B goes in before A, A
  // comes out first, and A's children then lie above B. The tree thus keeps the model's order, and
  // a parent is made before its children.
  for (auto it = model_->top_groups().rbegin(); it != model_->top_groups().rend(); ++it) {
    pending.emplace_back(*it, nullptr);
  }
  while (!pending.empty()) {
    const auto [g, parent] = pending.back();
    pending.pop_back();
    auto* node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(groups_);
    node->setText(0, platform::ToQString(model_->group(g).name));
    node->setData(0, kGroupRole, g);
    const std::vector<int32_t>& children = model_->group(g).groups;
    // The path is built last in the test, only for a group that has children and only when there
    // is something to open again.
    if (!children.empty() && !expanded.empty() &&
        expanded.count(std::u16string(model_->GroupPath(g).view())) > 0) {
      node->setExpanded(true);
    }
    for (auto it = children.rbegin(); it != children.rend(); ++it) pending.emplace_back(*it, node);
  }
}

// Puts a newly read model under the running session. Unlike OpenFile it keeps the views open and
// brings back the expanded groups, the group and the item, by path. If the read or the replacement
// fails, it returns false and the old model stays everywhere.
bool MainWindow::ReloadRepository() {
  if (!session_) return false;
  std::shared_ptr<const model::Model> model;
  if (const com::Status read = ReadRepository(file_, &model); !read.ok()) {
    ShowStatus(QStringLiteral("The repository changed and cannot be read again"));
    QMessageBox::warning(this, QStringLiteral("Cannot read the repository again"),
                         QString::fromStdString(read.message()) +
                             QStringLiteral("\n\nThe window still shows it as it was."));
    return false;
  }
  // What the user had, by path: the new model numbers its groups anew.
  const com::Text group = session_->current_group() >= 0
                              ? model_->GroupPath(session_->current_group())
                              : com::Text();
  // Taken now, while model_ is still the model these numbers belong to, and before FillTree clears
  // the tree, which drops the selection and with it the session's group and item.
  const com::Text item = session_->current_item() >= 0
                             ? model_->ItemPath(session_->current_item())
                             : com::Text();
  // Read from the old tree with the old model, for the same reason; FillTree looks the paths up in
  // the new one.
  std::set<std::u16string> expanded;
  for (QTreeWidgetItemIterator it(groups_); *it; ++it) {
    if ((*it)->isExpanded()) {
      expanded.insert(std::u16string(model_->GroupPath((*it)->data(0, kGroupRole).toInt()).view()));
    }
  }
  // Comes before model_ changes, so that a refusal leaves the session, model_ and the tree
  // agreeing on the old model.
  if (!session_->ReplaceModel(model).ok()) return false;
  model_ = model;
  views_->RepositoryChanged(model);
  FillTree(expanded);

  // The group selected before, or the nearest of its parents that is still
  // there; the item selected before, if its group still holds it.
  std::u16string path(group.view());
  int32_t found = -1;
  // Tries shorter and shorter paths: with "Billing/Web UI/Login" gone it looks for "Billing/Web
  // UI", then "Billing". It stops at the first one found or when the path is used up.
  while (!group.is_null() && !path.empty() && !model_->FindGroup(com::Text(path), &found).ok()) {
    const std::size_t slash = path.rfind(u'/');
    path.resize(slash == std::u16string::npos ? 0 : slash);
  }
  if (found >= 0) {
    // Selecting fills the item list through OnGroupSelected, which has to happen before RowOf is
    // asked below.
    SelectGroup(found);
  } else {
    groups_->clearSelection();
    // Called directly because clearing a selection that is already empty sends no signal, and the
    // item list would keep the old model.
    ShowGroup(-1);
  }
  int32_t item_found = -1;
  if (found >= 0 && !item.is_null() && model_->FindItem(item, &item_found).ok()) {
    // The item may still exist and yet be hidden by the status filter; then RowOf gives -1 and no
    // item is selected.
    if (const int at = item_model_->RowOf(item_found); at >= 0) {
      const QModelIndex row = item_model_->index(at, 0);
      items_->setCurrentIndex(row);
      items_->scrollTo(row);
    }
  }
  if (QTreeWidgetItem* current = groups_->currentItem()) groups_->scrollToItem(current);
  ShowStatus(OpenedStatus());
  if (runs_dock_->isVisible()) {
    runs_view_->Show(found >= 0 ? platform::ToQString(model_->GroupPath(found)).toStdString() : std::string());
  }
  // Last: reading may have moved a file's log into the file itself, which
  // is no change of what it holds.
  stamp_ = Stamp();
  return true;
}

// Numbers that change when the repository is written, to be compared as a whole. An empty stamp
// means that it could not be taken.
std::vector<int64_t> MainWindow::Stamp() {
  std::vector<int64_t> stamp;
  if (file_.isEmpty()) return stamp;
  if (store::NamesFile(file_.toStdString())) {
    // Four numbers, size and time for the file and for the log beside it, as a write may reach
    // only the log at first. A file that does not exist gives -1 twice.
    for (const QString& path : {file_, file_ + QStringLiteral("-wal")}) {
      const QFileInfo info(path);
      stamp.push_back(info.exists() ? info.size() : -1);
      stamp.push_back(info.exists() ? info.lastModified().toMSecsSinceEpoch() : -1);
    }
    return stamp;
  }
  std::unique_ptr<store::Repository> repository;
  std::unique_ptr<history::Lists> lists;
  const std::vector<store::Run>* runs = nullptr;
  // If any of the three steps fails the stamp stays empty. A repository without runs is told apart
  // from that, since its stamp is a single 0.
  if (store::ResolveRepository(file_.toStdString(), &repository).ok() &&
      history::Lists::Open(*repository, &lists).ok() && lists->Runs(&runs).ok()) {
    // The count comes first, then two numbers for each run, so two runs make a stamp of five.
    stamp.push_back(static_cast<int64_t>(runs->size()));
    for (const store::Run& run : *runs) stamp.push_back(run.number), stamp.push_back(run.imported);
  }
  // The lists were opened on the repository, so they go before it.
  lists.reset();
  return stamp;
}

bool MainWindow::CheckForChanges() {
  // Not while the window reads or writes it itself, nor under a box.
  if (!session_ || importing_ || QApplication::activeModalWidget()) return false;
  const std::vector<int64_t> now = Stamp();
  // An empty stamp is no change: a server out of reach for a moment leaves the window as it is,
  // and the next tick tries again.
  if (now.empty() || now == stamp_) return false;
  // Noted before reading, so that a change which cannot be read opens one box and not another at
  // each tick. A reload that works takes the stamp once more.
  stamp_ = now;
  if (!ReloadRepository()) return false;
  ShowStatus(views_->windows().empty()
                 ? QStringLiteral("The repository changed and was read again")
                 : QStringLiteral("The repository changed and was read again; the views' counts may be old until Update"));
  return true;
}

// Takes the window back to its state without a repository. It may be called when none is open, as
// OpenFile and the destructor do.
void MainWindow::CloseRepository() {
  if (watch_) watch_->stop();
  stamp_.clear();
  // The views close while the session and the model still stand, since closing one releases an
  // add-in's control.
  views_->CloseAll();
  if (tests_panel_) tests_panel_->Clear(QString());
  if (tests_dock_) tests_dock_->hide();
  if (runs_dock_) runs_dock_->hide();
  if (test_details_) test_details_->close();
  views_->SetModel(nullptr);
  item_model_->Show(nullptr, -1);
  // Clearing drops the selection, so OnGroupSelected may run here once more; session_ and model_
  // are therefore reset further down.
  groups_->clear();
  place_->setText(QStringLiteral("Items"));
  if (session_) session_->Close();
  session_.reset();
  model_.reset();
  file_.clear();
  if (import_) import_->setEnabled(false);
  setWindowTitle(QStringLiteral("Kiv"));
  ShowStatus(QStringLiteral("No repository open"));
  UpdateHint();
}

void MainWindow::ChooseResults() {
  const QStringList paths = QFileDialog::getOpenFileNames(
      this, QStringLiteral("Import Results"), QFileInfo(file_).absolutePath(),
      QStringLiteral("Test results and records (*.xml *.csv);;All files (*)"));
  if (!paths.isEmpty()) ImportResults(paths);
}

// Checks the inputs first, imports on a second thread while a local event loop keeps the window
// alive, then reads the repository again. False means that nothing was imported or that the result
// could not be read back.
bool MainWindow::ImportResults(const QStringList& paths) {
  if (!session_) return false;
  importing_ = true;
  // Clears importing_ on every way out, the early returns included. While it is set,
  // CheckForChanges holds back; without that, the timer firing in the loop below would reload a
  // repository that is half written.
  const std::unique_ptr<void, void (*)(void*)> import_over(this, [](void* w) { static_cast<MainWindow*>(w)->importing_ = false; });
  const auto refuse = [this](const std::string& why) {
    ShowStatus(QStringLiteral("Nothing was imported"));
    QMessageBox::warning(this, QStringLiteral("Cannot import results"), QString::fromStdString(why));
    return false;
  };
  // The detail names the file, its line and column; the message adds only
  // the kind of failure.
  const auto why = [](const com::Status& s) {
    return s.detail().empty() ? s.message() : std::string(s.detail());
  };
  std::vector<std::string> names;
  for (const QString& path : paths) names.push_back(path.toStdString());
  import::Inputs inputs;
  if (com::Status s = import::FindInputs(names, &inputs); !s.ok()) return refuse(why(s));
  for (const import::Input& input : inputs.files) {
    if (input.kind == import::InputKind::kJson) {
      return refuse(input.path + " holds a whole repository (JSON): open it with kiv import, "
                                 "not merged into this one");
    }
    // Compares locations, not spelling, so a relative path to the open repository is recognised as
    // well.
    if (QFileInfo(QString::fromStdString(input.path)) == QFileInfo(file_)) {
      return refuse(input.path + " is the open repository");
    }
  }
  std::unique_ptr<store::Repository> repository;
  if (com::Status s = store::ResolveRepository(file_.toStdString(), &repository); !s.ok()) {
    return refuse(why(s));
  }

  // The files are read on a thread of their own, so that the window
  // answers, draws the progress bar and can stop them.
  std::atomic<uint64_t> done{0};
  // Starts at 1, and the watcher keeps it above 0, because the poll below divides by it even
  // before the first report.
  std::atomic<uint64_t> total{1};
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  import::ImportOptions options;
  options.listed = &cli::ReportListedTexts();
  // Called from within the import, off the window's thread, so it touches only the atomics and no
  // widget. Returning false asks the import to stop.
  options.watcher = [&](uint64_t d, uint64_t t) {
    done = d;
    total = t > 0 ? t : 1;
    return !stop.load();
  };
  import::ImportSummary summary;
  com::Status result;
  // The thread uses this function's locals by reference, so no return may come between here and
  // join(). `result` and `summary` are not atomic: the window reads them only after the join.
  std::thread worker([&] {
    result = import::Import(*repository, inputs, options, &summary);
    finished = true;
  });
  const QString into = store::NamesFile(file_.toStdString()) ? QFileInfo(file_).fileName()
                                                             : QStringLiteral("the repository");
  QProgressDialog progress(
      inputs.files.size() == 1
          ? QStringLiteral("Importing %1 into %2...")
                .arg(QFileInfo(QString::fromStdString(inputs.files[0].path)).fileName(), into)
          : QStringLiteral("Importing %1 files into %2...").arg(CountText(static_cast<int64_t>(inputs.files.size())), into),
      QStringLiteral("Stop"), 0, 1000, this);
  progress.setWindowTitle(QStringLiteral("Import Results"));
  progress.setMinimumWidth(std::max(progress.sizeHint().width(), TitleRoom(progress.windowTitle())));
  progress.setWindowModality(Qt::WindowModal);
  // An import that is over within 400 milliseconds shows no progress box at all.
  progress.setMinimumDuration(400);
  // Stop takes effect at the next piece of a file read; once every file
  // is read, the repository is written whatever comes.
  connect(&progress, &QProgressDialog::canceled, this, [&] { stop = true; });
  QEventLoop waiting;
  QTimer poll;
  connect(&poll, &QTimer::timeout, &waiting, [&] {
    // The bar runs to 1000 whatever the size of the input: 3 done of 12 gives 1000 * 3 / 12 = 250.
    progress.setValue(static_cast<int>(1000.0 * static_cast<double>(done) / static_cast<double>(total)));
    if (progress.wasCanceled()) stop = true;
    if (finished) waiting.quit();
  });
  poll.start(40);
  // An import that is already over needs no loop. If it ends between this test and exec(), the
  // next tick, 40 milliseconds later, sees `finished` and quits.
  if (!finished) waiting.exec();
  poll.stop();
  worker.join();
  progress.reset();
  if (!result.ok()) {
    // A stop is told from a failure by this detail; the user asked for it, so the status line is
    // enough and no box opens.
    if (result.detail() == import::kCancelled) {
      ShowStatus(QStringLiteral("Import stopped; nothing was written"));
      return false;
    }
    return refuse(why(result));
  }

  // The repository as written, shown as the user left it.
  if (!ReloadRepository()) return false;
  const auto count = [](int64_t n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(CountText(n), QLatin1String(n == 1 ? one : many));
  };
  QString imported = QStringLiteral("Imported %1 and %2 of %3 from %4")
                     .arg(count(summary.test_records, "test record", "test records"),
                          count(summary.maintenance_records, "maintenance record",
                                "maintenance records"),
                          count(summary.items, "item", "items"), count(summary.files, "file", "files"));
  // What kiv import says of each file, in short: how many warnings, and
  // the first.
  int64_t warnings = 0;
  for (const import::Warning& w : summary.warnings) warnings += w.count;
  // A sum above 0 also proves that the list of warnings is not empty, which front() needs.
  if (warnings > 0) {
    imported += QStringLiteral("; %1: %2")
                    .arg(count(warnings, "warning", "warnings"),
                         QString::fromStdString(summary.warnings.front().first));
  }
  if (!views_->windows().empty()) {
    imported += QStringLiteral("; the views' counts may be old until Update");
  }
  ShowStatus(imported);
  // Every warning, whole, for a status line that the window's width cuts.
  QStringList every;
  for (const import::Warning& w : summary.warnings) {
    // A kind of warning counted 3 times reads as its first text followed by "(and 2 more of the
    // kind)".
    every << QString::fromStdString(w.first) +
                 (w.count > 1 ? QStringLiteral(" (and %1 more of the kind)").arg(w.count - 1) : QString());
  }
  // Has to follow ShowStatus, which empties the tooltip.
  status_->setToolTip(every.join(u'\n'));
  return true;
}

// The lists were opened on the repository held beside them, so they are released first, whatever
// order the members are declared in.
MainWindow::OpenLists::~OpenLists() { lists.reset(); }

// Opens the store anew, so the answer may be newer than model_. On failure the status line already
// says why, and callers just return.
bool MainWindow::ReadLists(OpenLists* open) {
  com::Status s = store::ResolveRepository(file_.toStdString(), &open->repository);
  if (s.ok()) s = history::Lists::Open(*open->repository, &open->lists);
  if (!s.ok()) {
    ShowStatus(QStringLiteral("The tests cannot be listed: %1").arg(QString::fromStdString(s.message())));
    return false;
  }
  return true;
}

void MainWindow::ShowPanel(QDockWidget* dock) {
  // A panel opens below the views at a third of the window, leaving the
  // views room for their charts.
  if (!dock->isVisible()) {
    dock->show();
    // Only a panel that was hidden is sized, so one already open keeps the height the user gave
    // it; a panel moved to the right side keeps its width.
    if (dockWidgetArea(dock) == Qt::BottomDockWidgetArea) resizeDocks({dock}, {height() / 3}, Qt::Vertical);
  }
  // Brings the panel to the front when it shares its place with another as a tab.
  dock->raise();
}

namespace {

// A duration that is not known stays blank instead of reading as zero.
ListedTest Listed(const history::CellRow& row) {
  return {QString::fromStdString(row.path), platform::ToQString(row.status),
          row.duration ? QString::fromStdString(cli::Seconds(*row.duration)) : QString(),
          QString::fromStdString(row.message)};
}

// A chart's label as the panel's heading names it; a row or column the
// add-in left without a label (the column of records with no status).
QString LabelText(const std::vector<com::Text>& labels, int32_t at) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  const QString label = at >= 0 && static_cast<std::size_t>(at) < labels.size()
                            ? platform::ToQString(labels[at]).trimmed()
                            : QString();
  return label.isEmpty() ? QStringLiteral("(no label)") : label;
}

}  // namespace

// Turns a click back into records: the labels of the row and column are mapped to a cell of the
// view's report, and the store is asked for that cell's tests. The group is the one the chart last
// counted, not the one selected in the tree now.
void MainWindow::ListCellTests(QMdiSubWindow* view, const platform::ChartPick& cell) {
  platform::ChartSnapshot shown;
  const std::optional<std::string> group = views_->CountedGroupOf(view);
  // A view that was not drawn yet has no counted group, and one without a chart has no labels to
  // read; both leave the panel as it was, as does a row outside the chart.
  if (!session_ || !group || !views_->ChartShown(view, &shown) || cell.row < 0 ||
      cell.row >= shown.rows) {
    return;
  }
  const com::Text report = views_->ReportOf(view);
  std::vector<int32_t> columns;
  // A pick of the whole row becomes one query per column, so in a chart of three columns the rows
  // of 0, 1 and 2 are listed one after another.
  if (cell.column == platform::ChartPick::kWholeRow) {
    for (int32_t c = 0; c < shown.columns; ++c) columns.push_back(c);
  } else if (cell.column < shown.columns) {
    columns.push_back(cell.column);
  }
  const QString row_label = LabelText(shown.row_labels, cell.row);
  const QString where = group->empty() ? QStringLiteral("the whole repository")
                                       : QString::fromStdString(*group);
  const QString what = cell.column == platform::ChartPick::kWholeRow
                           ? row_label
                           : QStringLiteral("%1 \u00B7 %2").arg(row_label, LabelText(shown.column_labels, cell.column));
  OpenLists open;
  if (!ReadLists(&open)) return;
  std::vector<ListedTest> rows;
  int64_t total = 0;
  bool known = false;
  for (const int32_t c : columns) {
    history::CellQuery query;
    query.report = report;
    query.group = *group;
    // A column whose labels cannot be mapped is passed over and the others still count. If none
    // can be mapped, `known` stays false and the heading says so, instead of claiming 0 records.
    if (!history::CellOfLabels(report, shown.row_labels[cell.row], shown.column_labels[c], &query.cell)) {
      continue;
    }
    known = true;
    history::CellTests found;
    if (const com::Status s = history::ListCellTests(*open.lists, query, &found); !s.ok()) {
      ShowStatus(QStringLiteral("The tests cannot be listed: %1").arg(QString::fromStdString(s.message())));
      return;
    }
    total += found.total;
    for (const history::CellRow& row : found.rows) rows.push_back(Listed(row));
  }
  QString heading;
  if (!known) {
    heading = QStringLiteral("%1: Kiv cannot tell which records this report counts there").arg(what);
  } else {
    heading = QStringLiteral("%1: %2 below %3").arg(what, Counted(total, "record"), where);
  }
  QStringList notes;
  bool has_runs = false;
  if (open.lists->HasRuns(&has_runs).ok() && !has_runs && report == com::Text(u"Tests")) {
    notes << QString::fromStdString(open.lists->NoRunsSentence("durations and messages are not known"));
  }
  if (views_->DrawnBeforeChange(view)) {
    notes << QStringLiteral("The view was drawn before the repository changed: these are the records "
                            "now, which its Update counts.");
  }
  tests_panel_->Show(heading, notes.join(QLatin1Char(' ')), std::move(rows), total);
  ShowPanel(tests_dock_);
  ShowStatus(QStringLiteral("Listed %1 of %2").arg(what, view->windowTitle()));
}

void MainWindow::ShowRuns() {
  if (!session_) {
    ShowStatus(QStringLiteral("Open a repository first"));
    return;
  }
  const int32_t group = session_->current_group();
  runs_view_->Show(group >= 0 ? platform::ToQString(model_->GroupPath(group)).toStdString() : std::string());
  if (!runs_dock_->isVisible()) {
    runs_dock_->show();
    // Half the window's width is given only when the panel opens; while it stays open, the user's
    // width is kept.
    resizeDocks({runs_dock_}, {width() / 2}, Qt::Horizontal);
  }
  runs_dock_->raise();
  runs_view_->setFocus(Qt::ShortcutFocusReason);
}

TestDetails* MainWindow::test_details() const { return test_details_.data(); }

// Looks the test up in the store by its path. A test that cannot be read or is not there changes
// only the status line and gives false.
bool MainWindow::OpenTest(const QString& path) {
  if (!session_) return false;
  OpenLists open;
  if (!ReadLists(&open)) return false;
  // As many runs as a strip shows at a glance.
  constexpr std::size_t kStripRuns = 20;
  history::TestDetail detail;
  if (const com::Status s = history::ShowTest(*open.lists, path.toStdString(), kStripRuns, &detail); !s.ok()) {
    ShowStatus(QStringLiteral("%1 cannot be shown: %2").arg(path, QString::fromStdString(s.message())));
    return false;
  }
  if (!detail.found) {
    ShowStatus(QStringLiteral("No test is at %1").arg(path));
    return false;
  }
  // One details window at a time. The earlier one closes only now that the new test is read, so a
  // failed lookup leaves it open.
  if (test_details_) test_details_->close();
  test_details_ = new TestDetails(detail, this);
  test_details_->show();
  test_details_->activateWindow();
  ShowStatus(QStringLiteral("Opened %1").arg(path));
  return true;
}

// Walks the whole tree for the node that carries this number. Making it current runs
// OnGroupSelected; if no node has the number, the selection stays as it is.
void MainWindow::SelectGroup(int32_t group) {
  for (QTreeWidgetItemIterator it(groups_); *it; ++it) {
    if ((*it)->data(0, kGroupRole).toInt() == group) {
      groups_->setCurrentItem(*it);
      return;
    }
  }
}

void MainWindow::OnGroupSelected() {
  if (!session_) return;
  const QList<QTreeWidgetItem*> selected = groups_->selectedItems();
  const int32_t group = selected.isEmpty() ? -1 : selected[0]->data(0, kGroupRole).toInt();
  // The session is told of the group first, as ShowGroup then clears the item within it.
  session_->SelectGroupIndex(group);
  ShowGroup(group);
  if (runs_dock_->isVisible() && group >= 0) {
    runs_view_->Show(platform::ToQString(model_->GroupPath(group)).toStdString());
  }
}

void MainWindow::ShowGroup(int32_t group) {
  const std::shared_ptr<const model::Model>& model = model_;
  item_model_->Show(model, group);
  // Resetting the list's model drops its selection without a signal, so OnItemSelected does not
  // run and the session's item has to be cleared here.
  session_->SelectItemIndex(-1);
  ShowPlace();
}

void MainWindow::ShowPlace() {
  const int32_t group = item_model_->group();
  if (group < 0 || !model_) {
    place_->setText(QStringLiteral("Items"));
    return;
  }
  const auto all = static_cast<int64_t>(model_->group(group).items.size());
  const int64_t shown = item_model_->rowCount({});
  const QString name = platform::ToQString(model_->group(group).name);
  // Without a filter it reads "Items of Web UI (1,200)", with one "Items of Web UI: 3 of 1,200
  // Fail".
  place_->setText(item_model_->filter().isEmpty()
                      ? QStringLiteral("Items of %1 (%2)").arg(name, CountText(all))
                      : QStringLiteral("Items of %1: %2 of %3 %4").arg(name, CountText(shown), CountText(all),
                                                                        item_model_->filter()));
}

void MainWindow::FindTests(const QString& text) {
  const QString wanted = text.trimmed();
  if (!session_ || wanted.isEmpty()) return;
  const int32_t group = session_->current_group();
  // With no group selected the path is empty, which stands for the whole repository.
  const std::string path = group >= 0 ? platform::ToQString(model_->GroupPath(group)).toStdString() : std::string();
  OpenLists open;
  if (!ReadLists(&open)) return;
  history::TestQuery query;
  query.group = path;
  history::TestList list;
  if (const com::Status s = history::ListTests(*open.lists, query, &list); !s.ok()) {
    ShowStatus(QStringLiteral("The tests cannot be listed: %1").arg(QString::fromStdString(s.message())));
    return;
  }
  std::vector<ListedTest> rows;
  for (const history::TestRow& row : list.rows) {
    // By the test's own name, the last part of its path.
    const std::string_view name = std::string_view(row.path).substr(row.path.rfind('/') + 1);
    // Looking for "log" finds "Billing/Web UI/Login", but "web" does not, as only the last part is
    // searched. A path without a slash is searched whole: rfind gives npos, and npos + 1 wraps to
    // 0.
    if (!QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).contains(wanted, Qt::CaseInsensitive)) {
      continue;
    }
    rows.push_back({QString::fromStdString(row.path), platform::ToQString(row.status),
                    row.duration ? QString::fromStdString(cli::Seconds(*row.duration)) : QString(),
                    QString::fromStdString(row.message)});
  }
  // Counted before the rows are moved into the panel, since the status line needs the number
  // afterwards.
  const auto found = static_cast<int64_t>(rows.size());
  const QString where = path.empty() ? QStringLiteral("the whole repository") : QString::fromStdString(path);
  tests_panel_->Show(QStringLiteral("Tests named like \u201C%1\u201D below %2: %3")
                         .arg(wanted, where, Counted(found, "record")),
                     QString::fromStdString(list.note), std::move(rows), found);
  ShowPanel(tests_dock_);
  ShowStatus(QStringLiteral("Found %1 named like \u201C%2\u201D").arg(Counted(found, "test record"), wanted));
}

void MainWindow::OnItemSelected() {
  if (!session_) return;
  const QModelIndexList rows = items_->selectionModel()->selectedIndexes();
  // The list selects one item at most, so the first index is the only one; it goes through ItemAt
  // because a filter makes row and item differ. -1 tells the session that no item is current.
  session_->SelectItemIndex(rows.isEmpty() ? -1 : item_model_->ItemAt(rows[0].row()));
}

}  // namespace kiv::desktop
