/*
 * Serves a repository's tree and its record columns, reading records through a source only when a
 * question first needs them. Both kinds of record go through one loader, which picks a subtree,
 * leaves out groups already flagged, hands the rest to the source and raises their flags. An empty
 * flag list stands for "everything is in memory", the state of a model made by the builder. Path
 * lookups use the tree alone and load nothing. The builder relies on call order: an item's records
 * are whatever is added between it and the next item, or the finish.
 */
#include "kiv/model/model.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "com/quoted_value.h"

namespace kiv::model {
namespace {

constexpr char16_t kSeparator = u'/';

std::string Quoted(const com::Text& text) { return com::QuotedValue(text.ToUtf8()); }

}  // namespace

// The id is the text's position. A new pool already holds the null text at 0, so the first text
// appended gets 1.
TextId TextPool::Append(com::Text text) {
  texts_.push_back(std::move(text));
  return static_cast<TextId>(texts_.size() - 1);
}

int32_t Model::Parts::AddItem(int32_t group, std::u16string_view name) {
  const auto i = static_cast<int32_t>(items.size());
  // The name's start is taken before the name is appended. After "ab", the item "cde" gets begin 2
  // and size 3.
  items.push_back(
      {group, static_cast<uint32_t>(item_names.size()), static_cast<uint32_t>(name.size())});
  item_names.append(name);
  return i;
}

// `source_` can be taken out of `parts_` here because `parts_` is declared first and so is
// initialized first.
Model::Model(Parts parts) : parts_(std::move(parts)), source_(std::move(parts_.source)) {
  const std::size_t items = parts_.items.size();
  const std::size_t groups = parts_.groups.size();
  // Records given in full are all loaded; without them and without a
  // source there are none.
  if (parts_.tests) {
    tests_.records = std::move(*parts_.tests);
  } else if (source_) {
    tests_.groups.assign(groups, false);
  }
  if (parts_.maintenance) {
    maintenance_.records = std::move(*parts_.maintenance);
  } else if (source_) {
    maintenance_.groups.assign(groups, false);
  }
  // Gives every item a span before anything is loaded, so a source can set spans by item index and
  // an item not loaded yet reads as having no records.
  tests_.records.by_item.resize(items);
  maintenance_.records.by_item.resize(items);
  parts_.tests.reset();
  parts_.maintenance.reset();
}

template <class Records, class Load>
com::Status Model::Ensure(Loaded<Records>& loaded, int32_t group, int32_t read_from,
                          Load&& load) const {
  // The empty check must come first, since there is then no flag to index. Loaded groups are
  // answered before the remembered failure is looked at, so a failed load elsewhere does not take
  // them away.
  if (loaded.groups.empty() || loaded.groups[static_cast<std::size_t>(group)]) {
    return com::Status::Ok();
  }
  if (loaded.failure) return *loaded.failure;
  // The subtree in walk order, less what is loaded already.
  std::vector<int32_t> subtree;
  // A stack replaces recursion, so deep trees cost no call depth. Children go on in reverse to
  // come off in order: if 0 holds 1 and 2, and 1 holds 3, the result is 0, 1, 3, 2.
  std::vector<int32_t> stack = {LoadRoot(group, read_from)};
  while (!stack.empty()) {
    const int32_t g = stack.back();
    stack.pop_back();
    // Skipping the group skips everything below it too. That is right because flags are raised for
    // a whole subtree at once, so a loaded group has no unloaded group beneath it.
    if (loaded.groups[static_cast<std::size_t>(g)]) continue;
    subtree.push_back(g);
    const std::vector<int32_t>& subs = this->group(g).groups;
    stack.insert(stack.end(), subs.rbegin(), subs.rend());
  }
  com::Status s = load(subtree, &loaded.records);
  if (!s.ok()) {
    loaded.failure = s;
    return s;
  }
  // Flags are raised only after the load succeeds; after a failure the same groups are still due
  // when a retry is allowed.
  for (int32_t g : subtree) loaded.groups[static_cast<std::size_t>(g)] = true;
  return com::Status::Ok();
}

// Climbs the parent links from `group`, so the cost is its depth, not the size of the subtree. An
// index outside the tree counts as no starting group.
int32_t Model::LoadRoot(int32_t group, int32_t read_from) const {
  if (read_from < 0 || read_from >= group_count()) return group;
  for (int32_t g = group; g >= 0; g = this->group(g).parent) {
    if (g == read_from) return read_from;
  }
  return group;
}

com::Status Model::TestsOf(int32_t i, const TestRecords** records, int32_t read_from) const {
  *records = nullptr;
  COM_RETURN_IF_ERROR(
      Ensure(tests_, item(i).group, read_from, [&](const std::vector<int32_t>& g, TestRecords* r) {
        return source_->LoadTests(*this, g, r);
      }));
  *records = &tests_.records;
  return com::Status::Ok();
}

com::Status Model::MaintenanceOf(int32_t i, const MaintenanceRecords** records,
                                 int32_t read_from) const {
  *records = nullptr;
  COM_RETURN_IF_ERROR(Ensure(maintenance_, item(i).group, read_from,
                             [&](const std::vector<int32_t>& g, MaintenanceRecords* r) {
                               return source_->LoadMaintenance(*this, g, r);
                             }));
  *records = &maintenance_.records;
  return com::Status::Ok();
}

com::Status Model::Tests(const TestRecords** records) const {
  *records = nullptr;
  // The subtrees of the top-level groups cover every group. The first failure ends the loop, and
  // the subtrees loaded before it stay loaded.
  for (int32_t g : top_groups()) {
    COM_RETURN_IF_ERROR(Ensure(tests_, g, -1, [&](const std::vector<int32_t>& at, TestRecords* r) {
      return source_->LoadTests(*this, at, r);
    }));
  }
  *records = &tests_.records;
  return com::Status::Ok();
}

com::Status Model::Maintenance(const MaintenanceRecords** records) const {
  *records = nullptr;
  for (int32_t g : top_groups()) {
    COM_RETURN_IF_ERROR(
        Ensure(maintenance_, g, -1, [&](const std::vector<int32_t>& at, MaintenanceRecords* r) {
          return source_->LoadMaintenance(*this, at, r);
        }));
  }
  *records = &maintenance_.records;
  return com::Status::Ok();
}

// Only the failures are dropped. The loaded flags stay, so the next request reads just what is
// still absent.
void Model::RetryFailedLoads() const {
  tests_.failure.reset();
  maintenance_.failure.reset();
}

com::Status Model::CountRecords(std::vector<uint32_t>* tests,
                                std::vector<uint32_t>* maintenance) const {
  // Counting from the spans needs both kinds complete in memory; if either keeps flags, the source
  // is asked for both.
  const bool loaded = tests_.groups.empty() && maintenance_.groups.empty();
  if (!loaded) return source_->CountRecords(tests, maintenance);
  tests->clear();
  maintenance->clear();
  for (std::size_t i = 0; i < parts_.items.size(); ++i) {
    tests->push_back(tests_.records.by_item[i].size());
    maintenance->push_back(maintenance_.records.by_item[i].size());
  }
  return com::Status::Ok();
}

// Matches one name per level: "A/B" looks for "A" among the top groups, then "B" among its
// sub-groups. The first match is final, with no return to a later sibling of the same name.
// `found_group` is written only on success.
com::Status Model::FindGroup(const com::Text& path, int32_t* found_group) const {
  const std::u16string_view whole = path.view();
  const std::vector<int32_t>* candidates = &parts_.top_groups;
  int32_t found = -1;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = whole.find(kSeparator, start);
    const std::u16string_view name = whole.substr(
        start, slash == std::u16string_view::npos ? whole.size() - start : slash - start);
    found = -1;
    for (int32_t g : *candidates) {
      if (group(g).name.view() == name) {
        found = g;
        break;
      }
    }
    if (found < 0) return com::Status::InvalidArgument("no group " + Quoted(path));
    if (slash == std::u16string_view::npos) break;
    candidates = &group(found).groups;
    start = slash + 1;
  }
  *found_group = found;
  return com::Status::Ok();
}

