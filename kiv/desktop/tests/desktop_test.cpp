#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QStatusTipEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "com/activation.h"
#include "graphdata/codes.h"
#include "kiv/desktop/desktop_views.h"
#include "kiv/desktop/keys.h"
#include "kiv/desktop/main_window.h"
#include "kiv/desktop/view_failures.h"
#include "kiv/hostobj/session.h"
#include "kiv/model/generator.h"
#include "kiv/offscreen/headless_services.h"
#include "kiv/store/repository.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/chart_widget.h"
#include "platform/chart_picks.h"
#include "kiv/desktop/test_list_panel.h"
#include "kiv/desktop/test_details.h"
#include "kiv/import/import.h"
#include "kiv/desktop/runs_view.h"
#include "platform/chart/chart_model.h"
#include <QPushButton>
#include "kiv/desktop/status_look.h"
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>
#include <QDockWidget>
#include <set>
#include "platform/chart_snapshot.h"
#include "platform/control.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/print_service.h"
#include "platform/qt_text.h"
#include "platform/services.h"
#include "tallyscope/version.h"

namespace kiv::desktop {
namespace {

using com::Ref;

// The demo repository, the component registered in a registry of the
// test's own, and a main window over them.
class DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Counts as the C locale writes them, whatever the machine's locale.
    QLocale::setDefault(QLocale::c());
    ASSERT_TRUE(folder_.isValid());
    const QByteArray registry = folder_.filePath(QStringLiteral("registry")).toUtf8();
    ::setenv("KIV_REGISTRY", registry.constData(), 1);
    com::ServerExports exports;
    ASSERT_TRUE(com::LoadServer(TALLYSCOPE_LIBRARY, true, &exports).ok());
    ASSERT_EQ(exports.register_server(), com::code::kOk);
    platform::chart::RegisterLocalChartClass();

    file_ = folder_.filePath(QStringLiteral("demo.kiv"));
    std::unique_ptr<store::Repository> repository;
    ASSERT_TRUE(store::ResolveRepository(file_.toStdString(), &repository).ok());
    ASSERT_TRUE(repository->Write(*model::GenerateRepository(model::DemoOptions(7)), {}).ok());
    // The file as the window reads it (the store numbers groups its own way).
    ASSERT_TRUE(repository->Open(&model_).ok());

    addins::AddIns addins;
    ASSERT_TRUE(addins::AddIns::LoadDefault(
                    [](const addins::AddInFailure& f) { FAIL() << f.message(); }, &addins)
                    .ok());
    window_ = std::make_unique<MainWindow>(std::move(addins));
    // Over the window's own boxes: a test that looks at them puts this away.
    recorded_failures_ =
        std::make_unique<platform::ScopedServices>(nullptr, nullptr, nullptr, &failures_);
    window_->show();
    ASSERT_TRUE(window_->OpenFile(file_));
  }
  void TearDown() override {
    recorded_failures_.reset();
    window_.reset();
  }

  // Selects the tree node of group `g` and the first of its items, if any.
  void Select(int32_t g, bool with_item) {
    for (QTreeWidgetItemIterator it(window_->groups()); *it; ++it) {
      if ((*it)->data(0, Qt::UserRole).toInt() == g) window_->groups()->setCurrentItem(*it);
    }
    ASSERT_EQ(window_->session()->current_group(), g);
    if (with_item) {
      window_->items()->setCurrentIndex(window_->items()->model()->index(0, 0));
    } else {
      window_->items()->clearSelection();
    }
  }

  // The Add-ins menu as it is built when a user opens it.
  QMenu* GraphsMenu() {
    emit window_->addins_menu()->aboutToShow();
    for (QAction* a : window_->addins_menu()->actions()) {
      if (a->menu() && a->text() == QStringLiteral("&Graphs")) return a->menu();
    }
    return nullptr;
  }

  QMdiSubWindow* Choose(const QString& entry) {
    QMenu* graphs = GraphsMenu();
    EXPECT_NE(graphs, nullptr);
    if (!graphs) return nullptr;
    for (QAction* a : graphs->actions()) {
      if (a->text() == entry) a->trigger();
    }
    const std::vector<QMdiSubWindow*> windows = window_->views().windows();
    return windows.empty() ? nullptr : windows.back();
  }

  platform::ChartSnapshot Shown(QMdiSubWindow* window) {
    Ref<platform::IContainer> view;
    EXPECT_TRUE(window_->views().control(window).As(&view).ok());
    std::vector<platform::ChildControl> children;
    EXPECT_TRUE(view->ChildControls(&children).ok());
    Ref<platform::IChartSnapshot> chart;
    EXPECT_TRUE(children.back().object.As(&chart).ok());
    platform::ChartSnapshot shown;
    EXPECT_TRUE(chart->Snapshot(&shown).ok());
    return shown;
  }

  // What a "Tests" report of group `g` must show, counted from the model.
  std::vector<std::vector<std::optional<double>>> ExpectedTests(int32_t g) {
    std::vector<std::vector<std::optional<double>>> counts(5, std::vector<std::optional<double>>(6, 0.0));
    std::vector<int32_t> pending{g};
    while (!pending.empty()) {
      const model::Model::Group& group = model_->group(pending.back());
      pending.pop_back();
      for (int32_t item : group.items) {
        const model::TestRecords* tests;
        EXPECT_TRUE(model_->TestsOf(item, &tests).ok());
        const model::Span span = tests->by_item[static_cast<std::size_t>(item)];
        for (uint32_t r = span.begin; r < span.end; ++r) {
          const int kind = tests->kind[r];
          const int status = graphdata::TestStatusCode(model_->texts()[tests->status[r]]);
          if (kind >= 1 && kind <= 5 && status >= 1) *counts[kind - 1][status - 1] += 1;
        }
      }
      pending.insert(pending.end(), group.groups.begin(), group.groups.end());
    }
    return counts;
  }

  QPushButton* Button(QMdiSubWindow* window, const char* name) {
    return window->widget()->findChild<QPushButton*>(QString::fromLatin1(name));
  }

  // Screenshots for a person to look at, when KIV_SCREENSHOT_DIR names a
  // folder for them.
  static void SaveScreenshot(const QImage& image, const char* name) {
    const QByteArray folder = qgetenv("KIV_SCREENSHOT_DIR");
    if (folder.isEmpty()) return;
    image.save(QDir(QString::fromUtf8(folder)).filePath(QString::fromLatin1(name)));
  }
  void Screenshot(const char* name) { SaveScreenshot(window_->grab().toImage(), name); }

  QTemporaryDir folder_;
  std::shared_ptr<const model::Model> model_;
  QString file_;
  std::unique_ptr<MainWindow> window_;
  kiv::offscreen::RecordingMessageBox box_;
  kiv::offscreen::RecordingEventFailures failures_;
  platform::ScopedServices services_{&box_, nullptr, nullptr, nullptr};
  std::unique_ptr<platform::ScopedServices> recorded_failures_;
};

TEST_F(DesktopTest, AReportOfTheSelectedGroupOpensInAWindowOfItsOwn) {
  // Products hold components, components hold items and areas, areas items.
  const int32_t component = model_->group(model_->top_groups()[1]).groups[0];
  const int32_t area = model_->group(component).groups[0];
  Select(area, true);
  QMdiSubWindow* window = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Tests Graph"));
  ASSERT_NE(DesktopViews::ViewOf(window), nullptr);
  EXPECT_EQ(DesktopViews::ViewOf(window)->objectName(), QStringLiteral("UserControl1"));
  platform::ChartSnapshot shown = Shown(window);
  EXPECT_EQ(shown.title, com::Text(u"Tests Summary"));
  EXPECT_EQ(shown.values, ExpectedTests(area));
  Screenshot("kiv-tests-graph.png");

  Button(window, "Chart2d")->click();
  EXPECT_EQ(Shown(window).kind, 1);
  Select(component, true);  // a larger subtree
  Button(window, "cmdUpdate")->click();
  shown = Shown(window);
  EXPECT_EQ(shown.kind, 0);
  EXPECT_EQ(shown.values, ExpectedTests(component));
  EXPECT_TRUE(failures_.lines().empty());

  Choose(QStringLiteral("&Maintenance"));
  ASSERT_EQ(window_->views().windows().size(), 2u);
  EXPECT_EQ(window_->views().windows()[1]->windowTitle(), QStringLiteral("Maintenance Graph"));
  window_->workspace()->tileSubWindows();
  Screenshot("kiv-maintenance-graph.png");
}

// Two tiled reports can be told apart: each window's title names the group
// that its view last counted, and Update changes it when it counts another.
TEST_F(DesktopTest, AViewsTitleNamesTheGroupItsLastCountCovered) {
  const int32_t product = model_->top_groups()[0];
  const int32_t component = model_->group(product).groups[0];
  const int32_t other = model_->group(product).groups[1];
  const auto path = [&](int32_t g) { return platform::ToQString(model_->GroupPath(g)); };
  Select(component, true);
  QMdiSubWindow* tests = Choose(QStringLiteral("&Tests"));
  Select(other, true);
  QMdiSubWindow* maintenance = Choose(QStringLiteral("&Maintenance"));
  ASSERT_TRUE(tests && maintenance);
  QApplication::processEvents();
  EXPECT_EQ(tests->windowTitle(), QStringLiteral("Tests Graph - ") + path(component));
  EXPECT_EQ(maintenance->windowTitle(), QStringLiteral("Maintenance Graph - ") + path(other));
  window_->workspace()->tileSubWindows();
  Screenshot("kiv-two-tiled-reports.png");

  // Update in the first counts the group selected now, and only its title
  // follows; changing the chart counts nothing and leaves it.
  Select(product, true);
  Button(tests, "cmdUpdate")->click();
  QApplication::processEvents();
  EXPECT_EQ(tests->windowTitle(), QStringLiteral("Tests Graph - ") + path(product));
  EXPECT_EQ(maintenance->windowTitle(), QStringLiteral("Maintenance Graph - ") + path(other));
  Button(maintenance, "Chart2d")->click();
  QApplication::processEvents();
  EXPECT_EQ(maintenance->windowTitle(), QStringLiteral("Maintenance Graph - ") + path(other));

  // An Update that fails before it draws leaves the title as it was.
  window_->groups()->clearSelection();
  ASSERT_EQ(window_->session()->current_group(), -1);
  Button(tests, "cmdUpdate")->click();
  QApplication::processEvents();
  EXPECT_EQ(failures_.lines(), std::vector<std::string>{"cmdUpdate Click: no object"});
  EXPECT_EQ(tests->windowTitle(), QStringLiteral("Tests Graph - ") + path(product));
}

