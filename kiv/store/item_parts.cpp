/*
 * Turns item rows into a model's items and groups. Add fills one part, decoding names as they
 * come; JoinItems sums the parts' sizes, copies them at once to ranges that don't overlap, then
 * fills the groups' lists and the id lookup on one thread. It needs parts.groups and a finished
 * group_ids beforehand. OrderGroups sorts the groups themselves and checks that a walk from the
 * top reaches them.
 */
#include "kiv/store/item_parts.h"

#include <limits>
#include <vector>

#include "com/utf8.h"
#include "kiv/store/errors.h"
#include "kiv/store/threads.h"

namespace kiv::store {

void ItemPart::Reserve(std::size_t rows) {
  group.Reserve(rows);
  seq.Reserve(rows);
  name_end.Reserve(rows);
  names.Reserve(rows * 32);
}

bool ItemPart::Add(int64_t id, int64_t group_id, int64_t position, std::string_view utf8) {
  // A UTF-8 byte yields at most one UTF-16 unit, so this room is enough. The units don't count
  // until Grown, so returning false below leaves the part as it was.
  std::size_t units = com::utf8::DecodeStrict(utf8, names.Room(utf8.size()));
  if (units == com::utf8::kMalformed) {
    const com::Text text = com::Text::FromUtf8(utf8);
    units = text.size();
    std::memcpy(names.Room(units), text.data(), units * sizeof(char16_t));
  }
  if (names.size() + units > std::numeric_limits<uint32_t>::max()) return false;
  names.Grown(units);
  const std::size_t k = count;
  // With ids 5, 6, 9 the third has k = 2 but 9 - 5 = 4, so 5 and 6 are listed first and 9 follows.
  if (k == 0) {
    first_id = id;
  } else if (ids.size() == 0 && static_cast<uint64_t>(id) - static_cast<uint64_t>(first_id) != k) {
    // Not numbered as the store numbers them: from here on, listed.
    ids.Reserve(std::max<std::size_t>(group.size() + 1, 16));
    for (std::size_t j = 0; j < k; ++j) ids.Push(first_id + static_cast<int64_t>(j));
  }
  if (ids.size() != 0) ids.Push(id);
  group.Push(group_id);
  seq.Push(position);
  name_end.Push(static_cast<uint32_t>(names.size()));
  count = k + 1;
  // Every 1024 rows is enough for an estimate. Relaxed stores order nothing else, so a reader may
  // see the two counts out of step.
  if ((count & 1023) == 0) {
    progress_units.store(names.size(), std::memory_order_relaxed);
    progress_rows.store(count, std::memory_order_relaxed);
  }
  return true;
}

com::Status JoinItems(const std::string& origin, std::deque<ItemPart>& read, int64_t low,
                      const IdMap& group_ids, model::Model::Parts& parts, IdList* item_ids,
                      IdMap* item_index) {
  std::size_t count = 0;
  std::size_t units = 0;
  bool consecutive = true;  // ids low, low + 1, ...: the store's numbering
  for (const ItemPart& part : read) {
    // With low 1 and a first part of 3 rows, the next must start at 4, as 4 - 1 = 3. An empty part
    // breaks nothing.
    consecutive = consecutive && part.ids.size() == 0 &&
                  (part.count == 0 || static_cast<uint64_t>(part.first_id) -
                                              static_cast<uint64_t>(low) == count);
    count += part.count;
    units += part.names.size();
  }
  // Item indices are int32_t and name offsets uint32_t; checked here, the casts below lose
  // nothing.
  if (count > static_cast<std::size_t>(INT32_MAX) ||
      units > std::numeric_limits<uint32_t>::max()) {
    return com::Status::OutOfMemory(origin + ": more items than this kiv can hold");
  }
  parts.items.resize(count);
  if (units > parts.item_names.size()) parts.item_names.reserve(units);
  parts.item_names.resize(units);
  // Gives back memory reserved on too high an estimate: for 40000 units, a capacity above 54096.
  if (parts.item_names.capacity() > units + units / 4 + 4096) parts.item_names.shrink_to_fit();
  // Each part to its place, at once.
  std::vector<std::size_t> item_at(read.size() + 1, 0);
  std::vector<uint32_t> name_at(read.size() + 1, 0);
  for (std::size_t p = 0; p < read.size(); ++p) {
    item_at[p + 1] = item_at[p] + read[p].count;
    name_at[p + 1] = name_at[p] + static_cast<uint32_t>(read[p].names.size());
  }
  // One char per part, not vector<bool>, whose packed bits would make threads write to the same
  // word.
  std::vector<char> lost_group(read.size(), 0);
  ParallelFor(read.size(), [&](std::size_t p) {
    const ItemPart& part = read[p];
    if (part.names.size() > 0) {
      std::memcpy(parts.item_names.data() + name_at[p], part.names.data(),
                  part.names.size() * sizeof(char16_t));
    }
    model::Model::Item* out = parts.items.data() + item_at[p];
    uint32_t begin = 0;
    for (std::size_t k = 0; k < part.count; ++k) {
      const int32_t group = group_ids.Find(part.group[k]);
      if (group < 0) lost_group[p] = 1;
      const uint32_t end = part.name_end[k];
      // Ends count from the part's start: with name_at 100 and ends 4 and 9, the names are 4 units
      // at 100 and 5 at 104.
      out[k] = {group, name_at[p] + begin, end - begin};
      begin = end;
    }
  });
  // Must come before the counting below, which would index by a group of -1.
  for (char lost : lost_group) {
    if (lost) return Damaged(origin, "an item's group is not there");
  }
  {
    std::vector<uint32_t> per_group(parts.groups.size(), 0);
    for (const model::Model::Item& item : parts.items)
      ++per_group[static_cast<std::size_t>(item.group)];
    for (std::size_t g = 0; g < parts.groups.size(); ++g) parts.groups[g].items.reserve(per_group[g]);
  }
  // Each group's items in id order, and whether that is their order of
  // position: within a run of one group's items, seq ascending, and no
  // group with two runs.
  bool in_position = true;
  {
    int32_t last_group = -1;
    int64_t last_seq = 0;
    std::size_t at = 0;
    for (const ItemPart& part : read) {
      for (std::size_t k = 0; k < part.count; ++k, ++at) {
        const int32_t group = parts.items[at].group;
        std::vector<int32_t>& list = parts.groups[static_cast<std::size_t>(group)].items;
        const int64_t seq = part.seq[k];
        if (group == last_group) {
          in_position = in_position && !(seq < last_seq);
        } else {
          // A group's second run, as the last item in A, A, B, A, isn't compared with its first;
          // the sort below decides.
          in_position = in_position && list.empty();
        }
        last_group = group;
        last_seq = seq;
        list.push_back(static_cast<int32_t>(at));
      }
    }
  }
  // item_seq is by item index, as the lists are. The sort is stable, so equal positions stay in id
  // order.
  if (!in_position) {
    std::vector<int64_t> item_seq;
    item_seq.reserve(count);
    for (const ItemPart& part : read) item_seq.insert(item_seq.end(), part.seq.data(), part.seq.data() + part.count);
    for (model::Model::Group& group : parts.groups) ByPosition(group.items, item_seq);
  }
  item_ids->count = count;
  if (consecutive) {
    item_ids->first = low;
    item_index->SetConsecutive(low, count);
  } else {
    item_ids->list.reserve(count);
    item_index->Reserve(count);
    for (const ItemPart& part : read) {
      for (std::size_t k = 0; k < part.count; ++k) {
        const int64_t id = part.ids.size() == 0 ? part.first_id + static_cast<int64_t>(k) : part.ids[k];
        item_index->Add(id, static_cast<int32_t>(item_ids->list.size()));
        item_ids->list.push_back(id);
      }
    }
    if (!item_index->Finish()) return Damaged(origin, "two items with one id");
  }
  return com::Status::Ok();
}

com::Status OrderGroups(const std::string& origin, const std::vector<int64_t>& group_seq,
                        model::Model::Parts& parts) {
  ByPosition(parts.top_groups, group_seq);
  for (model::Model::Group& group : parts.groups) ByPosition(group.groups, group_seq);
  std::size_t reached = 0;
  // Walks breadth first, the queue growing as it is read. If group 0 is at the top and 1 and 2 are
  // each other's parents, only 0 is reached and 2 groups are reported.
  std::vector<int32_t> queue(parts.top_groups.begin(), parts.top_groups.end());
  while (reached < queue.size()) {
    const int32_t g = queue[reached++];
    for (int32_t sub : parts.groups[static_cast<std::size_t>(g)].groups) queue.push_back(sub);
  }
  if (reached != parts.groups.size()) {
    return Damaged(origin, std::to_string(parts.groups.size() - reached) +
                               " groups hang below no top-level group (their parents form a "
                               "cycle)");
  }
  return com::Status::Ok();
}

}  // namespace kiv::store
