// Integer arithmetic that fails with Overflow instead of wrapping: the sums
// of loop counters and table indices, which must stop a computation when they
// leave their type's range.
#ifndef TALLYSCOPE_COM_CHECKED_H_
#define TALLYSCOPE_COM_CHECKED_H_

#include <cstdint>

#include "com/status.h"

namespace com {

inline Status CheckedAdd(int16_t a, int16_t b, int16_t* sum) {
  const int32_t wide = int32_t{a} + int32_t{b};
  if (wide < INT16_MIN || wide > INT16_MAX) return Status::Overflow("16-bit sum");
  *sum = static_cast<int16_t>(wide);
  return Status::Ok();
}

inline Status CheckedAdd(int32_t a, int32_t b, int32_t* sum) {
  const int64_t wide = int64_t{a} + int64_t{b};
  if (wide < INT32_MIN || wide > INT32_MAX) return Status::Overflow("32-bit sum");
  *sum = static_cast<int32_t>(wide);
  return Status::Ok();
}

}  // namespace com

#endif  // TALLYSCOPE_COM_CHECKED_H_
