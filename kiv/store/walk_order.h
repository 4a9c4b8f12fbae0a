// How both stores number a repository's groups and items: in walk order, a
// group, then its own items, then each of its sub-groups' subtrees, in their
// order, from 1 in the order met (schema.h says why: the items below any
// group are then one range of ids, and a walk reads its records in key
// order). A file and a server repository written from the same contents
// number them alike, which the readers and tests rely on.
//
// NumberInWalkOrder visits each group and each item as it numbers it, a
// group before its items and both before anything below them; a visit that
// fails ends the numbering with its failure.
//
//   COM_RETURN_IF_ERROR(NumberInWalkOrder(contents,
//       [&](const NumberedGroup& g) { ...write the group's row... },
//       [&](const NumberedItem& i) { ...write the item's row... }));
#ifndef TALLYSCOPE_KIV_STORE_WALK_ORDER_H_
#define TALLYSCOPE_KIV_STORE_WALK_ORDER_H_

#include <cstdint>
#include <vector>

#include "com/status.h"
#include "kiv/store/contents.h"

namespace kiv::store {

struct NumberedGroup {
  int32_t group;      // in the contents
  int64_t id;         // from 1
  int64_t parent_id;  // the parent's id; 0 for a top-level group
  int64_t seq;        // its place among its parent's groups (or the top-level ones), from 0
};

struct NumberedItem {
  int32_t item;      // in the contents
  int64_t id;        // from 1
  int64_t group_id;  // its group's id
  int64_t seq;       // its place among its group's items, from 0
};

template <class OnGroup, class OnItem>
com::Status NumberInWalkOrder(const Contents& contents, OnGroup&& on_group, OnItem&& on_item) {
  struct Visit {
    int32_t group;
    int64_t seq;
  };
  std::vector<Visit> stack;
  for (std::size_t k = contents.top_groups().size(); k-- > 0;) {
    stack.push_back({contents.top_groups()[k], static_cast<int64_t>(k)});
  }
  std::vector<int64_t> group_id(static_cast<std::size_t>(contents.group_count()), 0);
  int64_t next_group = 1;
  int64_t next_item = 1;
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const model::Model::Group& group = contents.group(visit.group);
    const int64_t id = next_group++;
    group_id[static_cast<std::size_t>(visit.group)] = id;
    const int64_t parent = group.parent < 0 ? 0 : group_id[static_cast<std::size_t>(group.parent)];
    COM_RETURN_IF_ERROR(on_group(NumberedGroup{visit.group, id, parent, visit.seq}));
    for (std::size_t k = 0; k < group.items.size(); ++k) {
      COM_RETURN_IF_ERROR(
          on_item(NumberedItem{group.items[k], next_item++, id, static_cast<int64_t>(k)}));
    }
    for (std::size_t k = group.groups.size(); k-- > 0;) {
      stack.push_back({group.groups[k], static_cast<int64_t>(k)});
    }
  }
  return com::Status::Ok();
}

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_WALK_ORDER_H_