// Below each view a status line says, after every drawing, how many of the
// records below the group its chart shows and how many it leaves out.
TEST_F(DesktopTest, AViewsStatusLineSaysWhatItsChartLeavesOut) {
  const int32_t product = model_->top_groups()[0];
  const int32_t component = model_->group(product).groups[0];
  const auto path = [&](int32_t g) { return model_->GroupPath(g).ToUtf8(); };
  // Every test record below `g`, whatever its kind and status.
  const auto tests_below = [&](int32_t g) {
    int64_t n = 0;
    std::vector<int32_t> pending{g};
    while (!pending.empty()) {
      const model::Model::Group& group = model_->group(pending.back());
      pending.pop_back();
      for (int32_t item : group.items) {
        const model::TestRecords* tests;
        EXPECT_TRUE(model_->TestsOf(item, &tests).ok());
        n += tests->by_item[static_cast<std::size_t>(item)].size();
      }
      pending.insert(pending.end(), group.groups.begin(), group.groups.end());
    }
    return n;
  };
  const auto drawn = [&](int32_t g) {
    int64_t n = 0;
    for (const auto& row : ExpectedTests(g)) {
      for (const auto& cell : row) n += static_cast<int64_t>(cell.value_or(0));
    }
    return n;
  };
  Select(component, true);
  QMdiSubWindow* window = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  const int64_t shown = drawn(component), below = tests_below(component);
  ASSERT_GT(below, shown) << "the demo holds records no report draws";
  EXPECT_EQ(DesktopViews::StatusOf(window).toStdString(),
            std::to_string(shown) + " of the " + std::to_string(below) + " test records shown; " +
                std::to_string(below - shown) +
                " left out (a status or kind the report does not list)");
  // The line lies below the view, which keeps the whole of the rest.
  const QWidget* view = DesktopViews::ViewOf(window);
  const QLabel* line = window->widget()->findChild<QLabel*>(QStringLiteral("viewStatus"));
  ASSERT_TRUE(view && line);
  EXPECT_TRUE(line->isVisible());
  EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), line->contentsRect().width())
      << "the whole line shows at the view's design size";
  EXPECT_EQ(line->toolTip().toStdString(),
            "The chart shows " + std::to_string(shown) + " of the " + std::to_string(below) +
                " test records below " + path(component) + "; " + std::to_string(below - shown) +
                " are left out, with a status or kind that the report does not list.");
  EXPECT_EQ(line->y(), view->height());
  EXPECT_EQ(view->height() + line->height(), window->widget()->height());
  SaveScreenshot(window->grab().toImage(), "kiv-view-status-line.png");

  Select(product, true);
  Button(window, "cmdUpdate")->click();
  QApplication::processEvents();
  EXPECT_TRUE(DesktopViews::StatusOf(window).startsWith(QString::fromStdString(
      std::to_string(drawn(product)) + " of the " + std::to_string(tests_below(product)) +
      " test records shown;")))
      << DesktopViews::StatusOf(window).toStdString();
  const QString after_update = DesktopViews::StatusOf(window);
  // An Update that fails before it draws leaves the line as it was.
  window_->groups()->clearSelection();
  Button(window, "cmdUpdate")->click();
  QApplication::processEvents();
  EXPECT_EQ(DesktopViews::StatusOf(window), after_update);

  Select(component, true);
  QMdiSubWindow* maintenance = Choose(QStringLiteral("&Maintenance"));
  ASSERT_NE(maintenance, nullptr);
  QApplication::processEvents();
  EXPECT_TRUE(DesktopViews::StatusOf(maintenance).contains(QStringLiteral(" maintenance records shown")))
      << DesktopViews::StatusOf(maintenance).toStdString();
  EXPECT_EQ(DesktopViews::StatusOf(window), after_update) << "the other view's line stays";
}

// Counts in the window are grouped as the user's locale groups digits.
TEST_F(DesktopTest, CountsInTheWindowAreGroupedAsTheLocaleDoes) {
  const QLocale before;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QMdiSubWindow* view = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(view, nullptr);
  Select(model_->top_groups()[0], false);  // a product: over a thousand records below it
  Button(view, "cmdUpdate")->click();
  QApplication::processEvents();
  const QString line = DesktopViews::StatusOf(view);
  const QString whole = view->widget()->findChild<QLabel*>(QStringLiteral("viewStatus"))->toolTip();
  QLocale::setDefault(before);
  for (const QString& said : {line, whole}) {
    EXPECT_TRUE(QRegularExpression(QStringLiteral("\\d\\.\\d{3}\\b")).match(said).hasMatch())
        << said.toStdString();
    EXPECT_FALSE(QRegularExpression(QStringLiteral("\\d{4}")).match(said).hasMatch())
        << said.toStdString();
  }
}

// A failed button says what the user can do, with the failure itself in
// the box's details.
TEST_F(DesktopTest, AFailedUpdateSaysWhatToDoWithTheDetailOneClickAway) {
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QMdiSubWindow* window = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(window, nullptr);
  window_->groups()->clearSelection();
  recorded_failures_.reset();  // the window's own boxes
  QString title, text, detail;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      detail = box->detailedText();
      SaveScreenshot(box->grab().toImage(), "kiv-failure-dialog.png");
      box->close();
    }
  });
  Button(window, "cmdUpdate")->click();
  EXPECT_EQ(text, QStringLiteral("Select a group to count, then press Update."));
  EXPECT_EQ(title, window->windowTitle());
  EXPECT_TRUE(detail.startsWith(QStringLiteral("Update did not work: "))) << detail.toStdString();
  EXPECT_TRUE(detail.contains(QStringLiteral("no current group"))) << detail.toStdString();
  EXPECT_TRUE(detail.contains(QStringLiteral("\n\nTechnical detail: cmdUpdate Click: no object: ")))
      << detail.toStdString();
}

// What the other failures say, from what the host saw and the kind of
// failure.
TEST(DescribeHandlerFailureTest, AdviceFollowsWhatHappened) {
  const struct {
    bool no_group;
    com::Status failure;
    const char* text;
    const char* detail;  // before the technical part
  } cases[] = {
      {true, com::Status::NoObject("the host has no current group"),
       "Select a group to count, then press Print.",
       "Print did not work: the host has no current group."},
      {false, com::Status::IoError("the printer \"Office\" is not accepting jobs"),
       "The printer \"Office\" is not accepting jobs. Once that is put right, press Print "
       "again.",
       "Print did not work: the printer \"Office\" is not accepting jobs."},
      {false, com::Status::ServerUnavailable("the connection to the server was lost while reading"),
       "The connection to the server was lost while reading. Once that is put right, press "
       "Print again.",
       "Print did not work: the connection to the server was lost while reading."},
      {false, com::Status::Overflow("a count passed 2147483647"),
       "Print did not work. Press Print to try again; if it fails again, the details say "
       "what went wrong.",
       "Print did not work: a count passed 2147483647."},
      // A failure without words of its own is named by its kind.
      {false, com::Status::Overflow(),
       "Print did not work. Press Print to try again; if it fails again, the details say "
       "what went wrong.",
       "Print did not work: overflow."},
  };
  for (const auto& c : cases) {
    const FailureText t = DescribeHandlerFailure(QStringLiteral("Print"), QStringLiteral("T"),
                                                 u"cmdPrint", u"Click", c.failure, c.no_group);
    EXPECT_EQ(t.text, QString::fromUtf8(c.text));
    EXPECT_EQ(t.title, QStringLiteral("T"));
    EXPECT_EQ(t.detail, QString::fromUtf8(c.detail) + QStringLiteral("\n\nTechnical detail: cmdPrint Click: ") +
                            QString::fromStdString(c.failure.message()));
  }
  // An event of the view itself: nothing to press.
  const FailureText resize =
      DescribeHandlerFailure(QString(), QString(), u"UserControl1", u"Resize",
                             com::Status::NoObject("the view's window is gone"), false);
  EXPECT_EQ(resize.text, QStringLiteral("The view's UserControl1 Resize did not work; the details "
                                        "say what went wrong."));
  EXPECT_EQ(resize.title, QStringLiteral("Kiv"));
  EXPECT_EQ(resize.detail, QStringLiteral("The view's Resize did not work: the view's window is gone."
                                          "\n\nTechnical detail: UserControl1 Resize: no object: "
                                          "the view's window is gone"));
}

