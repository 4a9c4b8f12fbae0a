// CompactRepository: a repository built in memory to be written, in less
// room than a model takes.
//
// An import builds the repository it writes (changes.h) and hands it to the
// store to write whole; nothing reads it as a model. So it keeps what a
// write reads and no more: item names as UTF-8 one after the other (a
// model's are UTF-16), an item as its group and where its name ends, and
// the spans of a kind of records only up to the last item that has some.
// A large import of test results then holds about as many bytes as the
// repository file it writes.
//
// An update of a repository file reads the repository there in this shape
// too (contents_reader.h), for the same reason.
//
// Groups and texts are kept as a model keeps them (model.h). Not
// thread-safe.
#ifndef TALLYSCOPE_KIV_STORE_COMPACT_REPOSITORY_H_
#define TALLYSCOPE_KIV_STORE_COMPACT_REPOSITORY_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/model/model.h"
#include "kiv/store/contents.h"

namespace kiv::store {

class CompactRepository final : public Contents {
 public:
  struct Item {
    int32_t group;
    uint32_t name_end;  // in names; the name starts where the item before's ends
  };

  // A new group below `parent` (-1: the top), last among its siblings.
  int32_t AddGroup(int32_t parent, com::Text name);
  // A new item, last in `group`; its records come with AppendTest and
  // AppendMaintenance.
  int32_t AddItem(int32_t group, std::string_view utf8_name);
  // The same leaving the group's list of items to the caller.
  int32_t AddItemOnly(int32_t group, std::string_view utf8_name);
  // Takes over a whole tree of groups (without items).
  void SetGroups(std::vector<model::Model::Group> groups, std::vector<int32_t> top_groups);
  // Whether an item named `utf8_name` more fits in 32-bit item numbers and
  // name offsets.
  bool HasRoomFor(std::string_view utf8_name) const;
  void Reserve(std::size_t items, std::size_t name_bytes);

  // Appends a record of `item`, which must be the last item given records
  // of its kind, or have none yet.
  void AppendTest(int32_t item, int32_t kind, model::TextId status);
  void AppendMaintenance(int32_t item, model::TextId category, model::TextId status);

  std::string_view item_name(int32_t i) const;
  int32_t item_group(int32_t i) const { return items_[static_cast<std::size_t>(i)].group; }
  void set_item_group(int32_t i, int32_t group) { items_[static_cast<std::size_t>(i)].group = group; }

  void SetName(com::Text name) { name_ = std::move(name); }
  // What a merge records of the repository it merged into, and the run an
  // import adds (contents.h).
  void SetOrigins(std::shared_ptr<Origins> origins) { origins_ = std::move(origins); }
  void SetRun(std::shared_ptr<NewRun> run) { run_ = std::move(run); }
  // Whether the records Origins::kept names are still left out.
  bool kept_records_left_out() const { return kept_left_out_; }
  void set_kept_records_left_out(bool left_out) { kept_left_out_ = left_out; }
  model::TextPool& mutable_texts() { return texts_; }
  model::Model::Group& mutable_group(int32_t g) { return groups_[static_cast<std::size_t>(g)]; }
  model::TestRecords& mutable_tests() { return tests_; }
  model::MaintenanceRecords& mutable_maintenance() { return maintenance_; }

  // Contents
  const com::Text& name() const override { return name_; }
  const model::TextPool& texts() const override { return texts_; }
  const std::vector<int32_t>& top_groups() const override { return top_groups_; }
  int32_t group_count() const override { return static_cast<int32_t>(groups_.size()); }
  const model::Model::Group& group(int32_t g) const override {
    return groups_[static_cast<std::size_t>(g)];
  }
  int32_t item_count() const override { return static_cast<int32_t>(items_.size()); }
  std::string_view item_name(int32_t i, std::string*) const override { return item_name(i); }
  const model::TestRecords& tests() const override { return tests_; }
  const model::MaintenanceRecords& maintenance() const override { return maintenance_; }
  const Origins* origins() const override { return origins_.get(); }
  const NewRun* run() const override { return run_.get(); }

 private:
  com::Text name_;
  std::vector<model::Model::Group> groups_;
  std::vector<int32_t> top_groups_;
  std::vector<Item> items_;
  std::string names_;
  model::TextPool texts_;
  model::TestRecords tests_;
  model::MaintenanceRecords maintenance_;
  std::shared_ptr<Origins> origins_;
  std::shared_ptr<NewRun> run_;
  bool kept_left_out_ = false;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_COMPACT_REPOSITORY_H_
