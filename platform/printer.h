// Printer: the default printer, as the view's "Print" uses it.
//
// Its drawing units are twips (1440 to the inch), measured from the top left
// corner of the drawing area. The first drawing starts a document; EndDoc
// sends it to the printer. A document still open when the printer goes away
// is abandoned, not printed.
#ifndef TALLYSCOPE_PLATFORM_PRINTER_H_
#define TALLYSCOPE_PLATFORM_PRINTER_H_

#include "com/status.h"
#include "platform/picture.h"

namespace platform {

class Printer {
 public:
  virtual ~Printer() = default;

  // Width of the drawing area, in twips.
  virtual com::Status ScaleWidth(float* width) = 0;
  // Draws `picture` scaled into the rectangle, in twips.
  virtual com::Status PaintPicture(const Picture& picture, float left, float top, float width,
                                   double height) = 0;
  // Ends the document and sends it to the printer.
  virtual com::Status EndDoc() = 0;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_PRINTER_H_