// An add-in's failure says what the user was doing and what went wrong;
// the call as the program names it waits in the details.
TEST(DescribeAddInFailureTest, SaysWhatTheUserWasDoing) {
  const struct {
    const char* call;
    const char* entry;
    com::Status failure;
    const char* text;
  } cases[] = {
      {"Kiv_MenuClick", "Tests", com::Status::NoObject("the host has no current item"),
       "The add-in Tallyscope.Kivaddin could not run \u201cTests\u201d. The host has no current item."},
      {"create", "", com::Status::ClassNotRegistered("no class Tallyscope.Kivaddin is registered"),
       "The add-in Tallyscope.Kivaddin could not be loaded. No class Tallyscope.Kivaddin is "
       "registered."},
      {"Kiv_Connect", "", com::Status::IoError("the repository is gone"),
       "The add-in Tallyscope.Kivaddin could not connect to the repository. The repository is "
       "gone."},
      {"Kiv_GetMenuItems", "", com::Status::Overflow(),
       "The add-in Tallyscope.Kivaddin could not list its menu entries. Overflow."},
  };
  for (const auto& c : cases) {
    const addins::AddInFailure failure{"Tallyscope.Kivaddin", c.call, c.failure};
    const FailureText t = DescribeAddInFailure(failure, QString::fromUtf8(c.entry));
    EXPECT_EQ(t.title, QStringLiteral("Add-in failed"));
    EXPECT_EQ(t.text, QString::fromUtf8(c.text)) << c.call;
    EXPECT_EQ(t.detail, QStringLiteral("Technical detail: ") + QString::fromStdString(failure.message()));
    EXPECT_FALSE(t.text.contains(QString::fromUtf8(c.call))) << "no call name in the user's words";
  }
}

TEST_F(DesktopTest, TheViewLaysItselfOutWhenItsWindowIsResized) {
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QMdiSubWindow* window = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(window, nullptr);
  for (const QSize size : {QSize(900, 640), QSize(300, 500)}) {
    window->resize(size);
    QWidget* view = DesktopViews::ViewOf(window);
    const int dpi = view->logicalDpiX();
    const float width = view->width() * 1440.0f / dpi;
    const float height = view->height() * 1440.0f / view->logicalDpiY();
    const struct {
      const char* name;
      float from_right;
    } buttons[] = {{"cmdUpdate", 3800}, {"Chart2d", 2600}, {"cmdPrint", 1400}};
    for (const auto& b : buttons) {
      const QPushButton* button = Button(window, b.name);
      EXPECT_EQ(button->x(), qRound((width - b.from_right) * dpi / 1440.0f)) << b.name;
      EXPECT_EQ(button->y(), qRound((height - 600) * view->logicalDpiY() / 1440.0f)) << b.name;
    }
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("MSChart1"))->size(), view->size());
  }
}

// The add-in offers its reports only with a current item; without one the
// submenu says so instead of opening empty, and opens by keyboard too.
TEST_F(DesktopTest, WithoutACurrentItemTheGraphsMenuSaysWhatToDo) {
  const int32_t component = model_->group(model_->top_groups()[0]).groups[0];
  // A component with items, none selected; a product, which has no items of
  // its own.
  for (const int32_t group : {component, model_->top_groups()[0]}) {
    Select(group, false);
    QMenu* graphs = GraphsMenu();
    ASSERT_NE(graphs, nullptr);
    ASSERT_EQ(graphs->actions().size(), 1);
    EXPECT_EQ(graphs->actions()[0]->text(), QStringLiteral("Select an item first"));
    EXPECT_FALSE(graphs->actions()[0]->isEnabled());
  }

  // By keyboard: Alt+A opens the Add-ins menu, Down reaches "Graphs" and
  // Right opens it rather than moving on to the Window menu.
  QApplication::setActiveWindow(window_.get());
  QTest::keyClick(window_.get(), Qt::Key_A, Qt::AltModifier);
  QApplication::processEvents();
  QMenu* addins = window_->addins_menu();
  ASSERT_TRUE(addins->isVisible());
  QMenu* graphs = nullptr;
  for (QAction* a : addins->actions()) {
    if (a->menu()) graphs = a->menu();
  }
  ASSERT_NE(graphs, nullptr);
  if (addins->activeAction() != graphs->menuAction()) QTest::keyClick(addins, Qt::Key_Down);
  ASSERT_EQ(addins->activeAction(), graphs->menuAction());
  QTest::keyClick(addins, Qt::Key_Right);
  QApplication::processEvents();
  EXPECT_TRUE(graphs->isVisible());
  EXPECT_TRUE(addins->isVisible());
  if (QWidget* popup = QApplication::activePopupWidget()) {
    QImage shot = window_->grab().toImage();
    QPainter painter(&shot);
    for (QMenu* menu : {addins, graphs}) {
      painter.drawPixmap(window_->mapFromGlobal(menu->pos()), menu->grab());
    }
    painter.end();
    SaveScreenshot(shot, "kiv-graphs-menu-without-item.png");
    popup->close();
  }
  addins->close();

  Select(component, true);
  ASSERT_NE(GraphsMenu(), nullptr);
  EXPECT_EQ(GraphsMenu()->actions().size(), 2);
}

// What the window says: the status bar keeps its text when a menu passes
// over it, the empty workspace says what to do next, the About box gives
// the version, and views carry an icon of their own.
TEST_F(DesktopTest, TheWindowSaysWhereTheUserIsAndWhatComesNext) {
  const QString opened = window_->status();
  EXPECT_TRUE(opened.startsWith(QStringLiteral("demo.kiv: "))) << opened.toStdString();
  // What a menu does as the pointer passes its entries.
  for (QAction* a : window_->addins_menu()->actions()) a->showStatusText(window_->addins_menu());
  QStatusTipEvent passing{QString()};
  QApplication::sendEvent(window_.get(), &passing);
  EXPECT_EQ(window_->status(), opened);
  EXPECT_TRUE(window_->findChild<QLabel*>(QStringLiteral("status"))->isVisible());

  EXPECT_TRUE(window_->hint().contains(QStringLiteral("Add-ins menu"))) << window_->hint().toStdString();
  window_->CloseRepository();
  EXPECT_TRUE(window_->hint().startsWith(QStringLiteral("Open a repository with File > Open")))
      << window_->hint().toStdString();
  Screenshot("kiv-start-up.png");
  // The hint is drawn in the middle of the workspace.
  const QImage empty = window_->workspace()->viewport()->grab().toImage();
  const QColor ground = empty.pixelColor(4, 4);
  int inked = 0;
  for (int x = 0; x < empty.width(); ++x) inked += empty.pixelColor(x, empty.height() / 2) != ground;
  EXPECT_GT(inked, 20);

  QString about;
  QTimer::singleShot(0, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      about = box->text();
      box->close();
    }
  });
  for (QAction* a : window_->menuBar()->actions()) {
    if (a->menu() && a->text() == QStringLiteral("&Help")) a->menu()->actions()[0]->trigger();
  }
  EXPECT_TRUE(about.startsWith(QStringLiteral("Kiv ") + QLatin1String(tallyscope::kVersion)))
      << about.toStdString();
  // The add-ins it runs, with theirs.
  EXPECT_TRUE(about.contains(QStringLiteral("Add-ins loaded:\nTallyscope.Kivaddin ") +
                             QLatin1String(tallyscope::kVersion) + QStringLiteral("\n    ") +
                             QFileInfo(QStringLiteral(TALLYSCOPE_LIBRARY)).absoluteFilePath()))
      << about.toStdString();

  ASSERT_TRUE(window_->OpenFile(file_));
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QMdiSubWindow* view = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->windowIcon().isNull());
  EXPECT_FALSE(window_->windowIcon().isNull());
}

// In a dark desktop theme the chart on the screen is dark too; what it puts
// on the clipboard stays light, with its table as text beside it.
TEST_F(DesktopTest, InADarkThemeTheChartIsDarkAndItsPictureLight) {
  const QPalette before = QApplication::palette();
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(0x2D2D2D));
  dark.setColor(QPalette::WindowText, QColor(0xE6E6E6));
  dark.setColor(QPalette::Base, QColor(0x1F1F1F));
  dark.setColor(QPalette::Text, QColor(0xE6E6E6));
  dark.setColor(QPalette::Button, QColor(0x3A3A3A));
  dark.setColor(QPalette::ButtonText, QColor(0xE6E6E6));
  dark.setColor(QPalette::Dark, QColor(0x141414));
  QApplication::setPalette(dark);
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QMdiSubWindow* window = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(window, nullptr);
  QApplication::processEvents();
  Screenshot("kiv-dark.png");
  QWidget* chart = window->widget()->findChild<QWidget*>(QStringLiteral("MSChart1"));
  EXPECT_EQ(chart->grab().toImage().pixel(3, 3) & 0xFFFFFF, 0x1F1F1Fu);
  platform::Picture picture;
  ASSERT_TRUE(platform::clipboard().GetPicture(platform::kPictureFormat, &picture).ok());
  QImage light(chart->size(), QImage::Format_RGB32);
  light.fill(Qt::black);
  QPainter painter(&light);
  picture.Draw(painter, QRectF(QPointF(0, 0), QSizeF(light.size())));
  painter.end();
  EXPECT_EQ(light.pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(QStringLiteral("Type of Tests\t")));
  QApplication::setPalette(before);
}

// A print service that has the printer "Office", taking jobs or not, or
// none at all.
class OfficePrintService final : public platform::PrintService {
 public:
  platform::PrintSurvey Survey() override {
    platform::PrintSurvey s;
    s.service = QStringLiteral("CUPS");
    s.reach = platform::PrintSurvey::Reach::kAnswered;
    if (has_printer) s.printers = {{QStringLiteral("Office"), accepting, false, QString()}};
    if (has_printer) s.default_printer = QStringLiteral("Office");
    return s;
  }
  com::Status Submit(const QString&, const QString&, const QString&, int* job) override {
    *job = ++jobs;
    return com::Status::Ok();
  }
  bool has_printer = true;
  bool accepting = true;
  int jobs = 0;
};

