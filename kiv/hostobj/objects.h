// The state the host objects of one session share, and the Repository made
// over it. Internal to kiv/hostobj: others use HostSession (session.h).
//
// Every object holds the state, so that the state (the tally of calls above
// all) lives as long as any object does: by a shared pointer, except an
// item's record list and its enumerator, which hold the item and the list
// they came from; closing the session empties `model`, which every call
// checks after counting itself.
//
// Speed: a report costs per test record one enumerator step, one Status and
// two Kind calls. A record object is a position in the model's columns, so
// the enumerator keeps the object it handed out last and, when that came
// back (the caller released it), points it at the next record instead of
// allocating another; between enumerators one spare per record kind waits in
// the state. Counting a call is an array increment and a comparison, and a
// call that goes on takes one branch past everything that would stop it.
#ifndef TALLYSCOPE_KIV_HOSTOBJ_OBJECTS_H_
#define TALLYSCOPE_KIV_HOSTOBJ_OBJECTS_H_

#include <cstdint>
#include <memory>

#include "com/ref.h"
#include "host/repository.h"
#include "kiv/hostobj/host_calls.h"
#include "kiv/hostobj/view_host.h"
#include "kiv/model/model.h"

namespace kiv::hostobj {

struct SessionState {
  HostCalls calls;
  std::shared_ptr<const model::Model> model;  // null once the session closed
  int32_t current_group = -1;
  int32_t current_item = -1;
  ViewHost* views = nullptr;
  // The session took a new model in this state's place (the repository was
  // read again): `model` is null, and a call says why.
  bool replaced = false;
  // Record objects left over by finished enumerators, for the next one.
  // They refer back to this state, so closing must drop them.
  com::Ref<host::ITestRecord> spare_test;
  com::Ref<host::IMaintenanceRecord> spare_maintenance;
};

// Where the session's one Repository finds the state it serves from. An
// add-in keeps that Repository for as long as it is loaded, so a session
// that takes a new model puts a new state here rather than making another
// Repository; the objects of the old state then refuse every call, as
// after Close(). Only the Repository reads it, a few times a report, so
// the calls a walk makes millions of times go on straight to their state.
struct CurrentState {
  std::shared_ptr<SessionState> state;
};

com::Ref<host::IRepository> MakeRepository(std::shared_ptr<CurrentState> current);

}  // namespace kiv::hostobj

#endif  // TALLYSCOPE_KIV_HOSTOBJ_OBJECTS_H_
