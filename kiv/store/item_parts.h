// ItemPart, JoinItems and OrderGroups: the tree of a repository read in
// parts by id, by several connections at once, and put together into a
// model's groups and items.
//
// Opening a large repository reads hundreds of thousands of item rows, and
// a connection hands them out one at a time, so both stores cut the items
// table into ranges of ids, read each range on a connection and a thread of
// its own into an ItemPart, and put the parts together in id order, as one
// scan would have left them. A part keeps the rows in the model's form
// (names already UTF-16, one buffer per part) so that putting the parts
// together is copying.
#ifndef TALLYSCOPE_KIV_STORE_ITEM_PARTS_H_
#define TALLYSCOPE_KIV_STORE_ITEM_PARTS_H_

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "kiv/model/model.h"
#include "kiv/store/id_map.h"

namespace kiv::store {

// A growable array of a trivial type whose new room is not initialised, so
// that the thread filling it is the first to touch its pages, once.
template <class T>
class Buffer {
 public:
  std::size_t size() const { return size_; }
  const T* data() const { return data_.get(); }
  const T& operator[](std::size_t i) const { return data_[i]; }
  // Room for `more` elements after the last.
  T* Room(std::size_t more) {
    if (more > capacity_ - size_) Reserve(std::max(size_ + more, 2 * capacity_));
    return data_.get() + size_;
  }
  void Reserve(std::size_t n) {
    if (n <= capacity_) return;
    auto bigger = std::make_unique_for_overwrite<T[]>(n);
    if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_ * sizeof(T));
    data_ = std::move(bigger);
    capacity_ = n;
  }
  // Counts `n` elements written at Room() in.
  void Grown(std::size_t n) { size_ += n; }
  void Push(T value) {
    *Room(1) = value;
    ++size_;
  }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// The rows of the items table with ids in [low, high], in id order, as read
// by one connection.
struct ItemPart {
  int64_t low = 0;
  int64_t high = 0;
  std::size_t count = 0;
  // Ids first_id, first_id + 1, ... while `ids` is empty.
  int64_t first_id = 0;
  Buffer<int64_t> ids;
  Buffer<int64_t> group;
  Buffer<int64_t> seq;
  Buffer<uint32_t> name_end;  // in `names`, after row k's name
  Buffer<char16_t> names;
  // Rows read and their name units so far, for another thread's estimate.
  std::atomic<uint64_t> progress_rows{0};
  std::atomic<uint64_t> progress_units{0};

  // Room for `rows` rows with names of about 32 units.
  void Reserve(std::size_t rows);
  // Appends a row, its name as UTF-8 (malformed bytes as the replacement
  // character). False, with nothing appended, when the names would pass
  // what a model can hold.
  bool Add(int64_t id, int64_t group_id, int64_t position, std::string_view utf8);
};

// Puts the parts `read` (in id order, the first starting at id `low`)
// together into parts.items and parts.item_names, and the items into their
// groups in order of position; fills `item_ids` and `item_index` with the
// items' ids. `group_ids` maps group ids to the indices of parts.groups.
// Failures start with `origin`, the repository as the user named it.
com::Status JoinItems(const std::string& origin, std::deque<ItemPart>& read, int64_t low,
                      const IdMap& group_ids, model::Model::Parts& parts, IdList* item_ids,
                      IdMap* item_index);

// Puts `list` (indices into `seq`) in order of position.
template <class Seq>
void ByPosition(std::vector<int32_t>& list, const std::vector<Seq>& seq) {
  const auto before = [&](int32_t a, int32_t b) {
    return seq[static_cast<std::size_t>(a)] < seq[static_cast<std::size_t>(b)];
  };
  if (!std::is_sorted(list.begin(), list.end(), before)) {
    std::stable_sort(list.begin(), list.end(), before);
  }
}

// Puts the groups of `parts` in order of position by `group_seq` (a group's
// position, by index) and checks that every group hangs below a top-level
// one: rows whose parents form a cycle would never be reached by a walk,
// so the repository is damaged. Failures start with `origin`.
com::Status OrderGroups(const std::string& origin, const std::vector<int64_t>& group_seq,
                        model::Model::Parts& parts);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_ITEM_PARTS_H_