// Printing says where the job went: to the printer, with its number, in the
// status bar; into a PDF, and why, in a box as well; and a printer that
// refuses jobs is an error.
TEST_F(DesktopTest, PrintSaysWhereTheJobWent) {
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QMdiSubWindow* window = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(window, nullptr);
  OfficePrintService service;
  platform::desktop_printer().SetService(&service);
  platform::desktop_printer().SetPdfFolder(folder_.path());
  const auto on_box = [](QString* text) {
    QTimer::singleShot(0, [text] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        *text = box->text();
        box->close();
      }
    });
  };

  Button(window, "cmdPrint")->click();
  EXPECT_EQ(service.jobs, 1);
  EXPECT_EQ(window_->status(), QStringLiteral("Sent to the printer \"Office\" as job 1."));
  EXPECT_TRUE(failures_.lines().empty());

  service.has_printer = false;
  QString told;
  on_box(&told);
  Button(window, "cmdPrint")->click();
  const QString pdf = platform::desktop_printer().last_pdf();
  EXPECT_TRUE(pdf.startsWith(folder_.path())) << pdf.toStdString();
  EXPECT_TRUE(QFile::exists(pdf));
  EXPECT_EQ(told, QStringLiteral("The chart was written to\n%1\nbecause no printer is set up.").arg(pdf));
  EXPECT_EQ(window_->status(), QStringLiteral("Written to %1 because no printer is set up.").arg(pdf));

  service.has_printer = true;
  service.accepting = false;
  recorded_failures_.reset();  // the window's own boxes
  told.clear();
  on_box(&told);
  Button(window, "cmdPrint")->click();
  EXPECT_EQ(told, QStringLiteral("The printer \"Office\" is not accepting jobs. Once that is put "
                                 "right, press Print again."));
  EXPECT_EQ(service.jobs, 1);
  platform::desktop_printer().SetService(nullptr);
}

TEST_F(DesktopTest, ABadFileLeavesTheOpenRepositoryInPlace) {
  const QString bad = folder_.filePath(QStringLiteral("bad.kiv"));
  QFile(bad).open(QIODevice::WriteOnly);
  QString told;
  QTimer::singleShot(0, [&] {
    if (QWidget* box = QApplication::activeModalWidget()) {
      told = box->windowTitle();
      box->close();
    }
  });
  EXPECT_FALSE(window_->OpenFile(bad));
  EXPECT_EQ(told, QStringLiteral("Cannot open repository"));
  EXPECT_NE(window_->session(), nullptr);
  EXPECT_TRUE(window_->windowTitle().endsWith(QStringLiteral(" - Kiv")));
}

// File > Import Results... merges a run's results into the open repository
// and shows them, the selected group still selected.
TEST_F(DesktopTest, ImportedResultsAppearInTheTree) {
  const int32_t first = model_->group(model_->top_groups()[0]).groups[0];
  Select(first, false);
  const std::string selected = model_->GroupPath(first).ToUtf8();
  // Results land below the folder that holds their file.
  ASSERT_TRUE(QDir(folder_.path()).mkpath(QStringLiteral("nightly")));
  const QString results = folder_.filePath(QStringLiteral("nightly/nightly.xml"));
  QFile out(results);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(R"(<testsuite name="Checkout"><testcase classname="shop.Cart" name="adds"/>
      <testcase classname="shop.Cart" name="pays"><failure/></testcase></testsuite>)");
  out.close();
  bool menu_enabled = false;
  for (QAction* a : window_->menuBar()->actions()) {
    if (!a->menu() || a->text() != QStringLiteral("&File")) continue;
    for (QAction* entry : a->menu()->actions()) {
      if (entry->text() == QStringLiteral("&Import Results...")) menu_enabled = entry->isEnabled();
    }
  }
  EXPECT_TRUE(menu_enabled);

  ASSERT_TRUE(window_->ImportResults({results}));
  EXPECT_EQ(window_->status(),
            QStringLiteral("Imported 2 test records and 0 maintenance records of 2 items from 1 file"));
  Screenshot("kiv-imported.png");
  std::shared_ptr<const model::Model> now;
  ASSERT_TRUE(store::OpenNamedRepository(file_.toStdString(), &now).ok());
  int32_t cart = -1;
  ASSERT_TRUE(now->FindGroup(u"nightly/Checkout/shop/Cart", &cart).ok());
  EXPECT_EQ(now->group(cart).items.size(), 2u);
  // The tree shows the new groups, and the group selected before still is.
  QStringList tops;
  for (int i = 0; i < window_->groups()->topLevelItemCount(); ++i) {
    tops << window_->groups()->topLevelItem(i)->text(0);
  }
  EXPECT_TRUE(tops.contains(QStringLiteral("nightly"))) << tops.join(u',').toStdString();
  const QList<QTreeWidgetItem*> current = window_->groups()->selectedItems();
  ASSERT_EQ(current.size(), 1);
  int32_t reselected = -1;
  ASSERT_TRUE(now->FindGroup(com::Text::FromUtf8(selected), &reselected).ok());
  EXPECT_EQ(current[0]->data(0, Qt::UserRole).toInt(), reselected);
}

// The import's warnings reach the window's status, as kiv import prints
// them: how many, and the first with its place.
TEST_F(DesktopTest, AnImportSaysItsWarnings) {
  const QString results = folder_.filePath(QStringLiteral("miscounted.xml"));
  QFile out(results);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(R"(<testsuite name="s" tests="3"><testcase name="t"/></testsuite>)");
  out.close();
  ASSERT_TRUE(window_->ImportResults({results}));
  EXPECT_EQ(window_->status().toStdString(),
            QStringLiteral("Imported 1 test record and 0 maintenance records of 1 item from 1 file; "
                           "1 warning: %1: line 1, column 30: <testsuite name=\"s\"> says tests=\"3\", "
                           "but its cases are 1 test")
                .arg(results)
                .toStdString())
      << window_->status().toStdString();
  Screenshot("kiv-import-warnings.png");
  // The line is cut at the window's edge: its tip holds every warning whole.
  const auto* status = window_->findChild<QLabel*>(QStringLiteral("status"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->toolTip().toStdString(),
            results.toStdString() + ": line 1, column 30: <testsuite name=\"s\"> says tests=\"3\", "
                                    "but its cases are 1 test");
}

// The window kept the repository's name across the first import as the
// empty name, so that every later one failed until the file was opened
// again.
TEST_F(DesktopTest, EveryImportInTheSameWindowWorks) {
  QString refused;
  QTimer closer;  // a refusal's box, which would wait for a user
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      refused = box->text();
      box->close();
    }
  });
  closer.start(10);
  for (const char* name : {"first", "second", "third"}) {
    ASSERT_TRUE(QDir(folder_.path()).mkpath(QString::fromLatin1(name)));
    const QString results = folder_.filePath(QString::fromLatin1(name) + QStringLiteral("/run.xml"));
    QFile out(results);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(R"(<testsuite name="s"><testcase name="t"/></testsuite>)");
    out.close();
    EXPECT_TRUE(window_->ImportResults({results})) << name << ": " << refused.toStdString();
    std::shared_ptr<const model::Model> now;
    ASSERT_TRUE(store::OpenNamedRepository(file_.toStdString(), &now).ok());
    int32_t group = -1;
    EXPECT_TRUE(now->FindGroup(com::Text::FromUtf8(std::string(name) + "/s"), &group).ok()) << name;
  }
}

