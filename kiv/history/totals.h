// The totals below a group now: its test records by the store's verdicts
// (passed, failed, not run, other) and the pass rate. What the summary,
// the HTML page and the gate start from.
//
// The records are those a "Tests" report counts, so the totals add up to
// the records below the group whatever their statuses; a status other
// than "Pass", "Fail" and "Not Run" (a CSV file may bring one) counts as
// other. The pass rate is of the tests that ran: passed / (passed +
// failed), none when none ran.
#ifndef TALLYSCOPE_KIV_HISTORY_TOTALS_H_
#define TALLYSCOPE_KIV_HISTORY_TOTALS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "com/status.h"
#include "kiv/history/lists.h"

namespace kiv::history {

struct Totals {
  bool group_found = true;
  int64_t records = 0;
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t not_run = 0;
  int64_t other = 0;
  std::optional<double> pass_rate;  // from 0 to 1
};

com::Status CurrentTotals(Lists& lists, const std::string& group, Totals* totals);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_TOTALS_H_
