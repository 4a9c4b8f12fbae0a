/*
 * Carries a parsed scenario through a host session and writes one JSON line for each step.
 * RunScenario settles the repository, builds the session, views, printer and recorders, and hands
 * them to Runner. For each step Carry notes how long the recorders' lists are, acts, and reports
 * what was added since, so those lists must only grow during a run. A failure of the add-in or of
 * a handler becomes the line's status, while a step that cannot be carried out ends the run.
 */
#include "kiv/scenario/runner.h"

#include <QApplication>
#include <QPushButton>
#include <QWidget>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "com/safe_array.h"
#include "kiv/hostobj/headless_views.h"
#include "kiv/hostobj/session.h"
#include "kiv/offscreen/headless_services.h"
#include "kiv/offscreen/offscreen.h"
#include "platform/clipboard.h"
#include "platform/desktop.h"
#include "platform/picture.h"
#include "platform/printer.h"
#include "platform/qt_text.h"
#include "platform/services.h"
#include "platform/twips.h"

namespace kiv::scenario {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using com::Status;
using com::Text;
using com::Variant;

// Whole numbers without a fraction, so that counts and twips read as such.
Json Number(double value) {
  // Below 9e15 (just under 2^53) a double holds each whole number exactly, and the cast to int64_t
  // cannot overflow. So 2880.0 is written 2880, while 0.5 stays as it is. NaN and infinities stay
  // doubles, which the library dumps as null.
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9e15) {
    return static_cast<int64_t>(value);
  }
  return value;
}

// A single with the fewest digits that read back as the same single: what
// the value is, not its widening to double.
Json Number(float value) {
  char digits[64];
  // to_chars picks the shortest digits but writes no terminator, which strtod needs. The single
  // 0.1f gives "0.1", read back as the double 0.1; widened directly it would be written
  // 0.10000000149011612.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  if (error != std::errc()) return Number(static_cast<double>(value));
  *end = '\0';
  return Number(std::strtod(digits, nullptr));
}

Json TextValue(const Text& text) {
  // A null text and an empty one stay apart in the transcript: null against "".
  if (text.is_null()) return nullptr;
  return text.ToUtf8();
}

Json VariantValue(const Variant& value);

// Walks the array one dimension per call, the first being the outermost list. `index` is shared by
// all levels: each sets its own slot and leaves the deeper ones to the recursion, so it must have
// array.dims() entries. Bounds 1 to 2 and 0 to 1 give [[(1,0), (1,1)], [(2,0), (2,1)]]; an upper
// bound below the lower gives an empty list.
Json ArrayValue(const com::SafeArray& array, std::vector<int32_t>& index, std::size_t dim) {
  Json items = Json::array();
  for (int32_t i = array.bound(dim).lower; i <= array.bound(dim).upper; ++i) {
    index[dim] = i;
    if (dim + 1 < array.dims()) {
      items.push_back(ArrayValue(array, index, dim + 1));
      continue;
    }
    const Variant* cell = nullptr;
    items.push_back(array.At(index, &cell).ok() ? VariantValue(*cell) : Json());
  }
  return items;
}

Json VariantValue(const Variant& given) {
  const Variant& value = given.Deref();
  switch (value.type()) {
    case com::VarType::kEmpty:
      return nullptr;
    case com::VarType::kInt16:
      return value.int16();
    case com::VarType::kInt32:
      return value.int32();
    case com::VarType::kSingle:
      return Number(value.single());
    case com::VarType::kDouble:
      return value.dbl();
    case com::VarType::kBool:
      return value.boolean();
    case com::VarType::kText:
      return value.text().ToUtf8();
    case com::VarType::kObject:
      return value.object() ? Json{{"object", true}} : Json();
    case com::VarType::kArray: {
      const com::SafeArray& array = value.array();
      std::vector<int32_t> index(array.dims());
      Json out = Json::object();
      // With one dimension the bound is a plain number: a 1-based array of two texts gives
      // {"lbound": 1, "items": ["a", "b"]}. Any other count gives a list of bounds.
      if (array.dims() == 1) {
        out["lbound"] = array.bound(0).lower;
      } else {
        Json bounds = Json::array();
        for (std::size_t d = 0; d < array.dims(); ++d) bounds.push_back(array.bound(d).lower);
        out["lbound"] = std::move(bounds);
      }
      // ArrayValue reads bound(0) at once, so an array without dimensions must not reach it.
      out["items"] = array.dims() == 0 ? Json::array() : ArrayValue(array, index, 0);
      return out;
    }
    default:
      return nullptr;
  }
}

