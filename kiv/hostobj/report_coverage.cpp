/*
 * Sets the sum of a chart's cells against the number of records tallied below a group, and words
 * the difference. MeasureCoverage chooses the record kind from the report's name and fills a
 * ReportCoverage; the two describing functions work from that alone. Both test their cases in the
 * same order, because the later ones rely on the earlier having returned.
 */
#include "kiv/hostobj/report_coverage.h"

#include <cmath>

#include "graphdata/report_kinds.h"
#include "kiv/hostobj/session.h"
#include "kiv/model/record_tally.h"

namespace kiv::hostobj {

// Rounds once, after adding: cells of 0.4 and 0.4 give 1, where rounding each would give 0.
int64_t ChartSum(const platform::ChartSnapshot& chart) {
  double sum = 0;
  for (const auto& row : chart.values) {
    for (const std::optional<double>& value : row) sum += value.value_or(0.0);
  }
  return std::llround(sum);
}

com::Status MeasureCoverage(const model::Model& model, int32_t group, const com::Text& kind,
                            const platform::ChartSnapshot& chart,
                            std::optional<ReportCoverage>* coverage) {
  // Cleared first, so that an early return leaves nullopt and not the result of an earlier call.
  coverage->reset();
  model::Tallied which;
  if (kind == com::Text(graphdata::kTestsReport)) {
    which = model::Tallied::kTests;
  } else if (kind == com::Text(graphdata::kMaintenanceReport)) {
    which = model::Tallied::kMaintenance;
  } else {
    return com::Status::Ok();
  }
  const bool whole = group == kWholeRepository;
  // kWholeRepository is -2 and would fail the range check, so it is let through by name; -1, no
  // group, stops here with Ok and no coverage. The tally below takes -1 for the whole repository,
  // so a -1 that got past would count everything.
  if (!whole && (group < 0 || group >= model.group_count())) return com::Status::Ok();
  model::RecordTally tally;
  COM_RETURN_IF_ERROR(
      model::TallyRecordsBelow(model, whole ? -1 : group, which, &tally, /*by_text=*/false));
  const bool tests = which == model::Tallied::kTests;
  *coverage = ReportCoverage{tests, tests ? tally.tests : tally.maintenance, ChartSum(chart)};
  return com::Status::Ok();
}

std::string DescribeCoverage(const ReportCoverage& coverage, const std::string& group,
                             const NumberFormat& format) {
  const auto number = [&](int64_t n) { return format ? format(n) : std::to_string(n); };
  const std::string records = coverage.tests ? "test record" : "maintenance record";
  const auto counted = [&](int64_t n) {
    return number(n) + " " + records + (n == 1 ? "" : "s");
  };
  if (coverage.below == 0 && coverage.shown == 0) {
    return "There are no " + records + "s below " + group + ".";
  }
  // Must come before the left_out() test, as left_out() is 0 here too: with 5 below and 7 shown,
  // the next branch would say that all 5 are shown.
  if (coverage.shown > coverage.below) {
    return "The chart's values add up to " + number(coverage.shown) + ", but " +
           counted(coverage.below) + (coverage.below == 1 ? " lies" : " lie") + " below " + group +
           ".";
  }
  if (coverage.left_out() == 0) {
    return "The chart shows " + std::string(coverage.below == 1 ? "the " : "all ") +
           counted(coverage.below) + " below " + group + ".";
  }
  const int64_t out = coverage.left_out();
  return "The chart shows " + number(coverage.shown) + " of the " +
         counted(coverage.below) + " below " + group + "; " + number(out) +
         (out == 1 ? " is" : " are") + " left out, with a status or " +
         (coverage.tests ? "kind" : "category") + " that the report does not list.";
}

std::string DescribeCoverageBriefly(const ReportCoverage& coverage, const NumberFormat& format) {
  const auto number = [&](int64_t n) { return format ? format(n) : std::to_string(n); };
  const std::string records = coverage.tests ? "test record" : "maintenance record";
  const auto counted = [&](int64_t n) {
    return number(n) + " " + records + (n == 1 ? "" : "s");
  };
  if (coverage.below == 0 && coverage.shown == 0) return "No " + records + "s below this group";
  if (coverage.shown > coverage.below) {
    return "Values add up to " + number(coverage.shown) + "; " + counted(coverage.below) +
           " below this group";
  }
  // The counts are equal and not zero here: the other ways to a left_out() of 0 have returned
  // above.
  if (coverage.left_out() == 0) {
    return std::string(coverage.below == 1 ? "The " : "All ") + counted(coverage.below) + " shown";
  }
  return number(coverage.shown) + " of the " + counted(coverage.below) + " shown; " +
         number(coverage.left_out()) + " left out (a status or " +
         (coverage.tests ? "kind" : "category") + " the report does not list)";
}

}  // namespace kiv::hostobj
