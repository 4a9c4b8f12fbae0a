// PlanTreeChange: what changing a repository's tree in place takes, row by
// row: which groups, items and texts are new and which go, whose records
// are written anew, and whether the tree is to be numbered again. The file
// and the server carry a plan out alike (schema.h says why the tree is
// changed in place and when it is numbered again).
//
// The current tree is the one an update read (with where each of its rows
// is: TreeRows); the next is what the change built, with its origins
// (contents.h) when it was merged into the current one. Next without
// origins continues nothing: every current row goes and every row of next
// is new (its records must all be there).
//
// New groups and items get ids after the highest there, and places after
// the last of their siblings: a merge puts what it keeps of a group first,
// in its order, and what is new after it.
#ifndef TALLYSCOPE_KIV_STORE_TREE_CHANGE_H_
#define TALLYSCOPE_KIV_STORE_TREE_CHANGE_H_

#include <cstdint>
#include <vector>

#include "com/status.h"
#include "kiv/model/model.h"
#include "kiv/store/contents.h"

namespace kiv::store {

// Where the rows of a tree read for an update are.
struct TreeRows {
  std::vector<int64_t> group_id;   // by group index
  std::vector<int64_t> group_seq;
  std::vector<int64_t> item_id;    // by item index
  std::vector<int64_t> item_seq;
  std::vector<int64_t> text_id;    // by text id (0 for the null text)
  int64_t test_records = 0;        // as the repository row says
  int64_t maintenance_records = 0;
};

struct TreePlan {
  struct NewGroup {
    int32_t group;      // of next
    int64_t parent_id;  // 0 for the top
    int64_t seq;
  };
  struct NewItem {
    int32_t item;  // of next
    int64_t group_id;
    int64_t seq;
  };
  std::vector<int64_t> group_id;     // by group of next
  std::vector<int64_t> item_id;      // by item of next
  std::vector<int64_t> text_id;      // by text id of next
  std::vector<model::TextId> new_texts;  // texts of next to insert, ids in text_id
  std::vector<NewGroup> new_groups;      // parents before children
  std::vector<NewItem> new_items;
  std::vector<int64_t> removed_groups;
  std::vector<int64_t> removed_items;
  // Items of next whose records of the kind are written (those of an item
  // there before replace its own).
  std::vector<int32_t> written_tests;
  std::vector<int32_t> written_maintenance;
  // Places where the items, in walk order, do not follow each other's ids.
  int64_t breaks = 0;
  // Too many breaks: the tree is to be written again in walk order.
  bool renumber = false;
};

com::Status PlanTreeChange(const Contents& current, const TreeRows& rows, const Contents& next,
                           TreePlan* plan);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_TREE_CHANGE_H_
