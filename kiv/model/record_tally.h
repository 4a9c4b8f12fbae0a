// RecordTally: what the records below a group hold, counted by their texts
// and kinds.
//
// A report draws only the kinds and status texts it lists; a record with
// another ("pass", "Not run", kind 7) is counted by nobody the user sees.
// The tally is how the host tells its user what their data holds, and how
// many records lie below a group to compare a chart's sum with.
//
// Records are read as a report reads them (Model::TestsOf with the group as
// where the walk starts): one read of the subtree, and none at all when a
// report of it has just loaded them.
#ifndef TALLYSCOPE_KIV_MODEL_RECORD_TALLY_H_
#define TALLYSCOPE_KIV_MODEL_RECORD_TALLY_H_

#include <cstdint>
#include <map>
#include <vector>

#include "com/status.h"
#include "kiv/model/model.h"

namespace kiv::model {

struct RecordTally {
  int64_t groups = 0;  // the group itself and those below it
  int64_t items = 0;
  int64_t tests = 0;
  int64_t maintenance = 0;
  // Counts by TextId (Model::texts()), as many as there are texts; empty
  // for the kind of records that was not tallied.
  std::vector<int64_t> test_statuses;
  std::vector<int64_t> maintenance_categories;
  std::vector<int64_t> maintenance_statuses;
  std::map<int32_t, int64_t> test_kinds;
};

enum class Tallied { kTests, kMaintenance, kBoth };

// The records of the kinds `which` of every item in `group` and the groups
// below it; `group` -1 tallies the whole repository. Without `by_text`
// only the totals are counted (the by-text counts stay empty), which costs
// a step per item rather than per record. Failures are those of reading
// the records.
com::Status TallyRecordsBelow(const Model& model, int32_t group, Tallied which,
                              RecordTally* tally, bool by_text = true);

}  // namespace kiv::model

#endif  // TALLYSCOPE_KIV_MODEL_RECORD_TALLY_H_
