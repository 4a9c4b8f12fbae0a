#include "kiv/hostobj/objects.h"

#include <type_traits>
#include <utility>
#include <vector>

#include "com/collection.h"
#include "com/guard.h"
#include "com/object.h"
#include "com/variant.h"
#include "kiv/hostobj/session.h"

namespace kiv::hostobj {
namespace {

using State = std::shared_ptr<SessionState>;

[[gnu::cold, gnu::noinline]] com::Status Closed() {
  return com::Status::HostFailure("the repository is closed");
}

[[gnu::cold, gnu::noinline]] com::Status Replaced() {
  return com::Status::HostFailure(
      "the repository was read again since this object was handed out; ask the repository "
      "for it again");
}

[[gnu::cold, gnu::noinline]] com::Status NullArgument() {
  return com::Status::InvalidArgument("null result pointer");
}

// Whether the caller's reference is the only one left.
template <class T>
bool Alone(T* object) {
  return object->references() == 1;
}

// Why a counted call may not go on: the arranged failure, a closed
// session, or nowhere to put the result. Kept out of the way of the calls
// that go on, and guarded itself, so that a call whose way through cannot
// throw needs no guard of its own.
[[gnu::cold, gnu::noinline]] com::Status Refuse(SessionState& state, HostOp op, bool goes_on,
                                                bool has_result) {
  return com::Guard([&]() -> com::Status {
    if (!goes_on) return state.calls.ArrangedFailure(op);
    if (!state.model) return state.replaced ? Replaced() : Closed();
    if (!has_result) return NullArgument();
    return com::Status::Ok();
  });
}

// Every call of every object starts by counting itself and checking that
// the session is open and the result has a place; this is the way through,
// kept short, as a report makes it millions of times: everything that stops
// a call is decided in one branch to Refuse.
#define KIV_ENTER(state, op, result)                                             \
  if (const bool goes_on = (state).calls.Tally(op);                              \
      !goes_on || !(state).model || !(result)) [[unlikely]] {                     \
    return Refuse((state), (op), goes_on, static_cast<bool>(result));            \
  }

// A record's reads copy a number or share a text, which cannot throw: they
// need no guard.
class TestRecord final : public com::Object<host::ITestRecord> {
 public:
  using Interface = host::ITestRecord;
  using Records = model::TestRecords;
  static constexpr HostOp kNext = HostOp::kTestsNext;
  static com::Ref<Interface>& Spare(SessionState& state) { return state.spare_test; }

  TestRecord(State state, const model::TestRecords* records)
      : state_(std::move(state)), records_(records), texts_(&state_->model->texts()) {}
  void Point(uint32_t index) { index_ = index; }

  com::Status Kind(int32_t* kind) override {
    KIV_ENTER(*state_, HostOp::kTestKind, kind);
    *kind = records_->kind[index_];
    return com::Status::Ok();
  }
  com::Status Status(com::Text* status) override {
    KIV_ENTER(*state_, HostOp::kTestStatus, status);
    *status = (*texts_)[records_->status[index_]];
    return com::Status::Ok();
  }

 private:
  State state_;
  const model::TestRecords* records_;
  const model::TextPool* texts_;  // the model's, which never changes
  uint32_t index_ = 0;
};

class MaintenanceRecord final : public com::Object<host::IMaintenanceRecord> {
 public:
  using Interface = host::IMaintenanceRecord;
  using Records = model::MaintenanceRecords;
  static constexpr HostOp kNext = HostOp::kMaintenanceRecordsNext;
  static com::Ref<Interface>& Spare(SessionState& state) { return state.spare_maintenance; }

  MaintenanceRecord(State state, const model::MaintenanceRecords* records)
      : state_(std::move(state)), records_(records), texts_(&state_->model->texts()) {}
  void Point(uint32_t index) { index_ = index; }

  com::Status Category(com::Text* category) override {
    KIV_ENTER(*state_, HostOp::kMaintenanceCategory, category);
    *category = (*texts_)[records_->category[index_]];
    return com::Status::Ok();
  }
  com::Status Status(com::Text* status) override {
    KIV_ENTER(*state_, HostOp::kMaintenanceStatus, status);
    *status = (*texts_)[records_->status[index_]];
    return com::Status::Ok();
  }

