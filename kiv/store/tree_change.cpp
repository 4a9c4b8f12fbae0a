#include "kiv/store/tree_change.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "kiv/store/schema.h"

namespace kiv::store {
namespace {

int64_t MaxOf(const std::vector<int64_t>& ids) {
  int64_t most = 0;
  for (int64_t id : ids) most = std::max(most, id);
  return most;
}

}  // namespace

com::Status PlanTreeChange(const Contents& current, const TreeRows& rows, const Contents& next,
                           TreePlan* plan) {
  *plan = {};
  const Origins* origins = next.origins();
  const auto group_origin = [&](int32_t g) {
    return origins ? origins->group[static_cast<std::size_t>(g)] : -1;
  };
  const auto item_origin = [&](int32_t i) {
    return origins ? origins->item[static_cast<std::size_t>(i)] : -1;
  };

  // Texts: found by content among the current ones (the texts table keeps
  // each once), else new.
  int64_t next_text = MaxOf(rows.text_id);
  std::unordered_map<std::u16string, int64_t> text_ids;
  for (model::TextId t = 1; t < current.texts().size(); ++t) {
    text_ids.emplace(std::u16string(current.texts()[t].view()), rows.text_id[t]);
  }
  plan->text_id.assign(next.texts().size(), 0);
  for (model::TextId t = 1; t < next.texts().size(); ++t) {
    const com::Text& text = next.texts()[t];
    if (text.is_null()) continue;
    auto [it, added] = text_ids.try_emplace(std::u16string(text.view()), 0);
    if (added) {
      it->second = ++next_text;
      plan->new_texts.push_back(t);
    }
    plan->text_id[t] = it->second;
  }

  // The current rows that go on, and so those that go.
  std::vector<bool> group_stays(static_cast<std::size_t>(current.group_count()), false);
  std::vector<bool> item_stays(static_cast<std::size_t>(current.item_count()), false);
  int64_t next_group = MaxOf(rows.group_id);
  int64_t next_item = MaxOf(rows.item_id);
  plan->group_id.assign(static_cast<std::size_t>(next.group_count()), 0);
  plan->item_id.assign(static_cast<std::size_t>(next.item_count()), 0);

  // Each group of next with its children, parents first (walk order), so
  // that a new group's parent has its id when it is made.
  struct Visit {
    int32_t group;
    int32_t parent;
  };
  std::vector<Visit> stack;
  const std::vector<int32_t>& top = next.top_groups();
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, -1});
  // The highest place among a current group's children (or the top's,
  // under key -1), for the new ones that come after them.
  std::unordered_map<int32_t, int64_t> top_seq_of;  // by current group, -1 the top
  const auto children_seq = [&](int32_t current_group) -> int64_t {
    auto [it, added] = top_seq_of.try_emplace(current_group, -1);
    if (added) {
      const std::vector<int32_t>& children =
          current_group < 0 ? current.top_groups() : current.group(current_group).groups;
      for (int32_t c : children) it->second = std::max(it->second, rows.group_seq[static_cast<std::size_t>(c)]);
    }
    return it->second;
  };
  std::unordered_map<int32_t, int64_t> new_children;  // by parent of next (-1 the top): made so far
  std::vector<int64_t> walk;  // item ids in walk order
  walk.reserve(static_cast<std::size_t>(next.item_count()));
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const int32_t g = visit.group;
    const int32_t from = group_origin(g);
    if (from >= 0) {
      group_stays[static_cast<std::size_t>(from)] = true;
      plan->group_id[static_cast<std::size_t>(g)] = rows.group_id[static_cast<std::size_t>(from)];
    } else {
      const int64_t id = ++next_group;
      plan->group_id[static_cast<std::size_t>(g)] = id;
      const int32_t parent_origin = visit.parent < 0 ? -1 : group_origin(visit.parent);
      // Under a group that was there, after its children; under a new one,
      // from the start.
      const int64_t after = visit.parent < 0 || parent_origin >= 0 ? children_seq(parent_origin) : -1;
      const int64_t seq = after + 1 + new_children[visit.parent]++;
      plan->new_groups.push_back(
          {g, visit.parent < 0 ? 0 : plan->group_id[static_cast<std::size_t>(visit.parent)], seq});
    }
    const model::Model::Group& group = next.group(g);
    int64_t after_items = -1;
    if (from >= 0) {
      for (int32_t i : current.group(from).items) {
        after_items = std::max(after_items, rows.item_seq[static_cast<std::size_t>(i)]);
      }
    }
    int64_t made = 0;
    for (int32_t i : group.items) {
      const int32_t was = item_origin(i);
      int64_t id = 0;
      if (was >= 0) {
        item_stays[static_cast<std::size_t>(was)] = true;
        id = rows.item_id[static_cast<std::size_t>(was)];
      } else {
        id = ++next_item;
        plan->new_items.push_back({i, plan->group_id[static_cast<std::size_t>(g)], after_items + 1 + made++});
      }
      plan->item_id[static_cast<std::size_t>(i)] = id;
      walk.push_back(id);
      const uint8_t kept = was >= 0 ? origins->kept[static_cast<std::size_t>(i)] : 0;
      if (!(kept & Origins::kKeptTests)) plan->written_tests.push_back(i);
      if (!(kept & Origins::kKeptMaintenance)) plan->written_maintenance.push_back(i);
    }
    for (auto it = group.groups.rbegin(); it != group.groups.rend(); ++it) stack.push_back({*it, g});
  }
  for (std::size_t g = 0; g < group_stays.size(); ++g) {
    if (!group_stays[g]) plan->removed_groups.push_back(rows.group_id[g]);
  }
  for (std::size_t i = 0; i < item_stays.size(); ++i) {
    if (!item_stays[i]) plan->removed_items.push_back(rows.item_id[i]);
  }
  for (std::size_t k = 1; k < walk.size(); ++k) {
    if (walk[k] != walk[k - 1] + 1) ++plan->breaks;
  }
  plan->renumber = plan->breaks > std::max<int64_t>(kRenumberAbove,
                                                    static_cast<int64_t>(walk.size()) / kRenumberShare);
  return com::Status::Ok();
}

}  // namespace kiv::store
