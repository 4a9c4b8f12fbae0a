/*
 * Keeps a child's place in twips and pushes it to the widget in pixels: construction and both
 * forms of Move end in Apply, which never writes rounded values back.
 */
#include "view/control_site.h"

#include "platform/twips.h"

namespace view {

using platform::TwipsToPixels;

ControlSite::ControlSite(QWidget* widget, TwipRect form_geometry)
    : widget_(widget), geometry_(form_geometry) {
  Apply();
}

void ControlSite::Move(float left, float top) { Move(left, top, geometry_.width, geometry_.height); }

void ControlSite::Move(float left, float top, float width, float height) {
  geometry_ = {left, top, width, height};
  Apply();
}

void ControlSite::Apply() {
  // The QPointer turns null when the widget is destroyed; later moves then change only the stored
  // twips.
  if (!widget_) return;
  const int dpi_x = widget_->logicalDpiX();
  const int dpi_y = widget_->logicalDpiY();
  // Negative sizes cannot be shown; the twips keep them for the layout.
  widget_->setGeometry(TwipsToPixels(geometry_.left, dpi_x), TwipsToPixels(geometry_.top, dpi_y),
                       std::max(0, TwipsToPixels(geometry_.width, dpi_x)),
                       std::max(0, TwipsToPixels(geometry_.height, dpi_y)));
}

}  // namespace view
