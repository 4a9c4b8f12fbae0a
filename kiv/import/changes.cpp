#include "kiv/import/changes.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "com/utf8.h"

namespace kiv::import {
namespace {

// How a record column's first value and status are reached, for code that
// handles test and maintenance records alike.
template <class Records>
struct Columns;

template <>
struct Columns<model::TestRecords> {
  static constexpr auto kFirst = &model::TestRecords::kind;
  static constexpr auto kStatus = &model::TestRecords::status;
};

template <>
struct Columns<model::MaintenanceRecords> {
  static constexpr auto kFirst = &model::MaintenanceRecords::category;
  static constexpr auto kStatus = &model::MaintenanceRecords::status;
};

// Whether a record of `item` can go at the end of `records`' columns and
// still lie with the item's others: false when other items' records came
// after the item's last one, and the record must wait (changes.h).
template <class Records>
bool FitsInPlace(const Records& records, int32_t item) {
  const model::Span span = store::RecordsOf(records, static_cast<std::size_t>(item));
  return span.size() == 0 || span.end == (records.*Columns<Records>::kFirst).size();
}

// Rebuilds `records` with each item's late records right after its others.
template <class Records, class Late>
void PlaceLate(Records& records, std::vector<Late>& late) {
  if (late.empty()) return;
  std::stable_sort(late.begin(), late.end(),
                   [](const Late& a, const Late& b) { return a.item < b.item; });
  const auto& firsts = records.*Columns<Records>::kFirst;
  const auto& statuses = records.*Columns<Records>::kStatus;
  Records placed;
  const std::size_t items =
      std::max(records.by_item.size(), static_cast<std::size_t>(late.back().item) + 1);
  placed.by_item.resize(items);
  (placed.*Columns<Records>::kFirst).reserve(firsts.size() + late.size());
  (placed.*Columns<Records>::kStatus).reserve(firsts.size() + late.size());
  auto next_late = late.begin();
  for (std::size_t i = 0; i < items; ++i) {
    const auto begin = static_cast<uint32_t>((placed.*Columns<Records>::kFirst).size());
    const model::Span span = store::RecordsOf(records, i);
    for (uint32_t r = span.begin; r < span.end; ++r) {
      (placed.*Columns<Records>::kFirst).push_back(firsts[r]);
      (placed.*Columns<Records>::kStatus).push_back(statuses[r]);
    }
    for (; next_late != late.end() && static_cast<std::size_t>(next_late->item) == i; ++next_late) {
      (placed.*Columns<Records>::kFirst).push_back(next_late->first);
      (placed.*Columns<Records>::kStatus).push_back(next_late->status);
    }
    placed.by_item[i] = {begin, static_cast<uint32_t>((placed.*Columns<Records>::kFirst).size())};
  }
  records = std::move(placed);
  late.clear();
  late.shrink_to_fit();
}

}  // namespace

std::size_t ImportChanges::GroupKeyHash::operator()(const GroupKey& key) const {
  return std::hash<std::u16string>()(key.name) ^
         (static_cast<std::size_t>(key.parent + 1) * 0x9E3779B97F4A7C15ull);
}

ImportChanges::ImportChanges() = default;
ImportChanges::~ImportChanges() = default;

void ImportChanges::ReserveFor(uint64_t bytes) {
  // A name takes at most as many bytes as it does in a file of UTF-8, and
  // results files spend most of their bytes elsewhere; a test case takes
  // some twenty bytes at the least ("<testcase name="x"/>"). Past these,
  // parts grow as usual.
  const auto names = static_cast<std::size_t>(std::min<uint64_t>(bytes / 2, UINT32_MAX));
  const auto items = static_cast<std::size_t>(std::min<uint64_t>(bytes / 20, INT32_MAX));
  built_.Reserve(items, names);
}

com::Status ImportChanges::Group(int32_t parent, std::u16string_view name, int32_t* group) {
  auto [it, added] = groups_by_name_.try_emplace(GroupKey{parent, std::u16string(name)}, 0);
  if (!added) {
    *group = it->second;
    return com::Status::Ok();
  }
  const int depth = parent < 0 ? 1 : depth_[static_cast<std::size_t>(parent)] + 1;
  if (depth > kMaxDepth) {
    groups_by_name_.erase(it);
    return com::Status::InvalidData("groups nested deeper than " + std::to_string(kMaxDepth) +
                                    " levels");
  }
  const int32_t g = built_.AddGroup(parent, com::Text(name));
  replaced_.push_back(false);
  depth_.push_back(depth);
  it->second = g;
  *group = g;
  return com::Status::Ok();
}

std::size_t ImportChanges::ItemHash(int32_t group, std::string_view name) const {
  return std::hash<std::string_view>()(name) ^
         (static_cast<std::size_t>(group) * 0x9E3779B97F4A7C15ull);
}

int32_t ImportChanges::FindItem(int32_t group, std::string_view name) const {
  if (item_table_.empty()) return -1;
  const std::size_t mask = item_table_.size() - 1;
  for (std::size_t at = ItemHash(group, name) & mask;; at = (at + 1) & mask) {
    const uint32_t slot = item_table_[at];
    if (slot == 0) return -1;
    const auto i = static_cast<int32_t>(slot - 1);
    if (built_.item_group(i) == group && built_.item_name(i) == name) return i;
  }
}

void ImportChanges::GrowItemTable() {
  std::vector<uint32_t> table(std::max<std::size_t>(1024, item_table_.size() * 2), 0);
  const std::size_t mask = table.size() - 1;
  for (int32_t i = 0; i < built_.item_count(); ++i) {
    std::size_t at = ItemHash(built_.item_group(i), built_.item_name(i)) & mask;
    while (table[at] != 0) at = (at + 1) & mask;
    table[at] = static_cast<uint32_t>(i + 1);
  }
  item_table_ = std::move(table);
}

int32_t ImportChanges::Item(int32_t group, std::u16string_view name) {
  utf8_.clear();
  com::utf8::AppendUtf16(name, &utf8_);
  if (const int32_t found = FindItem(group, utf8_); found >= 0) return found;
  if (!built_.HasRoomFor(utf8_)) {
    too_large_ = true;
    return 0;
  }
  const int32_t i = built_.AddItem(group, utf8_);
  // At most half full, so that a probe ends soon.
  if (static_cast<std::size_t>(built_.item_count()) * 2 > item_table_.size()) {
    GrowItemTable();
  } else {
    const std::size_t mask = item_table_.size() - 1;
    std::size_t at = ItemHash(group, utf8_) & mask;
    while (item_table_[at] != 0) at = (at + 1) & mask;
    item_table_[at] = static_cast<uint32_t>(i + 1);
  }
  return i;
}

void ImportChanges::Replace(int32_t group) { replaced_[static_cast<std::size_t>(group)] = true; }

model::TextId ImportChanges::Intern(std::u16string_view text) {
  auto [it, added] = text_ids_.try_emplace(std::u16string(text), 0);
  if (added) it->second = built_.mutable_texts().Append(com::Text(text));
  return it->second;
}

void ImportChanges::AddTest(int32_t item, int32_t kind, model::TextId status) {
  if (FitsInPlace(built_.tests(), item)) {
    built_.AppendTest(item, kind, status);
  } else {
    late_tests_.push_back({item, kind, status});
  }
}

void ImportChanges::SetTest(int32_t item, int32_t kind, model::TextId status) {
  model::TestRecords& tests = built_.mutable_tests();
  const model::Span span = store::RecordsOf(tests, static_cast<std::size_t>(item));
  // An item without records of its own yet takes them in place (AddTest),
  // so that one it has is where SetTest put it.
  if (span.size() > 0) {
    tests.kind[span.end - 1] = kind;
    tests.status[span.end - 1] = status;
    return;
  }
  AddTest(item, kind, status);
}

void ImportChanges::SetInput(int32_t input) {
  input_ = input;
  if (tallies_.size() <= static_cast<std::size_t>(input)) tallies_.resize(static_cast<std::size_t>(input) + 1);
}

void ImportChanges::AddMaintenance(int32_t item, model::TextId category, model::TextId status) {
  ++tallies_[static_cast<std::size_t>(input_)].maintenance;
  if (FitsInPlace(built_.maintenance(), item)) {
    built_.AppendMaintenance(item, category, status);
  } else {
    late_maintenance_.push_back({item, category, status});
  }
}

store::NewRun& ImportChanges::run() {
  if (!run_) run_ = std::make_shared<store::NewRun>();
  return *run_;
}

bool ImportChanges::AddResult(int32_t item, model::TextId status, int32_t kind,
                              store::Outcome outcome, int64_t duration, store::Detail detail,
                              int32_t attempts) {
  store::NewRun& r = run();
  const auto at = static_cast<std::size_t>(item);
  if (result_of_item_.size() <= at) result_of_item_.resize(at + 1, -1);
  InputTally& tally = tallies_[static_cast<std::size_t>(input_)];
  ++tally.cases;
  switch (outcome) {
    case store::Outcome::kPassed:
    case store::Outcome::kPassedOnRetry: ++tally.passed; break;
    case store::Outcome::kFailure: ++tally.failed; break;
    case store::Outcome::kError: ++tally.errors; break;
    case store::Outcome::kSkipped:
    case store::Outcome::kDisabled: ++tally.not_run; break;
    case store::Outcome::kNone:
      switch (store::VerdictOf(built_.texts()[status])) {
        case store::Verdict::kPassed: ++tally.passed; break;
        case store::Verdict::kFailed: ++tally.failed; break;
        case store::Verdict::kNotRun: ++tally.not_run; break;
        case store::Verdict::kOther: ++tally.other; break;
      }
      break;
  }
  int32_t& k = result_of_item_[at];
  const bool again = k >= 0;
  if (!again) {
    result_input_.push_back(input_);
    k = static_cast<int32_t>(r.item.size());
    r.item.push_back(item);
    r.status.push_back(status);
    r.kind.push_back(kind);
    r.outcome.push_back(static_cast<uint8_t>(outcome));
    r.duration.push_back(duration);
    r.attempts.push_back(attempts);
    r.detail.push_back(0);
  } else {
    const auto j = static_cast<std::size_t>(k);
    result_input_[j] = input_;
    r.status[j] = status;
    r.kind[j] = kind;
    r.outcome[j] = static_cast<uint8_t>(outcome);
    r.duration[j] = duration;
    r.attempts[j] += attempts;
    r.detail[j] = 0;
  }
  if (!detail.empty()) r.detail[static_cast<std::size_t>(k)] = r.AddDetail(detail);
  return again;
}

const com::Text& ImportChanges::group_name(int32_t group) const {
  return built_.group(group).name;
}

int32_t ImportChanges::group_parent(int32_t group) const { return built_.group(group).parent; }

void ImportChanges::PlaceLateRecords() {
  PlaceLate(built_.mutable_tests(), late_tests_);
  PlaceLate(built_.mutable_maintenance(), late_maintenance_);
}

com::Status ImportChanges::Apply(const store::Contents* current,
                                 std::unique_ptr<store::Contents>* next) && {
  if (too_large_) {
    return com::Status::InvalidData(
        "more items, or longer names, than a repository holds (2^31 items, 2^32 characters of "
        "names)");
  }
  PlaceLateRecords();
  if (current) {
    const com::Status merged = Merge(*current, next);
    built_ = {};
    item_table_ = {};
    groups_by_name_ = {};
    return merged;
  }
  // Nothing to merge with: the changes are the repository, handed over,
  // and what finds groups and items by name is done with.
  item_table_ = {};
  groups_by_name_ = {};
  text_ids_ = {};
  built_.SetRun(std::move(run_));
  *next = std::make_unique<store::CompactRepository>(std::move(built_));
  return com::Status::Ok();
}

com::Status ImportChanges::Apply(const model::Model* current,
                                 std::unique_ptr<model::Model>* next) && {
  next->reset();
  std::unique_ptr<store::Contents> seen;
  if (current) COM_RETURN_IF_ERROR(store::ContentsOf(*current, &seen));
  std::unique_ptr<store::Contents> contents;
  COM_RETURN_IF_ERROR(std::move(*this).Apply(seen.get(), &contents));
  *next = store::ModelOf(*contents);
  return com::Status::Ok();
}

com::Status ImportChanges::Merge(const store::Contents& current,
                                 std::unique_ptr<store::Contents>* next) {
  // The new repository is made of the changes' own: their items keep their
  // names and records, and what only the current repository has is added
  // to them, so that a merge holds the repository there, the changes and
  // little more.
  store::CompactRepository& out = built_;
  out.SetName(current.name());
  // The current repository's texts as the changes number them.
  std::vector<model::TextId> from_current(current.texts().size(), model::kNullText);
  for (model::TextId id = 1; id < current.texts().size(); ++id) {
    const com::Text& text = current.texts()[id];
    from_current[id] = text.is_null() ? model::kNullText : Intern(text.view());
  }
  // Which item of the new repository each current item becomes (-1: none):
  // it takes the current records of the kinds the changes bring it none of.
  auto origins = std::make_shared<store::Origins>();
  std::vector<int32_t>& becomes = origins->becomes;
  becomes.assign(static_cast<std::size_t>(current.item_count()), -1);
  origins->texts = from_current;

  // The new tree, built beside the changes' own, which the walk reads.
  std::vector<model::Model::Group> groups;
  std::vector<int32_t> top_groups;
  const auto add_group = [&](int32_t parent, const com::Text& name, int32_t from) {
    const auto g = static_cast<int32_t>(groups.size());
    groups.push_back({name, parent, {}, {}});
    origins->group.push_back(from);
    (parent < 0 ? top_groups : groups[static_cast<std::size_t>(parent)].groups).push_back(g);
    return g;
  };

  // The two trees walked together, depth first, each group made before
  // what it holds: `current` and `change` are the same group in either
  // (-1 where it has none), `parent` its parent in the new tree.
  struct Visit {
    int32_t current;
    int32_t change;
    int32_t parent;
  };
  std::vector<Visit> stack;
  std::vector<bool> group_taken(static_cast<std::size_t>(out.group_count()), false);
  const auto change_items = static_cast<std::size_t>(out.item_count());
  std::vector<bool> item_taken(change_items, false);
  static const std::vector<int32_t> kNone;
  // Pushes the sub-groups of a group, matched by name: the current ones in
  // their order, then those only the changes have. `change_groups` is null
  // for a group the changes do not name (`change_parent` -1 is the top).
  const auto push_children = [&](const std::vector<int32_t>& current_groups, int32_t change_parent,
                                 const std::vector<int32_t>* change_groups, int32_t parent) {
    std::vector<Visit> children;
    children.reserve(current_groups.size() + (change_groups ? change_groups->size() : 0));
    for (int32_t c : current_groups) {
      int32_t k = -1;
      if (change_groups) {
        const auto found = groups_by_name_.find(
            GroupKey{change_parent, std::u16string(current.group(c).name.view())});
        if (found != groups_by_name_.end() &&
            !group_taken[static_cast<std::size_t>(found->second)]) {
          k = found->second;
          group_taken[static_cast<std::size_t>(k)] = true;
        }
      }
      children.push_back({c, k, parent});
    }
    for (int32_t k : change_groups ? *change_groups : kNone) {
      if (group_taken[static_cast<std::size_t>(k)]) continue;
      group_taken[static_cast<std::size_t>(k)] = true;
      children.push_back({-1, k, parent});
    }
    stack.insert(stack.end(), children.rbegin(), children.rend());
  };

  std::string name;
  push_children(current.top_groups(), -1, &out.top_groups(), -1);
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const bool replaced = visit.change >= 0 && replaced_[static_cast<std::size_t>(visit.change)];
    const bool keep_current = visit.current >= 0 && !replaced;
    const int32_t g = add_group(visit.parent,
                                visit.current >= 0 ? current.group(visit.current).name
                                                   : group_name(visit.change),
                                visit.current);
    std::vector<int32_t>& items = groups[static_cast<std::size_t>(g)].items;
    if (keep_current) {
      for (int32_t i : current.group(visit.current).items) {
        const std::string_view item_name = current.item_name(i, &name);
        int32_t k = visit.change >= 0 ? FindItem(visit.change, item_name) : -1;
        if (k >= 0 && item_taken[static_cast<std::size_t>(k)]) k = -1;
        if (k >= 0) {
          item_taken[static_cast<std::size_t>(k)] = true;
        } else {
          if (!out.HasRoomFor(item_name)) {
            return com::Status::InvalidData(
                "more items, or longer names, than a repository holds (2^31 items, 2^32 "
                "characters of names)");
          }
          // Not one of the changes' items: no group of theirs, so that
          // finding their items never meets it.
          k = out.AddItemOnly(-1, item_name);
        }
        becomes[static_cast<std::size_t>(i)] = k;
        items.push_back(k);
      }
    }
    if (visit.change >= 0) {
      for (int32_t k : out.group(visit.change).items) {
        if (item_taken[static_cast<std::size_t>(k)]) continue;
        item_taken[static_cast<std::size_t>(k)] = true;
        items.push_back(k);
      }
    }
    push_children(keep_current ? current.group(visit.current).groups : kNone, visit.change,
                  visit.change >= 0 ? &out.group(visit.change).groups : nullptr, g);
  }
  // Which current item each item continues, and which of its records stay
  // the current item's.
  origins->item.assign(static_cast<std::size_t>(out.item_count()), -1);
  origins->kept.assign(static_cast<std::size_t>(out.item_count()), 0);
  for (std::size_t i = 0; i < becomes.size(); ++i) {
    const int32_t k = becomes[i];
    if (k < 0) continue;
    const auto at = static_cast<std::size_t>(k);
    origins->item[at] = static_cast<int32_t>(i);
    uint8_t kept = 0;
    if (store::RecordsOf(out.tests(), at).size() == 0) kept |= store::Origins::kKeptTests;
    if (store::RecordsOf(out.maintenance(), at).size() == 0) kept |= store::Origins::kKeptMaintenance;
    origins->kept[at] = kept;
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (int32_t i : groups[g].items) out.set_item_group(i, static_cast<int32_t>(g));
  }
  out.SetGroups(std::move(groups), std::move(top_groups));
  out.SetOrigins(origins);
  out.SetRun(std::move(run_));
  out.set_kept_records_left_out(true);
  // A repository written whole takes the records it keeps now; one changed
  // in place keeps them where they are.
  if (!current.changes_in_place()) COM_RETURN_IF_ERROR(store::CompleteRecords(current, &out));
  *next = std::make_unique<store::CompactRepository>(std::move(built_));
  return com::Status::Ok();
}

}  // namespace kiv::import
