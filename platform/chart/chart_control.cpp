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
#include "platform/chart_snapshot.h"
#include "platform/control.h"
#include "platform/clipboard.h"
#include "platform/services.h"

namespace platform::chart {
namespace {

using com::Arguments;
using com::InvokeKind;
using com::Passing;
using com::Status;
using com::Variant;
using com::VarType;

// The chart's dual interface: late-bound members only.
class IChart : public com::IDispatch {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{49784E08-6D61-4E1C-A863-63E8CE0DC991}");
  static constexpr const char* kName = "MSChart";
  using Base = com::IDispatch;

 protected:
  ~IChart() = default;
};

constexpr com::Guid kTitleIid = com::Guid::Parse("{D71A1063-31E5-498D-A2FE-984939E26A27}");
constexpr com::Guid kPlotIid = com::Guid::Parse("{E3423BB7-A7B6-4084-B3C6-8CD6928A3FE9}");
constexpr com::Guid kAxisIid = com::Guid::Parse("{7EB7C14C-783C-455E-86D8-A437462C9C4A}");
constexpr com::Guid kDataGridIid = com::Guid::Parse("{560B5AC4-0741-464C-BE8E-8196CEAFB9A1}");

class ChartControl final : public com::Dispatchable<ChartControl, IChart, platform::IControl,
                                                    platform::IChartSnapshot> {
 public:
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

  // Applies `change` to the grid and, when it took, asks for a repaint.
  template <class Change>
  Status Apply(Change&& change) {
    Status s = change(*model_);
    if (s.ok()) Changed();
    return s;
  }

  Status CopyPicture() {
    if (!widget_) return Status::NoObject("CopyPicture: the chart's widget is gone");
    const platform::Picture picture = widget_->Record();
    if (picture.empty()) return Status::Failed("CopyPicture: the chart has no area to draw on");
    return platform::clipboard().SetPicture(picture);
  }

  Status CodedAction(int16_t code) {
    switch (code) {
      case 4:
        ++holds_;
        return Status::Ok();
      case 3:
        if (holds_ > 0) --holds_;
        if (holds_ == 0) Repaint();
        return Status::Ok();
      default:
        return Status::InvalidArgument("CodedAction " + std::to_string(code) +
                                       ": the codes are 4 (hold repaints) and 3 (release)");
    }
  }

  Status ClosingAction() {
    holds_ = 0;
    Repaint();
    return Status::Ok();
  }

 private:
  void Changed() {
    if (holds_ == 0) Repaint();
  }
  void Repaint() {
    // Qt folds every update before the next paint into one.
    if (widget_) widget_->update();
  }

  std::shared_ptr<const void> keepalive_;
  std::shared_ptr<ChartModel> model_;
  QPointer<ChartWidget> widget_;
  int holds_ = 0;
};

com::Ref<ChartControl> Self(ChartControl& chart) { return com::Ref<ChartControl>::Share(&chart); }

// The chart title or an axis title: one text to set.
class TitleObject final : public com::Dispatchable<TitleObject, com::IDispatch> {
 public:
  static constexpr int32_t kChartTitle = -1;
  TitleObject(com::Ref<ChartControl> chart, int32_t axis) : chart_(std::move(chart)), axis_(axis) {}

  static const com::DispatchTable<TitleObject>& Table() {
    static const com::DispatchTable<TitleObject> table = [] {
      com::DispatchTable<TitleObject> t(u"Title", kTitleIid);
      t.Add({u"Text", ::chart::kHeadingText, InvokeKind::kPropertyPut, {{u"Text", VarType::kText}}},
            [](TitleObject& self, Arguments& args, Variant*) {
              com::Text text = args.String(0);
              return self.chart_->Apply([&](ChartModel& m) {
                if (self.axis_ == kChartTitle) {
                  m.SetTitle(std::move(text));
                  return Status::Ok();
                }
                return m.SetAxisTitle(self.axis_, std::move(text));
              });
            });
      return t;
    }();
    return table;
  }

