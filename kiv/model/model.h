// Model: one repository held in memory, in the shape the host objects serve.
//
// A repository is a tree of groups (in order); each group has items (in
// order); each item has test records (kind, status) and maintenance records
// (category, status), in order. The store (kiv/store) fills a Model from a
// file, the JSON reader (json.h) and the generator (generator.h) from their
// inputs; the host objects (kiv/hostobj) only read it.
//
// Layout, and why. A report asks, per test record, one Status and two Kind
// reads; repositories reach 10^7 records, and a record must cost a few
// nanoseconds and a few bytes. So records are not objects here but columns:
//
//   TestRecords        kind[r]     int32     status[r]  TextId (uint32)
//   MaintenanceRecords category[r] TextId    status[r]  TextId
//   by_item[i]         Span{begin, end} of item i's records in those columns
//
// 8 bytes per record, contiguous, filled by sequential reads. Record texts
// repeat a handful of values ("Pass", "New", ...), so each distinct text is
// kept once in a TextPool and records hold its index; handing a status out is
// then a com::Text copy, a counter increment, with no lookup and no hashing.
// TextId 0 is the null text, so a missing status stays distinct from "".
//
// Records are loaded on demand, one kind at a time, through a RecordSource:
// opening a file reads only the tree and the texts; the first question about
// an item's records of one kind reads that kind's records of every item of
// the item's group and of all the groups below it that are not loaded yet.
// That is what a walk, which goes on through the whole subtree of every
// group it reaches, is about to ask for; the store keeps a subtree's records
// as one key range, so it is one range scan. A report over one product thus
// reads that product's records only, in the order it walks them, and a Tests
// report never reads maintenance records. Loaded records are appended to
// the columns, so a walk's records lie in memory in the order it meets them.
// A load that fails is remembered and answered to every later request of
// that kind without reading again (the walk asks once per item), until
// RetryFailedLoads(): a host calls it when a new walk starts, so that a
// report after a lost server connection tries again.
//
// Groups and items are few compared with records (tens of records per item)
// and keep their child lists in plain structs. Item names, hundreds of
// thousands in a large repository, share one buffer instead of holding a
// text each, so opening a file does not allocate per item.
//
// Paths: group names from the top joined by "/", an item's path is its
// group's path, "/" and the item's name. Names are compared exactly. The JSON
// reader refuses names that contain "/" and sibling names that repeat, so
// every path it accepts names one thing; a file edited by hand may hold
// either, and then a path names the first match in order.
//
// Not thread-safe: a model belongs to the host's interface thread.
#ifndef TALLYSCOPE_KIV_MODEL_MODEL_H_
#define TALLYSCOPE_KIV_MODEL_MODEL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "com/text.h"

namespace kiv::model {

using TextId = uint32_t;
inline constexpr TextId kNullText = 0;

// The distinct record texts of one repository; id 0 is the null text.
class TextPool {
 public:
  TextPool() : texts_(1) {}
  const com::Text& operator[](TextId id) const { return texts_[id]; }
  std::size_t size() const { return texts_.size(); }
  // Adds `text` without looking for an equal one (the caller knows it is
  // new); returns its id.
  TextId Append(com::Text text);
  void Reserve(std::size_t n) { texts_.reserve(n + 1); }

 private:
  std::vector<com::Text> texts_;
};

// Records [begin, end) of one item in a record column.
struct Span {
  uint32_t begin = 0;
  uint32_t end = 0;
  uint32_t size() const { return end - begin; }
};

struct TestRecords {
  std::vector<Span> by_item;  // one per item, in item order
  std::vector<int32_t> kind;
  std::vector<TextId> status;
};

struct MaintenanceRecords {
  std::vector<Span> by_item;
  std::vector<TextId> category;
  std::vector<TextId> status;
};

class Model;

// Where a model's records come from when they are not in memory yet. Each
// load appends the records of every item of `groups` (their own items) to
// the columns and sets those items' spans; `records` comes with by_item
// sized to the model's items. `groups` are a subtree in walk order, less the
// groups loaded before.
class RecordSource {
 public:
  virtual ~RecordSource() = default;
  virtual com::Status LoadTests(const Model& model, const std::vector<int32_t>& groups,
                                TestRecords* records) = 0;
  virtual com::Status LoadMaintenance(const Model& model, const std::vector<int32_t>& groups,
                                      MaintenanceRecords* records) = 0;
  // How many records of each kind every item has (by item index), without
  // reading the records themselves.
  virtual com::Status CountRecords(std::vector<uint32_t>* tests,
                                   std::vector<uint32_t>* maintenance) = 0;
};

class Model {
 public:
  struct Group {
    com::Text name;
    int32_t parent = -1;          // -1: a top-level group
    std::vector<int32_t> groups;  // sub-groups, in order
    std::vector<int32_t> items;   // own items, in order
  };
  struct Item {
    int32_t group = -1;
    uint32_t name_begin = 0;  // in Parts::item_names
    uint32_t name_size = 0;
  };