Json ChartValue(const platform::ChartSnapshot& chart) {
  Json row_labels = Json::array(), column_labels = Json::array(), values = Json::array();
  for (const Text& label : chart.row_labels) row_labels.push_back(TextValue(label));
  for (const Text& label : chart.column_labels) column_labels.push_back(TextValue(label));
  for (const auto& row : chart.values) {
    Json cells = Json::array();
    // An unset cell differs from a zero one: {1.5, unset, 0.0} becomes [1.5, null, 0].
    for (const std::optional<double>& v : row) cells.push_back(v ? Number(*v) : Json());
    values.push_back(std::move(cells));
  }
  Json out = Json::object();
  out["kind"] = chart.kind;
  out["rows"] = chart.rows;
  out["columns"] = chart.columns;
  out["title"] = TextValue(chart.title);
  out["axis_titles"] =
      Json::array({TextValue(chart.axis_titles[0]), TextValue(chart.axis_titles[1])});
  out["row_labels"] = std::move(row_labels);
  out["column_labels"] = std::move(column_labels);
  out["values"] = std::move(values);
  return out;
}

Json LayoutValue(const std::vector<platform::ChildControl>& children) {
  Json out = Json::object();
  const auto add = [&](const platform::ChildControl& c) {
    out[c.name.ToUtf8()] =
        Json::array({Number(c.left), Number(c.top), Number(c.width), Number(c.height)});
  };
  // ordered_json keeps keys in the order they were added, so these names come first whatever order
  // the container lists its children in. A name that no child has is passed over.
  static const char16_t* const kFirst[] = {u"MSChart1", u"cmdUpdate", u"Chart2d", u"cmdPrint"};
  for (const char16_t* name : kFirst) {
    for (const platform::ChildControl& c : children) {
      if (c.name == name) add(c);
    }
  }
  for (const platform::ChildControl& c : children) {
    if (!out.contains(c.name.ToUtf8())) add(c);
  }
  return out;
}

// Passes everything on to the printer that does the work, noting what
// reached it during the current step.
class WatchedPrinter final : public platform::Printer {
 public:
  struct Drawing {
    int32_t picture_width, picture_height;
    float left, top, width;
    double height;
  };

  explicit WatchedPrinter(platform::Printer& inner) : inner_(inner) {}

  // Carry calls this before each step; without it a print step would report the widths and
  // drawings of an earlier one.
  void Reset() {
    asked_ = false;
    area_width_.reset();
    drawn_.reset();
    ended_ = false;
  }
  bool asked() const { return asked_; }

  Json Value(const platform::Picture& clipboard_picture) const {
    Json out = Json::object();
    if (drawn_) {
      out["picture"] = Json::array({drawn_->picture_width, drawn_->picture_height});
    } else {
      out["picture"] = Json::array({clipboard_picture.Width(), clipboard_picture.Height()});
    }
    out["area_width"] = area_width_ ? Number(*area_width_) : Json();
    out["drawn"] = drawn_ ? Json::array({Number(drawn_->left), Number(drawn_->top),
                                         Number(drawn_->width), Number(drawn_->height)})
                          : Json();
    out["ended"] = ended_;
    return out;
  }

  Status ScaleWidth(float* width) override {
    asked_ = true;
    Status s = inner_.ScaleWidth(width);
    if (s.ok()) area_width_ = *width;
    return s;
  }
  Status PaintPicture(const platform::Picture& picture, float left, float top, float width,
                      double height) override {
    asked_ = true;
    // Noted before the inner printer is asked, so `drawn` shows what was requested even when the
    // drawing fails.
    drawn_ = Drawing{picture.Width(), picture.Height(), left, top, width, height};
    return inner_.PaintPicture(picture, left, top, width, height);
  }
  Status EndDoc() override {
    asked_ = true;
    Status s = inner_.EndDoc();
    ended_ = s.ok();
    return s;
  }

