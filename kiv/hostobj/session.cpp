#include "kiv/hostobj/session.h"

#include <utility>

#include "kiv/hostobj/objects.h"

namespace kiv::hostobj {

HostSession::HostSession(std::shared_ptr<const model::Model> model)
    : state_(std::make_shared<SessionState>()) {
  state_->model = std::move(model);
  repository_ = hostobj::MakeRepository(state_);
}

HostSession::~HostSession() { Close(); }

const model::Model* HostSession::model() const { return state_->model.get(); }

HostCalls& HostSession::calls() { return state_->calls; }

com::Status HostSession::SelectGroup(const com::Text& path) {
  if (path.is_null()) {
    state_->current_group = -1;
    return com::Status::Ok();
  }
  if (!state_->model) return com::Status::Failed("the repository is closed");
  int32_t group = -1;
  COM_RETURN_IF_ERROR(state_->model->FindGroup(path, &group));
  state_->current_group = group;
  return com::Status::Ok();
}

com::Status HostSession::SelectItem(const com::Text& path) {
  if (path.is_null()) {
    state_->current_item = -1;
    return com::Status::Ok();
  }
  if (!state_->model) return com::Status::Failed("the repository is closed");
  int32_t item = -1;
  COM_RETURN_IF_ERROR(state_->model->FindItem(path, &item));
  state_->current_item = item;
  return com::Status::Ok();
}

void HostSession::SelectGroupIndex(int32_t group) {
  const bool valid = state_->model && ((group >= 0 && group < state_->model->group_count()) ||
                                       group == kWholeRepository);
  state_->current_group = valid ? group : -1;
}

void HostSession::SelectItemIndex(int32_t item) {
  const bool valid = state_->model && item >= 0 && item < state_->model->item_count();
  state_->current_item = valid ? item : -1;
}

int32_t HostSession::current_group() const { return state_->current_group; }
int32_t HostSession::current_item() const { return state_->current_item; }

void HostSession::SetViewHost(ViewHost* views) {
  if (!state_->model) return;
  state_->views = views;
}

void HostSession::Close() {
  // Objects that outlive the session keep the state; only what it refers to
  // goes. The spares go last: releasing them may run their destructors,
  // which look at the state.
  state_->model.reset();
  state_->views = nullptr;
  state_->current_group = -1;
  state_->current_item = -1;
  com::Ref<host::ITestRecord> spare_test = std::move(state_->spare_test);
  com::Ref<host::IMaintenanceRecord> spare_maintenance = std::move(state_->spare_maintenance);
}

bool HostSession::closed() const { return !state_->model; }

}  // namespace kiv::hostobj