// An import changes the repository under the window and nothing else: a
// second import works as the first did, the open views stay with their
// drawings and say that their counts may be old, the group and item stay
// selected, and Update counts the repository as it is now.
TEST_F(DesktopTest, AnImportKeepsTheViewsAndTheSelectionAndAnotherImportWorks) {
  const int32_t component = model_->group(model_->top_groups()[0]).groups[0];
  Select(component, true);
  const com::Text item_path = model_->ItemPath(window_->session()->current_item());
  QMdiSubWindow* tests = Choose(QStringLiteral("&Tests"));
  QMdiSubWindow* maintenance = Choose(QStringLiteral("&Maintenance"));
  ASSERT_TRUE(tests && maintenance);
  QApplication::processEvents();
  const platform::ChartSnapshot drawn = Shown(tests);
  const QString title = tests->windowTitle();
  // Each in a folder of its own name, which its results land below.
  const auto write = [&](const char* name, const char* xml) {
    const QString stem = QString::fromLatin1(name).section(u'.', 0, 0);
    EXPECT_TRUE(QDir(folder_.path()).mkpath(stem));
    const QString path = folder_.filePath(stem + u'/' + QString::fromLatin1(name));
    QFile out(path);
    EXPECT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml);
    return path;
  };
  const QString nightly = write("nightly.xml",
                                R"(<testsuite name="Checkout"><testcase classname="shop.Cart" name="adds"/>
      <testcase classname="shop.Cart" name="pays"><failure/></testcase></testsuite>)");
  const QString weekly = write("weekly.xml", R"(<testsuite name="Soak"><testcase name="holds"/></testsuite>)");

  for (const QString& results : {nightly, weekly}) {
    ASSERT_TRUE(window_->ImportResults({results})) << results.toStdString();
    EXPECT_TRUE(window_->status().endsWith(QStringLiteral("; the views' counts may be old until Update")))
        << window_->status().toStdString();
    ASSERT_EQ(window_->views().windows().size(), 2u) << "no view closed";
    EXPECT_EQ(window_->views().windows()[0], tests);
    for (QMdiSubWindow* view : window_->views().windows()) {
      EXPECT_EQ(DesktopViews::StatusOf(view),
                QStringLiteral("The repository has changed: these counts may be old until Update."));
    }
    EXPECT_EQ(Shown(tests).values, drawn.values) << "the last drawing stays";
    EXPECT_EQ(tests->windowTitle(), title);
    const hostobj::HostSession& session = *window_->session();
    ASSERT_GE(session.current_group(), 0);
    EXPECT_EQ(session.model()->GroupPath(session.current_group()), model_->GroupPath(component));
    ASSERT_GE(session.current_item(), 0);
    EXPECT_EQ(session.model()->ItemPath(session.current_item()), item_path);
    const QModelIndexList rows = window_->items()->selectionModel()->selectedIndexes();
    ASSERT_EQ(rows.size(), 1);
    // The line is the item's name, then its status.
    EXPECT_EQ(window_->items()->model()->data(rows[0]).toString().section(QStringLiteral("  \u2014  "), 0, 0).toStdU16String(),
              std::u16string(item_path.view().substr(item_path.view().rfind(u'/') + 1)));
  }
  Screenshot("kiv-views-kept-after-import.png");
  std::shared_ptr<const model::Model> now;
  ASSERT_TRUE(store::OpenNamedRepository(file_.toStdString(), &now).ok());
  int32_t found = -1;
  EXPECT_TRUE(now->FindGroup(u"weekly/Soak", &found).ok()) << "the second import was written";

  // Update in the view opened before the imports counts what they brought.
  const hostobj::HostSession& session = *window_->session();
  int32_t checkout = -1;
  ASSERT_TRUE(session.model()->FindGroup(u"nightly/Checkout", &checkout).ok());
  for (QTreeWidgetItemIterator it(window_->groups()); *it; ++it) {
    if ((*it)->data(0, Qt::UserRole).toInt() == checkout) window_->groups()->setCurrentItem(*it);
  }
  ASSERT_EQ(session.current_group(), checkout);
  Button(tests, "cmdUpdate")->click();
  QApplication::processEvents();
  EXPECT_TRUE(failures_.lines().empty()) << failures_.lines()[0];
  const platform::ChartSnapshot updated = Shown(tests);
  // Both cases are unit tests, one passed and one failed.
  std::map<std::u16string, double> unit;
  for (std::size_t c = 0; c < updated.column_labels.size(); ++c) {
    unit[std::u16string(updated.column_labels[c].view())] = updated.values[0][c].value_or(-1);
  }
  EXPECT_EQ(updated.row_labels[0], com::Text(u"Unit"));
  EXPECT_EQ(unit[u"Pass"], 1.0);
  EXPECT_EQ(unit[u"Failed"], 1.0);
  EXPECT_EQ(tests->windowTitle(), QStringLiteral("Tests Graph - nightly/Checkout"));
  EXPECT_EQ(DesktopViews::StatusOf(tests), QStringLiteral("All 2 test records shown"));
  EXPECT_EQ(DesktopViews::StatusOf(maintenance),
            QStringLiteral("The repository has changed: these counts may be old until Update."));
}

TEST_F(DesktopTest, ARefusedResultsFileIsNamedWithItsLineAndColumn) {
  const QString cut = folder_.filePath(QStringLiteral("cut.xml"));
  QFile out(cut);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("<testsuite name=\"s\">\n  <testcase name=\"t\">");
  out.close();
  QFile repository(file_);
  ASSERT_TRUE(repository.open(QIODevice::ReadOnly));
  const QByteArray before = repository.readAll();
  repository.close();
  QString title;
  QString text;
  // The import runs an event loop of its own before the box comes up.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      title = box->windowTitle();
      text = box->text();
      box->close();
    }
  });
  closer.start(10);
  EXPECT_FALSE(window_->ImportResults({cut}));
  closer.stop();
  EXPECT_EQ(title, QStringLiteral("Cannot import results"));
  EXPECT_EQ(text, cut + QStringLiteral(": line 2, column 22: the file ends before <testsuite> "
                                       "(line 1, column 20) is closed: it is cut short"));
  ASSERT_TRUE(repository.open(QIODevice::ReadOnly));
  EXPECT_EQ(repository.readAll(), before);
  EXPECT_NE(window_->session(), nullptr);
}

// A long import shows its progress and can be stopped; stopped, it writes
// nothing. The repository's writers' lock, held here, keeps the import
// waiting until the bar is there.
TEST_F(DesktopTest, AnImportInProgressCanBeStopped) {
  const QString results = folder_.filePath(QStringLiteral("run.xml"));
  QFile out(results);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write("<testsuite><testcase name=\"t\"/></testsuite>");
  out.close();
  std::unique_ptr<store::Repository> holder;
  ASSERT_TRUE(store::ResolveRepository(file_.toStdString(), &holder).ok());
  std::atomic<bool> holding{false};
  std::atomic<bool> release{false};
  std::thread writer([&] {
    // It only holds the lock; what it writes (nothing) is not under test.
    (void)holder->Update([&](const model::Model*, std::unique_ptr<model::Model>*) {
      holding = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return com::Status::Ok();
    });
  });
  while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bool shown = false;
  QTimer stopper;
  QObject::connect(&stopper, &QTimer::timeout, [&] {
    auto* progress = window_->findChild<QProgressDialog*>();
    if (!progress || !progress->isVisible()) return;
    shown = true;
    SaveScreenshot(progress->grab().toImage(), "kiv-import-progress.png");
    // Wide enough for a window manager to show its whole title beside its
    // icon and buttons (a title bar's font is bold, and often larger).
    QFont title_font = QApplication::font();
    title_font.setBold(true);
    title_font.setPointSizeF(title_font.pointSizeF() * 1.2);
    const QFontMetrics title(title_font);
    EXPECT_GE(progress->width(),
              title.horizontalAdvance(progress->windowTitle()) + 6 * title.height());
    EXPECT_EQ(progress->windowTitle(), QStringLiteral("Import Results"));
    EXPECT_EQ(progress->labelText(), QStringLiteral("Importing run.xml into demo.kiv..."));
    if (QPushButton* stop = progress->findChild<QPushButton*>()) {
      EXPECT_EQ(stop->text(), QStringLiteral("Stop"));
      stop->click();
    } else {
      ADD_FAILURE() << "the progress bar has no Stop button";
    }
    release = true;
    stopper.stop();
  });
  stopper.start(20);
  EXPECT_FALSE(window_->ImportResults({results}));
  release = true;
  writer.join();
  EXPECT_TRUE(shown);
  EXPECT_EQ(window_->status(), QStringLiteral("Import stopped; nothing was written"));
  std::shared_ptr<const model::Model> now;
  ASSERT_TRUE(store::OpenNamedRepository(file_.toStdString(), &now).ok());
  int32_t group = -1;
  EXPECT_FALSE(now->FindGroup(u"run", &group).ok());
}

// The sub-window's own Close action answered the same keys as the main
// window's "Close View" (Ctrl+W and Ctrl+F4), which made them ambiguous as
// soon as the focus was inside a view: neither ran.
TEST_F(DesktopTest, TheCloseKeysCloseTheViewWhileTheFocusIsInsideIt) {
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QApplication::setActiveWindow(window_.get());
  for (const QKeySequence& keys : CloseViewKeys()) {
    QMdiSubWindow* window = Choose(QStringLiteral("&Tests"));
    ASSERT_NE(window, nullptr);
    QPushButton* inside = Button(window, "Chart2d");
    inside->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), inside);
    QTest::keySequence(inside, keys);
    QApplication::processEvents();
    EXPECT_TRUE(window_->views().windows().empty()) << keys.toString().toStdString();
    window_->workspace()->closeAllSubWindows();
  }
}

