// IChartPicks: which part of a chart the user picked, told to the chart's
// host. The chart control is the component's and stays as the component
// calls it; a host that lists what a bar, a slice or a point counts (the
// desktop window's drill-down) asks the control for this interface and
// gives it a function, which the control calls when a click lands on a
// bar, a slice, a line's point or an area.
//
// A cell is named by its row and column in the chart's grid, counted from
// 0 as ChartSnapshot's vectors count them. A pie's slice is a whole row
// (its size is the row's total): its column is kWholeRow.
#ifndef TALLYSCOPE_PLATFORM_CHART_PICKS_H_
#define TALLYSCOPE_PLATFORM_CHART_PICKS_H_

#include <cstdint>
#include <functional>

#include "com/status.h"
#include "com/unknown.h"

namespace platform {

struct ChartPick {
  static constexpr int32_t kWholeRow = -1;
  int32_t row = 0;
  int32_t column = 0;  // kWholeRow for a pie's slice
};

class IChartPicks : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{3C9E2B13-6A4D-4E8F-B2A1-5C6D7E8F9A0B}");
  static constexpr const char* kName = "IChartPicks";
  using Base = com::IUnknown;

  // Calls `picked` for every pick from now on, in place of any function
  // given before; an empty function stops the calls. Never fails.
  virtual com::Status OnPicked(std::function<void(const ChartPick&)> picked) = 0;

 protected:
  ~IChartPicks() = default;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_CHART_PICKS_H_
