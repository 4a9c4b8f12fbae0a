/*
 * Serves the chart to callers by member number: a dispatch table finds the handler, the handler
 * reads its arguments and passes a change to the ChartModel, and a change that took asks the
 * widget to repaint. Control and widget share one model, so a repaint needs no data handed over.
 * The heading, plot, axis and grid objects hold no chart data; they keep a reference to the
 * control and send changes through its Apply, so a hold on repaints covers them too. Each hold
 * must be released, or all ended by the closing action, before changes ask for a repaint again.
 */
#include "platform/chart/chart_control.h"

#include <QApplication>
#include <QPointer>
#include <string>

#include "chart/members.h"
#include "com/activation.h"
#include "com/dispatch_table.h"
#include "com/guard.h"
#include "platform/chart/chart_model.h"
#include "platform/chart/chart_widget.h"
#include "platform/chart_picks.h"
#include "platform/chart_snapshot.h"
#include "platform/control.h"
#include "platform/clipboard.h"
#include "platform/services.h"

namespace platform::chart {
namespace {

using com::Arguments;
using com::InvokeKind;
using com::Status;
using com::Variant;

// Two lifetimes meet here: references keep this object alive, while a parent may delete the widget
// at any time. Members that call into the widget therefore test widget_ first; those that need
// only the model work without it.
class ChartControl final : public com::Dispatchable<ChartControl, ::chart::IChart,
                                                    platform::IControl, platform::IChartSnapshot,
                                                    platform::IChartPicks> {
 public:
  // The parameter is moved from in the first initializer, so the widget is given the member
  // keepalive_, not the parameter. This relies on the fields being declared in the order
  // keepalive_, model_, widget_.
  explicit ChartControl(std::shared_ptr<const void> keepalive)
      : keepalive_(std::move(keepalive)),
        model_(std::make_shared<ChartModel>()),
        widget_(new ChartWidget(model_, keepalive_)) {}

  ~ChartControl() override {
    // Until a container adopts it, the widget is ours.
    if (widget_ && !widget_->parent()) delete widget_.data();
  }

  static const com::DispatchTable<ChartControl>& Table();

  QWidget* widget() override { return widget_.data(); }

  Status Snapshot(platform::ChartSnapshot* snapshot) override {
    return com::Guard([&] {
      *snapshot = model_->Snapshot();
      return Status::Ok();
    });
  }

  Status OnPicked(std::function<void(const platform::ChartPick&)> picked) override {
    // With the widget gone there is nothing to click, so the callback is dropped and the call
    // still succeeds.
    if (widget_) widget_->SetPicked(std::move(picked));
    return Status::Ok();
  }

  // Applies `change` to the grid and, when it took, asks for a repaint.
  template <class Change>
  Status Apply(Change&& change) {
    // The change runs before Apply returns, so callers may capture their arguments by reference. A
    // failed change skips the repaint and its status goes back to the caller unchanged.
    Status s = change(*model_);
    if (s.ok()) Changed();
    return s;
  }

  // Reads neither holds_ nor a pending repaint: the widget records the picture at the moment of
  // the call. A missing widget and an empty picture fail with different statuses.
  Status CopyPicture() {
    if (!widget_) return Status::NoObject("CopyPicture: the chart's widget is gone");
    const platform::Picture picture = widget_->Record();
    if (picture.empty()) return Status::Failed("CopyPicture: the chart has no area to draw on");
    return platform::clipboard().SetPicture(picture);
  }

  // Holds nest by counting: codes 4, 4, 3, 3 take holds_ through 1, 2, 1, 0, and only the last one
  // repaints.
  Status CodedAction(int16_t code) {
    switch (code) {
      case 4:
        ++holds_;
        return Status::Ok();
      case 3:
        // A release without a hold leaves the count at 0 instead of going negative, which would
        // block later repaints; it still repaints.
        if (holds_ > 0) --holds_;
        if (holds_ == 0) Repaint();
        return Status::Ok();
      default:
        return Status::InvalidArgument("CodedAction " + std::to_string(code) +
                                       ": the codes are 4 (hold repaints) and 3 (release)");
    }
  }

  Status ClosingAction() {
    // Drops nested holds in one go; a later code 3 then finds 0 and merely repaints.
    holds_ = 0;
    Repaint();
    return Status::Ok();
  }

 private:
  void Changed() {
    if (holds_ == 0) Repaint();
  }
  // Does not look at holds_ itself, so callers decide: Changed tests the count first, while
  // ClosingAction has just cleared it.
  void Repaint() {
    // Qt folds every update before the next paint into one.
    if (!widget_) return;
    widget_->Refresh();
    widget_->Changed();
  }

  // Declared first so that it is destroyed last of these fields, after the control's share of the
  // model.
  std::shared_ptr<const void> keepalive_;
  // Shared with the widget, which may outlive this control and still needs a model to paint.
  std::shared_ptr<ChartModel> model_;
  // Becomes null by itself when the widget is deleted elsewhere, for example by its parent.
  QPointer<ChartWidget> widget_;
  int holds_ = 0;
};

// Table handlers receive a plain reference; sub-objects need a counted one to keep the chart
// alive.
com::Ref<ChartControl> Self(ChartControl& chart) { return com::Ref<ChartControl>::Share(&chart); }

// The chart title or an axis title: one text to set.
class TitleObject final : public com::Dispatchable<TitleObject, com::IDispatch> {
 public:
  // Lies outside the axis numbers 0 and 1, so one field tells the chart title from an axis title.
  static constexpr int32_t kChartTitle = -1;
  TitleObject(com::Ref<ChartControl> chart, int32_t axis) : chart_(std::move(chart)), axis_(axis) {}