// Once a view was open, every key went round its three buttons and the
// rest of the window was out of the keyboard's reach. F6 goes round the
// parts of the window, Ctrl+Tab (or Ctrl+F6) from view to view, and Tab
// stays among a view's buttons in their order on the screen.
TEST_F(DesktopTest, TheKeyboardReachesEveryPartOfTheWindow) {
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QApplication::setActiveWindow(window_.get());
  QMdiSubWindow* tests = Choose(QStringLiteral("&Tests"));
  QMdiSubWindow* maintenance = Choose(QStringLiteral("&Maintenance"));
  ASSERT_TRUE(tests && maintenance);
  QApplication::processEvents();
  const auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus, nullptr);
    if (focus) QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
  };
  // Where the focus is: "groups", "items", or a button and its view.
  const auto where = [&]() -> std::string {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return "nowhere";
    if (focus == window_->groups()) return "groups";
    if (focus == window_->items()) return "items";
    for (QMdiSubWindow* view : {tests, maintenance}) {
      if (view->isAncestorOf(focus)) {
        return (view == tests ? "tests " : "maintenance ") + focus->objectName().toStdString();
      }
    }
    return focus->metaObject()->className();
  };

  window_->groups()->setFocus();
  ASSERT_EQ(where(), "groups");
  const char* f6_round[] = {"items", "maintenance cmdUpdate", "groups", "items"};
  for (const char* expected : f6_round) {
    press(Qt::Key_F6);
    EXPECT_EQ(where(), expected) << "F6";
  }
  const char* shift_f6_round[] = {"groups", "maintenance cmdUpdate", "items"};
  for (const char* expected : shift_f6_round) {
    press(Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(where(), expected) << "Shift+F6";
  }

  // From the tree, Ctrl+Tab goes to the view in front, then on to the next.
  window_->groups()->setFocus();
  press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(where(), "maintenance cmdUpdate") << "Ctrl+Tab from the tree";
  press(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(where(), "tests cmdUpdate") << "Ctrl+Tab";
  EXPECT_EQ(window_->workspace()->activeSubWindow(), tests);
  press(Qt::Key_F6, Qt::ControlModifier);
  EXPECT_EQ(where(), "maintenance cmdUpdate") << "Ctrl+F6";
  press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(where(), "tests cmdUpdate") << "Ctrl+Shift+Tab";
  press(Qt::Key_F6, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(where(), "maintenance cmdUpdate") << "Ctrl+Shift+F6";

  // Tab and Shift+Tab stay among the buttons, in their order.
  const char* tab_round[] = {"maintenance Chart2d", "maintenance cmdPrint", "maintenance cmdUpdate"};
  for (const char* expected : tab_round) {
    press(Qt::Key_Tab);
    EXPECT_EQ(where(), expected) << "Tab";
  }
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(where(), "maintenance cmdPrint") << "Shift+Tab";
  // A view keeps the button it was left on.
  press(Qt::Key_F6);
  EXPECT_EQ(where(), "groups");
  press(Qt::Key_F6, Qt::ShiftModifier);
  EXPECT_EQ(where(), "maintenance cmdPrint");
}

// The window's keys are its own: the platform's standard keys gave Quit
// none and Close View Ctrl+F4 first under some platform and theme plug-ins
// (this test's offscreen platform among them).
TEST_F(DesktopTest, TheWindowsKeysAreTheSameOnEveryDesktop) {
  const auto entry = [&](const char* menu, const char* text) -> QAction* {
    for (QAction* a : window_->menuBar()->actions()) {
      if (!a->menu() || a->text() != QLatin1String(menu)) continue;
      for (QAction* e : a->menu()->actions()) {
        if (e->text() == QLatin1String(text)) return e;
      }
    }
    return nullptr;
  };
  QAction* open = entry("&File", "&Open...");
  QAction* quit = entry("&File", "&Quit");
  QAction* close = entry("&Window", "&Close View");
  ASSERT_TRUE(open && quit && close);
  EXPECT_EQ(open->shortcut(), QKeySequence(QStringLiteral("Ctrl+O")));
  EXPECT_EQ(quit->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
  EXPECT_EQ(close->shortcut(), QKeySequence(QStringLiteral("Ctrl+W"))) << "the one the menu shows";
  EXPECT_EQ(close->shortcuts(),
            (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+W")), QKeySequence(QStringLiteral("Ctrl+F4"))}));

  QApplication::setActiveWindow(window_.get());
  window_->groups()->setFocus();
  QTest::keyClick(window_->groups(), Qt::Key_Q, Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_FALSE(window_->isVisible()) << "Ctrl+Q quits";
}

TEST_F(DesktopTest, CascadeKeepsEveryViewAtAUsableSize) {
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  Choose(QStringLiteral("&Tests"));
  Choose(QStringLiteral("&Maintenance"));
  window_->workspace()->cascadeSubWindows();
  Screenshot("kiv-cascade.png");
  for (QMdiSubWindow* window : window_->views().windows()) {
    EXPECT_GE(DesktopViews::ViewOf(window)->width(), 300) << window->windowTitle().toStdString();
    EXPECT_GE(DesktopViews::ViewOf(window)->height(), 200) << window->windowTitle().toStdString();
  }
}

// A report opened while another view is maximized is maximized too, and laid
// out at that size at once.
TEST_F(DesktopTest, AReportOpenedOverAMaximizedViewFillsTheWorkspace) {
  Select(model_->group(model_->top_groups()[0]).groups[0], true);
  QMdiSubWindow* first = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(first, nullptr);
  first->showMaximized();
  QApplication::processEvents();
  QMdiSubWindow* second = Choose(QStringLiteral("&Maintenance"));
  ASSERT_NE(second, nullptr);
  QApplication::processEvents();
  Screenshot("kiv-maximized-then-new.png");
  EXPECT_TRUE(second->isMaximized());
  EXPECT_EQ(second->geometry(), window_->workspace()->viewport()->rect());
  QWidget* view = DesktopViews::ViewOf(second);
  EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("MSChart1"))->size(), view->size());
  const QPushButton* print = Button(second, "cmdPrint");
  const int dpi = view->logicalDpiX();
  EXPECT_EQ(print->x(), qRound((view->width() * 1440.0f / dpi - 1400) * dpi / 1440.0f));
}

}  // namespace
}  // namespace kiv::desktop

namespace kiv::desktop {
namespace {

// The records of a report below a group, by the chart's cell (row, column
// from 0) they are counted in: the add-in's codes less one.
class DrillDownTest : public DesktopTest {
 protected:
  using Cell = std::pair<int, int>;
  using Paths = std::multiset<std::string>;

  std::map<Cell, Paths> Counted(int32_t g, bool tests) {
    std::map<Cell, Paths> cells;
    std::vector<int32_t> pending{g};
    while (!pending.empty()) {
      const model::Model::Group& group = model_->group(pending.back());
      pending.pop_back();
      for (int32_t item : group.items) {
        const std::string path = model_->ItemPath(item).ToUtf8();
        if (tests) {
          const model::TestRecords* records;
          EXPECT_TRUE(model_->TestsOf(item, &records).ok());
          const model::Span span = records->by_item[static_cast<std::size_t>(item)];
          for (uint32_t r = span.begin; r < span.end; ++r) {
            const int status = graphdata::TestStatusCode(model_->texts()[records->status[r]]);
            const int kind = records->kind[r];
            if (kind >= 1 && kind <= 5 && status >= 1) cells[{kind - 1, status - 1}].insert(path);
          }
        } else {
          const model::MaintenanceRecords* records;
          EXPECT_TRUE(model_->MaintenanceOf(item, &records).ok());
          const model::Span span = records->by_item[static_cast<std::size_t>(item)];
          for (uint32_t r = span.begin; r < span.end; ++r) {
            const int type = graphdata::MaintTypeCode(model_->texts()[records->category[r]]);
            const int status = graphdata::MaintStatusCode(model_->texts()[records->status[r]]);
            if (type >= 1 && status >= 1) cells[{type - 1, status - 1}].insert(path);
          }
        }
      }
      pending.insert(pending.end(), group.groups.begin(), group.groups.end());
    }
    return cells;
  }

  static platform::chart::ChartWidget* ChartIn(QMdiSubWindow* window) {
    return DesktopViews::ViewOf(window)->findChild<platform::chart::ChartWidget*>();
  }

  // A point of the chart for every cell that a click can pick, found by
  // trying the points of a fine grid.
  static std::map<Cell, QPoint> Pickable(platform::chart::ChartWidget* chart) {
    std::map<Cell, QPoint> found;
    for (int y = 1; y < chart->height(); y += 3) {
      for (int x = 1; x < chart->width(); x += 3) {
        if (const auto pick = chart->PickAt(QPoint(x, y))) found.emplace(Cell{pick->row, pick->column}, QPoint(x, y));
      }
    }
    return found;
  }

  Paths Listed() {
    Paths paths;
    for (const ListedTest& t : window_->tests_panel()->shown()) paths.insert(t.path.toStdString());
    return paths;
  }
};

// Clicking a bar, a slice, a point or an area of a report lists exactly
// the records that its cell counts, for every kind of chart the view steps
// through and for both reports.
TEST_F(DrillDownTest, AClickOnACellListsTheRecordsItCounts) {
  const int32_t component = model_->group(model_->top_groups()[1]).groups[0];
  Select(component, true);
  for (const bool tests : {true, false}) {
    QMdiSubWindow* window = Choose(tests ? QStringLiteral("&Tests") : QStringLiteral("&Maintenance"));
    ASSERT_NE(window, nullptr);
    QApplication::processEvents();
    const std::map<Cell, Paths> counted = Counted(component, tests);
    for (int kind = 0; kind < 10; ++kind) {
      const platform::ChartSnapshot shown = Shown(window);
      SCOPED_TRACE(std::string(tests ? "Tests, " : "Maintenance, ") +
                   platform::chart::ChartKindName(static_cast<platform::chart::ChartKind>(shown.kind)));
      platform::chart::ChartWidget* chart = ChartIn(window);
      ASSERT_NE(chart, nullptr);
      const std::map<Cell, QPoint> pickable = Pickable(chart);
      // Every cell with records can be picked where each has a shape of
      // its own (a pie's slices are its rows); lines may cross and hide
      // one another, and a stacked segment of one record can be thin.
      EXPECT_FALSE(pickable.empty());
      const bool apart = shown.kind == 0 || shown.kind == 3 || shown.kind == 9;
      for (const auto& [cell, paths] : apart ? counted : std::map<Cell, Paths>{}) {
        const Cell key = shown.kind == 9 ? Cell{cell.first, platform::ChartPick::kWholeRow} : cell;
        EXPECT_TRUE(pickable.count(key)) << "cell " << cell.first << "," << cell.second;
      }
      for (const auto& [cell, point] : pickable) {
        Paths expected;
        for (const auto& [c, paths] : counted) {
          if (c.first == cell.first && (cell.second == platform::ChartPick::kWholeRow || c.second == cell.second)) {
            expected.insert(paths.begin(), paths.end());
          }
        }
        QTest::mouseClick(chart, Qt::LeftButton, {}, point);
        EXPECT_TRUE(window_->tests_dock()->isVisible());
        EXPECT_EQ(Listed(), expected) << "cell " << cell.first << "," << cell.second;
        const QString heading = window_->tests_panel()->heading();
        EXPECT_TRUE(heading.contains(platform::ToQString(model_->GroupPath(component)))) << heading.toStdString();
        EXPECT_TRUE(heading.contains(platform::ToQString(shown.row_labels[cell.first])));
      }
      if (tests && shown.kind == 0) {
        Screenshot("kiv-drill-down.png");
        // The demo keeps no runs, and the panel says what that leaves out.
        EXPECT_TRUE(window_->tests_panel()->note().contains(QStringLiteral("holds no runs")))
            << window_->tests_panel()->note().toStdString();
      }
      Button(window, "Chart2d")->click();
      QApplication::processEvents();
      if (!tests) break;  // the maintenance report's bars; its other kinds pick as the tests' do
    }
  }
}

}  // namespace
}  // namespace kiv::desktop

namespace kiv::desktop {
namespace {

// The demo with the lists' fixture imported into it from the window, one
// run per file (kiv/tests/lists/README.md tells each test's story).
class WithRunsTest : public DesktopTest {
 protected:
  void SetUp() override {
    DesktopTest::SetUp();
    // An import files a file's tests under its folder's name: the runs are
    // one file of the folder "ci", written four times.
    ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("ci")));
    const QString ci = folder_.filePath(QStringLiteral("ci/results.xml"));
    for (const char* run : {"run1.xml", "run2.xml", "run3.xml", "run4.xml"}) {
      QFile::remove(ci);
      ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(KIV_LISTS_FIXTURES)).filePath(QLatin1String(run)), ci));
      ASSERT_TRUE(window_->ImportResults({ci}));
    }
  }

  // The path of the fixture's test `name` as the window's import placed it.
  QString TestPath(const char* name) {
    const model::Model& model = *window_->session()->model();
    const QString end = QStringLiteral("/com/example/CalcTest/") + QLatin1String(name);
    for (int32_t item = 0; item < model.item_count(); ++item) {
      const QString path = platform::ToQString(model.ItemPath(item));
      if (path.endsWith(end)) return path;
    }
    ADD_FAILURE() << "no test " << name;
    return {};
  }
};

