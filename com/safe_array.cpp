/*
 * Builds arrays from their bounds and turns a list of indices into an offset in one flat vector of
 * cells. The constructor and Create share CellCount for checking bounds. The header answers the
 * common one- and two-index checks from near_, and comes here for the general path and for wording
 * failures.
 */
#include "com/safe_array.h"

#include <limits>
#include <stdexcept>
#include <string>

namespace com {
namespace {

// Multiplies the extents, refusing more than 2^31 cells by dividing before it multiplies: for {0,
// 65535} twice, 65536 exceeds 2^31 / 65536 = 32768. *count is set only on success.
bool CellCount(std::span<const Bound> bounds, std::size_t* count) {
  std::size_t cells = 1;
  for (const Bound& b : bounds) {
    // In 64 bits, since the full int32_t range has 2^32 values.
    const int64_t extent = int64_t{b.upper} - int64_t{b.lower} + 1;
    if (extent < 0) return false;
    if (extent != 0 && cells > (std::size_t{1} << 31) / static_cast<std::size_t>(extent)) {
      return false;
    }
    cells *= static_cast<std::size_t>(extent);
  }
  *count = bounds.empty() ? 0 : cells;
  return true;
}

}  // namespace

SafeArray::SafeArray(std::vector<Bound> bounds) : bounds_(std::move(bounds)) {
  std::size_t cells;
  if (!CellCount(bounds_, &cells)) throw std::length_error("SafeArray: bad bounds");
  cells_.resize(cells);
  // near_ repeats bounds_ and must agree with it; dims is the full count, even above 2.
  near_.dims = bounds_.size();
  for (std::size_t d = 0; d < 2 && d < bounds_.size(); ++d) {
    near_.first[d] = bounds_[d];
    near_.extent[d] = static_cast<uint64_t>(int64_t{bounds_[d].upper} - bounds_[d].lower + 1);
  }
}

Status SafeArray::Create(std::span<const Bound> bounds, SafeArray* out) {
  std::size_t cells;
  // Checked first so that the constructor does not throw for these bounds. Unlike the constructor,
  // this refuses an empty list.
  if (bounds.empty() || !CellCount(bounds, &cells)) {
    return Status::InvalidArgument("array bounds");
  }
  *out = SafeArray(std::vector<Bound>(bounds.begin(), bounds.end()));
  return Status::Ok();
}

// Dimensions count from 0 in the code but from 1 in the message.
Status SafeArray::IndexFailure(std::size_t dim, int32_t index) const {
  if (dim >= bounds_.size()) {
    return Status::SubscriptOutOfRange("dimension " + std::to_string(dim + 1) + " of " +
                                       std::to_string(bounds_.size()));
  }
  const Bound& b = bounds_[dim];
  if (index < b.lower || index > b.upper) {
    return Status::SubscriptOutOfRange("index " + std::to_string(index) + " outside " +
                                       std::to_string(b.lower) + " to " + std::to_string(b.upper));
  }
  return Status::Ok();
}

Status SafeArray::Offset(std::span<const int32_t> indices, std::size_t* offset) const {
  if (indices.size() != bounds_.size()) {
    return Status::SubscriptOutOfRange(std::to_string(indices.size()) + " indices for " +
                                       std::to_string(bounds_.size()) + " dimensions");
  }
  std::size_t at = 0;
  for (std::size_t d = 0; d < indices.size(); ++d) {
    COM_RETURN_IF_ERROR(CheckIndex(d, indices[d]));
    const Bound& b = bounds_[d];
    // Row-major: in a 31 by 31 table from 0, indices (2, 5) give 2, then 2 * 31 + 5 = 67.
    at = at * static_cast<std::size_t>(int64_t{b.upper} - b.lower + 1) +
         static_cast<std::size_t>(int64_t{indices[d]} - b.lower);
  }
  *offset = at;
  return Status::Ok();
}

Status SafeArray::At(std::span<const int32_t> indices, Variant** cell) {
  std::size_t at;
  COM_RETURN_IF_ERROR(Offset(indices, &at));
  *cell = &cells_[at];
  return Status::Ok();
}

Status SafeArray::At(std::span<const int32_t> indices, const Variant** cell) const {
  std::size_t at;
  COM_RETURN_IF_ERROR(Offset(indices, &at));
  *cell = &cells_[at];
  return Status::Ok();
}

// Reached when Offset2 finds no cell; the general path then names the cause, such as "2 indices
// for 3 dimensions".
Status SafeArray::AtSlow(int32_t i, int32_t j, Variant** cell) {
  const int32_t indices[] = {i, j};
  return At(std::span<const int32_t>(indices), cell);
}

Status SafeArray::AtSlow(int32_t i, int32_t j, const Variant** cell) const {
  const int32_t indices[] = {i, j};
  return At(std::span<const int32_t>(indices), cell);
}

}  // namespace com
