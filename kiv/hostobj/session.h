// HostSession: one open repository as the host serves it to add-ins.
//
// The session owns the host state an add-in sees through the Repository
// object: the model, the user's current group and current item, the window
// maker for AddView, and the tally of host calls (HostCalls, host_calls.h),
// which counts every call of every host object of the session, enumerator
// steps included, and fails the calls it was told to fail.
//
// Lifetime: the host objects are counted references and may outlive the
// session: an add-in keeps the Repository in its module state until it is
// unloaded, and a view may keep what it was given. Close() (or the
// destructor) lets go of the model and the view host; from then on every
// call on any object of the session is still counted and fails with a host
// failure ("the repository is closed"), and every object is safe to release
// in any order.
//
// A repository read again (an import, from this host or from elsewhere)
// comes in by ReplaceModel: the add-ins keep the Repository they were
// given, and it serves the new model from then on.
//
// Selection: the host's user picks a group (or none) and an item (or none).
// With no current group, CurrentGroup answers no object; with no current
// item, CurrentItem answers 0. A new session has neither. The whole
// repository may be the current group too (kWholeRepository): CurrentGroup
// then answers a group above the top-level ones, whose groups they are and
// which holds no items of its own, so that a report counts everything.
//
// Not thread-safe: like every object of the model, a session belongs to the
// host's interface thread.
#ifndef TALLYSCOPE_KIV_HOSTOBJ_SESSION_H_
#define TALLYSCOPE_KIV_HOSTOBJ_SESSION_H_

#include <cstdint>
#include <memory>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "host/repository.h"
#include "kiv/hostobj/host_calls.h"
#include "kiv/hostobj/view_host.h"
#include "kiv/model/model.h"

namespace kiv::hostobj {

struct CurrentState;
// The current group that stands for the whole repository.
inline constexpr int32_t kWholeRepository = -2;

struct SessionState;

class HostSession {
 public:
  explicit HostSession(std::shared_ptr<const model::Model> model);
  ~HostSession();
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  // The session's Repository object; the same object on every call.
  com::Ref<host::IRepository> repository() const { return repository_; }
  // Null once closed.
  const model::Model* model() const;
  HostCalls& calls();

  // By path (see model.h); a null text selects nothing. A path that names
  // nothing is InvalidArgument and leaves the selection as it was.
  com::Status SelectGroup(const com::Text& path);
  com::Status SelectItem(const com::Text& path);
  // By index into the model; -1 selects nothing, kWholeRepository the
  // whole repository.
  void SelectGroupIndex(int32_t group);
  void SelectItemIndex(int32_t item);
  int32_t current_group() const;
  int32_t current_item() const;

  // Where AddView opens its windows; null (the start) makes AddView fail.
  void SetViewHost(ViewHost* views);

  // The repository was read again: `model` takes the place of the one
  // served now, behind the same Repository object. The current group and
  // item stay selected where `model` has their paths, and are no longer
  // selected where it does not. Every other object handed out before
  // points into the old model: from now on it fails every call, saying
  // that the repository was read again. The view host stays, and the tally
  // of calls goes on. Fails on a closed session, which stays closed.
  com::Status ReplaceModel(std::shared_ptr<const model::Model> model);

  void Close();
  bool closed() const;

 private:
  SessionState& state() const;

  std::shared_ptr<CurrentState> current_;
  com::Ref<host::IRepository> repository_;
};

}  // namespace kiv::hostobj

#endif  // TALLYSCOPE_KIV_HOSTOBJ_SESSION_H_