// A double click on a test opens its latest result in full and the strip
// of its last runs, and Copy puts its message on the clipboard.
TEST_F(WithRunsTest, ATestsDetailsShowItsLatestResultAndItsLastRuns) {
  ASSERT_TRUE(window_->OpenTest(TestPath("adds")));
  TestDetails* details = window_->test_details();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->summary().startsWith(QStringLiteral("Latest: Fail, unit, 0.013 s, run 4 (2024-05-04T10:00:00Z)")))
      << details->summary().toStdString();
  EXPECT_TRUE(details->summary().contains(QStringLiteral("Fails since run 4; last passed in run 3")))
      << details->summary().toStdString();
  const QString message = QStringLiteral(
      "Type: java.lang.AssertionError\nMessage: expected: <4> but was: <5>\n"
      "expected: <4> but was: <5>\n\tat com.example.CalcTest.adds(CalcTest.java:13)");
  EXPECT_EQ(details->message(), message);
  EXPECT_TRUE(details->full_text().startsWith(message));
  const auto strip = [&] {
    QStringList cells;
    for (int c = 0; c < details->strip()->columnCount(); ++c) {
      cells << details->strip()->horizontalHeaderItem(c)->text() + QLatin1Char('=') + details->strip()->item(0, c)->text();
    }
    return cells.join(QLatin1Char(' ')).toStdString();
  };
  EXPECT_EQ(strip(), "run 1=Pass run 2=Pass run 3=Pass run 4=Fail");
  details->copy()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), message);
  SaveScreenshot(details->grab().toImage(), "kiv-test-details.png");

  // A pass on a retry reads as one; a test with no message has nothing to copy.
  ASSERT_TRUE(window_->OpenTest(TestPath("retried")));
  details = window_->test_details();
  ASSERT_NE(details, nullptr);
  EXPECT_EQ(strip(), "run 1=Pass run 2=Pass (retry) run 3=Pass run 4=Pass");
  EXPECT_FALSE(details->copy()->isEnabled());

  // A test gone from the last run keeps its story.
  ASSERT_TRUE(window_->OpenTest(TestPath("gone")));
  details = window_->test_details();
  EXPECT_EQ(strip(), "run 1=Pass run 2=Pass run 3=Pass");
  EXPECT_FALSE(window_->OpenTest(QStringLiteral("No/Such/Test")));
  EXPECT_EQ(window_->status(), QStringLiteral("No test is at No/Such/Test"));
}

// Without runs, the details and the search say so and show the records now.
TEST_F(DesktopTest, WithoutRunsTheDetailsAndTheSearchSayWhatIsMissing) {
  const QString path = platform::ToQString(model_->ItemPath(0));
  ASSERT_TRUE(window_->OpenTest(path));
  TestDetails* details = window_->test_details();
  ASSERT_NE(details, nullptr);
  EXPECT_TRUE(details->summary().startsWith(QStringLiteral("Now: "))) << details->summary().toStdString();
  EXPECT_TRUE(details->note().contains(QStringLiteral("no runs"))) << details->note().toStdString();
  EXPECT_FALSE(details->strip()->isVisible());
  EXPECT_FALSE(details->copy()->isEnabled());

  window_->FindTests(platform::ToQString(model_->item_name(0)));
  EXPECT_FALSE(window_->tests_panel()->shown().empty());
  EXPECT_TRUE(window_->tests_panel()->note().contains(QStringLiteral("no runs"))) << window_->tests_panel()->note().toStdString();
}

}  // namespace
}  // namespace kiv::desktop

namespace kiv::desktop {
namespace {

class ItemsTest : public WithRunsTest {
 protected:
  void SelectPath(const char16_t* path) {
    int32_t g = -1;
    ASSERT_TRUE(window_->session()->model()->FindGroup(com::Text(path), &g).ok());
    Select(g, false);
  }
  // The items' lines as the list shows them.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    QAbstractItemModel* items = window_->items()->model();
    for (int r = 0; r < items->rowCount(); ++r) lines.push_back(items->index(r, 0).data().toString().toStdString());
    return lines;
  }
  std::vector<std::string> Panel() {
    std::vector<std::string> lines;
    for (const ListedTest& t : window_->tests_panel()->shown()) {
      lines.push_back(t.path.section(QLatin1Char('/'), -1).toStdString() + " " + t.status.toStdString());
    }
    return lines;
  }
};

// Each item shows its status now by its text and colour, and the filter
// keeps the items of one status.
TEST_F(ItemsTest, TheItemsShowTheirStatusAndFilterByIt) {
  ASSERT_NO_FATAL_FAILURE(SelectPath(u"ci/calc/com/example/CalcTest"));
  const auto line = [](const char* name, const char* status) { return std::string(name) + "  \u2014  " + status; };
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         line("adds", "Fail"), line("subtracts", "Pass"), line("divides", "Fail"),
                         line("flaky", "Fail"), line("retried", "Pass"), line("slow", "Pass"),
                         line("oldName", "Pass"), line("gone", "Pass"), line("skipped", "Not Run"),
                         line("sometimes", "Pass"), line("newName", "Pass"), line("newTest", "Fail")}));
  // The dot beside a failing item is the failures' colour.
  const QModelIndex adds = window_->items()->model()->index(0, 0);
  const QPixmap dot = adds.data(Qt::DecorationRole).value<QPixmap>();
  ASSERT_FALSE(dot.isNull());
  EXPECT_EQ(dot.toImage().pixelColor(dot.width() / 2, dot.height() / 2), *StatusColour(QStringLiteral("Fail")));

  window_->status_filter()->setCurrentIndex(window_->status_filter()->findData(QStringLiteral("Fail")));
  EXPECT_EQ(Lines(), (std::vector<std::string>{line("adds", "Fail"), line("divides", "Fail"), line("flaky", "Fail"),
                                               line("newTest", "Fail")}));
  // The filter stays for the next group, and after the repository changed.
  ASSERT_TRUE(window_->ReloadRepository());
  EXPECT_EQ(Lines().size(), 4u);
  window_->status_filter()->setCurrentIndex(window_->status_filter()->findData(QStringLiteral("Not Run")));
  EXPECT_EQ(Lines(), std::vector<std::string>{line("skipped", "Not Run")});
  Screenshot("kiv-items-filtered.png");
}

// The search box lists the tests below the current group whose names hold
// the text, whatever its case; Enter on one opens its details.
TEST_F(ItemsTest, TheSearchFindsTestsByNameBelowTheGroup) {
  ASSERT_NO_FATAL_FAILURE(SelectPath(u"ci/calc"));
  window_->search()->setFocus();
  QTest::keyClicks(window_->search(), QStringLiteral("NAME"));
  QTest::keyClick(window_->search(), Qt::Key_Return);
  EXPECT_EQ(Panel(), (std::vector<std::string>{"oldName Pass", "newName Pass"}));
  EXPECT_TRUE(window_->tests_panel()->heading().startsWith(QStringLiteral("Tests named like \u201CNAME\u201D below ci/calc: 2 records")))
      << window_->tests_panel()->heading().toStdString();
  window_->FindTests(QStringLiteral("s"));
  std::vector<std::string> named_s = Panel();
  std::sort(named_s.begin(), named_s.end());
  EXPECT_EQ(named_s, (std::vector<std::string>{"adds Fail", "divides Fail", "newTest Fail", "parses Pass",
                                               "skipped Not Run", "slow Pass", "sometimes Pass", "subtracts Pass"}));

  // Nothing of another group.
  ASSERT_NO_FATAL_FAILURE(SelectPath(u"Billing"));
  window_->FindTests(QStringLiteral("adds"));
  EXPECT_TRUE(Panel().empty());
  EXPECT_TRUE(window_->tests_panel()->heading().endsWith(QStringLiteral("below Billing: 0 records")));

  // The keyboard: Enter on a listed test opens it.
  ASSERT_NO_FATAL_FAILURE(SelectPath(u"ci"));
  window_->FindTests(QStringLiteral("divides"));
  window_->tests_panel()->list()->setFocus();
  QTest::keyClick(window_->tests_panel()->list(), Qt::Key_Return);
  ASSERT_NE(window_->test_details(), nullptr);
  EXPECT_TRUE(window_->test_details()->windowTitle().startsWith(QStringLiteral("ci/calc/com/example/CalcTest/divides")));
}

}  // namespace
}  // namespace kiv::desktop

