// The run functions of the commands that draw: report, run, open, trend
// and html need Qt
// (a QApplication, the component's view, the chart, pictures, PDF), so they
// live in the drawing library (libkiv_drawing.so, kiv/drawing.cpp) and not in
// the kiv program, which starts without mapping Qt. Their descriptions stay
// in the program (commands.h), so that help and "did you mean" never open
// the library; each description's run is RunInDrawingLibrary
// (drawing_library.h), which finds the function here by the command's name.
//
// Adding a command that draws: its description in the program as any
// command's, with `.run = RunInDrawingLibrary`; its run function declared
// here, one line, and defined in a file of the drawing library; one line in
// kiv/drawing.cpp's table. Only the drawing library includes this header.
#ifndef TALLYSCOPE_KIV_CLI_DRAWN_COMMANDS_H_
#define TALLYSCOPE_KIV_CLI_DRAWN_COMMANDS_H_

#include "kiv/cli/command.h"

namespace kiv::cli {

int RunReport(const Command& self, const Invocation& invocation, Io& io);  // report_command.cpp
int RunRun(const Command& self, const Invocation& invocation, Io& io);     // run_command.cpp
int RunOpen(const Command& self, const Invocation& invocation, Io& io);    // kiv/desktop
int RunTrend(const Command& self, const Invocation& invocation, Io& io);   // trend_command.cpp
int RunHtml(const Command& self, const Invocation& invocation, Io& io);    // html_command.cpp

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_DRAWN_COMMANDS_H_
