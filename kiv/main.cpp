// kiv: the host program. See kiv/cli/command.h for how commands are added.
#include <iostream>
#include <vector>

#include "kiv/cli/commands.h"

int main(int argc, char** argv) {
  const std::vector<kiv::cli::Command> commands = {
      kiv::cli::ImportCommand(),
      kiv::cli::DemoCommand(),
      kiv::cli::InfoCommand(),
  };
  return kiv::cli::Main(commands, argc, argv, std::cout, std::cerr);
}
