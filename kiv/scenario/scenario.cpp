/*
 * Turns a scenario's JSON into a Scenario, stopping at the first thing that does not fit with an
 * error that names the field, such as steps[2].view. ParseScenario reads the repository first,
 * because ParseStep looks up the paths of selection steps in its model. Two tables set the
 * vocabulary, kStepNames for steps and FaultableOps for host operations, and both also supply the
 * names listed in error messages. The result is built in a local Scenario, so the caller's is
 * replaced only after full success.
 */
#include "kiv/scenario/scenario.h"

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <utility>

#include "com/quoted_value.h"
#include "kiv/addins/addins.h"
#include "kiv/model/json_fields.h"

namespace kiv::scenario {
namespace {

using hostobj::HostOp;
using model::json_fields::CheckObject;
using model::json_fields::Error;
using model::json_fields::Field;
using nlohmann::json;

std::string Quoted(std::string_view text) { return com::QuotedValue(text); }

// A text or null at `key`; `fallback` when left out and not required.
com::Status ReadText(const json& object, const char* key, const std::string& parent, bool required,
                     const com::Text& fallback, com::Text* out) {
  // Left out and null differ: `fallback` is used only for a missing key, while an explicit null
  // gives a null text even where the key is required. So "location": null does not choose the
  // default location.
  const std::string field = parent + "." + key;
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return Error(field, "missing (a text or null)");
    *out = fallback;
    return com::Status::Ok();
  }
  if (it->is_null()) {
    *out = com::Text();
    return com::Status::Ok();
  }
  if (!it->is_string()) return Error(field, "not a text or null");
  *out = com::Text::FromUtf8(it->get_ref<const std::string&>());
  return com::Status::Ok();
}

// Accepts only JSON integers: 3.0 and "3" are refused. `out` keeps its value on failure.
com::Status ReadWhole(const json& object, const char* key, const std::string& parent, int64_t low,
                      int64_t high, int64_t* out) {
  const std::string field = parent + "." + key;
  const auto it = object.find(key);
  const std::string range =
      "a whole number from " + std::to_string(low) + " to " + std::to_string(high);
  if (it == object.end()) return Error(field, "missing (" + range + ")");
  // high is never negative, so an unsigned value up to it fits in 64 signed bits.
  bool fits = false;
  int64_t value = 0;
  // The library holds a parsed non-negative integer as unsigned and a negative one as signed. The
  // bound is checked before the cast, because 18446744073709551615 cast to int64_t would become
  // -1. With `low` at 1, a -5 takes the other branch and fails the range check.
  if (it->is_number_unsigned()) {
    fits = it->get<uint64_t>() <= static_cast<uint64_t>(high);
    if (fits) value = static_cast<int64_t>(it->get<uint64_t>());
  } else if (it->is_number_integer()) {
    value = it->get<int64_t>();
    fits = true;
  }
  if (!fits || value < low || value > high) return Error(field, "not " + range);
  *out = value;
  return com::Status::Ok();
}

com::Status ReadView(const json& step, const std::string& at, Step* out) {
  int64_t view = 0;
  // Starting at 1 matters: Runner takes a number below that as a step without a view. The upper
  // limit keeps the cast to int exact.
  COM_RETURN_IF_ERROR(ReadWhole(step, "view", at, 1, INT32_MAX, &view));
  out->view = static_cast<int>(view);
  return com::Status::Ok();
}

struct StepName {
  std::string_view name;
  StepKind kind;
};
// A step's name is matched here and its members are read in ParseStep's switch, so a new kind
// needs an entry in both.
constexpr StepName kStepNames[] = {
    {"connect", StepKind::kConnect},
    {"menu_items", StepKind::kMenuItems},
    {"click", StepKind::kClick},
    {"update", StepKind::kUpdate},
    {"change_chart", StepKind::kChangeChart},
    {"print", StepKind::kPrint},
    {"resize", StepKind::kResize},
    {"select_group", StepKind::kSelectGroup},
    {"select_item", StepKind::kSelectItem},
    {"inspect", StepKind::kInspect},
};

std::string StepNameList() {
  std::string list;
  for (const StepName& s : kStepNames) list += (list.empty() ? "" : ", ") + std::string(s.name);
  return list;
}

com::Status ParseStep(const json& value, const std::string& at, const model::Model& model,
                      Step* step) {
  // Without this check a value that is not an object would be reported as lacking `do`, since
  // find() on it finds nothing.
  if (!value.is_object()) return Error(at, "not an object");
  const auto name = value.find("do");
  if (name == value.end()) return Error(at + ".do", "missing (the name of a step)");
  if (!name->is_string()) return Error(at + ".do", "not a text");
  step->name = name->get<std::string>();
  bool known = false;
  for (const StepName& s : kStepNames) {
    if (s.name == step->name) {
      step->kind = s.kind;
      known = true;
    }
  }
  if (!known) {
    return Error(at + ".do",
                 "unknown step " + Quoted(step->name) + " (one of " + StepNameList() + ")");
  }
  const com::Text tree_view(addins::kTreeViewLocation);
  switch (step->kind) {
    case StepKind::kConnect:
      return CheckObject(value, at, {"do"});
    case StepKind::kMenuItems:
      COM_RETURN_IF_ERROR(CheckObject(value, at, {"do", "menu", "location"}));
      COM_RETURN_IF_ERROR(ReadText(value, "menu", at, true, {}, &step->menu));
      return ReadText(value, "location", at, false, tree_view, &step->location);
    case StepKind::kClick:
      COM_RETURN_IF_ERROR(CheckObject(value, at, {"do", "menu", "item", "location"}));
      COM_RETURN_IF_ERROR(ReadText(value, "menu", at, true, {}, &step->menu));
      COM_RETURN_IF_ERROR(ReadText(value, "item", at, true, {}, &step->item));
      return ReadText(value, "location", at, false, tree_view, &step->location);
    case StepKind::kUpdate:
    case StepKind::kChangeChart:
    case StepKind::kPrint:
    case StepKind::kInspect:
      COM_RETURN_IF_ERROR(CheckObject(value, at, {"do", "view"}));
      return ReadView(value, at, step);
    case StepKind::kResize: {
      COM_RETURN_IF_ERROR(CheckObject(value, at, {"do", "view", "width", "height"}));
      COM_RETURN_IF_ERROR(ReadView(value, at, step));
      int64_t width = 0, height = 0;
      // The casts below rely on kMaxTwips fitting into 32 bits.
      COM_RETURN_IF_ERROR(ReadWhole(value, "width", at, 1, kMaxTwips, &width));
      COM_RETURN_IF_ERROR(ReadWhole(value, "height", at, 1, kMaxTwips, &height));
      step->width = static_cast<int32_t>(width);
      step->height = static_cast<int32_t>(height);
      return com::Status::Ok();
    }
    case StepKind::kSelectGroup: {
      COM_RETURN_IF_ERROR(CheckObject(value, at, {"do", "group"}));
      COM_RETURN_IF_ERROR(ReadText(value, "group", at, true, {}, &step->path));
      // A null path skips the lookup, and `selected` keeps the value the Step was made with. A
      // path that is given must exist in the scenario's model, and the index found holds for that
      // model only; MoveOnto finds it anew for another.
      if (step->path.is_null()) return com::Status::Ok();
      const com::Status s = model.FindGroup(step->path, &step->selected);
      return s.ok() ? s : Error(at + ".group", s.detail());
    }
    case StepKind::kSelectItem: {
      COM_RETURN_IF_ERROR(CheckObject(value, at, {"do", "item"}));
      COM_RETURN_IF_ERROR(ReadText(value, "item", at, true, {}, &step->path));
      if (step->path.is_null()) return com::Status::Ok();
      const com::Status s = model.FindItem(step->path, &step->selected);
      return s.ok() ? s : Error(at + ".item", s.detail());
    }
  }
  // Each case above returns; this serves a `kind` outside them.
  return com::Status::Ok();
}

com::Status ParseFault(const json& value, const std::string& at, Fault* fault) {
  COM_RETURN_IF_ERROR(CheckObject(value, at, {"op", "nth"}));
  const auto op = value.find("op");
  if (op == value.end()) return Error(at + ".op", "missing (the name of a host operation)");
  // Gathered up front because one message serves both failures below, an unknown name and an `op`
  // that is no text.
  std::string names;
  for (HostOp o : FaultableOps())
    names += (names.empty() ? "" : ", ") + std::string(hostobj::HostOpName(o));
  bool found = false;
  // get_ref throws on a value of another type, so the loop is entered only for a text.
  if (op->is_string()) {
    for (HostOp o : FaultableOps()) {
      if (hostobj::HostOpName(o) == op->get_ref<const std::string&>()) {
        fault->op = o;
        found = true;
      }
    }
  }
  if (!found) {
    return Error(at + ".op",
                 (op->is_string() ? "unknown operation " + Quoted(op->get<std::string>())
                                  : std::string("not a text")) +
                     " (one of " + names + ")");
  }
  // Counted from 1, so an nth of 0 is refused.
  return ReadWhole(value, "nth", at, 1, INT64_MAX, &fault->nth);
}

}  // namespace

