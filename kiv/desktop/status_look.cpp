#include "kiv/desktop/status_look.h"

namespace kiv::desktop {

std::optional<QColor> StatusColour(const QString& status) {
  // The charts' tones, darkened to be read as text on a light ground.
  struct Look {
    const char* status;
    QRgb colour;
  };
  static constexpr Look kLooks[] = {
      {"Pass", 0x3B7D34},     {"Fail", 0xC8373A},      {"Not Run", 0x6E6A68},
      {"Deferred", 0xB36B12}, {"Cancelled", 0x79706E},
  };
  for (const Look& look : kLooks) {
    if (status == QLatin1String(look.status)) return QColor(look.colour);
  }
  return std::nullopt;
}

}  // namespace kiv::desktop
