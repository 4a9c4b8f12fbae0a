// Scenario: a scripted host session as `kiv run` reads it.
//
//   { "repository": { "groups": [GROUP, ...], "current_group": PATH or null,
//                     "current_item": PATH or null },
//     "faults": [ { "op": OP, "nth": N }, ... ],
//     "steps": [ STEP, ... ] }
//
// The repository has the shape of kiv/model/json.h plus the selection the
// session starts with. A fault makes the N-th call (from 1, over the whole
// session) of host operation OP fail with a host failure; OP is one of the
// eleven operations of host/repository.h, named as hostobj::HostOpName
// names them ("CurrentItem", ..., "TestRecord.Kind", ...). Steps, each
// { "do": NAME, ... }:
//
//   connect                                   Kiv_Connect
//   menu_items  menu, location?               Kiv_GetMenuItems
//   click       menu, item, location?         Kiv_MenuClick
//   update | change_chart | print   view      a click on that view's button
//   resize      view, width, height           the window's inner size, twips
//   select_group  group (PATH or null)        the host's selection changes
//   select_item   item (PATH or null)
//   inspect     view                          nothing is called
//
// `location` defaults to "TreeView"; texts may be null (the null text).
// Views are numbered from 1 in the order they opened; whether a view is
// open is only known while the session runs (runner.h). Sizes are whole
// twips from 1 to kMaxTwips.
//
// Parsing checks everything else before anything runs: every error is
// InvalidData whose detail starts with the faulty field, e.g.
// `steps[3].do: unknown step "clik"` or
// `repository.current_group: no group "A/X"`; unknown fields are errors too.
#ifndef TALLYSCOPE_KIV_SCENARIO_SCENARIO_H_
#define TALLYSCOPE_KIV_SCENARIO_SCENARIO_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "com/status.h"
#include "com/text.h"
#include "kiv/hostobj/host_calls.h"
#include "kiv/model/json.h"

namespace kiv::scenario {

// Large enough for any screen, small enough that a picture of the window
// stays a reasonable size.
inline constexpr int32_t kMaxTwips = 50000;

enum class StepKind {
  kConnect,
  kMenuItems,
  kClick,
  kUpdate,
  kChangeChart,
  kPrint,
  kResize,
  kSelectGroup,
  kSelectItem,
  kInspect,
};

struct Step {
  StepKind kind = StepKind::kConnect;
  std::string name;  // as the scenario wrote it: "menu_items"
  com::Text location;
  com::Text menu;
  com::Text item;
  com::Text path;     // select_group, select_item: what to select; null for nothing
  int view = 0;       // from 1; 0 for steps without a view
  int32_t width = 0;  // twips
  int32_t height = 0;
  int32_t selected = -1;  // select_group / select_item: model index, -1 none
};

struct Fault {
  hostobj::HostOp op;
  int64_t nth;
};

struct Scenario {
  model::ParsedRepository repository;
  std::vector<Fault> faults;
  std::vector<Step> steps;
};

// Host operations a fault may name, in the order of host/repository.h.
const std::vector<hostobj::HostOp>& FaultableOps();

com::Status ParseScenario(const nlohmann::json& root, Scenario* out);
// Parses `text` as JSON first (kiv/model/json_fields.h).
com::Status ParseScenarioText(std::string_view text, Scenario* out);

}  // namespace kiv::scenario

#endif  // TALLYSCOPE_KIV_SCENARIO_SCENARIO_H_
