// UserControl1: the graph view, a control the host places in a window.
//
// It holds the chart MSChart1 (made from the class name
// "MSChart20Lib.MSChart" and called only through the chart's dispatch
// members) and three buttons, "Update", "Change Chart" and "Print". It draws
// the graph table into the chart (Plotize), counts and draws again
// (cmdUpdate_click), steps the chart through its ten kinds, prints the chart
// on the default printer at the width of the page, and lays its chart and
// buttons out whenever it is resized.
//
// Its form, in twips (the view converts to pixels at its widget's logical
// resolution):
//   UserControl1   0, 0        9930 x 7680
//   cmdUpdate      5400, 7080  1215 x 375   "Update"
//   cmdPrint       8040, 7080  1215 x 375   "Print"
//   Chart2d        6720, 7080  1215 x 375   "Change Chart"
//   MSChart1       120, 120    5415 x 5415
// The buttons lie above the chart where they overlap.
//
// Event handlers (resize, the three clicks) run through the view's event
// dispatch: a handler that fails ends at once, keeps what it did before the
// failure, and hands its status to platform::event_failures(); the program
// goes on.
//
// The widget belongs to the window the host put it in; once that window is
// gone the view object stays safe to call and release (its handlers then
// fail with NoObject where they need the widget).
#ifndef TALLYSCOPE_VIEW_USER_CONTROL_H_
#define TALLYSCOPE_VIEW_USER_CONTROL_H_

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

#include "com/dispatch_table.h"
#include "com/server.h"
#include "platform/control.h"
#include "view/control_site.h"
#include "graphdata/graph_view.h"

class QPushButton;

namespace view {

inline constexpr com::Guid kUserControl1Clsid =
    com::Guid::Parse("{5B8E1D41-2C7A-4F3B-8E9D-1A2B3C4D5E60}");

class UserControl1 final
    : public com::Dispatchable<UserControl1, graphdata::IUserControl1, platform::IControl,
                               platform::IContainer, graphdata::IReportRunTarget> {
 public:
  // Makes a view with its widget and its chart; fails when there is no
  // desktop (QApplication) or the chart class cannot be made. The view holds
  // `objects`, the count of its library's live objects, locked for as long as
  // it lives, so that the library stays loaded; null for one made outside a
  // library.
  static com::Status Create(com::Ref<com::IUnknown>* instance,
                            com::ObjectCount* objects = nullptr);
  static const com::DispatchTable<UserControl1>& Table();

  // Only Create makes views (the key is private).
  struct Key {
   private:
    friend class UserControl1;
    Key() = default;
  };
  UserControl1(Key, com::ObjectCount* objects) {
    if (objects) lock_.emplace(*objects);
  }
  ~UserControl1() override;

  // IUserControl1.
  com::Status Plotize(com::SafeArray& GraphArr, com::Text& Source) override;
  com::Status cmdUpdate_click() override;

  // IReportRunTarget: the kind of the report run into this view.
  com::Status SetRunSource(const com::Text& Source) override {
    RunSource_ = Source;
    return com::Status::Ok();
  }
  com::Status GetRunSource(com::Text* Source) override {
    *Source = RunSource_;
    return com::Status::Ok();
  }

  // IControl.
  QWidget* widget() override { return widget_; }
  // IContainer: cmdUpdate, cmdPrint, Chart2d, MSChart1 (the chart's object).
  com::Status ChildControls(std::vector<platform::ChildControl>* children) override;

  // Event handlers, as the event dispatch runs them.
  com::Status Chart2d_Click();
  com::Status cmdPrint_Click();
  com::Status UserControl_Resize();

  // Fields the drawing keeps.
  int16_t ChartCycle() const { return ChartCycle_; }
  const com::Text& GraphSource() const { return GraphSource_; }

  // The children's geometry in twips, as the layout last set it.
  const ControlSite& MSChart1() const { return *chart_site_; }
  const ControlSite& cmdUpdate() const { return *update_site_; }
  const ControlSite& Chart2d() const { return *change_site_; }
  const ControlSite& cmdPrint() const { return *print_site_; }
  // The chart control itself, as the view calls it.
  const com::Ref<com::IDispatch>& chart() const { return MSChart1_; }

 private:
  class Form;
  com::Status Build();
  // Runs an event handler under the event dispatch.
  void Dispatch(const char16_t* control, const char16_t* event,
                com::Status (UserControl1::*handler)());

  std::optional<com::ModuleLock> lock_;
  QPointer<QWidget> widget_;
  com::Ref<com::IDispatch> MSChart1_;
  std::unique_ptr<ControlSite> chart_site_, update_site_, print_site_, change_site_;
  int16_t ChartCycle_ = 0;
  com::Text GraphSource_;
  com::Text RunSource_;
};

}  // namespace view

#endif  // TALLYSCOPE_VIEW_USER_CONTROL_H_
