// Clipboard: the system clipboard, as the chart and the view use it.
//
// Putting a picture replaces the clipboard's content with it in three forms:
// the vector picture itself in the standard metafile-picture format (number 3,
// kPictureFormat), which GetPicture reads back, plus image/svg+xml and
// image/png so that other programs can paste the chart; and, when the
// picture carries text (a chart's table), that text as text/plain beside
// them, so that a paste into a spreadsheet gives the numbers.
#ifndef TALLYSCOPE_PLATFORM_CLIPBOARD_H_
#define TALLYSCOPE_PLATFORM_CLIPBOARD_H_

#include <cstdint>

#include "com/status.h"
#include "platform/picture.h"

namespace platform {

inline constexpr int32_t kPictureFormat = 3;

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  virtual com::Status SetPicture(const Picture& picture) = 0;
  // The picture the clipboard holds in `format`. Only kPictureFormat is
  // known (InvalidArgument otherwise). A clipboard that holds no picture
  // gives an empty picture (width and height 0), not a failure.
  virtual com::Status GetPicture(int32_t format, Picture* picture) = 0;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_CLIPBOARD_H_
