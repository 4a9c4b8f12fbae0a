/*
 * Turns the path given to --group into a group index: a lone slash yields
 * hostobj::kWholeRepository, and any other path is looked up by name, a failure coming back with
 * the nearest group names.
 */
#include "kiv/cli/group_option.h"

#include <string_view>

#include "kiv/cli/suggestions.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/hostobj/session.h"

namespace kiv::cli {

com::Status FindGroupOption(const model::Model& model, const std::string& repository,
                            const std::string& path, int32_t* group) {
  std::string_view relative = path;
  // Only one slash is dropped, so "//" is looked up as "/".
  if (relative.starts_with('/')) {
    relative.remove_prefix(1);
    if (relative.empty()) {
      *group = hostobj::kWholeRepository;
      return com::Status::Ok();
    }
  }
  const std::string asked(relative);
  if (com::Status s = model.FindGroup(com::Text::FromUtf8(asked), group); !s.ok()) {
    return com::Status::InvalidArgument(
        repository + ": " + std::string(s.detail()) +
        DidYouMean(NearestGroups(model, asked), QuotedForTerminal));
  }
  return com::Status::Ok();
}

}  // namespace kiv::cli
