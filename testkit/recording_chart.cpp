/*
 * Stands in for a chart control in tests. A call arriving through Invoke, on the chart or on one
 * of its sub-objects, is first logged and counted by the shared State, which may answer it with a
 * planned failure; otherwise a dispatch table picks the handler, which checks its arguments and
 * writes into the State's snapshot. Totals have to be put before the labels, cursor and values
 * that fall inside them, because those are checked against the current grid size. ChartClass
 * registers a factory for the chart's class name and keeps the charts it makes, so a test can
 * inspect them afterwards.
 */
#include "testkit/recording_chart.h"

#include <QApplication>
#include <QPainter>
#include <QPicture>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <utility>

#include "chart/members.h"
#include "com/activation.h"
#include "com/checked.h"
#include "com/guard.h"
#include "platform/clipboard.h"
#include "platform/services.h"

namespace testkit {

using com::Arguments;
using com::DispId;
using com::InvokeKind;
using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using com::VarType;

namespace {

// Gives one argument as its type name and its value in parentheses, with a leading "&" when it was
// passed by reference. An empty variant, or a value that does not convert to text, leaves the
// parentheses empty, so the log line is still written.
std::string Render(const Variant& given) {
  std::string out = given.is_byref() ? "&" : "";
  const Variant& v = given.Deref();
  out += com::VarTypeName(v.type());
  std::string value;
  if (v.type() == VarType::kText) {
    value = v.text().ToUtf8();
  } else if (v.type() == VarType::kObject) {
    // An object is logged only as present or null, which keeps log lines the same from run to run.
    value = v.object() ? "object" : "null";
  } else if (v.type() != VarType::kEmpty) {
    Text text;
    if (v.ToText(&text).ok()) value = text.ToUtf8();
  }
  return out + "(" + value + ")";
}

const char* KindWord(InvokeKind kind) {
  switch (kind) {
    case InvokeKind::kMethod:
      return "call";
    case InvokeKind::kPropertyGet:
      return "get";
    case InvokeKind::kPropertyPut:
      return "put";
  }
  // Reached only by a value outside the enumerators, since the switch has no default.
  return "?";
}

// Draws two bars on a white ground. Both end at y = 280 (100 + 180 and 40 + 240), so they share a
// baseline.
platform::Picture DefaultPicture() {
  QPicture recording;
  QPainter painter(&recording);
  painter.fillRect(QRect(0, 0, 400, 300), Qt::white);
  painter.fillRect(QRect(40, 100, 80, 180), Qt::blue);
  painter.fillRect(QRect(160, 40, 80, 240), Qt::red);
  // The painter has to finish before the recording is used, as QPicture holds the complete drawing
  // only after end().
  painter.end();
  return platform::Picture(recording, QSizeF(400, 300), 96);
}

}  // namespace

// The first argument follows a space and later ones a comma: a put of member 5 on "grid" with
// arguments x and y reads "grid put 5 x, y".
std::string ChartCall::ToString() const {
  std::string out = object + " " + KindWord(kind) + " " + std::to_string(member);
  for (std::size_t i = 0; i < args.size(); ++i) out += (i == 0 ? " " : ", ") + args[i];
  if (failed) out += " failed";
  return out;
}

// Held through a shared_ptr by the chart and by each sub-object, so a sub-object that outlives the
// chart still has its data.
struct RecordingChart::State {
  std::vector<ChartCall> log;
  int64_t calls = 0;
  std::vector<std::pair<int64_t, Status>> faults;  // by absolute call number

  platform::ChartSnapshot snapshot;
  // The cursor counts from 1. Resizing the grid does not move it, so it can lie outside the grid
  // until it is put again.
  int16_t cursor_row = 1;
  int16_t cursor_column = 1;
  bool display_switch = false;
  int64_t live_parts = 0;
  int64_t copies = 0;
  // Empty until SetPicture() gives one or picture() is first asked and fills in the default.
  std::optional<platform::Picture> picture;

  // Runs before the handler, so the log shows by-reference arguments as they came in, not as the
  // handler leaves them. The failed mark is set only for a planned fault; a call that its handler
  // refuses is logged without it.
  Status Record(const std::string& object, DispId id, InvokeKind kind, std::span<Variant> args) {
    ChartCall call{object, id, kind, {}, false};
    for (const Variant& a : args) call.args.push_back(Render(a));
    // Counted before the search, so the first call is number 1 and a fault planned for the current
    // count or earlier never fires.
    ++calls;
    auto fault =
        std::find_if(faults.begin(), faults.end(), [&](const auto& f) { return f.first == calls; });
    if (fault != faults.end()) {
      Status failure = fault->second;
      // A fault serves one call. The status was copied out first because erasing destroys the
      // entry.
      faults.erase(fault);
      call.failed = true;
      log.push_back(std::move(call));
      return failure;
    }
    log.push_back(std::move(call));
    return Status::Ok();
  }

