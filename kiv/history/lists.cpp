/*
 * Answers the basic questions the lists share: which runs there are, which have results below a
 * group, and whether a group is known. Each goes to the one open history, and the full list of
 * runs is kept after its first reading, so HasRuns and FindRun cost no further read. RunsBelow
 * asks the history anew on each call.
 */
#include "kiv/history/lists.h"

#include <algorithm>

namespace kiv::history {

com::Status Lists::Open(store::Repository& repository, std::unique_ptr<Lists>* lists) {
  lists->reset();
  std::unique_ptr<store::History> history;
  COM_RETURN_IF_ERROR(repository.OpenHistory(&history));
  *lists = std::make_unique<Lists>(std::move(history), repository.name());
  return com::Status::Ok();
}

Lists::Lists(std::unique_ptr<store::History> history, std::string repository)
    : history_(std::move(history)), repository_(std::move(repository)) {}

// The pointer handed out is to the member itself, so it holds as long as this object does. A
// failed read leaves runs_loaded_ false, and the next call tries again.
com::Status Lists::Runs(const std::vector<store::Run>** runs) {
  if (!runs_loaded_) {
    std::vector<store::RunTally> all;
    COM_RETURN_IF_ERROR(history_->Runs("", &all));
    runs_.reserve(all.size());
    for (store::RunTally& r : all) runs_.push_back(std::move(r.run));
    runs_loaded_ = true;
  }
  *runs = &runs_;
  return com::Status::Ok();
}

com::Status Lists::RunsBelow(std::string_view group, std::vector<store::RunTally>* runs) {
  std::vector<store::RunTally> all;
  COM_RETURN_IF_ERROR(history_->Runs(group, &all));
  runs->clear();
  for (store::RunTally& r : all) {
    // Runs without a tally are dropped here, which is why callers use the tally without checking
    // it.
    if (r.tally) runs->push_back(std::move(r));
  }
  return com::Status::Ok();
}

com::Status Lists::HasRuns(bool* has) {
  const std::vector<store::Run>* runs = nullptr;
  COM_RETURN_IF_ERROR(Runs(&runs));
  *has = history_->keeps_runs() && !runs->empty();
  return com::Status::Ok();
}

// The run found points into runs_, so callers must not keep it beyond this object.
com::Status Lists::FindRun(int64_t number, const store::Run** run) {
  const std::vector<store::Run>* runs = nullptr;
  COM_RETURN_IF_ERROR(Runs(&runs));
  *run = nullptr;
  for (const store::Run& r : *runs) {
    if (r.number == number) *run = &r;
  }
  return com::Status::Ok();
}

com::Status Lists::GroupKnown(std::string_view group, bool* known) {
  *known = true;
  if (group.empty()) return com::Status::Ok();
  store::RecordQuery query;
  query.group_path = std::string(group);
  // No records are wanted, only the answer's group_found.
  query.most = 0;
  store::RecordsAnswer answer;
  COM_RETURN_IF_ERROR(history_->CurrentRecords(
      query, &answer, [](const store::CurrentRecord&, const store::Case*, const store::Result*) {
        return com::Status::Ok();
      }));
  if (answer.group_found) return com::Status::Ok();
  std::vector<store::RunTally> runs;
  COM_RETURN_IF_ERROR(RunsBelow(group, &runs));
  *known = !runs.empty();
  return com::Status::Ok();
}

std::string Lists::NoRunsSentence(std::string_view consequence) const {
  return repository_ + " holds no runs of test results (a run is one import of JUnit XML or of CSV test "
         "records), so " + std::string(consequence) + ".";
}

bool Below(std::string_view path, std::string_view group) {
  if (group.empty()) return true;
  // The slash check keeps siblings apart: "app/uikit/x" is not below "app/ui". The group's own
  // path is not below itself either.
  return path.size() > group.size() && path.starts_with(group) && path[group.size()] == '/';
}

}  // namespace kiv::history