 private:
  platform::Printer& inner_;
  bool asked_ = false;
  std::optional<float> area_width_;
  std::optional<Drawing> drawn_;
  bool ended_ = false;
};

// A folder of the run's own, removed with everything in it at the end.
class TemporaryFolder {
 public:
  Status Make() {
    // mkdtemp replaces the six X's in place to make the name unique, so it needs a writable
    // string. `path_` is set only after success, which keeps the destructor from removing a folder
    // that was not made here.
    std::string pattern = (fs::temp_directory_path() / "kiv-run-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return Status::IoError("cannot make a temporary folder");
    path_ = pattern;
    return Status::Ok();
  }
  ~TemporaryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Only the three button steps ask for a name, so the default case stands for kPrint.
const char* ButtonName(StepKind kind) {
  switch (kind) {
    case StepKind::kUpdate:
      return "cmdUpdate";
    case StepKind::kChangeChart:
      return "Chart2d";
    default:
      return "cmdPrint";
  }
}

class Runner {
 public:
  Runner(hostobj::HostSession& session, hostobj::HeadlessViews& views, const addins::AddIn& addin,
         WatchedPrinter& printer, offscreen::RecordingMessageBox& boxes,
         offscreen::RecordingEventFailures& failures)
      : session_(session),
        views_(views),
        addin_(addin),
        printer_(printer),
        boxes_(boxes),
        failures_(failures) {}

  Status Run(const std::vector<Step>& steps, std::ostream& out) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
      Json line;
      COM_RETURN_IF_ERROR(Carry(steps[i], i, &line));
      // The -1 keeps the object on one line, and `false` leaves non-ASCII text as UTF-8. With
      // `replace`, bytes that are not valid UTF-8 become U+FFFD; the default handler would throw
      // and lose the line.
      out << line.dump(-1, ' ', false, Json::error_handler_t::replace) << '\n';
      out.flush();
    }
    return Status::Ok();
  }

