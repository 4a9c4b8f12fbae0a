/*
 * Each call appends a copy of what it was given and returns at once, so a caller finds what one
 * step added by comparing the list's size before and after it.
 */
#include "kiv/offscreen/headless_services.h"

namespace kiv::offscreen {

com::Status RecordingMessageBox::Show(const com::Text& prompt, int32_t style,
                                      const com::Text& title, int32_t* button) {
  shown_.push_back({prompt, style, title});
  if (button) *button = platform::kButtonOk;
  return com::Status::Ok();
}

void RecordingEventFailures::HandlerFailed(const com::Text& control, const com::Text& event,
                                           const com::Status& failure) {
  failures_.push_back({control, event, failure});
  lines_.push_back(control.ToUtf8() + " " + event.ToUtf8() + ": " + failure.name());
}

}  // namespace kiv::offscreen
