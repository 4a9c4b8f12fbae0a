// MessageBox: a modal message to the user, which waits until it is closed.
//
// `style` is the sum of the usual button and icon values: 0 OK, 1 OK and
// Cancel, 4 Yes and No; 16 stop icon, 32 question, 48 exclamation,
// 64 information. *button receives the button pressed (1 OK, 2 Cancel,
// 6 Yes, 7 No).
#ifndef TALLYSCOPE_PLATFORM_MESSAGE_BOX_H_
#define TALLYSCOPE_PLATFORM_MESSAGE_BOX_H_

#include <cstdint>

#include "com/status.h"
#include "com/text.h"

namespace platform {

inline constexpr int32_t kStyleOkOnly = 0;
inline constexpr int32_t kStyleCritical = 16;
inline constexpr int32_t kStyleInformation = 64;
inline constexpr int32_t kButtonOk = 1;

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  virtual com::Status Show(const com::Text& prompt, int32_t style, const com::Text& title,
                           int32_t* button) = 0;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_MESSAGE_BOX_H_