 private:
  Status Carry(const Step& step, std::size_t index, Json* line) {
    const std::string at = "steps[" + std::to_string(index) + "]";
    // The sizes taken before the step serve later as the index of the first new entry: with 2
    // boxes shown before and 3 after, only entry 2 belongs to this step.
    const auto counts = session_.calls().counts();
    const std::size_t boxes = boxes_.shown().size();
    const std::size_t failures = failures_.failures().size();
    const std::size_t views = views_.views().size();
    printer_.Reset();

    const hostobj::HeadlessViews::View* view = nullptr;
    // ReadView accepts numbers from 1, so 0 or less stands for a step without a view. The button,
    // resize and inspect cases below dereference `view`, so a step of those kinds must carry a
    // positive number.
    if (step.view > 0) {
      view = views_.view(step.view);
      if (!view || !view->window) {
        return Status::InvalidData(at + ".view: no view " + std::to_string(step.view) + " is open");
      }
    }

    Status status;
    std::optional<Variant> result;
    Json shown = Json();
    const com::Ref<host::IRepository> repository = session_.repository();
    switch (step.kind) {
      case StepKind::kConnect:
      case StepKind::kMenuItems: {
        Variant answer;
        status = step.kind == StepKind::kConnect
                     ? addin_.Connect(repository, &answer)
                     : addin_.GetMenuItems(repository, step.location, step.menu, &answer);
        // A failed call still gets a result, the empty variant, so that the key appears as null
        // rather than being left out.
        result = status.ok() ? std::move(answer) : Variant();
        break;
      }
      case StepKind::kClick:
        status = addin_.MenuClick(repository, step.location, step.menu, step.item);
        break;
      case StepKind::kUpdate:
      case StepKind::kChangeChart:
      case StepKind::kPrint: {
        QPushButton* button = offscreen::ButtonOf(view->control, ButtonName(step.kind));
        if (!button) {
          return Status::InvalidData(at + ".view: view " + std::to_string(step.view) +
                                     " has no button " + ButtonName(step.kind));
        }
        // click() runs directly connected handlers before it returns, and does nothing on a
        // disabled button, which leaves the status ok. It returns no value, so a handler's failure
        // is read from the recorder.
        button->click();
        status = HandlerStatus(failures);
        break;
      }
      case StepKind::kResize: {
        com::Ref<platform::IControl> placeable;
        // The control's own widget gives the dpi; the view's window stands in when the control is
        // not placeable or has no widget.
        QWidget* widget = view->control.As(&placeable).ok() ? placeable->widget() : nullptr;
        if (!widget) widget = view->window;
        const QSize pixels(Pixels(step.width, widget->logicalDpiX()),
                           Pixels(step.height, widget->logicalDpiY()));
        COM_RETURN_IF_ERROR(views_.Resize(step.view, pixels));
        status = HandlerStatus(failures);
        break;
      }
      case StepKind::kSelectGroup:
        session_.SelectGroupIndex(step.selected);
        break;
      case StepKind::kSelectItem:
        session_.SelectItemIndex(step.selected);
        break;
      case StepKind::kInspect: {
        platform::ChartSnapshot chart;
        std::vector<platform::ChildControl> children;
        const bool has_chart = offscreen::ChartOf(view->control, u"MSChart1", &chart).ok();
        // A view without children (no container) lists none: the transcript
        // shows the empty list, which is what the step inspects.
        (void)offscreen::ChildControlsOf(view->control, &children);
        shown = Json::object();
        shown["chart"] = has_chart ? ChartValue(chart) : Json();
        shown["layout"] = LayoutValue(children);
        break;
      }
    }

    Json& l = *line;
    // The keys come out in the order they are assigned from here on, so moving a block changes the
    // transcript.
    l = Json::object();
    l["step"] = index + 1;
    l["do"] = step.name;
    l["status"] = status.name();
    if (result) l["result"] = VariantValue(*result);
    if (boxes_.shown().size() > boxes) {
      Json messages = Json::array();
      for (std::size_t b = boxes; b < boxes_.shown().size(); ++b) {
        const offscreen::RecordingMessageBox::Shown& box = boxes_.shown()[b];
        messages.push_back(Json{{"text", TextValue(box.prompt)}, {"style", box.style}});
      }
      l["messages"] = std::move(messages);
    }
    if (views_.views().size() > views) {
      Json opened = Json::array();
      for (std::size_t v = views; v < views_.views().size(); ++v) {
        const hostobj::HeadlessViews::View& o = views_.views()[v];
        opened.push_back(Json{
            {"view", o.number}, {"title", TextValue(o.title)}, {"class", TextValue(o.class_name)}});
      }
      l["opened"] = std::move(opened);
    }
    if (step.kind == StepKind::kPrint && printer_.asked()) {
      platform::Picture held;
      // An empty clipboard leaves `held` empty, which the printed line
      // shows as such.
      (void)platform::clipboard().GetPicture(platform::kPictureFormat, &held);
      l["printed"] = printer_.Value(held);
    }
    Json calls = Json::object();
    for (hostobj::HostOp op : FaultableOps()) {
      const int64_t made = session_.calls().count(op) - counts[static_cast<std::size_t>(op)];
      if (made != 0) calls[std::string(hostobj::HostOpName(op))] = made;
    }
    l["host_calls"] = std::move(calls);
    if (step.kind == StepKind::kInspect) l["view"] = std::move(shown);
    return Status::Ok();
  }

  // The failure of the first handler that failed since `before`, or ok.
  Status HandlerStatus(std::size_t before) const {
    // `before` is the list's length when the step began, thus the index of the first new entry.
    if (failures_.failures().size() > before) return failures_.failures()[before].status;
    return Status::Ok();
  }

  static int Pixels(int32_t twips, int dpi) {
    // There are 1440 twips to the inch: 2000 twips at 96 dpi are 133.33 and give 133 pixels. The
    // product is a double, so the fraction survives until lround and the multiplication cannot
    // overflow an int.
    return static_cast<int>(
        std::lround(twips * static_cast<double>(dpi) / platform::kTwipsPerInch));
  }

  hostobj::HostSession& session_;
  hostobj::HeadlessViews& views_;
  const addins::AddIn& addin_;
  WatchedPrinter& printer_;
  offscreen::RecordingMessageBox& boxes_;
  offscreen::RecordingEventFailures& failures_;
};

}  // namespace

