#include "kiv/cli/suggestions.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <limits>
#include <string>

#include "com/utf8.h"

namespace kiv::cli {
namespace {

using Folded = std::u32string;

// The C library's Unicode letter cases, whatever locale the process runs in
// (C.UTF-8 is built into the C library); null where even that is missing,
// and then only ASCII letters fold.
locale_t UnicodeCases() {
  static const locale_t cases = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return cases;
}

// Simple case folding: a letter's upper case taken to lower case, so that
// "ß" and "ẞ", "ς" and "Σ" fold alike.
Folded Fold(std::string_view utf8) {
  const locale_t cases = UnicodeCases();
  Folded folded;
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = com::utf8::DecodeOne(utf8, &i);
    if (cases) {
      const wint_t wide = static_cast<wint_t>(c);
      folded.push_back(static_cast<char32_t>(::towlower_l(::towupper_l(wide, cases), cases)));
    } else {
      folded.push_back(c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c);
    }
  }
  return folded;
}

// Edits from `a` to `b`: insertions, deletions, substitutions and swaps of
// two neighbours (the optimal string alignment distance).
std::size_t Edits(const Folded& a, const Folded& b) {
  const std::size_t n = static_cast<std::size_t>(a.size());
  const std::size_t m = static_cast<std::size_t>(b.size());
  // d[i][j] is the number of edits from the first i characters of `a` to the first j of `b`.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // For "reprot" and "report" this applies at i = j = 5: d[3][3] + 1 = 1, where two
      // substitutions would make 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::vector<std::string> NearestMatches(std::string_view given,
                                        const std::vector<std::string>& candidates,
                                        std::size_t most) {
  const Folded folded = Fold(given);
  const std::size_t length = static_cast<std::size_t>(folded.size());
  // A third of the length, rounded up and kept within 1 to 4: 3 characters allow 1 edit, 4 allow
  // 2, 10 or more allow 4.
  const std::size_t allowed = std::clamp<std::size_t>((length + 2) / 3, 1, 4);
  struct Near {
    std::size_t rank;  // 0 letter case only, 1 a prefix, 2 + edits
    std::size_t order;
  };
  std::vector<Near> near;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (candidates[i] == given) continue;
    const Folded other = Fold(candidates[i]);
    std::size_t rank = std::numeric_limits<std::size_t>::max();
    if (other == folded) {
      rank = 0;
    } else if (length >= 2 && other.size() > folded.size() &&
               std::equal(folded.begin(), folded.end(), other.begin())) {
      rank = 1;
    } else if (const std::size_t edits = Edits(folded, other); edits <= allowed) {
      // Equal names were caught above, so edits is at least 1 and the rank at least 3, behind
      // every prefix.
      rank = 2 + edits;
    }
    if (rank != std::numeric_limits<std::size_t>::max()) near.push_back({rank, i});
  }
  std::stable_sort(near.begin(), near.end(),
                   [](const Near& a, const Near& b) { return a.rank < b.rank; });
  std::vector<std::string> matches;
  for (const Near& n : near) {
    // Far behind the best is no longer what was meant; beside the name in
    // another letter case, nothing else is.
    const std::size_t best = near.front().rank;
    // A best rank of 1 admits up to 2, so prefixes shut out edited names; a best of 3 admits 3 and
    // 4. The list is sorted, so the first one too far ends the loop.
    if (matches.size() == most || n.rank > (best == 0 ? 0 : best + 1)) break;
    if (std::find(matches.begin(), matches.end(), candidates[n.order]) == matches.end()) {
      matches.push_back(candidates[n.order]);
    }
  }
  return matches;
}

std::string DidYouMean(const std::vector<std::string>& matches,
                       std::string (*show)(std::string_view)) {
  if (matches.empty()) return {};
  std::string text = "; did you mean ";
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (i > 0) text += i + 1 == matches.size() ? " or " : ", ";
    text += show(matches[i]);
  }
  return text + "?";
}

std::vector<std::string> NearestGroups(const model::Model& model, std::string_view path) {
  std::vector<std::string> paths;
  std::vector<std::string> names;
  for (int32_t g = 0; g < model.group_count(); ++g) {
    paths.push_back(model.GroupPath(g).ToUtf8());
    names.push_back(model.group(g).name.ToUtf8());
  }
  std::vector<std::string> matches = NearestMatches(path, paths);
  if (path.find('/') == std::string_view::npos) {
    for (const std::string& name : NearestMatches(path, names)) {
      for (std::size_t g = 0; g < names.size(); ++g) {
        // A top-level group's path is its name and was already judged among the paths. Other
        // groups that share the name are each added.
        if (names[g] != name || paths[g] == names[g]) continue;
        if (std::find(matches.begin(), matches.end(), paths[g]) == matches.end()) {
          matches.push_back(paths[g]);
        }
      }
    }
  }
  // Matches by whole path were added first, so those by name are cut first.
  if (matches.size() > 3) matches.resize(3);
  return matches;
}

}  // namespace kiv::cli
