// chart_look: draws the "Tests", "Maintenance" and an unlabelled report in
// every chart kind at the form's size and at a large window's size, and a
// chart that was never drawn, as PNG files for people to look at.
//
//   chart_look OUTPUT_FOLDER
#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstdio>

#include "chart/members.h"
#include "platform/chart/chart_control.h"
#include "platform/chart/tests/chart_testkit.h"

namespace {

bool Save(QWidget* widget, const QString& path) {
  if (!widget->grab().save(path)) return false;
  std::printf("%s\n", qPrintable(path));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("chart-look");
  QDir().mkpath(folder);

  const struct {
    const char* name;
    chart_test::Report report;
  } reports[] = {{"tests", chart_test::TestsReport()},
                 {"maintenance", chart_test::MaintenanceReport()},
                 {"unlabelled", chart_test::UnlabelledReport()}};
  for (const auto& [name, report] : reports) {
    com::Ref<com::IUnknown> chart;
    if (!platform::chart::CreateChartControl(nullptr, &chart).ok()) return 1;
    QWidget* widget = chart_test::WidgetOf(chart);
    if (!Save(widget, folder + QStringLiteral("/never-drawn.png"))) return 1;
    const com::Status drawn = chart_test::DrawLikeTheView(chart, report);
    if (!drawn.ok()) {
      std::fprintf(stderr, "drawing failed: %s\n", drawn.message().c_str());
      return 1;
    }
    for (QSize size : {QSize(361, 361), QSize(1400, 900)}) {
      widget->resize(size);
      for (int32_t kind = 0; kind < 10; ++kind) {
        if (!chart_test::Put(chart, ::chart::kChartKind, {com::Variant(kind)}).ok()) return 1;
        if (!Save(widget, QStringLiteral("%1/%2-kind%3-%4x%5.png")
                              .arg(folder, QLatin1String(name))
                              .arg(kind)
                              .arg(size.width())
                              .arg(size.height()))) {
          return 1;
        }
      }
    }
  }
  return 0;
}
