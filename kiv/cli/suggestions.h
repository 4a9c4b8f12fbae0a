// Suggestions: what a mistyped name (a command, an option, a report, a
// group) most likely meant, for the "did you mean" of an error.
//
// A candidate is near when it is the name in another letter case, begins
// with it, or lies within a few edits of it (a character added, dropped,
// changed, or two neighbours swapped: "reprot" is one edit from "report"),
// letter case aside; the more characters the name has, the more edits are
// allowed, up to a third of them. Case-insensitive matches come first, then
// prefixes, then the fewest edits; ties keep the candidates' order. Only
// those about as near as the nearest are offered, and a name in another
// letter case alone: "Report" suggests "report", not "import" as well.
#ifndef TALLYSCOPE_KIV_CLI_SUGGESTIONS_H_
#define TALLYSCOPE_KIV_CLI_SUGGESTIONS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/model/model.h"

namespace kiv::cli {

// At most `most` of `candidates` (UTF-8), nearest first; none when no
// candidate is near. A candidate equal to `given` is no suggestion.
std::vector<std::string> NearestMatches(std::string_view given,
                                        const std::vector<std::string>& candidates,
                                        std::size_t most = 3);

// "; did you mean X?" or "; did you mean X, Y or Z?" with each match shown
// by `show`, or "" when there are none.
std::string DidYouMean(const std::vector<std::string>& matches,
                       std::string (*show)(std::string_view));

// The paths of `model`'s groups nearest to `path`, which names none: by the
// whole path, and when `path` holds no "/" by the groups' own names too
// ("web ui" finds "Billing/Web UI").
std::vector<std::string> NearestGroups(const model::Model& model, std::string_view path);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_SUGGESTIONS_H_
