/*
 * Builds a repository by appending to flat columns: item names share one string, and each item's
 * records form one run of rows, described by a span. Both layouts depend on order, since a name
 * starts where the previous one ends and a span can grow only at the end of its columns. Groups
 * refer to each other and to items by index, so growing a vector breaks no link.
 */
#include "kiv/store/compact_repository.h"

#include <utility>

namespace kiv::store {
namespace {

// Appends a record of `item` at the end of `records`' columns.
template <class Records, class First>
void Append(Records& records, std::vector<First> Records::*first_column, int32_t item,
            First first, model::TextId status) {
  auto& firsts = records.*first_column;
  const auto i = static_cast<std::size_t>(item);
  if (records.by_item.size() <= i) records.by_item.resize(i + 1);
  model::Span& span = records.by_item[i];
  const auto end = static_cast<uint32_t>(firsts.size());
  // An item's first record moves its empty span to the end of the columns. With 5 rows present,
  // item 3 gets {5, 5}, then {5, 6}; a second record makes it {5, 7}. A row of another item in
  // between would be counted as item 3's.
  if (span.size() == 0) span = {end, end};
  firsts.push_back(first);
  records.status.push_back(status);
  ++span.end;
}

}  // namespace

// `parent` must already have been added, so a parent's index is lower than its child's.
int32_t CompactRepository::AddGroup(int32_t parent, com::Text name) {
  const auto g = static_cast<int32_t>(groups_.size());
  groups_.push_back({std::move(name), parent, {}, {}});
  if (parent < 0) {
    top_groups_.push_back(g);
  } else {
    groups_[static_cast<std::size_t>(parent)].groups.push_back(g);
  }
  return g;
}

// Call before adding an item: the adding methods narrow to 32 bits without checking.
bool CompactRepository::HasRoomFor(std::string_view utf8_name) const {
  return items_.size() < static_cast<std::size_t>(INT32_MAX) &&
         names_.size() + utf8_name.size() <= UINT32_MAX;
}

int32_t CompactRepository::AddItemOnly(int32_t group, std::string_view utf8_name) {
  const auto i = static_cast<int32_t>(items_.size());
  names_.append(utf8_name);
  // Taken after the append, so it is the end of this name.
  items_.push_back({group, static_cast<uint32_t>(names_.size())});
  return i;
}

int32_t CompactRepository::AddItem(int32_t group, std::string_view utf8_name) {
  const int32_t i = AddItemOnly(group, utf8_name);
  groups_[static_cast<std::size_t>(group)].items.push_back(i);
  return i;
}

// Replaces any groups added before; items are left as they are.
void CompactRepository::SetGroups(std::vector<model::Model::Group> groups,
                                  std::vector<int32_t> top_groups) {
  groups_ = std::move(groups);
  top_groups_ = std::move(top_groups);
}

void CompactRepository::Reserve(std::size_t items, std::size_t name_bytes) {
  items_.reserve(items);
  names_.reserve(name_bytes);
}

void CompactRepository::AppendTest(int32_t item, int32_t kind, model::TextId status) {
  Append(tests_, &model::TestRecords::kind, item, kind, status);
}

void CompactRepository::AppendMaintenance(int32_t item, model::TextId category,
                                          model::TextId status) {
  Append(maintenance_, &model::MaintenanceRecords::category, item, category, status);
}

std::string_view CompactRepository::item_name(int32_t i) const {
  const auto at = static_cast<std::size_t>(i);
  // For names "ab" and "cde" the ends are 2 and 5, so item 1 is the 3 bytes from 2. The view
  // points into names_ and may dangle once another item is added.
  const uint32_t begin = at == 0 ? 0 : items_[at - 1].name_end;
  return std::string_view(names_).substr(begin, items_[at].name_end - begin);
}

}  // namespace kiv::store