// This list does two jobs: ParseFault accepts only these operations, and Runner reports only
// these, in this order, in host_calls. The static is built on the first call and lives to the
// program's end, so the reference may be kept.
const std::vector<HostOp>& FaultableOps() {
  static const std::vector<HostOp> kOps = {
      HostOp::kCurrentItem,
      HostOp::kCurrentGroup,
      HostOp::kAddView,
      HostOp::kGroups,
      HostOp::kItems,
      HostOp::kTests,
      HostOp::kMaintenanceRecords,
      HostOp::kTestKind,
      HostOp::kTestStatus,
      HostOp::kMaintenanceCategory,
      HostOp::kMaintenanceStatus,
  };
  return kOps;
}

com::Status ParseScenarioText(std::string_view text, Scenario* out) {
  json root;
  COM_RETURN_IF_ERROR(model::json_fields::ParseText(text, &root));
  return ParseScenario(root, out);
}

com::Status ParseScenario(const json& root, Scenario* out) {
  COM_RETURN_IF_ERROR(CheckObject(root, "", {"repository", "faults", "steps"}));
  Scenario scenario;
  const auto repository = root.find("repository");
  if (repository == root.end()) return Error("repository", "missing (an object)");
  COM_RETURN_IF_ERROR(model::ParseRepositoryJson(
      *repository, {.field = "repository", .selection = true}, &scenario.repository));
  // Faults and steps may both be left out, which adds nothing to their lists; when present, each
  // must be an array.
  if (const auto faults = root.find("faults"); faults != root.end()) {
    if (!faults->is_array()) return Error("faults", "not a list");
    for (std::size_t i = 0; i < faults->size(); ++i) {
      Fault fault{};
      COM_RETURN_IF_ERROR(ParseFault((*faults)[i], "faults[" + std::to_string(i) + "]", &fault));
      scenario.faults.push_back(fault);
    }
  }
  if (const auto steps = root.find("steps"); steps != root.end()) {
    if (!steps->is_array()) return Error("steps", "not a list");
    for (std::size_t i = 0; i < steps->size(); ++i) {
      Step step;
      COM_RETURN_IF_ERROR(ParseStep((*steps)[i], "steps[" + std::to_string(i) + "]",
                                    *scenario.repository.model, &step));
      scenario.steps.push_back(std::move(step));
    }
  }
  *out = std::move(scenario);
  return com::Status::Ok();
}

}  // namespace kiv::scenario
