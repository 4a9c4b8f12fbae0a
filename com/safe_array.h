// SafeArray: an array of variants with a lower and an upper bound for each of
// its dimensions.
//
// Every access checks every index against its dimension and fails with
// SubscriptOutOfRange rather than touching memory outside the array; the
// number of indices must match the number of dimensions. The shape is fixed
// when the array is made: it is never resized.
//
//   com::SafeArray table({{0, 30}, {0, 30}});   // 31 by 31 empty cells
//   com::Variant* cell;
//   COM_RETURN_IF_ERROR(table.At(i, j, &cell));
#ifndef TALLYSCOPE_COM_SAFE_ARRAY_H_
#define TALLYSCOPE_COM_SAFE_ARRAY_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

#include "com/status.h"
#include "com/variant.h"

namespace com {

struct Bound {
  int32_t lower = 0;
  int32_t upper = -1;  // inclusive; upper = lower - 1 is an empty dimension
  friend bool operator==(const Bound&, const Bound&) = default;
};

class SafeArray {
 public:
  // All cells empty. Throws std::length_error for a dimension with
  // upper < lower - 1 or more cells than memory can hold; callers with
  // untrusted bounds use Create.
  explicit SafeArray(std::vector<Bound> bounds);
  SafeArray(std::initializer_list<Bound> bounds) : SafeArray(std::vector<Bound>(bounds)) {}
  SafeArray(const SafeArray&) = default;
  SafeArray& operator=(const SafeArray&) = default;
  // A moved-from array has no dimensions and no cells.
  SafeArray(SafeArray&& other) noexcept
      : bounds_(std::move(other.bounds_)), cells_(std::move(other.cells_)), near_(other.near_) {
    other.Forget();
  }
  SafeArray& operator=(SafeArray&& other) noexcept {
    if (this != &other) {
      bounds_ = std::move(other.bounds_);
      cells_ = std::move(other.cells_);
      near_ = other.near_;
      other.Forget();
    }
    return *this;
  }
  static Status Create(std::span<const Bound> bounds, SafeArray* out);

  std::size_t dims() const { return bounds_.size(); }
  const Bound& bound(std::size_t dim) const { return bounds_[dim]; }
  std::size_t size() const { return cells_.size(); }

  // Ok when `index` lies within dimension `dim` (counted from 0).
  Status CheckIndex(std::size_t dim, int32_t index) const {
    if (Within(dim, index)) [[likely]] return Status::Ok();
    return IndexFailure(dim, index);
  }

  Status At(std::span<const int32_t> indices, Variant** cell);
  Status At(std::span<const int32_t> indices, const Variant** cell) const;
  Status At(int32_t i, Variant** cell) { return At(std::span<const int32_t>(&i, 1), cell); }
  // A table's cells are reached two indices at a time, once or twice per
  // record a report counts, so the way through stays in the caller; the
  // general path reports what is wrong.
  Status At(int32_t i, int32_t j, Variant** cell) {
    if (Variant* found = Find(i, j)) [[likely]] {
      *cell = found;
      return Status::Ok();
    }
    return AtSlow(i, j, cell);
  }
  // The cell at (i, j) of a table of two dimensions, or null when there is
  // none: for a caller that reports a miss in its own words.
  Variant* Find(int32_t i, int32_t j) {
    Variant* cell = nullptr;
    return Find(i, j, &cell) ? cell : nullptr;
  }
  // The same as a test, leaving *cell as it was when there is no cell. The
  // indices may be wider than the bounds: a sum that left 32 bits lies
  // outside every dimension.
  bool Find(int64_t i, int64_t j, Variant** cell) {
    std::size_t offset;
    if (!Offset2(i, j, &offset)) return false;
    *cell = &cells_[offset];
    return true;
  }
  Status At(int32_t i, int32_t j, const Variant** cell) const {
    if (std::size_t offset; Offset2(i, j, &offset)) [[likely]] {
      *cell = &cells_[offset];
      return Status::Ok();
    }
    return AtSlow(i, j, cell);
  }

  friend bool operator==(const SafeArray&, const SafeArray&) = default;

 private:
  bool Within(std::size_t dim, int32_t index) const {
    if (dim < 2) {
      return dim < near_.dims && index >= near_.first[dim].lower && index <= near_.first[dim].upper;
    }
    return dim < bounds_.size() && index >= bounds_[dim].lower && index <= bounds_[dim].upper;
  }
  // The offset of cell (i, j) of a table of two dimensions, when it has
  // one. An index's distance from its lower bound, taken as unsigned, lies
  // below the extent exactly when the index lies within the bounds.
  bool Offset2(int64_t i, int64_t j, std::size_t* offset) const {
    const uint64_t row = static_cast<uint64_t>(i) - static_cast<uint64_t>(near_.first[0].lower);
    const uint64_t column = static_cast<uint64_t>(j) - static_cast<uint64_t>(near_.first[1].lower);
    if (near_.dims != 2 || row >= near_.extent[0] || column >= near_.extent[1]) return false;
    *offset = static_cast<std::size_t>(row * near_.extent[1] + column);
    return true;
  }
  void Forget() {
    bounds_.clear();
    cells_.clear();
    near_ = {};
  }
  Status IndexFailure(std::size_t dim, int32_t index) const;
  Status AtSlow(int32_t i, int32_t j, Variant** cell);
  Status AtSlow(int32_t i, int32_t j, const Variant** cell) const;
  Status Offset(std::span<const int32_t> indices, std::size_t* offset) const;

  std::vector<Bound> bounds_;
  std::vector<Variant> cells_;  // first index varies slowest
  // The number of dimensions and the first two bounds and extents again,
  // beside the object, so that checking a table's index reads no vector.
  struct Near {
    std::size_t dims = 0;
    Bound first[2];
    uint64_t extent[2] = {0, 0};  // upper - lower + 1
    friend bool operator==(const Near&, const Near&) = default;
  } near_;
};

}  // namespace com

#endif  // TALLYSCOPE_COM_SAFE_ARRAY_H_
