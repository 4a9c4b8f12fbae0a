// A program's view of the chart: it creates "MSChart20Lib.MSChart" from its
// class name, served by the process itself or by the chart's own library
// through the registry, sets it up through late-bound calls alone in the
// graph view's order, and saves what it got as PNG and SVG.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdlib>
#include <string>

#include "chart/members.h"
#include "com/activation.h"
#include "com/object.h"
#include "com/registry.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/tests/chart_testkit.h"

namespace {

using com::Ref;
using com::Status;

// Draws the "Tests" report into a chart made from its class name, then
// saves the picture the drawing left on the clipboard.
void CreateDrawAndSave(const QString& folder) {
  Ref<com::IUnknown> chart;
  const Status created = com::CreateObject(com::Text(::chart::kClassName), &chart);
  ASSERT_TRUE(created.ok()) << created.message();
  const Status drawn = chart_test::DrawLikeTheView(chart, chart_test::TestsReport());
  ASSERT_TRUE(drawn.ok()) << drawn.message();

  const platform::ChartSnapshot s = chart_test::SnapshotOf(chart);
  EXPECT_EQ(s.rows, 5);
  EXPECT_EQ(s.columns, 6);
  EXPECT_EQ(s.title, u"Tests Summary");

  const platform::Picture picture = chart_test::ClipboardPicture();
  const QSize size = chart_test::WidgetOf(chart)->size();
  const QString png = folder + QStringLiteral("/chart.png");
  ASSERT_TRUE(chart_test::ToImage(picture, size).save(png));
  QFile svg(folder + QStringLiteral("/chart.svg"));
  ASSERT_TRUE(svg.open(QIODevice::WriteOnly));
  svg.write(chart_test::ClipboardSvg());
  svg.close();

  QImage saved(png);
  EXPECT_EQ(saved.size(), size);
  ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
  const QByteArray text = svg.readAll();
  EXPECT_TRUE(text.contains("<svg"));
  EXPECT_TRUE(text.contains(">Tests Summary<"));
}

TEST(ChartActivationTest, TheHostsOwnClassServesTheChart) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  platform::chart::RegisterLocalChartClass();
  CreateDrawAndSave(folder.path());
  com::UnregisterLocalClass(com::Text(::chart::kClassName).ToUtf8());
}

// The library registers itself into a registry of this test's own.
class ChartLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(folder_.isValid());
    if (const char* old = std::getenv("KIV_REGISTRY")) saved_ = old;
    registry_ = folder_.filePath(QStringLiteral("registry.json")).toStdString();
    ::setenv("KIV_REGISTRY", registry_.c_str(), 1);
    com::UnregisterLocalClass(com::Text(::chart::kClassName).ToUtf8());
  }
  void TearDown() override {
    if (saved_.empty()) {
      ::unsetenv("KIV_REGISTRY");
    } else {
      ::setenv("KIV_REGISTRY", saved_.c_str(), 1);
    }
  }

  QTemporaryDir folder_;
  std::string registry_;
  std::string saved_;
};

TEST_F(ChartLibraryTest, RegistersCreatesAndUnloads) {
  com::ServerExports exports;
  ASSERT_TRUE(com::LoadServer(TSCHART_LIBRARY, /*require_all=*/true, &exports).ok());
  ASSERT_EQ(exports.register_server(), com::code::kOk);
  com::Registry registry;
  ASSERT_TRUE(com::Registry::Load(registry_, &registry).ok());
  const com::ClassRegistration* entry = registry.FindClass("MSChart20Lib.MSChart");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->clsid, platform::chart::kChartClsid);

  const std::size_t objects_before = com::LiveObjectCount();
  {
    Ref<com::IUnknown> chart;
    ASSERT_TRUE(com::CreateObject(com::Text(::chart::kClassName), &chart).ok());
    EXPECT_EQ(exports.can_unload_now(), com::code::kFalse);  // a chart lives
  }
  CreateDrawAndSave(folder_.path());
  EXPECT_EQ(com::LiveObjectCount(), objects_before);
  EXPECT_EQ(exports.can_unload_now(), com::code::kOk);

  ASSERT_EQ(exports.unregister_server(), com::code::kOk);
  ASSERT_TRUE(com::Registry::Load(registry_, &registry).ok());
  EXPECT_EQ(registry.FindClass("MSChart20Lib.MSChart"), nullptr);
  EXPECT_GE(com::FreeUnusedLibraries(), 1);
}

}  // namespace
