// The commands of kiv, one function each; main.cpp lists them.
//
// Repositories: import, demo (write one), info (describe one), runs (its
// history), prune (remove old runs), tests, show and diff (the lists of
// tests over its records and runs, kiv/history); summary, check, trend and
// html (what a build publishes of its tests, its gate, the runs' trend
// chart, its page). Add-ins:
// report (a report's chart written to files), run (a scripted session),
// register and unregister (a component library). The desktop window: open
// (its run is the window's, in kiv/desktop). The descriptions of report,
// run and open are here, their runs in the drawing library
// (drawn_commands.h). A command that names a
// repository takes it as an argument or by --repo, except import, whose
// arguments are its inputs (run's first argument is its scenario, the
// repository its second).
#ifndef TALLYSCOPE_KIV_CLI_COMMANDS_H_
#define TALLYSCOPE_KIV_CLI_COMMANDS_H_

#include "kiv/cli/command.h"

namespace kiv::cli {

Command ImportCommand();  // kiv import FILE... --repo REPO [--into PATH] [--kind KIND] [--replace]
Command DemoCommand();    // kiv demo [REPO] [--force] [--records N] [--seed S]
Command InfoCommand();    // kiv info REPO [--group PATH]
Command RunsCommand();    // kiv runs REPO [--group PATH] [--csv F] [--json F]
Command PruneCommand();   // kiv prune REPO (--keep N | --before DATE)
Command TestsCommand();   // kiv tests REPO [--group PATH] [--status TEXT]... [--failed] [--flaky] ...
Command ShowCommand();    // kiv show REPO TEST-PATH [--runs N]
Command DiffCommand();    // kiv diff REPO [RUN-A [RUN-B]] [--group PATH] [--json F]
Command SummaryCommand();  // kiv summary REPO [--group PATH] [--markdown F]
Command CheckCommand();    // kiv check REPO [--group PATH] [--max-failed N] [--no-new-failures] ...
Command TrendCommand();    // kiv trend REPO [--group PATH] [--runs N] [--png F] ... [--json F]
Command HtmlCommand();     // kiv html REPO [--group PATH] --html F
Command ReportCommand();  // kiv report KIND REPO [--group PATH] [--png F] ... [--json F]
Command RunCommand();     // kiv run SCENARIO [REPO]
Command RegisterCommand();    // kiv register LIBRARY
Command UnregisterCommand();  // kiv unregister LIBRARY
Command OpenCommand();        // kiv open [FILE]

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_COMMANDS_H_
