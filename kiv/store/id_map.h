// IdMap and IdList: between the ids of a table's rows and the dense indices
// the model numbers its groups, items and texts with.
//
// The store numbers the rows it writes 1..n, so for its own files an id is
// found by a subtraction; a file edited by hand may hold any ids, and still
// reads the same. Both answers cost no hashing per record, since a record's
// text id is looked up for every record read.
#ifndef TALLYSCOPE_KIV_STORE_ID_MAP_H_
#define TALLYSCOPE_KIV_STORE_ID_MAP_H_

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace kiv::store {

// Finds the index of an id. Ids 1..n (any run of consecutive ids) are found
// by subtraction, other ids near 0..n by position in a table, the rest by
// binary search.
class IdMap {
 public:
  void Reserve(std::size_t n) { pairs_.reserve(n); }
  void Add(int64_t id, int32_t index) { pairs_.push_back({id, index}); }
  // Call once all ids are in. False when an id repeats.
  bool Finish();
  // Ids first, first + 1, ... for indices 0, 1, ..., n - 1 (n < 2^31).
  void SetConsecutive(int64_t first, std::size_t n);

  // -1 when absent.
  int32_t Find(int64_t id) const {
    if (pairs_.empty()) {
      if (dense_.empty()) {
        const uint64_t at = static_cast<uint64_t>(id) - static_cast<uint64_t>(first_);
        return at < consecutive_ ? static_cast<int32_t>(at) : -1;
      }
      return id >= 0 && static_cast<uint64_t>(id) < dense_.size()
                 ? dense_[static_cast<std::size_t>(id)]
                 : -1;
    }
    const auto it = std::lower_bound(pairs_.begin(), pairs_.end(),
                                     std::pair<int64_t, int32_t>{id, INT32_MIN});
    return it != pairs_.end() && it->first == id ? it->second : -1;
  }

 private:
  std::vector<std::pair<int64_t, int32_t>> pairs_;
  std::vector<int32_t> dense_;
  int64_t first_ = 0;
  uint64_t consecutive_ = 0;  // with pairs_ and dense_ empty: ids first_ + [0, consecutive_)
};

// The ids of a table by index: first + i, as the store numbers them, or as
// listed.
struct IdList {
  int64_t first = 0;
  std::vector<int64_t> list;  // empty: first + i
  std::size_t count = 0;
  int64_t operator[](std::size_t i) const {
    return list.empty() ? first + static_cast<int64_t>(i) : list[i];
  }
  std::size_t size() const { return count; }
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_ID_MAP_H_
