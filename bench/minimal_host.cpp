/*
 * Presents a loaded model through the host interfaces as a chain of small reference-counted
 * objects: the repository gives its current group, a group its sub-groups and items, an item its
 * test records. Sub-groups are gathered into a vector collection up front, while items and test
 * records come from enumerators that step over the model's own arrays. Those enumerators reuse one
 * element object and make a new one only when the caller still holds the last. Each enumerator
 * shares ownership of the model, so the raw pointers it keeps into the model stay valid.
 */
#include "bench/minimal_host.h"

#include <utility>
#include <vector>

#include "com/collection.h"
#include "com/guard.h"
#include "com/object.h"
#include "com/variant.h"

namespace bench {
namespace {

using Model = std::shared_ptr<const kiv::model::Model>;

// Holds a position, not data: Kind and Status read the arrays when they are called, so a later
// Point changes what they return. Point must come before either of them, since records_ starts out
// null.
class Record final : public com::Object<host::ITestRecord> {
 public:
  explicit Record(const kiv::model::Model& model) : model_(model) {}
  void Point(const kiv::model::TestRecords* records, uint32_t index) {
    records_ = records;
    index_ = index;
  }
  com::Status Kind(int32_t* kind) override {
    *kind = records_->kind[index_];
    return com::Status::Ok();
  }
  com::Status Status(com::Text* status) override {
    *status = model_.texts()[records_->status[index_]];
    return com::Status::Ok();
  }
  // The AddRef and Release pair leaves the count as it was; the value Release returns is the
  // number of references, 1 when only the enumerator has one.
  uint32_t references() {
    AddRef();
    return Release();
  }

 private:
  // Not an owner: the model must be kept alive by someone else, such as the Records that made this
  // object, for as long as the record is read.
  const kiv::model::Model& model_;
  const kiv::model::TestRecords* records_ = nullptr;
  uint32_t index_ = 0;
};

class Records final : public com::Object<com::IEnumVariant> {
 public:
  Records(Model model, const kiv::model::TestRecords* records, kiv::model::Span span)
      : model_(std::move(model)), records_(records), next_(span.begin), end_(span.end) {}
  com::Status Next(com::Variant* element, bool* fetched) override {
    if (next_ >= end_) {
      *element = com::Variant();
      *fetched = false;
      return com::Status::Ok();
    }
    // A count of 1 means that only record_ refers to the object, so it can move to the next row
    // unnoticed. With a higher count the caller still has it, and moving it would change the
    // record in the caller's hands.
    if (!record_ || record_->references() != 1) record_ = com::Make<Record>(*model_);
    record_->Point(records_, next_++);
    *element = com::Variant(com::Ref<com::IUnknown>(record_));
    *fetched = true;
    return com::Status::Ok();
  }

 private:
  Model model_;
  const kiv::model::TestRecords* records_;
  uint32_t next_;
  uint32_t end_;
  com::Ref<Record> record_;
};

// Good for one enumeration: NewEnum moves the stored enumerator out and keeps none for a second
// call. Items and Tests therefore build a new List each time they are called.
class List final : public com::Object<com::ICollection> {
 public:
  explicit List(com::Ref<com::IEnumVariant> enumerator) : enumerator_(std::move(enumerator)) {}
  com::Status NewEnum(com::Ref<com::IEnumVariant>* enumerator) override {
    *enumerator = std::move(enumerator_);
    return com::Status::Ok();
  }

 private:
  com::Ref<com::IEnumVariant> enumerator_;
};

class Item final : public com::Object<host::IRepoItem> {
 public:
  Item(Model model, int32_t index) : model_(std::move(model)), index_(index) {}
  void Point(int32_t index) { index_ = index; }
  uint32_t references() {
    AddRef();
    return Release();
  }
  // Hands out an empty collection, not a null one, so that a caller can enumerate it like any
  // other.
  com::Status MaintenanceRecords(com::Ref<com::ICollection>* records) override {
    *records = com::Make<com::VectorCollection, com::ICollection>(std::vector<com::Variant>{});
    return com::Status::Ok();
  }
  com::Status Tests(com::Ref<com::ICollection>* records) override {
    // The arrays hold the records of many items; by_item narrows them to this one. A span with
    // begin 40 and end 70 yields rows 40 to 69.
    const kiv::model::TestRecords* all = nullptr;
    COM_RETURN_IF_ERROR(model_->TestsOf(index_, &all));
    *records = com::Make<List, com::ICollection>(com::Make<Records, com::IEnumVariant>(
        model_, all, all->by_item[static_cast<std::size_t>(index_)]));
    return com::Status::Ok();
  }

 private:
  Model model_;
  int32_t index_;
};

// A group's items, one item object pointed at each in turn while the
// walker lets go of it, as the host program does.
class GroupItems final : public com::Object<com::IEnumVariant> {
 public:
  GroupItems(Model model, const std::vector<int32_t>* items) : model_(std::move(model)), items_(items) {}
  com::Status Next(com::Variant* element, bool* fetched) override {
    if (next_ >= items_->size()) {
      *element = com::Variant();
      *fetched = false;
      return com::Status::Ok();
    }
    const int32_t index = (*items_)[next_++];
    if (!item_ || item_->references() != 1) {
      item_ = com::Make<Item>(model_, index);
    } else {
      item_->Point(index);
    }
    *element = com::Variant(com::Ref<com::IUnknown>(item_));
    *fetched = true;
    return com::Status::Ok();
  }

 private:
  Model model_;
  // Borrowed from a group inside the model, which model_ keeps alive.
  const std::vector<int32_t>* items_;
  std::size_t next_ = 0;
  com::Ref<Item> item_;
};

class Group final : public com::Object<host::IRepoGroup> {
 public:
  Group(Model model, int32_t index) : model_(std::move(model)), index_(index) {}
  com::Status Groups(com::Ref<com::ICollection>* groups) override {
    std::vector<com::Variant> list;
    // Wraps the direct sub-groups only; deeper ones are wrapped when a caller asks a sub-group for
    // its own.
    for (int32_t g : model_->group(index_).groups) {
      list.emplace_back(com::Make<Group, com::IUnknown>(model_, g));
    }
    *groups = com::Make<com::VectorCollection, com::ICollection>(std::move(list));
    return com::Status::Ok();
  }
  com::Status Items(com::Ref<com::ICollection>* items) override {
    *items = com::Make<List, com::ICollection>(
        com::Make<GroupItems, com::IEnumVariant>(model_, &model_->group(index_).items));
    return com::Status::Ok();
  }

 private:
  Model model_;
  int32_t index_;
};

class Repository final : public com::Object<host::IRepository> {
 public:
  Repository(Model model, int32_t group) : model_(std::move(model)), group_(group) {}
  com::Status CurrentItem(com::Ref<com::IUnknown>* item, int32_t* result) override {
    item->reset();
    *result = 0;
    return com::Status::Ok();
  }
  com::Status CurrentGroup(com::Ref<com::IUnknown>* group) override {
    *group = com::Make<Group, com::IUnknown>(model_, group_);
    return com::Status::Ok();
  }
  com::Status AddView(const com::Text&, const com::Text&, com::Ref<com::IUnknown>*) override {
    return com::Status::HostFailure("the minimal host opens no views");
  }

 private:
  Model model_;
  int32_t group_;
};

}  // namespace

com::Ref<host::IRepository> MakeMinimalHost(std::shared_ptr<const kiv::model::Model> model,
                                            int32_t group) {
  return com::Make<Repository, host::IRepository>(std::move(model), group);
}

}  // namespace bench
