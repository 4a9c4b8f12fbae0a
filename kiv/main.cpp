// kiv: the host program. See kiv/cli/command.h for how commands are added.
#include <unistd.h>

#include <csignal>
#include <iostream>
#include <ostream>
#include <vector>

#include "kiv/cli/commands.h"

int main(int argc, char** argv) {
  // A file size limit makes a write fail with EFBIG, which every writer
  // reports, instead of killing the program half-way through a file.
  std::signal(SIGXFSZ, SIG_IGN);
  // One command a line, in the order `kiv --help` shows them.
  const std::vector<kiv::cli::Command> commands = {
      kiv::cli::ImportCommand(),
      kiv::cli::DemoCommand(),
      kiv::cli::InfoCommand(),
      kiv::cli::RunsCommand(),
      kiv::cli::PruneCommand(),
      kiv::cli::TestsCommand(),
      kiv::cli::ShowCommand(),
      kiv::cli::DiffCommand(),
      kiv::cli::SummaryCommand(),
      kiv::cli::CheckCommand(),
      kiv::cli::TrendCommand(),
      kiv::cli::HtmlCommand(),
      kiv::cli::ReportCommand(),
      kiv::cli::RunCommand(),
      kiv::cli::RegisterCommand(),
      kiv::cli::UnregisterCommand(),
      kiv::cli::OpenCommand(),
  };
  kiv::cli::FileOutputBuffer stdout_buffer(STDOUT_FILENO);
  std::ostream out(&stdout_buffer);
  return kiv::cli::Main(commands, argc, argv, out, std::cerr);
}