com::Status Model::FindItem(const com::Text& path, int32_t* item) const {
  const std::u16string_view whole = path.view();
  // The last separator splits the path: "A/B/x" is item "x" in group "A/B". A path without one
  // cannot name an item, since items always belong to a group.
  const std::size_t slash = whole.rfind(kSeparator);
  if (slash == std::u16string_view::npos) {
    return com::Status::InvalidArgument(
        "no item " + Quoted(path) + " (an item's path is its group's path, \"/\" and its name)");
  }
  int32_t g = -1;
  if (!FindGroup(com::Text(whole.substr(0, slash)), &g).ok()) {
    return com::Status::InvalidArgument("no item " + Quoted(path) + ": no group " +
                                        Quoted(com::Text(whole.substr(0, slash))));
  }
  const std::u16string_view name = whole.substr(slash + 1);
  for (int32_t i : group(g).items) {
    if (item_name(i) == name) {
      *item = i;
      return com::Status::Ok();
    }
  }
  return com::Status::InvalidArgument("no item " + Quoted(path));
}

com::Text Model::GroupPath(int32_t g) const {
  std::vector<int32_t> chain;
  // Collects the groups from the bottom up, so the path is then joined in reverse. A negative
  // index gives an empty path.
  for (int32_t at = g; at >= 0; at = group(at).parent) chain.push_back(at);
  std::u16string path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) path += kSeparator;
    path += group(*it).name.view();
  }
  return com::Text(path);
}