  // Keeps what lies in both the old and the new size and drops the rest; new cells start as blank
  // points. Both sizes must be at least 0, which PutTotal checks.
  void Resize(int32_t rows, int32_t columns) {
    snapshot.rows = rows;
    snapshot.columns = columns;
    snapshot.row_labels.resize(rows);
    snapshot.column_labels.resize(columns);
    snapshot.values.resize(rows);
    // Done for old and new rows alike: added rows start with no cells, and existing ones may need
    // another width.
    for (auto& row : snapshot.values) row.resize(columns);
  }
};

namespace {

using State = RecordingChart::State;

// Accepts 1 to last inclusive. When last is 0, as in an empty grid, no value passes.
Status Within(int32_t value, int32_t last, const std::string& what) {
  if (value < 1 || value > last) {
    return Status::SubscriptOutOfRange(what + " " + std::to_string(value) + " outside 1 to " +
                                       std::to_string(last));
  }
  return Status::Ok();
}

// Argument 0 is the row or column counted from 1, argument 1 the label index, which must be 1, and
// argument 2 the text. Row 3 is stored at position 2.
Status SetLabel(State& state, bool row, Arguments& a) {
  platform::ChartSnapshot& s = state.snapshot;
  const std::string what = row ? "row label" : "column label";
  // Has to come before the write below, which indexes the label vector without a check of its own.
  COM_RETURN_IF_ERROR(Within(a.Int16(0), row ? s.rows : s.columns, what));
  if (a.Int16(1) != 1) {
    return Status::InvalidArgument(what + " index " + std::to_string(a.Int16(1)) + ", not 1");
  }
  (row ? s.row_labels : s.column_labels)[a.Int16(0) - 1] = a.String(2);
  return Status::Ok();
}

// The sub-objects: each logs its calls under its own name and counts itself
// among the chart's live parts.
template <class T>
class Part : public com::Dispatchable<T, com::IDispatch> {
 public:
  // A planned failure returns before the table is consulted, so such a call changes nothing but
  // the log and the count. The cast holds because T is the class deriving from Part<T>.
  Status Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override {
    return com::Guard([&]() -> Status {
      COM_RETURN_IF_ERROR(state_->Record(name_, id, kind, args));
      return T::Table().Invoke(static_cast<T&>(*this), id, kind, args, result);
    });
  }

 protected:
  Part(std::shared_ptr<State> state, std::string name)
      : state_(std::move(state)), name_(std::move(name)) {
    // Counts through the member, as the parameter has already been moved from.
    ++state_->live_parts;
  }
  // The body runs before the members are destroyed, so the State is still there even if this part
  // was its last holder.
  ~Part() override { --state_->live_parts; }

  std::shared_ptr<State> state_;
  std::string name_;
};

class HeadingPart final : public Part<HeadingPart> {
 public:
  explicit HeadingPart(std::shared_ptr<State> state) : Part(std::move(state), "heading") {}
  static const com::DispatchTable<HeadingPart>& Table() {
    // Built on first use and shared by all instances of the class; handlers therefore get their
    // object as self and capture nothing.
    static const com::DispatchTable<HeadingPart> kTable(
        chart::kTitleInterface, {{chart::kHeadingText, InvokeKind::kPropertyPut,
                                  [](HeadingPart& self, Arguments& a, Variant*) {
                                    self.state_->snapshot.title = a.String(0);
                                    return Status::Ok();
                                  }}});
    return kTable;
  }
};

class AxisHeadingPart final : public Part<AxisHeadingPart> {
 public:
  AxisHeadingPart(std::shared_ptr<State> state, int32_t axis)
      : Part(std::move(state), "axis heading " + std::to_string(axis)), axis_(axis) {}
  static const com::DispatchTable<AxisHeadingPart>& Table() {
    static const com::DispatchTable<AxisHeadingPart> kTable(
        chart::kTitleInterface, {{chart::kAxisHeadingText, InvokeKind::kPropertyPut,
                                  [](AxisHeadingPart& self, Arguments& a, Variant*) {
                                    // The axis number is used as the index unshifted. It comes
                                    // from the AxisPart, which PlotPart makes only for the two
                                    // axes it accepts.
                                    self.state_->snapshot.axis_titles[self.axis_] = a.String(0);
                                    return Status::Ok();
                                  }}});
    return kTable;
  }

