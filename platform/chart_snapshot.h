// IChartSnapshot: what a chart control shows now, for its host to report and
// for tests to check.
#ifndef TALLYSCOPE_PLATFORM_CHART_SNAPSHOT_H_
#define TALLYSCOPE_PLATFORM_CHART_SNAPSHOT_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "com/text.h"
#include "com/unknown.h"

namespace platform {

struct ChartSnapshot {
  int32_t kind = 0;
  int32_t rows = 0;
  int32_t columns = 0;
  com::Text title;                 // null when never set
  com::Text axis_titles[2];        // category axis, value axis
  std::vector<com::Text> row_labels;     // rows entries; null where never set
  std::vector<com::Text> column_labels;  // columns entries
  // rows by columns; nullopt where no value was ever set.
  std::vector<std::vector<std::optional<double>>> values;
  // Grows with every change the chart is told of, so that whoever keeps an
  // earlier snapshot's revision can tell whether the chart was drawn since.
  uint64_t revision = 0;
};

class IChartSnapshot : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{3C9E2B11-6A4D-4E8F-B2A1-5C6D7E8F9A0B}");
  static constexpr const char* kName = "IChartSnapshot";
  using Base = com::IUnknown;

  virtual com::Status Snapshot(ChartSnapshot* snapshot) = 0;

 protected:
  ~IChartSnapshot() = default;
};

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_CHART_SNAPSHOT_H_
