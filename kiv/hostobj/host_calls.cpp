/*
 * Keeps a tally for each operation and a sorted list of the calls that are to fail. The nearest of
 * these is copied to next_fault_, so Tally() needs one comparison. After Tally() says no, Fail()
 * must run before that operation's next call, or the later faults are never reached.
 */
#include "kiv/hostobj/host_calls.h"

#include <algorithm>
#include <string>

namespace kiv::hostobj {
namespace {

// Indexed by HostOp's value, so the order must match the enum.
constexpr std::string_view kNames[kHostOpCount] = {
    "CurrentItem",
    "CurrentGroup",
    "AddView",
    "Groups",
    "Items",
    "Tests",
    "MaintenanceRecords",
    "TestRecord.Kind",
    "TestRecord.Status",
    "MaintenanceRecord.Category",
    "MaintenanceRecord.Status",
    "Groups.Next",
    "Items.Next",
    "Tests.Next",
    "MaintenanceRecords.Next",
};

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

}  // namespace

std::string_view HostOpName(HostOp op) { return kNames[static_cast<int>(op)]; }

std::optional<HostOp> HostOpFromName(std::string_view name) {
  for (int i = 0; i < kHostOpCount; ++i) {
    if (kNames[i] == name) return static_cast<HostOp>(i);
  }
  return std::nullopt;
}

HostCalls::HostCalls() { next_fault_.fill(kNever); }

void HostCalls::FailNth(HostOp op, int64_t n) {
  const int i = static_cast<int>(op);
  std::vector<int64_t>& pending = faults_[i];
  // With three calls counted, n = 3 can no longer come up and is dropped. A duplicate would stay
  // at the front and block later faults.
  if (n <= counts_[i] || std::find(pending.begin(), pending.end(), n) != pending.end()) return;
  pending.insert(std::upper_bound(pending.begin(), pending.end(), n), n);
  Schedule(i);
}

void HostCalls::Schedule(int i) {
  next_fault_[i] = faults_[i].empty() ? kNever : faults_[i].front();
}

com::Status HostCalls::Fail(HostOp op) {
  const int i = static_cast<int>(op);
  // The front entry is the call just tallied; the list must not be empty.
  faults_[i].erase(faults_[i].begin());
  Schedule(i);
  return com::Status::HostFailure(std::string(HostOpName(op)) + " call " +
                                  std::to_string(counts_[i]) + " failed as arranged");
}

int64_t HostCalls::total() const {
  int64_t sum = 0;
  for (int64_t c : counts_) sum += c;
  return sum;
}

}  // namespace kiv::hostobj
