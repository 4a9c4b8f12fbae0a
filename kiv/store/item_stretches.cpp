/*
 * Turns loose item ids into sorted ranges, measures them, and deals them out in order to a fixed
 * number of parts.
 */
#include "kiv/store/item_stretches.h"

#include <algorithm>

namespace kiv::store {

ItemStretches StretchesOf(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ItemStretches stretches;
  for (int64_t id : ids) {
    // Sorted ids either touch the last stretch, repeat its end or open a new one: 5, 1, 2, 2 gives
    // (1,2), (5,5).
    if (!stretches.empty() && stretches.back().second + 1 >= id) {
      stretches.back().second = std::max(stretches.back().second, id);
    } else {
      stretches.push_back({id, id});
    }
  }
  return stretches;
}

int64_t SpanOf(const ItemStretches& stretches) {
  int64_t span = 0;
  for (const auto& [low, high] : stretches) span += high - low + 1;
  return span;
}

std::vector<ItemStretches> CutIntoParts(const ItemStretches& stretches, std::size_t n) {
  std::vector<ItemStretches> parts(n);
  const int64_t n_parts = static_cast<int64_t>(n);
  // Rounded up, so the shares together cover the span: (1,10), (20,24) in 2 parts has share 8,
  // giving (1,8) and (9,10), (20,24).
  const int64_t share = (SpanOf(stretches) + n_parts - 1) / n_parts;
  std::size_t part = 0;
  int64_t room = share;
  for (auto [low, high] : stretches) {
    while (low <= high) {
      const int64_t take = std::min(room, high - low + 1);
      parts[part].push_back({low, low + take - 1});
      low += take;
      room -= take;
      if (room == 0 && part + 1 < parts.size()) {
        ++part;
        room = share;
      }
    }
  }
  return parts;
}

}  // namespace kiv::store