 private:
  State state_;
  const model::MaintenanceRecords* records_;
  const model::TextPool* texts_;
  uint32_t index_ = 0;
};

// Memory for objects a walk makes and drops once per item (an item's record
// list and its enumerator): a few blocks of each size are kept for the next
// one instead of going back to the heap. Objects belong to the thread that
// made them, so each thread keeps its own and needs no lock; they go back
// to the heap when the thread ends, and a block given back after that goes
// there at once.
template <std::size_t kSize>
class KeptBlocks {
 public:
  static void* Take() {
    Blocks& blocks = Mine();
    if (void* block = blocks.head) {
      blocks.head = *static_cast<void**>(block);
      --blocks.kept;
      return block;
    }
    return ::operator new(kSize);
  }
  static void Give(void* block) noexcept {
    Blocks& blocks = Mine();
    if (blocks.closed || blocks.kept >= kMostKept) {
      ::operator delete(block);
      return;
    }
    // Made on first use, so that the thread's end returns the blocks.
    static thread_local Closer closer;
    (void)closer;
    *static_cast<void**>(block) = blocks.head;
    blocks.head = block;
    ++blocks.kept;
  }

 private:
  static constexpr int kMostKept = 4;
  // Plain data, alive until the thread's storage goes.
  struct Blocks {
    void* head = nullptr;
    int kept = 0;
    bool closed = false;
  };
  struct Closer {
    ~Closer() {
      Blocks& blocks = Mine();
      blocks.closed = true;
      while (void* block = blocks.head) {
        blocks.head = *static_cast<void**>(block);
        ::operator delete(block);
      }
      blocks.kept = 0;
    }
  };
  static Blocks& Mine() {
    static thread_local Blocks blocks;
    return blocks;
  }
};

template <class T>
struct KeptMemory {
  static void* operator new(std::size_t size) {
    return size == sizeof(T) ? KeptBlocks<sizeof(T)>::Take() : ::operator new(size);
  }
  static void operator delete(void* block, std::size_t size) noexcept {
    if (size == sizeof(T)) {
      KeptBlocks<sizeof(T)>::Give(block);
    } else {
      ::operator delete(block);
    }
  }
};

// An item's records are read through a list and an enumerator made for
// each item a walk meets. Each holds the one it came from (the enumerator
// its list, the list its item), whose counts are the object model's own and
// plain, so that making and dropping them touches no shared count; the item
// holds the state.
class Item final : public com::Object<host::IRepoItem> {
 public:
  Item(State state, int32_t index) : state_(std::move(state)), index_(index) {}
  void Point(int32_t index) { index_ = index; }
  const State& state() const { return state_; }

  com::Status MaintenanceRecords(com::Ref<com::ICollection>* records) override;
  com::Status Tests(com::Ref<com::ICollection>* records) override;