 private:
  com::Ref<ChartControl> chart_;
  int32_t axis_;
};

class AxisObject final : public com::Dispatchable<AxisObject, com::IDispatch> {
 public:
  AxisObject(com::Ref<ChartControl> chart, int32_t axis) : chart_(std::move(chart)), axis_(axis) {}

  static const com::DispatchTable<AxisObject>& Table() {
    static const com::DispatchTable<AxisObject> table = [] {
      com::DispatchTable<AxisObject> t(u"Axis", kAxisIid);
      t.Add({u"AxisHeadingObject",
             ::chart::kAxisHeadingObject,
             InvokeKind::kPropertyGet,
             {},
             VarType::kObject},
            [](AxisObject& self, Arguments&, Variant* result) {
              *result = Variant(com::Make<TitleObject>(self.chart_, self.axis_));
              return Status::Ok();
            });
      return t;
    }();
    return table;
  }

 private:
  com::Ref<ChartControl> chart_;
  int32_t axis_;
};

class PlotObject final : public com::Dispatchable<PlotObject, com::IDispatch> {
 public:
  explicit PlotObject(com::Ref<ChartControl> chart) : chart_(std::move(chart)) {}

  static const com::DispatchTable<PlotObject>& Table() {
    static const com::DispatchTable<PlotObject> table = [] {
      com::DispatchTable<PlotObject> t(u"Plot", kPlotIid);
      t.Add({u"AxisObject",
             ::chart::kAxisObject,
             InvokeKind::kPropertyGet,
             {{u"AxisId", VarType::kInt32},
              {u"Index", VarType::kVariant, Passing::kByValue, /*optional=*/true}},
             VarType::kObject},
            [](PlotObject& self, Arguments& args, Variant* result) {
              const int32_t axis = args.Int32(0);
              if (axis != ::chart::kCategoryAxis && axis != ::chart::kValueAxis) {
                return Status::InvalidArgument(
                    "AxisObject " + std::to_string(axis) +
                    ": the chart has axis 0 (categories) and 1 (values)");
              }
              if (args.has(1) && !args.Value(1).is_empty()) {
                Variant index;
                if (!args.Value(1).ChangeType(VarType::kInt32, &index).ok() || index.int32() != 1) {
                  return Status::InvalidArgument("AxisObject: each axis has one index, 1");
                }
              }
              *result = Variant(com::Make<AxisObject>(self.chart_, axis));
              return Status::Ok();
            });
      return t;
    }();
    return table;
  }

 private:
  com::Ref<ChartControl> chart_;
};

class DataGridObject final : public com::Dispatchable<DataGridObject, com::IDispatch> {
 public:
  explicit DataGridObject(com::Ref<ChartControl> chart) : chart_(std::move(chart)) {}

  static const com::DispatchTable<DataGridObject>& Table() {
    static const com::DispatchTable<DataGridObject> table = [] {
      com::DispatchTable<DataGridObject> t(u"DataGrid", kDataGridIid);
      const std::vector<com::ParamInfo> params = {{u"Index", VarType::kInt16},
                                                  {u"LabelIndex", VarType::kInt16},
                                                  {u"Text", VarType::kText}};
      t.Add({u"RowLabel", ::chart::kRowLabel, InvokeKind::kPropertyPut, params},
            [](DataGridObject& self, Arguments& args, Variant*) {
              return self.chart_->Apply([&](ChartModel& m) {
                return m.SetRowLabel(args.Int16(0), args.Int16(1), args.String(2));
              });
            });
      t.Add({u"ColumnLabel", ::chart::kColumnLabel, InvokeKind::kPropertyPut, params},
            [](DataGridObject& self, Arguments& args, Variant*) {
              return self.chart_->Apply([&](ChartModel& m) {
                return m.SetColumnLabel(args.Int16(0), args.Int16(1), args.String(2));
              });
            });
      return t;
    }();
    return table;
  }