 private:
  int32_t axis_;
};

class AxisPart final : public Part<AxisPart> {
 public:
  AxisPart(std::shared_ptr<State> state, int32_t axis)
      : Part(std::move(state), "axis " + std::to_string(axis)), axis_(axis) {}
  static const com::DispatchTable<AxisPart>& Table() {
    static const com::DispatchTable<AxisPart> kTable(
        chart::kAxisInterface,
        {{chart::kAxisHeadingObject, InvokeKind::kPropertyGet,
          [](AxisPart& self, Arguments&, Variant* result) {
            *result = com::Make<AxisHeadingPart, com::IDispatch>(self.state_, self.axis_);
            return Status::Ok();
          }}});
    return kTable;
  }

 private:
  int32_t axis_;
};

class PlotPart final : public Part<PlotPart> {
 public:
  explicit PlotPart(std::shared_ptr<State> state) : Part(std::move(state), "plot") {}
  static const com::DispatchTable<PlotPart>& Table() {
    static const com::DispatchTable<PlotPart> kTable(
        chart::kPlotInterface,
        {{chart::kAxisObject, InvokeKind::kPropertyGet,
          [](PlotPart& self, Arguments& a, Variant* result) {
            // The axis is checked here, once, before a part is made for it; AxisPart and
            // AxisHeadingPart take the number as given.
            const int32_t axis = a.Int32(0);
            if (axis != chart::kCategoryAxis && axis != chart::kValueAxis) {
              return Status::InvalidArgument("AxisObject " + std::to_string(axis) +
                                             ": no such axis");
            }
            // The second argument may be left out or be empty. If given, it must convert to the
            // integer 1.
            if (a.has(1) && !a.Value(1).is_empty()) {
              Variant index;
              if (!a.Value(1).ChangeType(VarType::kInt32, &index).ok() || index.int32() != 1) {
                return Status::InvalidArgument("AxisObject: an axis has one index, 1");
              }
            }
            *result = com::Make<AxisPart, com::IDispatch>(self.state_, axis);
            return Status::Ok();
          }}});
    return kTable;
  }
};

class GridPart final : public Part<GridPart> {
 public:
  explicit GridPart(std::shared_ptr<State> state) : Part(std::move(state), "grid") {}
  static const com::DispatchTable<GridPart>& Table() {
    static const com::DispatchTable<GridPart> kTable(
        chart::kDataGridInterface,
        {{chart::kRowLabel, InvokeKind::kPropertyPut,
          [](GridPart& self, Arguments& a, Variant*) {
            return SetLabel(*self.state_, /*row=*/true, a);
          }},
         {chart::kColumnLabel, InvokeKind::kPropertyPut,
          [](GridPart& self, Arguments& a, Variant*) {
            return SetLabel(*self.state_, /*row=*/false, a);
          }}});
    return kTable;
  }
};

// The largest grid a chart control takes.
constexpr int32_t kMaxTotal = 100;

// Changes one dimension and keeps the other. With 3 rows and 2 columns, a row total of 5 adds two
// rows of two blank points; 0 is allowed and drops all rows while the column count stays 2.
Status PutTotal(State& state, int16_t value, bool rows) {
  if (value < 0 || value > kMaxTotal) {
    return Status::InvalidArgument(std::string(rows ? "RowTotal " : "ColumnTotal ") +
                                   std::to_string(value) + " outside 0 to " +
                                   std::to_string(kMaxTotal));
  }
  if (rows) {
    state.Resize(value, state.snapshot.columns);
  } else {
    state.Resize(state.snapshot.rows, value);
  }
  return Status::Ok();
}

// Empty text counts as blank too, since all_of holds for an empty range. Line breaks and other
// white space do not.
bool Blank(const Text& text) {
  return std::all_of(text.view().begin(), text.view().end(),
                     [](char16_t c) { return c == u' ' || c == u'\t'; });
}

// Writes to the cell under the cursor and leaves the cursor where it is. Text that is refused
// leaves the earlier value in place.
Status PutValue(State& s, const Text& text) {
  // Checked again although the cursor was checked when put: with the cursor at row 5, a later row
  // total of 3 leaves it outside. The lower bound needs no test, as the cursor starts at 1 and
  // puts below 1 are refused.
  if (s.cursor_row > s.snapshot.rows || s.cursor_column > s.snapshot.columns) {
    return Status::SubscriptOutOfRange("CursorValue at row " + std::to_string(s.cursor_row) +
                                       ", column " + std::to_string(s.cursor_column) +
                                       ": outside the grid");
  }
  std::optional<double>& point = s.snapshot.values[s.cursor_row - 1][s.cursor_column - 1];
  if (Blank(text)) {  // what an empty cell reads as: a blank point
    point.reset();
    return Status::Ok();
  }
  double value = 0;
  // Infinity and NaN are refused even if they parse, so a stored point is a finite number.
  if (!com::ParseNumber(text, &value) || !std::isfinite(value)) {
    return Status::TypeMismatch("CursorValue \"" + text.ToUtf8() + "\" is not a number");
  }
  point = value;
  return Status::Ok();
}

}  // namespace

RecordingChart::RecordingChart() : state_(std::make_shared<State>()) {}

// A widget with a parent is left alone, because Qt deletes it together with that parent.
RecordingChart::~RecordingChart() {
  // A widget no container took over is still ours.
  if (widget_ && !widget_->parent()) delete widget_.data();
}

// Property reads that answer an object make a new part each time, so reading the heading object
// twice and holding both adds 2 to live_parts().
const com::DispatchTable<RecordingChart>& RecordingChart::Table() {
  using Self = RecordingChart;
  constexpr auto put = InvokeKind::kPropertyPut;
  constexpr auto get = InvokeKind::kPropertyGet;
  constexpr auto method = InvokeKind::kMethod;
  static const com::DispatchTable<Self> kTable(
      chart::kChartInterface,
      {
          {chart::kChartKind, put,
           [](Self& self, Arguments& a, Variant*) {
             const int32_t kind = a.Int32(0);
             if (kind < 0 || kind > 9) {
               return Status::InvalidArgument("ChartKind " + std::to_string(kind) +
                                              " outside 0 to 9");
             }
             self.state_->snapshot.kind = kind;
             return Status::Ok();
           }},
          {chart::kColumnTotal, put,
           [](Self& self, Arguments& a, Variant*) {
             return PutTotal(*self.state_, a.Int16(0), /*rows=*/false);
           }},
          {chart::kRowTotal, put,
           [](Self& self, Arguments& a, Variant*) {
             return PutTotal(*self.state_, a.Int16(0), /*rows=*/true);
           }},
          {chart::kCursorColumn, put,
           [](Self& self, Arguments& a, Variant*) {
             // A refused put leaves the cursor at its former column.
             COM_RETURN_IF_ERROR(
                 Within(a.Int16(0), self.state_->snapshot.columns, "CursorColumn"));
             self.state_->cursor_column = a.Int16(0);
             return Status::Ok();
           }},
          {chart::kCursorRow, put,
           [](Self& self, Arguments& a, Variant*) {
             COM_RETURN_IF_ERROR(Within(a.Int16(0), self.state_->snapshot.rows, "CursorRow"));
             self.state_->cursor_row = a.Int16(0);
             return Status::Ok();
           }},
          {chart::kCursorValue, put,
           [](Self& self, Arguments& a, Variant*) { return PutValue(*self.state_, a.String(0)); }},
          {chart::kDisplaySwitch, put,
           [](Self& self, Arguments& a, Variant*) {
             self.state_->display_switch = a.Bool(0);
             return Status::Ok();
           }},
          {chart::kHeadingObject, get,
           [](Self& self, Arguments&, Variant* result) {
             *result = com::Make<HeadingPart, com::IDispatch>(self.state_);
             return Status::Ok();
           }},
          {chart::kPlotObject, get,
           [](Self& self, Arguments&, Variant* result) {
             *result = com::Make<PlotPart, com::IDispatch>(self.state_);
             return Status::Ok();
           }},
          {chart::kGridObject, get,
           [](Self& self, Arguments&, Variant* result) {
             *result = com::Make<GridPart, com::IDispatch>(self.state_);
             return Status::Ok();
           }},
          {chart::kCopyPicture, method,
           [](Self& self, Arguments&, Variant*) {
             // The copy is counted only once the clipboard has taken the picture.
             COM_RETURN_IF_ERROR(platform::clipboard().SetPicture(self.picture()));
             ++self.state_->copies;
             return Status::Ok();
           }},
          {chart::kCodedAction, method,
           [](Self&, Arguments& a, Variant*) {
             // The four arguments after the action code are by-reference numbers, each raised by
             // one in place: 10, 20, 30, 40 come back as 11, 21, 31, 41.
             if (a.Int16(0) != 3 && a.Int16(0) != 4) {
               return Status::InvalidArgument("CodedAction " + std::to_string(a.Int16(0)) +
                                              ": only 4 and 3");
             }
             for (std::size_t i = 1; i <= 4; ++i) {
               int16_t next = 0;
               // A value of 32767 cannot be raised and ends the call with an error; arguments
               // before it have already been changed by then.
               COM_RETURN_IF_ERROR(com::CheckedAdd(a.Int16(i), int16_t{1}, &next));
               a.Target(i) = next;
             }
             return Status::Ok();
           }},
          {chart::kClosingAction, method, [](Self&, Arguments&, Variant*) { return Status::Ok(); }},
      });
  return kTable;
}

// Same order as in the sub-objects: record first, then dispatch, both inside the guard. The log
// thus holds the calls of chart and parts in the order they arrived.
Status RecordingChart::Invoke(DispId id, InvokeKind kind, std::span<Variant> args,
                              Variant* result) {
  return com::Guard([&]() -> Status {
    COM_RETURN_IF_ERROR(state_->Record("chart", id, kind, args));
    return Table().Invoke(*this, id, kind, args, result);
  });
}

// Hands out a copy, so later calls do not alter it. Does not go through Record, so it is neither
// logged nor counted.
Status RecordingChart::Snapshot(platform::ChartSnapshot* snapshot) {
  *snapshot = state_->snapshot;
  return Status::Ok();
}

// Made on first request. Without a QApplication the answer is null, also when only a
// QCoreApplication runs, because Qt cannot create widgets then.
QWidget* RecordingChart::widget() {
  if (!widget_ && qobject_cast<QApplication*>(QCoreApplication::instance())) {
    widget_ = new QWidget;
    widget_->setObjectName(QStringLiteral("RecordingChart"));
  }
  return widget_.data();
}

// Refers to the live log: further calls extend it and ClearLog() empties it, so copy it to compare
// before and after.
const std::vector<ChartCall>& RecordingChart::log() const { return state_->log; }

std::vector<std::string> RecordingChart::LogLines() const {
  std::vector<std::string> lines;
  for (const ChartCall& call : state_->log) lines.push_back(call.ToString());
  return lines;
}

// Leaves the call count and the planned faults as they are, so a fault set earlier still hits the
// same call.
void RecordingChart::ClearLog() { state_->log.clear(); }

// Counts from now, over the chart and its parts together: after 5 calls, n = 1 plans the failure
// for call 6. Several faults may be pending at once.
void RecordingChart::FailNth(int64_t n, Status failure) {
  state_->faults.emplace_back(state_->calls + n, std::move(failure));
}

int64_t RecordingChart::live_parts() const { return state_->live_parts; }
int64_t RecordingChart::copies() const { return state_->copies; }
bool RecordingChart::display_switch() const { return state_->display_switch; }

void RecordingChart::SetPicture(platform::Picture picture) { state_->picture = std::move(picture); }

// The default is drawn once and then kept; a picture set later replaces it for copies from then
// on.
platform::Picture RecordingChart::picture() {
  if (!state_->picture) state_->picture = DefaultPicture();
  return *state_->picture;
}

// The factory shares the chart list and the pending failure with this object instead of pointing
// at it, so it does not depend on this object's address or lifetime.
ChartClass::ChartClass(std::function<void(RecordingChart&)> configure)
    : charts_(std::make_shared<std::vector<Ref<RecordingChart>>>()),
      next_failure_(std::make_shared<Status>()) {
  com::RegisterLocalClass(
      Text(chart::kClassName).ToUtf8(),
      [charts = charts_, failure = next_failure_,
       configure = std::move(configure)](Ref<com::IUnknown>* instance) -> Status {
        // Returns the planned failure and resets it, so only one creation fails. No chart is made
        // or listed for it.
        if (!failure->ok()) return std::exchange(*failure, Status());
        Ref<RecordingChart> chart = com::Make<RecordingChart>();
        // Runs before the caller gets the chart, so a FailNth(1) set here hits the first call made
        // on it afterwards.
        if (configure) configure(*chart);
        // The list holds its own reference, which keeps the chart readable through last() after
        // the caller has released it.
        charts->push_back(chart);
        *instance = Ref<com::IUnknown>::Share(chart->Identity());
        return Status::Ok();
      });
}

ChartClass::~ChartClass() { com::UnregisterLocalClass(Text(chart::kClassName).ToUtf8()); }

// The chart of the latest successful creation; the next creation makes it a different one. Throws
// if there is none yet.
RecordingChart& ChartClass::last() const {
  if (charts_->empty()) throw std::logic_error("ChartClass: no chart made yet");
  return *charts_->back();
}

// Only one failure can wait: a second call before the next creation replaces the first, and an ok
// status cancels it.
void ChartClass::FailNextCreate(Status failure) { *next_failure_ = std::move(failure); }

}  // namespace testkit