  // Built on the first call and shared by all title objects; the handler captures nothing and gets
  // its object as self.
  static const com::DispatchTable<TitleObject>& Table() {
    static const com::DispatchTable<TitleObject> kTable(
        ::chart::kTitleInterface,
        {{::chart::kTitleText, InvokeKind::kPropertyPut,
          [](TitleObject& self, Arguments& args, Variant*) {
            com::Text text = args.String(0);
            return self.chart_->Apply([&](ChartModel& m) {
              if (self.axis_ == kChartTitle) {
                m.SetTitle(std::move(text));
                return Status::Ok();
              }
              return m.SetAxisTitle(self.axis_, std::move(text));
            });
          }}});
    return kTable;
  }

 private:
  com::Ref<ChartControl> chart_;
  int32_t axis_;
};

// Only carries the axis number from the plot to the title object, so setting an axis title goes
// through plot, axis and heading in turn.
class AxisObject final : public com::Dispatchable<AxisObject, com::IDispatch> {
 public:
  AxisObject(com::Ref<ChartControl> chart, int32_t axis) : chart_(std::move(chart)), axis_(axis) {}

  static const com::DispatchTable<AxisObject>& Table() {
    static const com::DispatchTable<AxisObject> kTable(
        ::chart::kAxisInterface,
        {{::chart::kAxisHeadingObject, InvokeKind::kPropertyGet,
          [](AxisObject& self, Arguments&, Variant* result) {
            *result = Variant(com::Make<TitleObject>(self.chart_, self.axis_));
            return Status::Ok();
          }}});
    return kTable;
  }

 private:
  com::Ref<ChartControl> chart_;
  int32_t axis_;
};

class PlotObject final : public com::Dispatchable<PlotObject, com::IDispatch> {
 public:
  explicit PlotObject(com::Ref<ChartControl> chart) : chart_(std::move(chart)) {}

  static const com::DispatchTable<PlotObject>& Table() {
    static const com::DispatchTable<PlotObject> kTable(
        ::chart::kPlotInterface,
        {{::chart::kAxisObject, InvokeKind::kPropertyGet,
          [](PlotObject& self, Arguments& args, Variant* result) {
            const int32_t axis = args.Int32(0);
            // Checked before an AxisObject exists, because the number travels on to TitleObject
            // unchecked: an axis of -1 would equal kChartTitle there and set the chart's own
            // title.
            if (axis != ::chart::kCategoryAxis && axis != ::chart::kValueAxis) {
              return Status::InvalidArgument("AxisObject " + std::to_string(axis) +
                                             ": the chart has axis 0 (categories) and 1 (values)");
            }
            // A missing or empty index counts as 1.
            if (args.has(1) && !args.Value(1).is_empty()) {
              Variant index;
              // The index may come in another type, so it is converted first; the value is read
              // only if that worked. A failed conversion and a number such as 2 give the same
              // error.
              if (!args.Value(1).ChangeType(com::VarType::kInt32, &index).ok() ||
                  index.int32() != 1) {
                return Status::InvalidArgument("AxisObject: each axis has one index, 1");
              }
            }
            *result = Variant(com::Make<AxisObject>(self.chart_, axis));
            return Status::Ok();
          }}});
    return kTable;
  }

 private:
  com::Ref<ChartControl> chart_;
};

class DataGridObject final : public com::Dispatchable<DataGridObject, com::IDispatch> {
 public:
  explicit DataGridObject(com::Ref<ChartControl> chart) : chart_(std::move(chart)) {}

  static const com::DispatchTable<DataGridObject>& Table() {
    static const com::DispatchTable<DataGridObject> kTable(
        ::chart::kDataGridInterface,
        {{::chart::kRowLabel, InvokeKind::kPropertyPut,
          [](DataGridObject& self, Arguments& args, Variant*) {
            // The arguments are number, label index and text: 2, 1, "Pass" names the second row.
            // The model checks the first two.
            return self.chart_->Apply([&](ChartModel& m) {
              return m.SetRowLabel(args.Int16(0), args.Int16(1), args.String(2));
            });
          }},
         {::chart::kColumnLabel, InvokeKind::kPropertyPut,
          [](DataGridObject& self, Arguments& args, Variant*) {
            return self.chart_->Apply([&](ChartModel& m) {
              return m.SetColumnLabel(args.Int16(0), args.Int16(1), args.String(2));
            });
          }}});
    return kTable;
  }