 private:
  com::Ref<ChartControl> chart_;
};

const com::DispatchTable<ChartControl>& ChartControl::Table() {
  static const com::DispatchTable<ChartControl> table = [] {
    com::DispatchTable<ChartControl> t(u"MSChart", IChart::kIid);
    const auto put = InvokeKind::kPropertyPut;
    const auto get = InvokeKind::kPropertyGet;
    const auto method = InvokeKind::kMethod;
    const com::ParamInfo int16_by_ref{u"Value", VarType::kInt16, Passing::kByReference};

    t.Add({u"ChartKind", ::chart::kChartKind, put, {{u"ChartType", VarType::kInt32}}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.Apply([&](ChartModel& m) { return m.SetKind(args.Int32(0)); });
          });
    t.Add({u"ColumnTotal", ::chart::kColumnTotal, put, {int16_by_ref}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.Apply([&](ChartModel& m) { return m.SetColumns(args.Int16(0)); });
          });
    t.Add({u"RowTotal", ::chart::kRowTotal, put, {int16_by_ref}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.Apply([&](ChartModel& m) { return m.SetRows(args.Int16(0)); });
          });
    // Moving the cursor changes nothing that is drawn.
    t.Add({u"CursorColumn", ::chart::kCursorColumn, put, {int16_by_ref}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.model_->SetCursorColumn(args.Int16(0));
          });
    t.Add({u"CursorRow", ::chart::kCursorRow, put, {int16_by_ref}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.model_->SetCursorRow(args.Int16(0));
          });
    t.Add({u"CursorValue", ::chart::kCursorValue, put, {{u"Data", VarType::kText}}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.Apply([&](ChartModel& m) { return m.SetCursorValue(args.String(0)); });
          });
    t.Add({u"DisplaySwitch", ::chart::kDisplaySwitch, put, {{u"Show", VarType::kBool}}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.Apply([&](ChartModel& m) {
              m.SetLegendVisible(args.Bool(0));
              return Status::Ok();
            });
          });
    t.Add({u"HeadingObject", ::chart::kHeadingObject, get, {}, VarType::kObject},
          [](ChartControl& self, Arguments&, Variant* result) {
            *result = Variant(com::Make<TitleObject>(Self(self), TitleObject::kChartTitle));
            return Status::Ok();
          });
    t.Add({u"PlotObject", ::chart::kPlotObject, get, {}, VarType::kObject},
          [](ChartControl& self, Arguments&, Variant* result) {
            *result = Variant(com::Make<PlotObject>(Self(self)));
            return Status::Ok();
          });
    t.Add({u"GridObject", ::chart::kGridObject, get, {}, VarType::kObject},
          [](ChartControl& self, Arguments&, Variant* result) {
            *result = Variant(com::Make<DataGridObject>(Self(self)));
            return Status::Ok();
          });
    t.Add({u"CopyPicture", ::chart::kCopyPicture, method, {}},
          [](ChartControl& self, Arguments&, Variant*) { return self.CopyPicture(); });
    t.Add({u"CodedAction",
           ::chart::kCodedAction,
           method,
           {{u"Code", VarType::kInt16}, int16_by_ref, int16_by_ref, int16_by_ref, int16_by_ref}},
          [](ChartControl& self, Arguments& args, Variant*) {
            return self.CodedAction(args.Int16(0));
          });
    t.Add({u"ClosingAction", ::chart::kClosingAction, method, {}},
          [](ChartControl& self, Arguments&, Variant*) { return self.ClosingAction(); });
    return t;
  }();
  return table;
}

}  // namespace

com::Status CreateChartControl(std::shared_ptr<const void> keepalive,
                               com::Ref<com::IUnknown>* instance) {
  return com::Guard([&]() -> Status {
    instance->reset();
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
      return Status::Failed("no desktop session: a chart needs a QApplication");
    }
    com::Ref<ChartControl> chart = com::Make<ChartControl>(std::move(keepalive));
    *instance = com::Ref<com::IUnknown>::Share(chart->Identity());
    return Status::Ok();
  });
}

void RegisterLocalChartClass() {
  com::RegisterLocalClass(
      com::Text(::chart::kClassName).ToUtf8(),
      [](com::Ref<com::IUnknown>* instance) { return CreateChartControl(nullptr, instance); });
}

}  // namespace platform::chart
