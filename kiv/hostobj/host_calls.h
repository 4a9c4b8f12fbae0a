// HostCalls: counts the host operations an add-in makes and fails chosen
// ones. The host objects report to it, so that `kiv run` can say which calls
// each step made and fail the calls a scenario names; the test kit's
// in-memory host reports to it as well, so tests count and fail alike.
//
// Every host object of one session reports each call here before doing its
// work: Count() adds one to that operation's tally and answers a host failure
// when the call is one that FailNth named (the n-th call of that operation,
// counted from 1 over the whole session). A failed call still counts.
#ifndef TALLYSCOPE_KIV_HOSTOBJ_HOST_CALLS_H_
#define TALLYSCOPE_KIV_HOSTOBJ_HOST_CALLS_H_

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <vector>

#include "com/status.h"

namespace kiv::hostobj {

enum class HostOp : int {
  kCurrentItem,
  kCurrentGroup,
  kAddView,
  kGroups,
  kItems,
  kTests,
  kMaintenanceRecords,
  kTestKind,
  kTestStatus,
  kMaintenanceCategory,
  kMaintenanceStatus,
  // One step of a collection's enumerator (a call of Next).
  kGroupsNext,
  kItemsNext,
  kTestsNext,
  kMaintenanceRecordsNext,
};
inline constexpr int kHostOpCount = 15;

// "CurrentItem", ..., "TestRecord.Kind", "TestRecord.Status",
// "MaintenanceRecord.Category", "MaintenanceRecord.Status", "Groups.Next", ...
std::string_view HostOpName(HostOp op);
std::optional<HostOp> HostOpFromName(std::string_view name);

class HostCalls {
 public:
  HostCalls();

  com::Status Count(HostOp op) { return Tally(op) ? com::Status::Ok() : Fail(op); }

  // Count() in two steps, for a caller whose way through must stay short:
  // Tally() counts the call and says whether it goes on; when it says no,
  // ArrangedFailure() gives the failure that Count() would have answered.
  bool Tally(HostOp op) {
    const int i = static_cast<int>(op);
    return ++counts_[i] != next_fault_[i];
  }
  com::Status ArrangedFailure(HostOp op) { return Fail(op); }

  // The n-th call of `op` (from 1) fails with a host failure.
  void FailNth(HostOp op, int64_t n);

  int64_t count(HostOp op) const { return counts_[static_cast<int>(op)]; }
  const std::array<int64_t, kHostOpCount>& counts() const { return counts_; }
  int64_t total() const;

 private:
  com::Status Fail(HostOp op);
  void Schedule(int op);

  std::array<int64_t, kHostOpCount> counts_{};
  std::array<int64_t, kHostOpCount> next_fault_;
  std::array<std::vector<int64_t>, kHostOpCount> faults_;  // pending, ascending
};

}  // namespace kiv::hostobj

#endif  // TALLYSCOPE_KIV_HOSTOBJ_HOST_CALLS_H_