 private:
  com::Ref<ChartControl> chart_;
};

// Defined after the sub-object classes because its handlers create them and need their full
// definitions.
const com::DispatchTable<ChartControl>& ChartControl::Table() {
  constexpr auto put = InvokeKind::kPropertyPut;
  constexpr auto get = InvokeKind::kPropertyGet;
  constexpr auto method = InvokeKind::kMethod;
  static const com::DispatchTable<ChartControl> kTable(
      ::chart::kChartInterface,
      {
          {::chart::kChartKind, put,
           [](ChartControl& self, Arguments& args, Variant*) {
             return self.Apply([&](ChartModel& m) { return m.SetKind(args.Int32(0)); });
           }},
          {::chart::kColumnTotal, put,
           [](ChartControl& self, Arguments& args, Variant*) {
             return self.Apply([&](ChartModel& m) { return m.SetColumns(args.Int16(0)); });
           }},
          {::chart::kRowTotal, put,
           [](ChartControl& self, Arguments& args, Variant*) {
             return self.Apply([&](ChartModel& m) { return m.SetRows(args.Int16(0)); });
           }},
          // Moving the cursor changes nothing that is drawn.
          {::chart::kCursorColumn, put,
           [](ChartControl& self, Arguments& args, Variant*) {
             return self.model_->SetCursorColumn(args.Int16(0));
           }},
          {::chart::kCursorRow, put,
           [](ChartControl& self, Arguments& args, Variant*) {
             return self.model_->SetCursorRow(args.Int16(0));
           }},
          {::chart::kCursorValue, put,
           [](ChartControl& self, Arguments& args, Variant*) {
             // The value goes to the cell the cursor puts chose before. Filling 3 rows by 4
             // columns takes 12 value puts and as many repaint requests, or a single one when done
             // under a hold.
             return self.Apply([&](ChartModel& m) { return m.SetCursorValue(args.String(0)); });
           }},
          {::chart::kDisplaySwitch, put,
           [](ChartControl& self, Arguments& args, Variant*) {
             // The model's setter returns nothing, so the handler supplies the Ok that makes Apply
             // go on to the repaint.
             return self.Apply([&](ChartModel& m) {
               m.SetLegendVisible(args.Bool(0));
               return Status::Ok();
             });
           }},
          {::chart::kHeadingObject, get,
           [](ChartControl& self, Arguments&, Variant* result) {
             *result = Variant(com::Make<TitleObject>(Self(self), TitleObject::kChartTitle));
             return Status::Ok();
           }},
          {::chart::kPlotObject, get,
           [](ChartControl& self, Arguments&, Variant* result) {
             *result = Variant(com::Make<PlotObject>(Self(self)));
             return Status::Ok();
           }},
          {::chart::kGridObject, get,
           [](ChartControl& self, Arguments&, Variant* result) {
             *result = Variant(com::Make<DataGridObject>(Self(self)));
             return Status::Ok();
           }},
          {::chart::kCopyPicture, method,
           [](ChartControl& self, Arguments&, Variant*) { return self.CopyPicture(); }},
          {::chart::kCodedAction, method,
           [](ChartControl& self, Arguments& args, Variant*) {
             return self.CodedAction(args.Int16(0));
           }},
          {::chart::kClosingAction, method,
           [](ChartControl& self, Arguments&, Variant*) { return self.ClosingAction(); }},
      });
  return kTable;
}

}  // namespace

com::Status CreateChartControl(std::shared_ptr<const void> keepalive,
                               com::Ref<com::IUnknown>* instance) {
  return com::Guard([&]() -> Status {
    // Cleared first, so a failed creation leaves the caller with null and not an earlier object.
    instance->reset();
    // Qt aborts the process when a widget is made without a QApplication, so this must come before
    // the control is made. The cast also turns away a QCoreApplication or QGuiApplication, and a
    // null instance.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      return Status::Failed("no desktop session: a chart needs a QApplication");
    }
    com::Ref<ChartControl> chart = com::Make<ChartControl>(std::move(keepalive));
    *instance = com::Ref<com::IUnknown>::Share(chart->Identity());
    return Status::Ok();
  });
}

// The class lives in the host process itself, so there is no module to keep loaded and the
// keepalive is null. Each creation makes a new control.
void RegisterLocalChartClass() {
  com::RegisterLocalClass(
      com::Text(::chart::kClassName).ToUtf8(),
      [](com::Ref<com::IUnknown>* instance) { return CreateChartControl(nullptr, instance); });
}

}  // namespace platform::chart
