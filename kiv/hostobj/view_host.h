// ViewHost: what opens the windows that an add-in's AddView asks for.
//
// Repository.AddView (host/repository.h) hands its title and class name to
// the session's ViewHost, which opens a window with that title, creates the
// control of that class, places it in the window and returns the control.
// The desktop window opens real windows; headless sessions (reports written
// to files, scripted sessions, tests) keep windows that are never put on the
// screen (headless_views.h). The host objects know nothing of either, nor of
// Qt.
//
// The session also tells its ViewHost of every answer that
// Repository.CurrentGroup gives: an add-in asks for the current group right
// before it counts it into a view, so a host can show which group each view
// counted.
//
// A ViewHost belongs to whoever set it on the session and must outlive that
// setting (HostSession::SetViewHost); the session never deletes it.
#ifndef TALLYSCOPE_KIV_HOSTOBJ_VIEW_HOST_H_
#define TALLYSCOPE_KIV_HOSTOBJ_VIEW_HOST_H_

#include <cstdint>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "com/unknown.h"

namespace kiv::hostobj {

class ViewHost {
 public:
  // Opens a window titled `title` holding a new control of class
  // `class_name` and stores the control in *control. Fails with the failure
  // of creating the control (ClassNotRegistered, ...), and with TypeMismatch
  // when the object made is no control a window can hold; no window stays
  // open after a failure.
  virtual com::Status AddView(const com::Text& title, const com::Text& class_name,
                              com::Ref<com::IUnknown>* control) = 0;

  // Repository.CurrentGroup has just answered `group` (an index into the
  // session's model), or no object when `group` is -1.
  virtual void CurrentGroupGiven(int32_t group) { (void)group; }

 protected:
  ~ViewHost() = default;
};

}  // namespace kiv::hostobj

#endif  // TALLYSCOPE_KIV_HOSTOBJ_VIEW_HOST_H_