// The scenario's selection and steps moved onto `repository`: each group and
// item named by its path in the scenario's own repository, found by the
// same path in `repository` (InvalidData naming the field when missing).
Status MoveOnto(const model::Model& repository, Scenario& scenario) {
  // The paths come from the scenario's own model, so this must run while the scenario still holds
  // it.
  const model::Model& own = *scenario.repository.model;
  // `g` comes by value because callers pass the same field as input and as `found`, which is
  // overwritten first. A negative index means no selection and ends as -1. The path is the link
  // between the two models: a group at index 3 in one may be at 7 in the other.
  const auto group = [&](int32_t g, const std::string& field, int32_t* found) -> Status {
    *found = -1;
    if (g < 0) return Status::Ok();
    const Status s = repository.FindGroup(own.GroupPath(g), found);
    return s.ok() ? s : Status::InvalidData(field + ": " + std::string(s.detail()));
  };
  const auto item = [&](int32_t i, const std::string& field, int32_t* found) -> Status {
    *found = -1;
    if (i < 0) return Status::Ok();
    const Status s = repository.FindItem(own.ItemPath(i), found);
    return s.ok() ? s : Status::InvalidData(field + ": " + std::string(s.detail()));
  };
  COM_RETURN_IF_ERROR(group(scenario.repository.current_group, "repository.current_group",
                            &scenario.repository.current_group));
  COM_RETURN_IF_ERROR(item(scenario.repository.current_item, "repository.current_item",
                           &scenario.repository.current_item));
  // Only the selection steps hold indices into the model; the others pass unchanged.
  for (std::size_t k = 0; k < scenario.steps.size(); ++k) {
    Step& step = scenario.steps[k];
    const std::string at = "steps[" + std::to_string(k) + "]";
    if (step.kind == StepKind::kSelectGroup) {
      COM_RETURN_IF_ERROR(group(step.selected, at + ".group", &step.selected));
    } else if (step.kind == StepKind::kSelectItem) {
      COM_RETURN_IF_ERROR(item(step.selected, at + ".item", &step.selected));
    }
  }
  return Status::Ok();
}

Status RunScenario(Scenario scenario, const addins::AddIn& addin, std::ostream& transcript,
                   std::shared_ptr<const model::Model> repository) {
  if (repository) {
    COM_RETURN_IF_ERROR(MoveOnto(*repository, scenario));
  } else {
    // From here on the scenario no longer holds its model. Its selection and step indices stay
    // valid, since the same model now lives in `repository`.
    repository = std::shared_ptr<const model::Model>(std::move(scenario.repository.model));
  }
  // A plain QCoreApplication is not enough, as widgets need a QApplication; the cast gives null
  // for that and for no instance at all.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return Status::Failed("a scripted session needs a QApplication, and there is none");
  }
  TemporaryFolder folder;
  COM_RETURN_IF_ERROR(folder.Make());

  // Declared in this order so that they go in the reverse one: the services
  // are restored before what they point at goes, and the windows close
  // before the session.
  hostobj::HostSession session(std::move(repository));
  session.SelectGroupIndex(scenario.repository.current_group);
  session.SelectItemIndex(scenario.repository.current_item);
  for (const Fault& fault : scenario.faults) session.calls().FailNth(fault.op, fault.nth);
  hostobj::HeadlessViews views;
  session.SetViewHost(&views);

  platform::DesktopPrinter pdf;
  pdf.ForcePdf(true);
  pdf.SetPdfFolder(platform::ToQString(Text::FromUtf8(folder.path().string())));
  WatchedPrinter printer(pdf);
  offscreen::RecordingMessageBox boxes;
  offscreen::RecordingEventFailures failures;
  // The wrapper goes in rather than `pdf` itself, or the transcript could not tell what was
  // printed.
  platform::ScopedServices services(&boxes, nullptr, &printer, &failures);

  Runner runner(session, views, addin, printer, boxes, failures);
  const Status s = runner.Run(scenario.steps, transcript);
  // Done on success and failure alike, and before the scope ends: `services` is destroyed before
  // `views`, so windows left open would close with the earlier services back in place.
  views.CloseAll();
  return s;
}

}  // namespace kiv::scenario
