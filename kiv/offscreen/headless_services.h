// The message box and the event-failure sink of a host without a screen.
//
// The desktop's message box waits until a user closes it, and its sink of
// failed handlers tells the user in a box of its own; `kiv report` and
// `kiv run` have no user to wait for. These keep what they were given
// instead, for the command to print or to write into its transcript:
//
//   kiv::offscreen::RecordingMessageBox boxes;
//   kiv::offscreen::RecordingEventFailures failures;
//   platform::ScopedServices services(&boxes, nullptr, &printer, &failures);
//
// Tests of the add-in and its views put them in place for the same reason.
#ifndef TALLYSCOPE_KIV_OFFSCREEN_HEADLESS_SERVICES_H_
#define TALLYSCOPE_KIV_OFFSCREEN_HEADLESS_SERVICES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "platform/event_failures.h"
#include "platform/message_box.h"

namespace kiv::offscreen {

// Every box shown, in order, each answered with OK at once.
class RecordingMessageBox : public platform::MessageBox {
 public:
  struct Shown {
    com::Text prompt;
    int32_t style;
    com::Text title;
  };

  com::Status Show(const com::Text& prompt, int32_t style, const com::Text& title,
                   int32_t* button) override;

  const std::vector<Shown>& shown() const { return shown_; }

 private:
  std::vector<Shown> shown_;
};

// Every failed handler, in order, also as lines "<control> <event>: <status
// name>".
class RecordingEventFailures final : public platform::EventFailures {
 public:
  struct Failure {
    com::Text control;
    com::Text event;
    com::Status status;
  };

  void HandlerFailed(const com::Text& control, const com::Text& event,
                     const com::Status& failure) override;

  const std::vector<Failure>& failures() const { return failures_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::vector<Failure> failures_;
  std::vector<std::string> lines_;
};

}  // namespace kiv::offscreen

#endif  // TALLYSCOPE_KIV_OFFSCREEN_HEADLESS_SERVICES_H_
