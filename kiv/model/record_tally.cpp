/*
 * Walks the group tree with an explicit stack and adds up, item by item, the spans and texts that
 * the model hands out. The starting group is passed with every request as the place to read from,
 * so the first item's request loads the whole subtree and later ones find their records in memory.
 * A negative group repeats the walk from each top-level group into the same tally. The first
 * failed load ends the walk and leaves the counts reached so far.
 */
#include "kiv/model/record_tally.h"

namespace kiv::model {
namespace {

// Grows the vector when an id lies past its end: id 5 on three counts makes six, with the new ones
// at 0 before the increment.
void Add(std::vector<int64_t>& counts, TextId text) {
  if (text >= counts.size()) counts.resize(text + 1, 0);
  ++counts[text];
}

// Adds `root` and everything below it, without recursion: trees may be deep.
com::Status TallySubtree(const Model& model, int32_t root, Tallied which, bool by_text,
                         RecordTally* tally) {
  const bool tests = which != Tallied::kMaintenance;
  const bool maintenance = which != Tallied::kTests;
  std::vector<int32_t> pending = {root};
  while (!pending.empty()) {
    const Model::Group& group = model.group(pending.back());
    pending.pop_back();
    ++tally->groups;
    for (int32_t item : group.items) {
      ++tally->items;
      if (tests) {
        const TestRecords* records = nullptr;
        COM_RETURN_IF_ERROR(model.TestsOf(item, &records, root));
        const Span span = records->by_item[static_cast<std::size_t>(item)];
        tally->tests += span.size();
        for (uint32_t r = span.begin; by_text && r < span.end; ++r) {
          Add(tally->test_statuses, records->status[r]);
          ++tally->test_kinds[records->kind[r]];
        }
      }
      if (maintenance) {
        const MaintenanceRecords* records = nullptr;
        COM_RETURN_IF_ERROR(model.MaintenanceOf(item, &records, root));
        const Span span = records->by_item[static_cast<std::size_t>(item)];
        tally->maintenance += span.size();
        for (uint32_t r = span.begin; by_text && r < span.end; ++r) {
          Add(tally->maintenance_categories, records->category[r]);
          Add(tally->maintenance_statuses, records->status[r]);
        }
      }
    }
    // Pushed in reverse because the last entry is taken first: sub-groups 4 and 7 go in as 7, 4
    // and come out as 4, then 7, which keeps the walk in tree order.
    pending.insert(pending.end(), group.groups.rbegin(), group.groups.rend());
  }
  return com::Status::Ok();
}

}  // namespace

com::Status TallyRecordsBelow(const Model& model, int32_t group, Tallied which,
                              RecordTally* tally, bool by_text) {
  *tally = RecordTally{};
  const std::size_t texts = model.texts().size();
  if (by_text && which != Tallied::kMaintenance) tally->test_statuses.assign(texts, 0);
  if (by_text && which != Tallied::kTests) {
    tally->maintenance_categories.assign(texts, 0);
    tally->maintenance_statuses.assign(texts, 0);
  }
  if (group >= 0) return TallySubtree(model, group, which, by_text, tally);
  for (int32_t top : model.top_groups()) {
    COM_RETURN_IF_ERROR(TallySubtree(model, top, which, by_text, tally));
  }
  return com::Status::Ok();
}

}  // namespace kiv::model
