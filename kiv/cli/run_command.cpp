// run: a scripted session (kiv/scenario) and its transcript.
#include <nlohmann/json.hpp>
#include <string>

#include "com/registry.h"
#include "kiv/addins/addins.h"
#include "kiv/cli/commands.h"
#include "kiv/offscreen/offscreen.h"
#include "kiv/scenario/runner.h"
#include "kiv/scenario/scenario.h"
#include "kiv/store/repository.h"

namespace kiv::cli {
namespace {

int RunRun(const Command& self, const Invocation& in, Io& io) {
  const std::string& file = in.arguments()[0];
  std::string problem;
  const std::string* repo = NamedRepository(in, 1, &problem);
  if (!repo && (in.value("repo") || in.arguments().size() > 1)) {
    return UsageError(self, io, problem);
  }
  nlohmann::json document;
  if (com::Status s = ReadJsonFile(file, &document); !s.ok()) return InputFailure(self, io, s);
  scenario::Scenario scenario;
  if (com::Status s = scenario::ParseScenario(document, &scenario); !s.ok()) {
    return Failure(self, io, com::Status::InvalidData(file + ": " + std::string(s.detail())));
  }

  const std::string registry_path = com::Registry::DefaultPath();
  com::Registry registry;
  if (com::Status s = com::Registry::Load(registry_path, &registry); !s.ok()) {
    io.err << "kiv run: " << s.message() << '\n';
    return kExitFailure;
  }
  const std::vector<std::string> listed = registry.AddIns(addins::kHostName);
  if (listed.empty()) {
    io.err << "kiv run: no add-in is registered for Kiv in " << registry_path
           << "; register one with 'kiv register LIBRARY'\n";
    return kExitFailure;
  }
  std::shared_ptr<const model::Model> stored;
  if (repo) {
    if (com::Status s = store::OpenNamedRepository(*repo, &stored); !s.ok()) {
      return Failure(self, io, s);
    }
  }
  offscreen::HeadlessApplication app;
  addins::AddIn addin;
  if (com::Status s = addins::AddIn::Create(listed.front(), &addin); !s.ok()) {
    io.err << "kiv run: " << addins::AddInFailure{listed.front(), "create", s}.message() << '\n';
    return kExitFailure;
  }
  const com::Status s = scenario::RunScenario(std::move(scenario), addin, io.out, stored);
  if (s.Is(com::code::kInvalidData)) {
    return Failure(self, io, com::Status::InvalidData(file + ": " + std::string(s.detail())));
  }
  if (!s.ok()) return Failure(self, io, s);
  return kExitOk;
}

}  // namespace

static_assert(kMaxJsonInputBytes == std::size_t{256} << 20, "RunCommand's help names the limit");

Command RunCommand() {
  return {
      .name = "run",
      .summary = "run a scripted session and print its transcript",
      .usage = "SCENARIO [REPO]",
      .description =
          "Runs the scripted session in the JSON file SCENARIO ('-' reads standard\n"
          "input) in a host without a screen, with the first add-in the registry lists\n"
          "for Kiv, and prints one JSON line per step. The scenario:\n"
          "\n"
          "  { \"repository\": { \"groups\": [GROUP, ...], \"current_group\": PATH or null,\n"
          "                    \"current_item\": PATH or null },\n"
          "    \"faults\": [ { \"op\": OP, \"nth\": N }, ... ],\n"
          "    \"steps\": [ STEP, ... ] }\n"
          "\n"
          "GROUP and ITEM as for 'kiv import'. PATH: names from the top joined by \"/\";\n"
          "an item's path is its group's path, \"/\" and its name. A fault makes the N-th\n"
          "call (from 1, over the whole session) of OP fail with a host failure; OP is\n"
          "CurrentItem, CurrentGroup, AddView, Groups, Items, Tests, MaintenanceRecords,\n"
          "TestRecord.Kind, TestRecord.Status, MaintenanceRecord.Category or\n"
          "MaintenanceRecord.Status. Steps, each { \"do\": NAME, ... }:\n"
          "\n"
          "  connect                              Kiv_Connect\n"
          "  menu_items  menu [location]          Kiv_GetMenuItems (location: \"TreeView\")\n"
          "  click       menu item [location]     Kiv_MenuClick\n"
          "  update, change_chart, print  view    a click on that view's button\n"
          "  resize      view width height        the view's inner size, in twips\n"
          "  select_group group, select_item item the host's selection (PATH or null)\n"
          "  inspect     view                     what the view shows; nothing is called\n"
          "\n"
          "Views are numbered from 1 in the order they opened. Each transcript line\n"
          "holds, in this order: step (from 1), do, status (\"ok\" or the failure),\n"
          "result (connect and menu_items), messages (boxes shown, if any), opened\n"
          "(views opened, if any), printed (print, if the printer was asked anything),\n"
          "host_calls (operations made, zero counts left out) and view (inspect).\n"
          "\n"
          "Exit status 0 when every step was carried out (a failed call is carried\n"
          "out: its failure is in the transcript); 2 when the scenario is invalid, with\n"
          "the faulty field named as in steps[3].do (fields count from 0). SCENARIO\n"
          "holds at most 256 MiB.\n"
          "\n"
          "With REPO (or --repo REPO), the session runs over the stored repository REPO\n"
          "(a file, or a PostgreSQL connection as for 'kiv import') in place of the\n"
          "scenario's own;\n"
          "the scenario's selection and steps name groups and items by their paths in\n"
          "its own repository, and the same paths must name them in REPO.",
      .options = {{"repo", "REPO", "run over this stored repository instead (as the argument REPO)"}},
      .min_arguments = 1,
      .max_arguments = 2,
      .run = RunRun,
      .example = "kiv run kiv/tests/scenarios/change_chart.json",
  };
}

}  // namespace kiv::cli
