#include "kiv/hostobj/session.h"

#include <utility>

#include "kiv/hostobj/objects.h"

namespace kiv::hostobj {

namespace {

// Lets go of what `state` refers to; its objects, which may outlive it,
// then refuse every call.
void Empty(SessionState& state) {
  // The spares go last: releasing them may run their destructors, which
  // look at the state.
  state.model.reset();
  state.views = nullptr;
  state.current_group = -1;
  state.current_item = -1;
  com::Ref<host::ITestRecord> spare_test = std::move(state.spare_test);
  com::Ref<host::IMaintenanceRecord> spare_maintenance = std::move(state.spare_maintenance);
}

}  // namespace

HostSession::HostSession(std::shared_ptr<const model::Model> model)
    : current_(std::make_shared<CurrentState>()) {
  current_->state = std::make_shared<SessionState>();
  current_->state->model = std::move(model);
  repository_ = hostobj::MakeRepository(current_);
}

HostSession::~HostSession() { Close(); }

SessionState& HostSession::state() const { return *current_->state; }

const model::Model* HostSession::model() const { return state().model.get(); }

HostCalls& HostSession::calls() { return state().calls; }

com::Status HostSession::SelectGroup(const com::Text& path) {
  if (path.is_null()) {
    state().current_group = -1;
    return com::Status::Ok();
  }
  if (!state().model) return com::Status::Failed("the repository is closed");
  int32_t group = -1;
  COM_RETURN_IF_ERROR(state().model->FindGroup(path, &group));
  state().current_group = group;
  return com::Status::Ok();
}

com::Status HostSession::SelectItem(const com::Text& path) {
  if (path.is_null()) {
    state().current_item = -1;
    return com::Status::Ok();
  }
  if (!state().model) return com::Status::Failed("the repository is closed");
  int32_t item = -1;
  COM_RETURN_IF_ERROR(state().model->FindItem(path, &item));
  state().current_item = item;
  return com::Status::Ok();
}

void HostSession::SelectGroupIndex(int32_t group) {
  const bool valid = state().model && ((group >= 0 && group < state().model->group_count()) ||
                                        group == kWholeRepository);
  state().current_group = valid ? group : -1;
}

void HostSession::SelectItemIndex(int32_t item) {
  const bool valid = state().model && item >= 0 && item < state().model->item_count();
  state().current_item = valid ? item : -1;
}

int32_t HostSession::current_group() const { return state().current_group; }
int32_t HostSession::current_item() const { return state().current_item; }

void HostSession::SetViewHost(ViewHost* views) {
  if (!state().model) return;
  state().views = views;
}

com::Status HostSession::ReplaceModel(std::shared_ptr<const model::Model> model) {
  SessionState& old = state();
  if (!old.model) return com::Status::Failed("the repository is closed");
  if (!model) return com::Status::InvalidArgument("no repository to serve");
  auto next = std::make_shared<SessionState>();
  next->calls = old.calls;
  next->views = old.views;
  // Indices differ between the two models; paths carry the selection over.
  int32_t found = -1;
  if (old.current_group >= 0 &&
      model->FindGroup(old.model->GroupPath(old.current_group), &found).ok()) {
    next->current_group = found;
  }
  found = -1;
  if (old.current_item >= 0 && model->FindItem(old.model->ItemPath(old.current_item), &found).ok()) {
    next->current_item = found;
  }
  next->model = std::move(model);
  // The new state is in place before the old one is emptied: what emptying
  // releases may call the Repository.
  std::shared_ptr<SessionState> previous = std::exchange(current_->state, std::move(next));
  previous->replaced = true;
  Empty(*previous);
  return com::Status::Ok();
}

void HostSession::Close() {
  // Objects that outlive the session keep the state; only what it refers to
  // goes.
  Empty(state());
}

bool HostSession::closed() const { return !state().model; }

}  // namespace kiv::hostobj
