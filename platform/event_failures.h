// EventFailures: where a control's event dispatch takes a failed handler.
//
// A button's click handler that fails ends at once; its failure goes to the
// control's event dispatch, which hands it here. The program goes on; the
// desktop tells the user what failed, a scripted session records it.
#ifndef TALLYSCOPE_PLATFORM_EVENT_FAILURES_H_
#define TALLYSCOPE_PLATFORM_EVENT_FAILURES_H_

#include "com/status.h"
#include "com/text.h"

namespace platform {

class EventFailures {
 public:
  virtual ~EventFailures() = default;
  // `control` and `event` name the handler ("cmdPrint", "Click").
  virtual void HandlerFailed(const com::Text& control, const com::Text& event,
                             const com::Status& failure) = 0;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_EVENT_FAILURES_H_
