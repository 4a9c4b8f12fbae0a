#include "graphdata/walk.h"

#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/checked.h"
#include "com/collection.h"
#include "com/variant.h"
#include "graphdata/codes.h"
#include "graphdata/report_kinds.h"

namespace graphdata {
namespace {

using com::Ref;
using com::Status;
using com::Variant;

// The cell of row code `row` and column code `column`: (row + 1, column + 1),
// each index summed in its code's own width and range-checked before the
// next one is summed; the checked way names the first thing wrong.
template <class Row, class Column>
Status LocateCellChecked(com::SafeArray& table, Row row, Column column, Variant** cell) {
  Row i = 0;
  COM_RETURN_IF_ERROR(com::CheckedAdd(row, Row{1}, &i));
  COM_RETURN_IF_ERROR(table.CheckIndex(0, i));
  Column j = 0;
  COM_RETURN_IF_ERROR(com::CheckedAdd(column, Column{1}, &j));
  COM_RETURN_IF_ERROR(table.CheckIndex(1, j));
  return table.At(i, j, cell);
}

// The same cell when both sums fit and the cell is there, the usual case,
// which every counted record meets: answered without a status; false
// otherwise, and the checked way then says why.
// A 32-bit sum past its range lies outside every table, so for a 32-bit
// code the range test answers for the overflow check as well.
template <class Code>
inline bool SumMayFit(Code code) {
  return sizeof(Code) >= sizeof(int32_t) || code < std::numeric_limits<Code>::max();
}

template <class Row, class Column>
inline bool FindCell(com::SafeArray& table, Row row, Column column, Variant** cell) {
  return SumMayFit(row) && SumMayFit(column) &&
         table.Find(int64_t{row} + 1, int64_t{column} + 1, cell);
}

template <class Row, class Column>
inline Status LocateCell(com::SafeArray& table, Row row, Column column, Variant** cell) {
  if (FindCell(table, row, column, cell)) [[likely]] return Status::Ok();
  return LocateCellChecked(table, row, column, cell);
}

// Names the record behind a failure that the table or the addition raised.
Status About(const Status& failure, const std::string& what) {
  return Status(failure.code(), what + ": " + std::string(failure.detail()));
}

[[gnu::cold, gnu::noinline]] Status AboutKind(Status failure, int32_t kind) {
  return About(failure, "test record of kind " + std::to_string(kind));
}

// The checked way to a test record's cell, out of the way of the records
// whose cell is found at once.
[[gnu::cold, gnu::noinline]] Status CellOfKind(com::SafeArray& table, int32_t kind, int16_t column,
                                               Variant** cell) {
  const Status s = LocateCellChecked(table, kind, column, cell);
  return s.ok() ? s : AboutKind(s, kind);
}

// Add may store into an operand; a failed sum leaves *stored as it was.
Status AddOne(const Variant& taken, Variant* stored) {
  return com::AddInt16(taken, int16_t{1}, stored);
}

// A collection the host answered, which must be there to be walked.
Status Present(const Ref<com::ICollection>& collection, const char* what) {
  return collection ? Status::Ok() : Status::NoObject(std::string(what) + " gave no collection");
}

}  // namespace

Status CountTests(const Ref<host::IRepoItem>& Item, com::SafeArray& GraphArr) {
  COM_RETURN_IF_ERROR(com::Require(Item, "CountTests: no item"));
  Ref<com::ICollection> tests;
  COM_RETURN_IF_ERROR(Item->Tests(&tests));
  COM_RETURN_IF_ERROR(Present(tests, "RepoItem.Tests"));
  return com::ForEach(tests, [&](const Variant& element) -> Status {
    Ref<host::ITestRecord> record;
    COM_RETURN_IF_ERROR(element.AsObject(&record));
    com::Text status;
    COM_RETURN_IF_ERROR(record->Status(&status));
    const int16_t column = TestStatusCode(status);

    int32_t kind = 0;
    COM_RETURN_IF_ERROR(record->Kind(&kind));
    Variant* taken;
    if (!FindCell(GraphArr, kind, column, &taken)) [[unlikely]] {
      Variant* checked = nullptr;
      COM_RETURN_IF_ERROR(CellOfKind(GraphArr, kind, column, &checked));
      taken = checked;
    }

    int32_t kind_again = kind;  // as it was, for a host that answers without writing it
    COM_RETURN_IF_ERROR(record->Kind(&kind_again));
    // The same kind addresses the same cell: its checks passed just now.
    Variant* stored = taken;
    if (kind_again != kind && !FindCell(GraphArr, kind_again, column, &stored)) [[unlikely]] {
      Variant* checked = nullptr;
      COM_RETURN_IF_ERROR(CellOfKind(GraphArr, kind_again, column, &checked));
      stored = checked;
    }

    if (Status s = AddOne(*taken, stored); !s.ok()) [[unlikely]] return AboutKind(s, kind_again);
    return Status::Ok();
  });
}

Status CountMaintenance(const Ref<host::IRepoItem>& Item, com::SafeArray& GraphArr) {
  COM_RETURN_IF_ERROR(com::Require(Item, "CountMaintenance: no item"));
  Ref<com::ICollection> records;
  COM_RETURN_IF_ERROR(Item->MaintenanceRecords(&records));
  COM_RETURN_IF_ERROR(Present(records, "RepoItem.MaintenanceRecords"));
  return com::ForEach(records, [&](const Variant& element) -> Status {
    Ref<host::IMaintenanceRecord> record;
    COM_RETURN_IF_ERROR(element.AsObject(&record));
    com::Text status;
    COM_RETURN_IF_ERROR(record->Status(&status));
    const int16_t column = MaintStatusCode(status);
    com::Text category;
    COM_RETURN_IF_ERROR(record->Category(&category));
    const int16_t row = MaintTypeCode(category);

    // The codes lie in 0 to 4 and 0 to 3, so the address cannot fail; the
    // value taken and the value stored have the same two codes, so the same
    // cell.
    Variant* cell;
    COM_RETURN_IF_ERROR(LocateCell(GraphArr, row, column, &cell));
    return AddOne(*cell, cell);
  });
}

Status CountGroupItems(const Ref<host::IRepoGroup>& Group, com::SafeArray& GraphArr,
                       const com::Text& Source) {
  COM_RETURN_IF_ERROR(com::Require(Group, "CountGroupItems: no group"));
  Ref<com::ICollection> items;
  COM_RETURN_IF_ERROR(Group->Items(&items));
  COM_RETURN_IF_ERROR(Present(items, "RepoGroup.Items"));
  return com::ForEach(items, [&](const Variant& element) -> Status {
    Ref<host::IRepoItem> item;
    COM_RETURN_IF_ERROR(element.AsObject(&item));
    if (Source == kTestsReport) return CountTests(item, GraphArr);
    if (Source == kMaintenanceReport) return CountMaintenance(item, GraphArr);
    return Status::Ok();
  });
}

namespace {

// One group on the path from the starting group to the group being walked.
// It holds what a recursive walk would hold in that group's call: the group,
// its Groups collection and the enumerator over it.
struct Frame {
  Ref<host::IRepoGroup> group;
  Ref<com::IUnknown> identity;
  Ref<com::ICollection> groups;
  Ref<com::IEnumVariant> enumerator;
  int64_t sub_groups_taken = 0;
};

class Path {
 public:
  Path() = default;
  Path(const Path&) = delete;
  Path& operator=(const Path&) = delete;
  // Innermost first, as unwinding calls would release them.
  ~Path() {
    while (!frames_.empty()) Leave();
  }

