// libkiv_drawing.so, the drawing library: the commands of kiv that need Qt,
// opened by kiv when one of them runs (kiv/cli/drawing_library.h). It shows
// the process one symbol, kiv_drawing_run (cmake/drawing_exports.map).
#include <algorithm>
#include <exception>
#include <iterator>
#include <new>
#include <ostream>
#include <string_view>
#include <type_traits>

#include "kiv/cli/drawing_library.h"
#include "kiv/cli/drawn_commands.h"
#include "platform/chart/chart_control.h"

namespace {

struct DrawnCommand {
  std::string_view name;
  kiv::cli::DrawingRunFunction run;
};

// The run of each command that draws, by its name; one line per command.
constexpr DrawnCommand kDrawnCommands[] = {
    {"report", kiv::cli::RunReport},
    {"run", kiv::cli::RunRun},
    {"open", kiv::cli::RunOpen},
    {"trend", kiv::cli::RunTrend},
    {"html", kiv::cli::RunHtml},
};

}  // namespace

extern "C" int kiv_drawing_run(const kiv::cli::Command& self, const kiv::cli::Invocation& invocation,
                               kiv::cli::Io& io) {
  try {
    const auto* drawn = std::find_if(std::begin(kDrawnCommands), std::end(kDrawnCommands),
                                     [&](const DrawnCommand& c) { return c.name == self.name; });
    if (drawn == std::end(kDrawnCommands)) {
      io.err << "kiv " << self.name << ": the drawing library has no such command\n";
      return kiv::cli::kExitFailure;
    }
    // The host offers the chart control itself, so that views find it
    // without its library being registered.
    platform::chart::RegisterLocalChartClass();
    kiv::cli::Command command = self;
    command.run = drawn->run;
    return kiv::cli::RunParsed(command, invocation, io);
  } catch (const std::bad_alloc&) {
    io.err << "kiv: out of memory\n";
  } catch (const std::exception& e) {
    io.err << "kiv: " << e.what() << '\n';
  }
  return kiv::cli::kExitFailure;
}

// What kiv looks the function up by, checked against its type.
static_assert(std::is_same_v<decltype(&kiv_drawing_run), kiv::cli::DrawingRunFunction>);
