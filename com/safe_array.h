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
  static Status Create(std::span<const Bound> bounds, SafeArray* out);

  std::size_t dims() const { return bounds_.size(); }
  const Bound& bound(std::size_t dim) const { return bounds_[dim]; }
  std::size_t size() const { return cells_.size(); }

  // Ok when `index` lies within dimension `dim` (counted from 0).
  Status CheckIndex(std::size_t dim, int32_t index) const;

  Status At(std::span<const int32_t> indices, Variant** cell);
  Status At(std::span<const int32_t> indices, const Variant** cell) const;
  Status At(int32_t i, Variant** cell) { return At(std::span<const int32_t>(&i, 1), cell); }
  Status At(int32_t i, int32_t j, Variant** cell);
  Status At(int32_t i, int32_t j, const Variant** cell) const;

  friend bool operator==(const SafeArray&, const SafeArray&) = default;

 private:
  Status Offset(std::span<const int32_t> indices, std::size_t* offset) const;

  std::vector<Bound> bounds_;
  std::vector<Variant> cells_;  // first index varies slowest
};

}  // namespace com

#endif  // TALLYSCOPE_COM_SAFE_ARRAY_H_