namespace kiv::desktop {
namespace {

// Each list of the differences with its count and its tests' names.
std::vector<std::string> Differences(const RunsView& runs) {
  std::vector<std::string> lists;
  QTreeWidget* diff = runs.differences();
  for (int i = 0; i < diff->topLevelItemCount(); ++i) {
    QTreeWidgetItem* section = diff->topLevelItem(i);
    std::string line = section->text(0).toStdString() + ":";
    for (int c = 0; c < section->childCount(); ++c) {
      line += " " + section->child(c)->text(0).section(QLatin1Char('/'), -1).toStdString();
    }
    lists.push_back(line);
  }
  return lists;
}

// View > Runs shows the trend of the runs below the group above their
// list, and what changed in the last run; two runs picked are compared.
TEST_F(ItemsTest, TheRunsViewShowsTheTrendAndTheDifferencesOfTwoRuns) {
  ASSERT_NO_FATAL_FAILURE(SelectPath(u"ci"));
  window_->ShowRuns();
  RunsView* runs = window_->runs_view();
  ASSERT_TRUE(window_->runs_dock()->isVisible());
  EXPECT_EQ(runs->heading(), QStringLiteral("4 runs below ci"));
  const platform::ChartSnapshot trend = runs->trend()->model().Snapshot();
  EXPECT_EQ(trend.kind, 1) << "stacked bars";
  EXPECT_EQ(trend.column_labels, (std::vector<com::Text>{com::Text(u"Pass"), com::Text(u"Fail"), com::Text(u"Not Run")}));
  EXPECT_EQ(trend.row_labels, (std::vector<com::Text>{com::Text(u"1"), com::Text(u"2"), com::Text(u"3"), com::Text(u"4")}));
  using V = std::vector<std::optional<double>>;
  EXPECT_EQ(trend.values, (std::vector<V>{{7, 3, 1}, {6, 3, 1}, {8, 1, 1}, {6, 4, 1}}));
  QStringList listed;
  for (int i = 0; i < runs->runs()->topLevelItemCount(); ++i) {
    listed << runs->runs()->topLevelItem(i)->text(0) + QLatin1Char(' ') + runs->runs()->topLevelItem(i)->text(3);
  }
  EXPECT_EQ(listed.join(QStringLiteral(", ")), QStringLiteral("run 4 4, run 3 1, run 2 3, run 1 3"));

  EXPECT_EQ(runs->diff_heading(), QStringLiteral("From run 3 to run 4:"));
  EXPECT_EQ(Differences(*runs), (std::vector<std::string>{"New failures (3): adds flaky newTest", "Fixed (0):",
                                                          "Still failing (1): divides", "New tests (2): newTest sometimes",
                                                          "Gone (1): gone"}));
  SaveScreenshot(window_->grab().toImage(), "kiv-runs-view.png");

  // Runs 1 and 3 picked (the list is latest first: rows 3 and 1), Enter
  // compares them, the earlier first whatever the order picked.
  QTreeWidget* list = runs->runs();
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(1));
  list->topLevelItem(3)->setSelected(true);
  ASSERT_TRUE(runs->compare()->isEnabled());
  QTest::keyClick(list, Qt::Key_Return);
  EXPECT_EQ(runs->diff_heading(), QStringLiteral("From run 1 to run 3:"));
  EXPECT_EQ(Differences(*runs), (std::vector<std::string>{"New failures (0):", "Fixed (1): subtracts",
                                                          "Still failing (1): divides", "New tests (1): newName",
                                                          "Gone (2): oldName sometimes"}));
  // One run picked is compared with the one before it.
  list->clearSelection();
  list->topLevelItem(2)->setSelected(true);
  runs->compare()->click();
  EXPECT_EQ(runs->diff_heading(), QStringLiteral("From run 1 to run 2:"));

  // A click on a bar of the trend selects its run.
  platform::chart::ChartWidget* chart = runs->trend();
  std::optional<QPoint> run_two;
  for (int x = 1; x < chart->width() && !run_two; x += 3) {
    for (int y = 1; y < chart->height() && !run_two; y += 3) {
      if (const auto pick = chart->PickAt(QPoint(x, y)); pick && pick->row == 1) run_two = QPoint(x, y);
    }
  }
  ASSERT_TRUE(run_two);
  QTest::mouseClick(chart, Qt::LeftButton, {}, *run_two);
  EXPECT_EQ(list->currentItem()->text(0), QStringLiteral("run 2"));

  // Enter on a test of the differences opens its details.
  QTreeWidget* diff = runs->differences();
  diff->setFocus();
  diff->setCurrentItem(diff->topLevelItem(0)->child(0));
  QTest::keyClick(diff, Qt::Key_Return);
  ASSERT_NE(window_->test_details(), nullptr);
  EXPECT_TRUE(window_->test_details()->windowTitle().startsWith(QStringLiteral("ci/calc/com/example/CalcTest/flaky")))
      << window_->test_details()->windowTitle().toStdString();

  // It follows the group selected.
  ASSERT_NO_FATAL_FAILURE(SelectPath(u"Billing"));
  EXPECT_EQ(runs->group(), "Billing");
  EXPECT_EQ(runs->runs()->topLevelItemCount(), 0);
}

// Without runs the view says so, and its trend is one bar of the records now.
TEST_F(DesktopTest, TheRunsViewWithoutRunsSaysSo) {
  window_->ShowRuns();
  RunsView* runs = window_->runs_view();
  EXPECT_TRUE(runs->heading().contains(QStringLiteral("no runs"))) << runs->heading().toStdString();
  const platform::ChartSnapshot trend = runs->trend()->model().Snapshot();
  EXPECT_EQ(trend.row_labels, std::vector<com::Text>{com::Text(u"now")});
  EXPECT_EQ(runs->runs()->topLevelItemCount(), 0);
  EXPECT_FALSE(runs->diff_heading().isEmpty());
}

}  // namespace
}  // namespace kiv::desktop

namespace kiv::desktop {
namespace {

// An import from elsewhere (the command line) is noticed: the tree is read
// again, the selection, the views and the Runs view stay, and the status
// bar says that the views' counts may be old.
TEST_F(ItemsTest, AChangeUnderTheWindowIsNoticed) {
  ASSERT_NO_FATAL_FAILURE(SelectPath(u"ci/calc/com/example/CalcTest"));
  window_->items()->setCurrentIndex(window_->items()->model()->index(2, 0));
  QMdiSubWindow* view = Choose(QStringLiteral("&Tests"));
  ASSERT_NE(view, nullptr);
  QApplication::processEvents();
  window_->ShowRuns();
  EXPECT_FALSE(window_->CheckForChanges()) << "nothing changed yet";

  // A fifth run of the same tests, and a file of another folder, which
  // comes in as a new group.
  const QString fifth = folder_.filePath(QStringLiteral("ci/results.xml"));
  ASSERT_TRUE(QFile::remove(fifth));
  ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(KIV_LISTS_FIXTURES)).filePath(QStringLiteral("run3.xml")), fifth));
  ASSERT_TRUE(QDir(folder_.path()).mkdir(QStringLiteral("nightly")));
  const QString other = folder_.filePath(QStringLiteral("nightly/results.xml"));
  ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(KIV_LISTS_FIXTURES)).filePath(QStringLiteral("run4.xml")), other));
  {
    std::unique_ptr<store::Repository> repository;
    ASSERT_TRUE(store::ResolveRepository(file_.toStdString(), &repository).ok());
    for (const QString& file : {fifth, other}) {
      import::Inputs inputs;
      ASSERT_TRUE(import::FindInputs({file.toStdString()}, &inputs).ok());
      import::ImportSummary summary;
      ASSERT_TRUE(import::Import(*repository, inputs, import::ImportOptions(), &summary).ok());
    }
  }
  ASSERT_TRUE(window_->CheckForChanges());
  EXPECT_EQ(window_->status(),
            QStringLiteral("The repository changed and was read again; the views' counts may be old until Update"));
  const model::Model& model = *window_->session()->model();
  int32_t nightly = -1;
  EXPECT_TRUE(model.FindGroup(com::Text(u"nightly"), &nightly).ok()) << "the tree was read again";
  EXPECT_EQ(model.GroupPath(window_->session()->current_group()), com::Text(u"ci/calc/com/example/CalcTest"));
  ASSERT_GE(window_->session()->current_item(), 0);
  EXPECT_EQ(model.ItemPath(window_->session()->current_item()), com::Text(u"ci/calc/com/example/CalcTest/divides"));
  ASSERT_EQ(window_->views().windows().size(), 1u);
  EXPECT_TRUE(DesktopViews::StatusOf(view).startsWith(QStringLiteral("The repository has changed")));
  EXPECT_EQ(window_->runs_view()->heading(), QStringLiteral("5 runs below ci/calc/com/example/CalcTest"))
      << "the Runs view shows the new run";
  EXPECT_EQ(window_->items()->model()->index(2, 0).data().toString(), QStringLiteral("divides  \u2014  Fail"));
  EXPECT_EQ(window_->items()->model()->index(0, 0).data().toString(), QStringLiteral("adds  \u2014  Pass"))
      << "the items show the statuses now";
  Screenshot("kiv-change-noticed.png");
  EXPECT_FALSE(window_->CheckForChanges()) << "once only";
}

}  // namespace
}  // namespace kiv::desktop