  // Everything a model is made of, as its makers assemble it. Records may be
  // present (builder, generator) or come from `source` on first use (store).
  struct Parts {
    com::Text name;
    std::string origin;  // the file, for messages; "" when built in memory
    std::vector<Group> groups;
    std::vector<int32_t> top_groups;
    std::vector<Item> items;
    std::u16string item_names;  // every item's name, one after the other
    TextPool texts;
    std::optional<TestRecords> tests;
    std::optional<MaintenanceRecords> maintenance;
    std::unique_ptr<RecordSource> source;

    // Appends an item of `group` named `name` (the group's list is the
    // caller's business); returns its index.
    int32_t AddItem(int32_t group, std::u16string_view name);
  };

  explicit Model(Parts parts);
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  const com::Text& name() const { return parts_.name; }
  const std::string& origin() const { return parts_.origin; }
  const std::vector<int32_t>& top_groups() const { return parts_.top_groups; }
  int32_t group_count() const { return static_cast<int32_t>(parts_.groups.size()); }
  const Group& group(int32_t g) const { return parts_.groups[static_cast<std::size_t>(g)]; }
  int32_t item_count() const { return static_cast<int32_t>(parts_.items.size()); }
  const Item& item(int32_t i) const { return parts_.items[static_cast<std::size_t>(i)]; }
  std::u16string_view item_name(int32_t i) const {
    const Item& it = item(i);
    return std::u16string_view(parts_.item_names).substr(it.name_begin, it.name_size);
  }
  const TextPool& texts() const { return parts_.texts; }

  // The records of each kind, with those of `item` (and of its group)
  // loaded. The pointer stays valid for the model's life, and records once
  // loaded do not change; only spans of items not loaded yet do.
  //
  // `read_from` is a group the caller goes on to read below, as a report
  // walks its starting group: when it holds the item's group, the records of
  // its whole subtree are loaded at once, in one large read rather than a
  // read for each group the walk comes to. -1 (or a group that does not hold
  // the item) loads the item's group and the groups below it.
  com::Status TestsOf(int32_t item, const TestRecords** records, int32_t read_from = -1) const;
  com::Status MaintenanceOf(int32_t item, const MaintenanceRecords** records,
                            int32_t read_from = -1) const;
  // The same with every record of the kind loaded.
  com::Status Tests(const TestRecords** records) const;
  com::Status Maintenance(const MaintenanceRecords** records) const;
  // Lets the next request of a kind whose load failed read again.
  void RetryFailedLoads() const;
  // How many records of each kind every item has, by item index, loading
  // nothing (a file counts them in its tables): for describing a repository.
  com::Status CountRecords(std::vector<uint32_t>* tests, std::vector<uint32_t>* maintenance) const;

  // The group or item a path names (see the top comment); InvalidArgument
  // naming the path when none does.
  com::Status FindGroup(const com::Text& path, int32_t* group) const;
  com::Status FindItem(const com::Text& path, int32_t* item) const;
  com::Text GroupPath(int32_t group) const;
  com::Text ItemPath(int32_t item) const;

 private:
  // One kind of records and which groups have theirs loaded.
  template <class Records>
  struct Loaded {
    Records records;
    std::vector<bool> groups;  // empty: every group
    std::optional<com::Status> failure;
  };
  // Loads `group` and the groups below it, or all of `read_from`'s subtree
  // when that holds `group` (-1: none), less what is loaded already.
  template <class Records, class Load>
  com::Status Ensure(Loaded<Records>& loaded, int32_t group, int32_t read_from,
                     Load&& load) const;
  // `read_from` when it is `group` or holds it, `group` otherwise.
  int32_t LoadRoot(int32_t group, int32_t read_from) const;

  Parts parts_;
  // Filled on demand by the const readers above.
  mutable Loaded<TestRecords> tests_;
  mutable Loaded<MaintenanceRecords> maintenance_;
  mutable std::unique_ptr<RecordSource> source_;
};

// Builds a model in memory in reading order: groups before their contents,
// each item's records right after the item.
class ModelBuilder {
 public:
  ModelBuilder();
  ~ModelBuilder();

  void SetName(com::Text name) { parts_.name = std::move(name); }
  // A new group below `parent` (-1: top level); returns its index.
  int32_t AddGroup(int32_t parent, com::Text name);
  // A new item at the end of `group`; returns its index.
  int32_t AddItem(int32_t group, com::Text name);
  // A record at the end of the most recently added item.
  void AddTest(int32_t kind, const com::Text& status) { AddTest(kind, Intern(status)); }
  void AddMaintenance(const com::Text& category, const com::Text& status) {
    AddMaintenance(Intern(category), Intern(status));
  }
  // The same with texts interned beforehand, for makers of many records.
  TextId Intern(const com::Text& text);
  void AddTest(int32_t kind, TextId status);
  void AddMaintenance(TextId category, TextId status);
  void Reserve(std::size_t tests, std::size_t maintenance);

  std::unique_ptr<Model> Finish();

 private:
  void CloseItem();

  Model::Parts parts_;
  TestRecords tests_;
  MaintenanceRecords maintenance_;
  struct Interner;
  std::unique_ptr<Interner> interner_;
};

}  // namespace kiv::model

#endif  // TALLYSCOPE_KIV_MODEL_MODEL_H_
