// Twips: the unit of controls, their containers and the printer, 1440 to the
// inch.
//
// The form gives every position and size in twips and the layout computes
// in them (single precision); Qt places widgets in pixels. Conversions use
// the widget's logical resolution, so a form looks the same size on any
// screen, and round to the nearest pixel only when a widget is placed.
#ifndef TALLYSCOPE_PLATFORM_TWIPS_H_
#define TALLYSCOPE_PLATFORM_TWIPS_H_

#include <cmath>

namespace platform {

// An integer, so that each caller computes in its own precision.
inline constexpr int kTwipsPerInch = 1440;

inline float PixelsToTwips(int pixels, int dpi) {
  return static_cast<float>(pixels) * kTwipsPerInch / static_cast<float>(dpi);
}

inline int TwipsToPixels(float twips, int dpi) {
  return static_cast<int>(std::lround(twips * static_cast<float>(dpi) / kTwipsPerInch));
}

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_TWIPS_H_