  bool empty() const { return frames_.empty(); }
  std::size_t depth() const { return frames_.size(); }
  Frame& innermost() { return frames_.back(); }

  // The depth (0 for the starting group) at which `identity` already lies
  // on the path, or -1.
  int64_t DepthOf(com::IUnknown* identity) const {
    auto it = on_path_.find(identity);
    return it == on_path_.end() ? -1 : static_cast<int64_t>(it->second);
  }

  void Enter(Frame frame) {
    on_path_.emplace(frame.identity.get(), frames_.size());
    frames_.push_back(std::move(frame));
  }
  void Leave() {
    on_path_.erase(frames_.back().identity.get());
    frames_.pop_back();
  }

 private:
  std::vector<Frame> frames_;
  std::unordered_map<com::IUnknown*, std::size_t> on_path_;
};

// Starts the walk of `group`: counts its items, then readies its sub-groups.
Status EnterGroup(Ref<host::IRepoGroup> group, int64_t position, Path& path,
                  com::SafeArray& GraphArr, const com::Text& Source) {
  Frame frame;
  COM_RETURN_IF_ERROR(group.As(&frame.identity));
  if (const int64_t ancestor = path.DepthOf(frame.identity.get()); ancestor >= 0) {
    return Status::Cycle("repository groups form a cycle: sub-group " + std::to_string(position) +
                         " of the group at depth " + std::to_string(path.depth() - 1) +
                         " is its own ancestor at depth " + std::to_string(ancestor) +
                         " (the starting group is depth 0)");
  }
  COM_RETURN_IF_ERROR(CountGroupItems(group, GraphArr, Source));
  COM_RETURN_IF_ERROR(group->Groups(&frame.groups));
  COM_RETURN_IF_ERROR(Present(frame.groups, "RepoGroup.Groups"));
  COM_RETURN_IF_ERROR(frame.groups->NewEnum(&frame.enumerator));
  if (!frame.enumerator) return Status::NoObject("RepoGroup.Groups gave no enumerator");
  frame.group = std::move(group);
  path.Enter(std::move(frame));
  return Status::Ok();
}

}  // namespace

Status WalkGroup(const Ref<host::IRepoGroup>& Group, com::SafeArray& GraphArr,
                 const com::Text& Source) {
  COM_RETURN_IF_ERROR(com::Require(Group, "WalkGroup: no group"));
  Path path;
  COM_RETURN_IF_ERROR(EnterGroup(Group, 0, path, GraphArr, Source));
  while (!path.empty()) {
    Frame& frame = path.innermost();
    Ref<host::IRepoGroup> sub_group;
    {
      Variant element;
      bool fetched = false;
      COM_RETURN_IF_ERROR(frame.enumerator->Next(&element, &fetched));
      if (!fetched) {
        path.Leave();
        continue;
      }
      COM_RETURN_IF_ERROR(element.AsObject(&sub_group));
    }
    ++frame.sub_groups_taken;
    COM_RETURN_IF_ERROR(
        EnterGroup(std::move(sub_group), frame.sub_groups_taken, path, GraphArr, Source));
  }
  return Status::Ok();
}

}  // namespace graphdata
