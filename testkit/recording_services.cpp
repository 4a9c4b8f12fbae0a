/*
 * Answers the message box, clipboard and printer calls of code under test and records them. Each
 * operation first counts its call in faults_, which may hand back an arranged failure, and does
 * its work only while the status is ok. Clipboard and printer calls then end in Logged, so a
 * failed call still leaves a line, while its output argument and the recorded state stay as they
 * were.
 */
#include "testkit/recording_services.h"

#include <cstdio>

namespace testkit {
namespace {

// Logs `entry`, marking it when the call failed.
com::Status Logged(std::vector<std::string>& log, std::string entry, com::Status status) {
  if (!status.ok()) entry += " failed";
  log.push_back(std::move(entry));
  return status;
}

// Nine significant digits tell any two floats apart, and %g drops trailing zeros: 14400 gives
// "14400", 7200.5 gives "7200.5".
std::string Number(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.9g", value);
  return buffer;
}

}  // namespace

com::Status FaultableMessageBox::Show(const com::Text& prompt, int32_t style,
                                      const com::Text& title, int32_t* button) {
  COM_RETURN_IF_ERROR(faults_.Count(0));
  COM_RETURN_IF_ERROR(RecordingMessageBox::Show(prompt, style, title, button));
  // Set after the base class has run, so button_ replaces any answer it gave; button may be null.
  if (button) *button = button_;
  return com::Status::Ok();
}

com::Status RecordingClipboard::SetPicture(const platform::Picture& picture) {
  com::Status s = faults_.Count(kSetPicture);
  if (s.ok()) picture_ = picture;
  return Logged(log_,
                "SetPicture(" + std::to_string(picture.Width()) + "x" +
                    std::to_string(picture.Height()) + ")",
                s);
}

com::Status RecordingClipboard::GetPicture(int32_t format, platform::Picture* picture) {
  com::Status s = faults_.Count(kGetPicture);
  // A refused format has already been counted, and is logged as failed.
  if (s.ok() && format != platform::kPictureFormat) {
    s = com::Status::InvalidArgument("clipboard format " + std::to_string(format));
  }
  if (s.ok()) *picture = picture_;
  return Logged(log_, "GetPicture(" + std::to_string(format) + ")", s);
}

com::Status RecordingPrinter::ScaleWidth(float* width) {
  com::Status s = faults_.Count(kScaleWidth);
  if (s.ok()) *width = scale_width_;
  return Logged(log_, "ScaleWidth", s);
}

com::Status RecordingPrinter::PaintPicture(const platform::Picture& picture, float left, float top,
                                           float width, double height) {
  com::Status s = faults_.Count(kPaintPicture);
  const Painted painted{picture.Width(), picture.Height(), left, top, width, height};
  if (s.ok()) {
    painted_.push_back(painted);
    open_document_.push_back(painted);
  }
  return Logged(log_,
                "PaintPicture(" + std::to_string(painted.picture_width) + "x" +
                    std::to_string(painted.picture_height) + " at " + Number(left) + ", " +
                    Number(top) + " size " + Number(width) + " x " + Number(height) + ")",
                s);
}

com::Status RecordingPrinter::EndDoc() {
  com::Status s = faults_.Count(kEndDoc);
  // Empties open_document_ for the next document. After a failed EndDoc the pictures stay there
  // and go into the next document that ends.
  if (s.ok()) documents_.push_back(std::exchange(open_document_, {}));
  return Logged(log_, "EndDoc", s);
}

}  // namespace testkit
