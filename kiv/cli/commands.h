// The commands of kiv, one function each; main.cpp lists them.
//
// Repository files: import, demo (write one), info (read one). Still to
// come, with the desktop window, the report writer and scripted sessions:
// open, report, run, register, unregister.
#ifndef TALLYSCOPE_KIV_CLI_COMMANDS_H_
#define TALLYSCOPE_KIV_CLI_COMMANDS_H_

#include "kiv/cli/command.h"

namespace kiv::cli {

Command ImportCommand();  // kiv import JSON --repo FILE [--force]
Command DemoCommand();    // kiv demo [--repo FILE] [--force] [--records N] [--seed S]
Command InfoCommand();    // kiv info --repo FILE

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_COMMANDS_H_
