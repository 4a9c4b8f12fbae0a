/*
 * Starts and ends the offscreen QApplication, and looks into a control from outside. The lookups
 * share one pattern: ask the control for an interface through `As`, and treat a null control like
 * one that lacks it. ChartOf goes through ChildControlsOf, then takes the snapshot from the child
 * itself.
 */
#include "kiv/offscreen/offscreen.h"

#include <QPushButton>
#include <QWidget>
#include <cstdlib>

namespace kiv::offscreen {
namespace {

// QApplication keeps a reference to its argument count for its whole life.
int app_argc = 1;
char app_name[] = "kiv";
char* app_argv[] = {app_name, nullptr};

}  // namespace

HeadlessApplication::HeadlessApplication() {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The platform variable and the message filter both come first, since Qt picks its platform
  // plug-in, and may already warn, while QApplication is constructed.
  quiet_ = std::make_unique<QuietQtMessages>();
  app_ = std::make_unique<QApplication>(app_argc, app_argv);
}

HeadlessApplication::~HeadlessApplication() {
  app_.reset();
  quiet_.reset();
}

com::Status ChildControlsOf(const com::Ref<com::IUnknown>& control,
                            std::vector<platform::ChildControl>* children) {
  children->clear();
  com::Ref<platform::IContainer> container;
  if (!control || !control.As(&container).ok()) return com::Status::Ok();
  return container->ChildControls(children);
}

com::Status ChartOf(const com::Ref<com::IUnknown>& control, const com::Text& chart_name,
                    platform::ChartSnapshot* chart) {
  std::vector<platform::ChildControl> children;
  COM_RETURN_IF_ERROR(ChildControlsOf(control, &children));
  for (const platform::ChildControl& child : children) {
    if (child.name != chart_name) continue;
    com::Ref<platform::IChartSnapshot> snapshot;
    // The first child of that name decides: if it has no snapshot to give, later namesakes are not
    // tried.
    if (!child.object || !child.object.As(&snapshot).ok()) {
      return com::Status::NoObject(chart_name.ToUtf8() + " is no chart");
    }
    return snapshot->Snapshot(chart);
  }
  return com::Status::NoObject("the view holds no " + chart_name.ToUtf8());
}

QPushButton* ButtonOf(const com::Ref<com::IUnknown>& control, const char* name) {
  com::Ref<platform::IControl> placeable;
  if (!control || !control.As(&placeable).ok() || !placeable->widget()) return nullptr;
  return placeable->widget()->findChild<QPushButton*>(QString::fromLatin1(name));
}

}  // namespace kiv::offscreen
