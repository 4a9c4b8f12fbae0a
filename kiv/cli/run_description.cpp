// run: what `kiv run --help` says. The command draws, so its run is in the
// drawing library (run_command.cpp, drawn_commands.h).
#include <cstddef>

#include "kiv/cli/commands.h"
#include "kiv/cli/drawing_library.h"

namespace kiv::cli {

// The help states the limit as "256 MiB" in plain text. This ties the text to the constant that
// bounds JSON input: 256 shifted left by 20 bits is 268,435,456 bytes. If the constant changes,
// the build stops here until both this line and the sentence about SCENARIO are brought up to
// date.
static_assert(kMaxJsonInputBytes == std::size_t{256} << 20, "RunCommand's help names the limit");

// Describes run without pulling in any drawing code: the run field points at RunInDrawingLibrary,
// and the work itself is done by RunRun. The argument limits are what RunRun counts on: one
// argument lets it take the scenario at position 0 without a check, and two leave room for REPO at
// position 1. The --repo option is the other way to name that repository. The step names, fault
// operations and transcript fields in the help are plain text, so a change to the scenario format
// has to be repeated here by hand.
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
      .run = RunInDrawingLibrary,
      .example = "kiv run kiv/tests/scenarios/change_chart.json",
  };
}

}  // namespace kiv::cli