 private:
  State state_;
  int32_t index_;
};

template <class Record>
class RecordList;

template <class Record>
class RecordEnumerator final : public com::Object<com::IEnumVariant>,
                               public KeptMemory<RecordEnumerator<Record>> {
 public:
  RecordEnumerator(com::Ref<RecordList<Record>> list, const typename Record::Records* records,
                   model::Span span)
      : list_(std::move(list)),
        state_(list_->state()),
        records_(records),
        next_(span.begin),
        end_(span.end) {
    // Spares all point into the one model the state holds.
    if (com::Ref<typename Record::Interface> spare = std::move(Record::Spare(*state_))) {
      record_ = com::Ref<Record>::Adopt(static_cast<Record*>(spare.Detach()));
    }
  }
  ~RecordEnumerator() override {
    com::Ref<typename Record::Interface>& spare = Record::Spare(*state_);
    if (record_ && state_->model && !spare && Alone(record_.get())) spare = std::move(record_);
  }

  // The usual step (the record object came back, the caller's variant
  // holds nothing to let go of) is made here and nothing on it can throw;
  // every other step goes on in Step, which is guarded.
  com::Status Next(com::Variant* element, bool* fetched) override {
    SessionState& state = *state_;
    const bool goes_on = state.calls.Tally(Record::kNext);
    if (goes_on && state.model && element && fetched && next_ < end_ && record_ &&
        Alone(record_.get()) && element->is_empty()) [[likely]] {
      record_->Point(next_++);
      element->SetObject(record_);
      *fetched = true;
      return com::Status::Ok();
    }
    return Step(element, fetched, goes_on);
  }

 private:
  // A step after the count, the way the usual one goes and for every case.
  [[gnu::noinline]] com::Status Step(com::Variant* element, bool* fetched, bool goes_on) {
    if (!goes_on || !state_->model || !element || !fetched) {
      return Refuse(*state_, Record::kNext, goes_on, element && fetched);
    }
    return com::Guard([&]() -> com::Status {
      if (next_ >= end_) {
        *element = com::Variant();
        *fetched = false;
        return com::Status::Ok();
      }
      if (!record_ || !Alone(record_.get())) {
        record_ = com::Make<Record>(list_->shared_state(), records_);
      }
      record_->Point(next_++);
      element->SetObject(record_);
      *fetched = true;
      return com::Status::Ok();
    });
  }

  com::Ref<RecordList<Record>> list_;
  SessionState* state_;  // the list's item holds it
  const typename Record::Records* records_;
  uint32_t next_;
  uint32_t end_;
  com::Ref<Record> record_;
};

template <class Record>
class RecordList final : public com::Object<com::ICollection>,
                         public KeptMemory<RecordList<Record>> {
 public:
  RecordList(com::Ref<Item> item, const typename Record::Records* records, model::Span span)
      : item_(std::move(item)), records_(records), span_(span) {}
  com::Status NewEnum(com::Ref<com::IEnumVariant>* enumerator) override {
    return com::Guard([&]() -> com::Status {
      if (!enumerator) return NullArgument();
      *enumerator = com::Make<RecordEnumerator<Record>, com::IEnumVariant>(
          com::Ref<RecordList>::Share(this), records_, span_);
      return com::Status::Ok();
    });
  }
  SessionState* state() const { return item_->state().get(); }
  const State& shared_state() const { return item_->state(); }

 private:
  com::Ref<Item> item_;  // not pointed at another item while the list lives
  const typename Record::Records* records_;
  model::Span span_;
};

com::Status Item::MaintenanceRecords(com::Ref<com::ICollection>* records) {
  return com::Guard([&]() -> com::Status {
    KIV_ENTER(*state_, HostOp::kMaintenanceRecords, records);
    const kiv::model::MaintenanceRecords* all = nullptr;
    COM_RETURN_IF_ERROR(state_->model->MaintenanceOf(index_, &all, state_->current_group));
    *records = com::Make<RecordList<MaintenanceRecord>, com::ICollection>(
        com::Ref<Item>::Share(this), all, all->by_item[static_cast<std::size_t>(index_)]);
    return com::Status::Ok();
  });
}

com::Status Item::Tests(com::Ref<com::ICollection>* records) {
  return com::Guard([&]() -> com::Status {
    KIV_ENTER(*state_, HostOp::kTests, records);
    const model::TestRecords* all = nullptr;
    COM_RETURN_IF_ERROR(state_->model->TestsOf(index_, &all, state_->current_group));
    *records = com::Make<RecordList<TestRecord>, com::ICollection>(
        com::Ref<Item>::Share(this), all, all->by_item[static_cast<std::size_t>(index_)]);
    return com::Status::Ok();
  });
}

class Group;

// Elements of a group's Groups or Items: indices into the model. Items come
// by the thousand, so their objects are reused like records; groups are few.
template <class Element, HostOp kNext>
class IndexEnumerator final : public com::Object<com::IEnumVariant> {
 public:
  IndexEnumerator(State state, const std::vector<int32_t>* indices)
      : state_(std::move(state)), indices_(indices) {}

  com::Status Next(com::Variant* element, bool* fetched) override {
    return com::Guard([&]() -> com::Status {
      KIV_ENTER(*state_, kNext, element && fetched);
      if (next_ >= indices_->size()) {
        *element = com::Variant();
        *fetched = false;
        return com::Status::Ok();
      }
      const int32_t index = (*indices_)[next_++];
      if constexpr (std::is_same_v<Element, Item>) {
        if (!last_ || !Alone(last_.get())) {
          last_ = com::Make<Item>(state_, index);
        } else {
          last_->Point(index);
        }
        element->SetObject(last_);
      } else {
        element->SetObject(com::Make<Element, com::IUnknown>(state_, index));
      }
      *fetched = true;
      return com::Status::Ok();
    });
  }

