#include "kiv/store/group_tree.h"

#include <algorithm>

namespace kiv::store {

void GroupTree::Add(int64_t id, int64_t parent, int64_t seq, std::string name) {
  index_.emplace(id, groups_.size());
  groups_.push_back({id, parent, seq, std::move(name), {}, {}, false});
}

void GroupTree::Finish() {
  top_.clear();
  for (Group& g : groups_) g.children.clear();
  for (std::size_t k = 0; k < groups_.size(); ++k) {
    const std::size_t parent = groups_[k].parent == 0 ? groups_.size() : IndexOf(groups_[k].parent);
    // A parent that is not there (a damaged file) leaves the group out of
    // the tree, as the tree's reader refuses it anyway.
    if (groups_[k].parent == 0) {
      top_.push_back(k);
    } else if (parent < groups_.size()) {
      groups_[parent].children.push_back(k);
    }
  }
  const auto by_seq = [&](std::size_t a, std::size_t b) { return groups_[a].seq < groups_[b].seq; };
  std::sort(top_.begin(), top_.end(), by_seq);
  for (Group& g : groups_) std::sort(g.children.begin(), g.children.end(), by_seq);
}

std::size_t GroupTree::IndexOf(int64_t id) const {
  const auto it = index_.find(id);
  return it == index_.end() ? groups_.size() : it->second;
}

int64_t GroupTree::Find(std::string_view path) const {
  const std::vector<std::size_t>* candidates = &top_;
  std::size_t found = groups_.size();
  for (std::size_t start = 0;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view name =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    found = groups_.size();
    for (std::size_t k : *candidates) {
      if (groups_[k].name == name) {
        found = k;
        break;
      }
    }
    if (found == groups_.size()) return 0;
    if (slash == std::string_view::npos) return groups_[found].id;
    candidates = &groups_[found].children;
    start = slash + 1;
  }
}

std::vector<int64_t> GroupTree::Subtree(int64_t id) const {
  std::vector<int64_t> ids;
  const std::size_t root = IndexOf(id);
  if (root == groups_.size()) return ids;
  // Without recursion: a tree may be deep.
  std::vector<std::size_t> pending = {root};
  while (!pending.empty()) {
    const Group& g = groups_[pending.back()];
    pending.pop_back();
    ids.push_back(g.id);
    pending.insert(pending.end(), g.children.rbegin(), g.children.rend());
  }
  return ids;
}

const std::string& GroupTree::PathOf(int64_t id) {
  const std::size_t at = IndexOf(id);
  if (at == groups_.size()) return none_;
  if (groups_[at].path_known) return groups_[at].path;
  // The chain up to the first group whose path is known (or the top), then
  // the paths down it; a cycle (a damaged file) ends at the group met twice.
  std::vector<std::size_t> chain;
  for (std::size_t k = at; k < groups_.size() && !groups_[k].path_known;) {
    if (std::find(chain.begin(), chain.end(), k) != chain.end()) break;
    chain.push_back(k);
    k = groups_[k].parent == 0 ? groups_.size() : IndexOf(groups_[k].parent);
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    Group& g = groups_[*it];
    const std::size_t parent = g.parent == 0 ? groups_.size() : IndexOf(g.parent);
    g.path = parent < groups_.size() && groups_[parent].path_known
                 ? groups_[parent].path + "/" + g.name
                 : g.name;
    g.path_known = true;
  }
  return groups_[at].path;
}

}  // namespace kiv::store
