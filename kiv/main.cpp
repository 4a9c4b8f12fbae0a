// kiv: the host program. See kiv/cli/command.h for how commands are added.
#include <iostream>
#include <vector>

#include "kiv/cli/commands.h"
#include "platform/chart/chart_control.h"

int main(int argc, char** argv) {
  // The host offers the chart control itself, so that views find it without
  // its library being registered.
  platform::chart::RegisterLocalChartClass();
  const std::vector<kiv::cli::Command> commands = {
      kiv::cli::ImportCommand(),   kiv::cli::DemoCommand(),     kiv::cli::InfoCommand(),
      kiv::cli::ReportCommand(),   kiv::cli::RunCommand(),      kiv::cli::RegisterCommand(),
      kiv::cli::UnregisterCommand(), kiv::cli::OpenCommand(),
  };
  return kiv::cli::Main(commands, argc, argv, std::cout, std::cerr);
}