 private:
  State state_;
  const std::vector<int32_t>* indices_;
  std::size_t next_ = 0;
  com::Ref<Item> last_;
};

template <class Element, HostOp kNext>
class IndexList final : public com::Object<com::ICollection> {
 public:
  IndexList(State state, const std::vector<int32_t>* indices)
      : state_(std::move(state)), indices_(indices) {}
  com::Status NewEnum(com::Ref<com::IEnumVariant>* enumerator) override {
    return com::Guard([&]() -> com::Status {
      if (!enumerator) return NullArgument();
      *enumerator =
          com::Make<IndexEnumerator<Element, kNext>, com::IEnumVariant>(state_, indices_);
      return com::Status::Ok();
    });
  }

 private:
  State state_;
  const std::vector<int32_t>* indices_;
};

class Group final : public com::Object<host::IRepoGroup> {
 public:
  // `index` kWholeRepository: the group above the top-level ones.
  Group(State state, int32_t index) : state_(std::move(state)), index_(index) {}

  com::Status Groups(com::Ref<com::ICollection>* groups) override {
    return com::Guard([&]() -> com::Status {
      KIV_ENTER(*state_, HostOp::kGroups, groups);
      const std::vector<int32_t>* below = index_ == kWholeRepository
                                              ? &state_->model->top_groups()
                                              : &state_->model->group(index_).groups;
      *groups = com::Make<IndexList<Group, HostOp::kGroupsNext>, com::ICollection>(state_, below);
      return com::Status::Ok();
    });
  }
  com::Status Items(com::Ref<com::ICollection>* items) override {
    return com::Guard([&]() -> com::Status {
      KIV_ENTER(*state_, HostOp::kItems, items);
      // Items lie in groups: the whole repository holds none of its own.
      static const std::vector<int32_t> kNone;
      const std::vector<int32_t>* own =
          index_ == kWholeRepository ? &kNone : &state_->model->group(index_).items;
      *items = com::Make<IndexList<Item, HostOp::kItemsNext>, com::ICollection>(state_, own);
      return com::Status::Ok();
    });
  }

 private:
  State state_;
  int32_t index_;
};

class Repository final : public com::Object<host::IRepository> {
 public:
  explicit Repository(std::shared_ptr<CurrentState> current) : current_(std::move(current)) {}

  com::Status CurrentItem(com::Ref<com::IUnknown>* item, int32_t* result) override {
    return com::Guard([&]() -> com::Status {
      const State state_ = current_->state;  // held: the call may outlast a replacement
      KIV_ENTER(*state_, HostOp::kCurrentItem, item && result);
      if (state_->current_item < 0) {
        *result = 0;
        return com::Status::Ok();
      }
      *item = com::Make<Item, com::IUnknown>(state_, state_->current_item);
      *result = 1;
      return com::Status::Ok();
    });
  }
  com::Status CurrentGroup(com::Ref<com::IUnknown>* group) override {
    return com::Guard([&]() -> com::Status {
      const State state_ = current_->state;  // held: the call may outlast a replacement
      KIV_ENTER(*state_, HostOp::kCurrentGroup, group);
      group->reset();
      // A run starts here: what failed to load in the last one is read again.
      state_->model->RetryFailedLoads();
      if (state_->current_group >= 0 || state_->current_group == kWholeRepository) {
        *group = com::Make<Group, com::IUnknown>(state_, state_->current_group);
      }
      if (state_->views) state_->views->CurrentGroupGiven(state_->current_group);
      return com::Status::Ok();
    });
  }
  com::Status AddView(const com::Text& title, const com::Text& class_id,
                      com::Ref<com::IUnknown>* view) override {
    return com::Guard([&]() -> com::Status {
      const State state_ = current_->state;  // held: the call may outlast a replacement
      KIV_ENTER(*state_, HostOp::kAddView, view);
      view->reset();
      if (!state_->views) return com::Status::HostFailure("this host opens no views");
      return state_->views->AddView(title, class_id, view);
    });
  }

 private:
  std::shared_ptr<CurrentState> current_;
};

}  // namespace

#undef KIV_ENTER

com::Ref<host::IRepository> MakeRepository(std::shared_ptr<CurrentState> current) {
  return com::Make<Repository, host::IRepository>(std::move(current));
}

}  // namespace kiv::hostobj
