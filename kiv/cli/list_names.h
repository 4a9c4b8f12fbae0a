// The names a person types to the commands over the lists (kiv tests,
// show, diff): a group, a test's path, a status, a kind, a run, each read
// as those commands read it and, when it names nothing, answered with the
// nearest names that do (suggestions.h), as every other command answers.
//
// Failures are InvalidArgument statuses whose detail names the repository
// as given and what was asked: "ci.kiv: no run 45; did you mean 44?".
#ifndef TALLYSCOPE_KIV_CLI_LIST_NAMES_H_
#define TALLYSCOPE_KIV_CLI_LIST_NAMES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/cli/command.h"
#include "kiv/history/lists.h"
#include "kiv/store/repository.h"

namespace kiv::cli {

// --group PATH as the lists take it: the path without a leading "/", ""
// for the whole repository ("/" or no --group). False, with *problem
// saying why, for an empty PATH.
bool ListGroup(const Invocation& invocation, std::string* group, std::string* problem);
// How a command names `group` to a person: "the whole repository" or
// "Billing/Web UI" quoted for the terminal.
std::string ShownGroup(std::string_view group);

// The failure for `group`, which the lists found no group of, with the
// nearest groups of the repository's tree.
com::Status NoGroup(store::Repository& repository, std::string_view group);

// The run `name` names: its number (a whole number), else the latest run
// labelled so (--run LABEL at its import).
com::Status ResolveRun(history::Lists& lists, std::string_view name, int64_t* number);

// The failure for a test path that names no test, with the nearest paths
// of the tests the repository knows, and those that end in it ("addsTwo"
// finds ".../CalculatorTest/addsTwo").
com::Status NoTest(history::Lists& lists, std::string_view path);

// The kinds `values` name (1 to 5, the kinds' names, or any whole number,
// which a repository from JSON may hold).
bool ParseKinds(const std::vector<std::string>& values, std::vector<int32_t>* kinds, std::string* problem);

// Checks the statuses a list is asked for against those the records below
// `group` have (or, with `run`, that run's results): a status that none
// has and that is near one that some have is a typing slip, refused with
// the nearest; any other is only a list that comes out empty.
com::Status CheckStatuses(history::Lists& lists, std::string_view group, const std::vector<com::Text>& statuses,
                          const std::optional<int64_t>& run);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_LIST_NAMES_H_
