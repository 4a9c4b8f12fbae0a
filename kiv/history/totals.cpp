/*
 * Adds up the record counts by status below a group into the four verdicts, then derives the pass
 * rate from them.
 */
#include "kiv/history/totals.h"

#include <vector>

namespace kiv::history {

com::Status CurrentTotals(Lists& lists, const std::string& group, Totals* totals) {
  *totals = {};
  std::vector<store::RecordCount> counts;
  COM_RETURN_IF_ERROR(
      lists.history().CountRecords(store::RecordKind::kTests, group, &totals->group_found, &counts));
  for (const store::RecordCount& c : counts) {
    totals->records += c.records;
    switch (store::VerdictOf(c.status)) {
      case store::Verdict::kPassed: totals->passed += c.records; break;
      case store::Verdict::kFailed: totals->failed += c.records; break;
      case store::Verdict::kNotRun: totals->not_run += c.records; break;
      case store::Verdict::kOther: totals->other += c.records; break;
    }
  }
  // Tests not run and others stay out of the rate: 6 passed, 2 failed and 5 not run give 0.75.
  // With none passed or failed it stays unset, which avoids dividing by zero.
  if (totals->passed + totals->failed > 0) {
    totals->pass_rate =
        static_cast<double>(totals->passed) / static_cast<double>(totals->passed + totals->failed);
  }
  return com::Status::Ok();
}

}  // namespace kiv::history
