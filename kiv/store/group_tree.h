// GroupTree: a repository's groups as the lists of tests find them (by
// path) and name their records' items (by path), built from the groups'
// rows of a file or a server alike.
//
// Groups are few beside items and records (an item holds tens of records,
// a group tens of items), so the lists read every group's row once and
// answer paths from memory, rather than walk the tree's tables by name for
// each question.
#ifndef TALLYSCOPE_KIV_STORE_GROUP_TREE_H_
#define TALLYSCOPE_KIV_STORE_GROUP_TREE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv::store {

class GroupTree {
 public:
  // A group's row: `parent` 0 for a top-level group; `name` as UTF-8.
  void Add(int64_t id, int64_t parent, int64_t seq, std::string name);
  // Orders every group's sub-groups (and the top-level ones) by seq; call
  // once all rows are in.
  void Finish();

  // The group `path` names: names from the top joined by "/", each the
  // first group of that name among its siblings in order; 0 when none.
  int64_t Find(std::string_view path) const;
  // `id` and every group below it, in walk order (a group, then each
  // sub-group's subtree in order).
  std::vector<int64_t> Subtree(int64_t id) const;
  // "A/B/C" for group `id`; "" for one not there.
  const std::string& PathOf(int64_t id);

 private:
  struct Group {
    int64_t id = 0;
    int64_t parent = 0;
    int64_t seq = 0;
    std::string name;
    std::vector<std::size_t> children;  // by index, in order of seq
    std::string path;
    bool path_known = false;
  };
  std::size_t IndexOf(int64_t id) const;  // groups_.size() when absent

  std::vector<Group> groups_;
  std::vector<std::size_t> top_;
  std::unordered_map<int64_t, std::size_t> index_;
  std::string none_;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_GROUP_TREE_H_