com::Text Model::ItemPath(int32_t i) const {
  std::u16string path(GroupPath(item(i).group).view());
  path += kSeparator;
  path += item_name(i);
  return com::Text(path);
}

// ---------------------------------------------------------------------------

struct ModelBuilder::Interner {
  std::unordered_map<std::u16string, TextId> ids;
};

ModelBuilder::ModelBuilder() : interner_(std::make_unique<Interner>()) {}
// Defined here, where `Interner` is complete, because the `unique_ptr` needs the full type to
// delete it.
ModelBuilder::~ModelBuilder() = default;

// `parent` must be negative or an index returned earlier, as it is used unchecked. Parents
// therefore always have lower indexes than their sub-groups.
int32_t ModelBuilder::AddGroup(int32_t parent, com::Text name) {
  const auto g = static_cast<int32_t>(parts_.groups.size());
  parts_.groups.push_back({std::move(name), parent, {}, {}});
  if (parent < 0) {
    parts_.top_groups.push_back(g);
  } else {
    parts_.groups[static_cast<std::size_t>(parent)].groups.push_back(g);
  }
  return g;
}

int32_t ModelBuilder::AddItem(int32_t group, com::Text name) {
  // Must run before the new span is added, because it closes the last span in the list.
  CloseItem();
  const auto i = static_cast<int32_t>(parts_.items.size());
  parts_.AddItem(group, name.view());
  parts_.groups[static_cast<std::size_t>(group)].items.push_back(i);
  const auto tests = static_cast<uint32_t>(tests_.kind.size());
  const auto maintenance = static_cast<uint32_t>(maintenance_.status.size());
  // The span starts where the columns now end, and its end is provisional. If the first item took
  // 3 tests, the second starts as {3, 3} and becomes {3, 5} after two more.
  tests_.by_item.push_back({tests, tests});
  maintenance_.by_item.push_back({maintenance, maintenance});
  return i;
}

void ModelBuilder::CloseItem() {
  // Without items there is no last span to close. Otherwise closing twice is harmless, as the end
  // is set again from the column's length.
  if (parts_.items.empty()) return;
  tests_.by_item.back().end = static_cast<uint32_t>(tests_.kind.size());
  maintenance_.by_item.back().end = static_cast<uint32_t>(maintenance_.status.size());
}

// Both columns must grow together, since spans are measured on `kind` and index `status` as well.
// A record added before the first item falls into no span.
void ModelBuilder::AddTest(int32_t kind, TextId status) {
  tests_.kind.push_back(kind);
  tests_.status.push_back(status);
}

void ModelBuilder::AddMaintenance(TextId category, TextId status) {
  maintenance_.category.push_back(category);
  maintenance_.status.push_back(status);
}

void ModelBuilder::Reserve(std::size_t tests, std::size_t maintenance) {
  tests_.kind.reserve(tests);
  tests_.status.reserve(tests);
  maintenance_.category.reserve(maintenance);
  maintenance_.status.reserve(maintenance);
}

TextId ModelBuilder::Intern(const com::Text& text) {
  // Null is answered before the map, so it keeps its own id and never shares one with an empty
  // text.
  if (text.is_null()) return kNullText;
  // One lookup both finds and inserts. The 0 is a placeholder, replaced at once by the id from the
  // pool when the text is new.
  auto [it, added] = interner_->ids.try_emplace(std::u16string(text.view()), 0);
  if (added) it->second = parts_.texts.Append(text);
  return it->second;
}

std::unique_ptr<Model> ModelBuilder::Finish() {
  // The last item has no successor to close it, so its spans are closed here, before the columns
  // are moved away.
  CloseItem();
  // Setting both kinds, even when they hold no records, makes the model treat everything as loaded
  // and need no source.
  parts_.tests.emplace(std::move(tests_));
  parts_.maintenance.emplace(std::move(maintenance_));
  tests_ = {};
  maintenance_ = {};
  interner_->ids.clear();
  return std::make_unique<Model>(std::move(parts_));
}

}  // namespace kiv::model
