/*
 * Settles how an id will be looked up: Finish sorts the added pairs, refuses a repeated id, then
 * keeps a bare range, a table by id or the sorted pairs, and Find tells these apart by which
 * vectors are empty.
 */
#include "kiv/store/id_map.h"

namespace kiv::store {

bool IdMap::Finish() {
  // Ids come in ascending order from a table scan; sorting is for the rest.
  if (!std::is_sorted(pairs_.begin(), pairs_.end())) std::sort(pairs_.begin(), pairs_.end());
  for (std::size_t i = 1; i < pairs_.size(); ++i) {
    if (pairs_[i].first == pairs_[i - 1].first) return false;
  }
  bool consecutive = true;
  for (std::size_t i = 0; consecutive && i < pairs_.size(); ++i) {
    consecutive = pairs_[i].second == static_cast<int32_t>(i) &&
                  static_cast<uint64_t>(pairs_[i].first) - static_cast<uint64_t>(pairs_[0].first) == i;
  }
  if (consecutive) {
    SetConsecutive(pairs_.empty() ? 0 : pairs_.front().first, pairs_.size());
  } else if (pairs_.front().first >= 0 &&
             pairs_.back().first < static_cast<int64_t>(2 * pairs_.size() + 1024)) {
    // For 3 ids the limit is 2 * 3 + 1024 = 1030: ids 0, 5 and 1029 get 1030 entries, -1 in the
    // gaps.
    dense_.assign(static_cast<std::size_t>(pairs_.back().first) + 1, -1);
    for (const auto& [id, index] : pairs_) dense_[static_cast<std::size_t>(id)] = index;
    pairs_.clear();
    pairs_.shrink_to_fit();
  }
  return true;
}

void IdMap::SetConsecutive(int64_t first, std::size_t n) {
  pairs_.clear();
  pairs_.shrink_to_fit();
  dense_.clear();
  first_ = first;
  consecutive_ = n;
}

}  // namespace kiv::store
