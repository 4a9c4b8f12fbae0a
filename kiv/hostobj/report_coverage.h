// ReportCoverage: how many of the records below a report's group its chart
// shows, and how many it leaves out.
//
// The component's reports count every record of their kind below the
// group but draw only the kinds and status texts their tables list; a
// record with status "pass" or kind 7 is counted into no cell anyone sees.
// That is the add-in's rule, and it stays. The host knows how many records
// lie below the group and can read the drawn table's sum from the chart,
// so it says aloud what the chart leaves out: `kiv report` under its table,
// the desktop window in the status line of each view.
//
// The host knows the component's two reports by name (graphdata/
// report_kinds.h): "Tests" counts test records, "Maintenance" maintenance
// records. Of any other report nothing is said.
#ifndef TALLYSCOPE_KIV_HOSTOBJ_REPORT_COVERAGE_H_
#define TALLYSCOPE_KIV_HOSTOBJ_REPORT_COVERAGE_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "com/status.h"
#include "com/text.h"
#include "kiv/model/model.h"
#include "platform/chart_snapshot.h"

namespace kiv::hostobj {

struct ReportCoverage {
  bool tests = true;   // test records; false: maintenance records
  int64_t below = 0;   // records of that kind below the group (itself included)
  int64_t shown = 0;   // what the chart's cells add up to

  int64_t left_out() const { return below > shown ? below - shown : 0; }
};

// The sum of every cell the chart shows (cells never set count 0).
int64_t ChartSum(const platform::ChartSnapshot& chart);

// The coverage of `chart`, drawn by the report `kind` of `group` (or of
// the whole repository, kWholeRepository of session.h), in
// *coverage; nullopt for a report the host does not know. Reading the
// records may fail (a damaged file): that failure is returned.
com::Status MeasureCoverage(const model::Model& model, int32_t group, const com::Text& kind,
                            const platform::ChartSnapshot& chart,
                            std::optional<ReportCoverage>* coverage);

// How the sentences write a count: plain digits when empty, as the command
// line prints them everywhere; the desktop window groups them as its
// user's locale does.
using NumberFormat = std::function<std::string(int64_t)>;

// The coverage as one sentence, naming the group as `group` (already as it
// is to be shown): "The chart shows 3520 of the 4000 test records below
// Billing; 480 are left out, with a status or kind that the report does
// not list."
std::string DescribeCoverage(const ReportCoverage& coverage, const std::string& group,
                             const NumberFormat& format = {});
// The same for a status line under a window titled with the group: "312 of
// the 346 test records shown; 34 left out (a status or kind the report
// does not list)".
std::string DescribeCoverageBriefly(const ReportCoverage& coverage,
                                    const NumberFormat& format = {});

}  // namespace kiv::hostobj

#endif  // TALLYSCOPE_KIV_HOSTOBJ_REPORT_COVERAGE_H_
