/*
 * Finds the listed text closest to a given one by ranking each candidate and keeping the lowest
 * rank. Both sides are folded first, and an edit distance is computed just for pairs that are
 * neither equal nor prefixes of each other.
 */
#include "kiv/import/listed_texts.h"

#include <algorithm>
#include <cstddef>

namespace kiv::import {
namespace {

// Folds A to Z alone; a letter such as "Ä" keeps its case and counts as different from "ä".
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

std::u16string Folded(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  std::u16string out(text);
  for (char16_t& c : out) c = Lower(c);
  return out;
}

// Edit distance held in one row: `row[j]` is the cost of turning the part of `a` read so far into
// the first j characters of `b`. "opne" to "open" gives 2, which Nearest ranks as 4.
std::size_t Edits(const std::u16string& a, const std::u16string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

// The result refers into `listed`, so it is valid only while that vector lives unchanged.
const std::u16string& Nearest(std::u16string_view text, const std::vector<std::u16string>& listed) {
  const std::u16string folded = Folded(text);
  // Ranks: 0 equal folded, 1 a prefix either way, then 2 + edits.
  std::size_t best = 0;
  std::size_t best_rank = SIZE_MAX;
  for (std::size_t k = 0; k < listed.size(); ++k) {
    const std::u16string candidate = Folded(listed[k]);
    std::size_t rank = 0;
    if (candidate != folded) {
      // An empty text begins every other one, so it is kept out of the prefix rank and judged by
      // edits.
      const bool prefix = !candidate.empty() && !folded.empty() &&
                          (candidate.starts_with(folded) || folded.starts_with(candidate));
      rank = prefix ? 1 : 2 + Edits(folded, candidate);
    }
    if (rank < best_rank) {
      best_rank = rank;
      best = k;
    }
  }
  return listed[best];
}

}  // namespace kiv::import
