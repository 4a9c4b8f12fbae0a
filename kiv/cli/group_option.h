// --group PATH, as every command that takes it reads it.
//
// PATH names a group by the names from the top joined by "/" ("Billing/Web
// UI"). A name never holds "/", so "/" alone is free to name the whole
// repository, the top above every top-level group, and a path may start
// with it as an absolute path does ("/Billing/Web UI" is "Billing/Web UI").
// What a command takes without --group is its own (report: the first
// top-level group; info: the whole repository), and its help says so.
#ifndef TALLYSCOPE_KIV_CLI_GROUP_OPTION_H_
#define TALLYSCOPE_KIV_CLI_GROUP_OPTION_H_

#include <cstdint>
#include <string>

#include "com/status.h"
#include "kiv/model/model.h"

namespace kiv::cli {

// What `--group` names help says, after the command's default.
inline constexpr char kWholeRepositoryGroupHelp[] = "/ for the whole repository";

// The group `path` names in `model`: its index, or hostobj::kWholeRepository
// for "/". InvalidArgument "REPO: no group "PATH"; did you mean ..." when it
// names none, `repository` being the repository's name as given.
com::Status FindGroupOption(const model::Model& model, const std::string& repository,
                            const std::string& path, int32_t* group);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_GROUP_OPTION_H_
