/*
 * Keeps a repository of groups, items and records in memory and serves it through the host's
 * object interfaces, with calls counted and able to fail on request. All data sits in the vectors
 * of one shared Session, and listings refer to it by index. The objects handed out are thin
 * wrappers around an index and a shared pointer to the Session, so they stay usable after the
 * MemoryHost itself is gone. The builder methods append to the vectors; a counted interface method
 * first passes through Count, which may return an arranged failure, and only then gives its
 * answer.
 */
#include "testkit/memory_host.h"

#include <map>
#include <stdexcept>
#include <utility>

#include "com/activation.h"
#include "com/collection.h"
#include "com/object.h"
#include "com/variant.h"

namespace testkit {

using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using kiv::hostobj::HostCalls;
using kiv::hostobj::HostOp;

namespace {

// Entries of a listing are indices of groups, items or records; a stranger
// is stored as a negative entry.
int32_t StrangerEntry(Stranger s) { return -1 - static_cast<int32_t>(s); }
// The inverse of StrangerEntry. A stranger of value 0 is stored as -1 and one of value 1 as -2,
// which leaves 0 and above free for real indices.
Stranger StrangerOf(int32_t entry) { return static_cast<Stranger>(-1 - entry); }

// An interface no host object offers, for strangers.
class IForeign : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{4E2D8A90-7B1C-4F3E-A5D6-0C9B8A7F6E51}");
  static constexpr const char* kName = "IForeign";
  using Base = com::IUnknown;

 protected:
  ~IForeign() = default;
};

class GroupObject;
class ItemObject;

}  // namespace

// Must be owned by a shared_ptr, because the methods that create objects call shared_from_this.
// Data refers to other data by index and not by address, since the vectors move their elements as
// they grow.
struct MemoryHost::Session : std::enable_shared_from_this<Session> {
  struct GroupData {
    std::string name;
    std::vector<int32_t> groups;
    std::vector<int32_t> items;
    // Not an owning reference: the object itself holds the Session, so owning it back would form a
    // cycle that never ends. The object sets this in its constructor and clears it in its
    // destructor.
    GroupObject* object = nullptr;  // while one is alive
  };
  struct ItemData {
    std::string name;
    std::vector<int32_t> tests;
    std::vector<int32_t> maintenance;
    ItemObject* object = nullptr;
  };
  struct TestData {
    int32_t kind;
    Text status;
    int32_t item;
    int32_t number;  // from 1, on its item
  };
  struct MaintenanceData {
    Text category;
    Text status;
    int32_t item;
    int32_t number;
  };
  // Successive answers for one test record's kind, and how many reads have used them.
  struct KindReads {
    std::vector<int32_t> kinds;
    std::size_t reads = 0;
  };

  HostCalls calls;
  // Objects of any class that exist now, kept by the constructor and destructor of HostObject.
  int64_t live = 0;
  bool logging = false;
  std::vector<std::string> log;

  std::vector<GroupData> groups;
  std::vector<ItemData> items;
  std::vector<TestData> tests;
  std::vector<MaintenanceData> maintenance;
  std::map<int32_t, KindReads> kind_reads;  // by test record

  // A negative value is a stranger, as in a listing. Until a group is set, the host answers with
  // an empty reference.
  int32_t current_group = StrangerEntry(Stranger::kNoObject);
  // Here -1 just means that there is no current item; it is not a stranger.
  int32_t current_item = -1;
  std::vector<ViewRequest> view_requests;
  ViewFactory view_factory;

  // Counts (and logs) one call of `op` on the object `name()` names. A walk
  // counts millions of calls and logs none: the log is kept out of the way.
  template <class Name>
  Status Count(HostOp op, const Name& name) {
    // Logged before the tally, so a call that is made to fail still appears in the log. `name` is
    // a callable so that the text is built only when logging is on.
    if (logging) [[unlikely]] Log(op, name);
    if (calls.Tally(op)) [[likely]] return Status::Ok();
    return calls.ArrangedFailure(op);
  }
  template <class Name>
  [[gnu::cold, gnu::noinline]] void Log(HostOp op, const Name& name) {
    std::string entry(HostOpName(op));
    std::string object = name();
    // Calls on the repository pass an empty name and are logged without brackets.
    if (!object.empty()) entry += "(" + object + ")";
    log.push_back(std::move(entry));
  }

  std::string TestName(int32_t t) const {
    // The second test listed on an item named "Unit" is "Unit#2".
    return items[tests[t].item].name + "#" + std::to_string(tests[t].number);
  }
  std::string MaintenanceName(int32_t m) const {
    return items[maintenance[m].item].name + "#" + std::to_string(maintenance[m].number);
  }
  std::string OwnerName(Listing listing, int32_t owner) const {
    // The meaning of `owner` depends on the listing: a group's index for groups and items, an
    // item's index for records.
    return (listing == Listing::kGroups || listing == Listing::kItems) ? groups[owner].name
                                                                       : items[owner].name;
  }
  const std::vector<int32_t>& Entries(Listing listing, int32_t owner) const {
    switch (listing) {
      case Listing::kGroups:
        return groups[owner].groups;
      case Listing::kItems:
        return groups[owner].items;
      case Listing::kTests:
        return items[owner].tests;
      case Listing::kMaintenanceRecords:
        return items[owner].maintenance;
    }
    // Reached only if the value is none of the four listings.
    throw std::logic_error("listing");
  }

  Ref<com::IUnknown> GroupObjectFor(int32_t g);
  Ref<com::IUnknown> ItemObjectFor(int32_t i);
  Variant StrangerValue(Stranger s);
  Variant Element(Listing listing, int32_t entry);
};

namespace {

using Session = MemoryHost::Session;

template <class... Interfaces>
class HostObject : public com::Object<Interfaces...> {
 protected:
  explicit HostObject(std::shared_ptr<Session> session) : session_(std::move(session)) {
    ++session_->live;
  }
  // The count drops while session_ is still held. The pointer is released only afterwards, and
  // that may destroy the Session.
  ~HostObject() override { --session_->live; }

  std::shared_ptr<Session> session_;
};

class ForeignObject final : public HostObject<IForeign> {
 public:
  explicit ForeignObject(std::shared_ptr<Session> session) : HostObject(std::move(session)) {}
};

class TestObject;
class MaintenanceObject;

// Walks one listing from its own position, so several walks over the same listing do not disturb
// each other.
class Enumerator final : public HostObject<com::IEnumVariant> {
 public:
  Enumerator(std::shared_ptr<Session> session, Listing listing, int32_t owner)
      : HostObject(std::move(session)), listing_(listing), owner_(owner) {}

  // Defined further down, where the record classes it creates are complete.
  Status Next(Variant* element, bool* fetched) override;

 private:
  // The record object this enumerator handed out last, pointed at `entry`
  // when the caller let go of it, or a new one: a record's object has no
  // identity to keep, and a walk takes one record after another.
  template <class Record>
  Ref<Record>& Reuse(Ref<Record>& last, int32_t entry);

  Listing listing_;
  int32_t owner_;
  std::size_t next_ = 0;
  // The enumerator keeps a reference to its latest record, so that record counts as a live object
  // until the enumerator moves on or is released.
  Ref<TestObject> last_test_;
  Ref<MaintenanceObject> last_maintenance_;
};

class Collection final : public HostObject<com::ICollection> {
 public:
  Collection(std::shared_ptr<Session> session, Listing listing, int32_t owner)
      : HostObject(std::move(session)), listing_(listing), owner_(owner) {}

  // Starts a new walk at the first entry. It is not counted; only the steps of the walk are.
  Status NewEnum(Ref<com::IEnumVariant>* enumerator) override {
    *enumerator = com::Make<Enumerator, com::IEnumVariant>(session_, listing_, owner_);
    return Status::Ok();
  }

 private:
  Listing listing_;
  int32_t owner_;
};

Ref<com::ICollection> MakeCollection(const std::shared_ptr<Session>& session, Listing listing,
                                     int32_t owner) {
  return com::Make<Collection, com::ICollection>(session, listing, owner);
}

class GroupObject final : public HostObject<host::IRepoGroup> {
 public:
  GroupObject(std::shared_ptr<Session> session, int32_t index)
      : HostObject(std::move(session)), index_(index) {
    // Registering here lets GroupObjectFor hand out this same object again, so comparing
    // references identifies a group for as long as somebody holds one.
    session_->groups[index_].object = this;
  }
  // Clearing the entry makes the next request create a new object instead of reaching a destroyed
  // one.
  ~GroupObject() override { session_->groups[index_].object = nullptr; }

  Status Groups(Ref<com::ICollection>* groups) override {
    // Counting comes first, so an arranged failure returns before the output is touched.
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kGroups, [&] { return name(); }));
    *groups = MakeCollection(session_, Listing::kGroups, index_);
    return Status::Ok();
  }
  Status Items(Ref<com::ICollection>* items) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kItems, [&] { return name(); }));
    *items = MakeCollection(session_, Listing::kItems, index_);
    return Status::Ok();
  }

 private:
  const std::string& name() const { return session_->groups[index_].name; }
  int32_t index_;
};

class ItemObject final : public HostObject<host::IRepoItem> {
 public:
  ItemObject(std::shared_ptr<Session> session, int32_t index)
      : HostObject(std::move(session)), index_(index) {
    session_->items[index_].object = this;
  }
  ~ItemObject() override { session_->items[index_].object = nullptr; }

  Status MaintenanceRecords(Ref<com::ICollection>* records) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kMaintenanceRecords, [&] { return name(); }));
    *records = MakeCollection(session_, Listing::kMaintenanceRecords, index_);
    return Status::Ok();
  }
  Status Tests(Ref<com::ICollection>* records) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kTests, [&] { return name(); }));
    *records = MakeCollection(session_, Listing::kTests, index_);
    return Status::Ok();
  }

 private:
  const std::string& name() const { return session_->items[index_].name; }
  int32_t index_;
};

// Unlike groups and items, a record object does not register itself, so one record may be served
// by several objects at a time.
class TestObject final : public HostObject<host::ITestRecord> {
 public:
  TestObject(std::shared_ptr<Session> session, int32_t index)
      : HostObject(std::move(session)), index_(index) {}
  // Moves the object to another record. This is only right while nobody but the enumerator holds
  // it.
  void Point(int32_t index) { index_ = index; }

  // The return type is spelled com::Status because the method named Status hides the short name
  // inside this class.
  com::Status Kind(int32_t* kind) override {
    COM_RETURN_IF_ERROR(
        session_->Count(HostOp::kTestKind, [&] { return session_->TestName(index_); }));
    *kind = session_->tests[index_].kind;
    // The usual case, in which no test arranged changing kinds; it spares a map lookup on each
    // read.
    if (session_->kind_reads.empty()) [[likely]] return com::Status::Ok();
    auto reads = session_->kind_reads.find(index_);
    if (reads != session_->kind_reads.end() && !reads->second.kinds.empty()) {
      // Reads step through the list and then stay on its last value: with kinds {1, 2}, three
      // reads give 1, 2 and 2. The count belongs to the record and not to this object, so a second
      // walk continues where the first stopped.
      const std::vector<int32_t>& kinds = reads->second.kinds;
      *kind = kinds[std::min(reads->second.reads++, kinds.size() - 1)];
    }
    return com::Status::Ok();
  }
  com::Status Status(Text* status) override {
    COM_RETURN_IF_ERROR(
        session_->Count(HostOp::kTestStatus, [&] { return session_->TestName(index_); }));
    *status = session_->tests[index_].status;
    return com::Status::Ok();
  }

 private:
  int32_t index_;
};

class MaintenanceObject final : public HostObject<host::IMaintenanceRecord> {
 public:
  MaintenanceObject(std::shared_ptr<Session> session, int32_t index)
      : HostObject(std::move(session)), index_(index) {}
  void Point(int32_t index) { index_ = index; }

  com::Status Category(Text* category) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kMaintenanceCategory,
                                        [&] { return session_->MaintenanceName(index_); }));
    *category = session_->maintenance[index_].category;
    return com::Status::Ok();
  }
  com::Status Status(Text* status) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kMaintenanceStatus,
                                        [&] { return session_->MaintenanceName(index_); }));
    *status = session_->maintenance[index_].status;
    return com::Status::Ok();
  }

 private:
  int32_t index_;
};

template <class Record>
Ref<Record>& Enumerator::Reuse(Ref<Record>& last, int32_t entry) {
  // A count of one means that only the enumerator still holds the object, so it can be pointed at
  // the next record.
  if (last && last->references() == 1) {
    last->Point(entry);
  } else {
    // The caller kept the last record, and moving it would change that record under the caller's
    // hands, so a new object is made.
    last = com::Make<Record>(session_, entry);
  }
  return last;
}

Status Enumerator::Next(Variant* element, bool* fetched) {
  // Indexed by the numeric value of the listing, so the order here must match the order of
  // Listing's values.
  static constexpr HostOp kStep[] = {HostOp::kGroupsNext, HostOp::kItemsNext, HostOp::kTestsNext,
                                     HostOp::kMaintenanceRecordsNext};
  *fetched = false;
  // Emptying the caller's variant first drops its reference to the previous record. Without this a
  // simple loop would always show two references, and Reuse would never reuse anything.
  if (!element->is_empty()) *element = Variant();
  // A failure here does not advance next_, so a repeated call returns the element that was due.
  COM_RETURN_IF_ERROR(session_->Count(kStep[static_cast<int>(listing_)],
                                      [&] { return session_->OwnerName(listing_, owner_); }));
  // Looked up anew at each step, so entries appended during a walk are reached and a reallocated
  // vector does no harm.
  const std::vector<int32_t>& entries = session_->Entries(listing_, owner_);
  // The end is a success with `fetched` false. The step was already counted, so a full walk over
  // three entries counts four steps.
  if (next_ >= entries.size()) return Status::Ok();
  const int32_t entry = entries[next_++];
  // Real records take the reusing path. Groups and items, which have an identity to keep, and
  // strangers go through Element.
  if (entry >= 0 && listing_ == Listing::kTests) {
    element->SetObject(Reuse(last_test_, entry));
  } else if (entry >= 0 && listing_ == Listing::kMaintenanceRecords) {
    element->SetObject(Reuse(last_maintenance_, entry));
  } else {
    *element = session_->Element(listing_, entry);
  }
  *fetched = true;
  return Status::Ok();
}

class RepositoryObject final : public HostObject<host::IRepository> {
 public:
  explicit RepositoryObject(std::shared_ptr<Session> session) : HostObject(std::move(session)) {}

  Status CurrentItem(Ref<com::IUnknown>* item, int32_t* result) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kCurrentItem, [] { return std::string(); }));
    *result = 0;
    // The result is the item's index plus one, which leaves 0 to mean that no item is current: the
    // first item answers 1.
    if (session_->current_item < 0) return Status::Ok();
    *item = session_->ItemObjectFor(session_->current_item);
    *result = session_->current_item + 1;
    return Status::Ok();
  }
  Status CurrentGroup(Ref<com::IUnknown>* group) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kCurrentGroup, [] { return std::string(); }));
    // Cleared before anything can go wrong below, so the caller is not left with an old group.
    group->reset();
    const int32_t current = session_->current_group;
    if (current >= 0) {
      *group = session_->GroupObjectFor(current);
      return Status::Ok();
    }
    Variant answer = session_->StrangerValue(StrangerOf(current));
    // A stranger that is a plain number cannot be returned as an object reference, so it becomes a
    // type mismatch.
    if (answer.type() != com::VarType::kObject) {
      return Status::TypeMismatch("CurrentGroup answers no object reference");
    }
    *group = answer.object();
    return Status::Ok();
  }
  Status AddView(const Text& title, const Text& class_id, Ref<com::IUnknown>* view) override {
    COM_RETURN_IF_ERROR(session_->Count(HostOp::kAddView, [] { return std::string(); }));
    view->reset();
    // Recorded before the view is created, so a request whose creation fails is still listed.
    session_->view_requests.push_back({title, class_id});
    // A factory set by the test replaces creation by class id entirely, including its failures.
    if (session_->view_factory) return session_->view_factory(title, class_id, view);
    return com::CreateObject(class_id, view);
  }
};

}  // namespace

Ref<com::IUnknown> Session::GroupObjectFor(int32_t g) {
  // While an object for this group is alive the same one is shared; once it has been released, the
  // next request makes a new one.
  if (GroupObject* alive = groups[g].object) return Ref<com::IUnknown>::Share(alive);
  return com::Make<GroupObject, com::IUnknown>(shared_from_this(), g);
}

Ref<com::IUnknown> Session::ItemObjectFor(int32_t i) {
  if (ItemObject* alive = items[i].object) return Ref<com::IUnknown>::Share(alive);
  return com::Make<ItemObject, com::IUnknown>(shared_from_this(), i);
}

// Three kinds of wrong element: an object that lacks the expected interface, a number, and an
// empty reference.
Variant Session::StrangerValue(Stranger s) {
  switch (s) {
    case Stranger::kOtherObject:
      return Variant(com::Make<ForeignObject, com::IUnknown>(shared_from_this()));
    case Stranger::kNotAnObject:
      return Variant(int16_t{0});
    case Stranger::kNoObject:
      return Variant(Ref<com::IUnknown>());
  }
  throw std::logic_error("stranger");
}

Variant Session::Element(Listing listing, int32_t entry) {
  // Has to come first, because a negative entry must not be used as an index.
  if (entry < 0) return StrangerValue(StrangerOf(entry));
  switch (listing) {
    case Listing::kGroups:
      return Variant(GroupObjectFor(entry));
    case Listing::kItems:
      return Variant(ItemObjectFor(entry));
    case Listing::kTests:
      return Variant(com::Make<TestObject, com::IUnknown>(shared_from_this(), entry));
    case Listing::kMaintenanceRecords:
      return Variant(com::Make<MaintenanceObject, com::IUnknown>(shared_from_this(), entry));
  }
  throw std::logic_error("listing");
}

namespace {

template <class Id, class Data>
int32_t Checked(Id id, const std::vector<Data>& all, const char* what) {
  // The sign is tested before the cast, which would turn -1 into a huge number. With three groups,
  // 0 to 2 pass and 3 throws. Only the range is checked, so an id from another MemoryHost is not
  // noticed if it fits.
  if (id.index < 0 || static_cast<std::size_t>(id.index) >= all.size()) {
    throw std::out_of_range(std::string("MemoryHost: no such ") + what);
  }
  return id.index;
}

}  // namespace

// The repository object is created once and kept, so live_objects() is already 1 for a host that
// nobody has used.
MemoryHost::MemoryHost() : session_(std::make_shared<Session>()) {
  repository_ = com::Make<RepositoryObject, host::IRepository>(session_);
}

MemoryHost::~MemoryHost() = default;

// A group made this way is in no listing; a walk reaches it only after AddSubGroup, or when it is
// made the current group.
GroupId MemoryHost::Group(std::string name) {
  session_->groups.push_back({std::move(name), {}, {}, nullptr});
  return GroupId{static_cast<int32_t>(session_->groups.size() - 1)};
}

GroupId MemoryHost::Group(GroupId parent, std::string name) {
  // Checked before the new group is created, so a bad parent leaves the data unchanged.
  Checked(parent, session_->groups, "group");
  const GroupId group = Group(std::move(name));
  AddSubGroup(parent, group);
  return group;
}

void MemoryHost::AddSubGroup(GroupId parent, GroupId group) {
  const int32_t g = Checked(group, session_->groups, "group");
  // Only an index is added. The same group may therefore be listed under several parents, or twice
  // under one.
  session_->groups[Checked(parent, session_->groups, "group")].groups.push_back(g);
}

ItemId MemoryHost::Item(GroupId group, std::string name) {
  Checked(group, session_->groups, "group");
  session_->items.push_back({std::move(name), {}, {}, nullptr});
  const ItemId item{static_cast<int32_t>(session_->items.size() - 1)};
  AddItem(group, item);
  return item;
}

void MemoryHost::AddItem(GroupId group, ItemId item) {
  const int32_t i = Checked(item, session_->items, "item");
  // As with groups, an item listed in two places is one item with one set of records.
  session_->groups[Checked(group, session_->groups, "group")].items.push_back(i);
}

void MemoryHost::AddTest(ItemId item, int32_t kind, Text status) {
  AddTests(item, 1, kind, std::move(status));
}

void MemoryHost::AddTests(ItemId item, int64_t how_many, int32_t kind, Text status) {
  const int32_t i = Checked(item, session_->items, "item");
  // This reference stays valid in the loop because only the list of tests and this list grow,
  // never `items`.
  std::vector<int32_t>& listed = session_->items[i].tests;
  for (int64_t n = 0; n < how_many; ++n) {
    // The number is the position in the item's listing, strangers included: after two entries the
    // next test is number 3. SetKindReads counts in the same way.
    const int32_t number = static_cast<int32_t>(listed.size() + 1);
    session_->tests.push_back({kind, status, i, number});
    // The record is appended first, so its index is the new size minus one.
    listed.push_back(static_cast<int32_t>(session_->tests.size() - 1));
  }
}

void MemoryHost::AddMaintenance(ItemId item, Text category, Text status) {
  const int32_t i = Checked(item, session_->items, "item");
  std::vector<int32_t>& listed = session_->items[i].maintenance;
  // Maintenance records are numbered separately from the item's tests.
  const int32_t number = static_cast<int32_t>(listed.size() + 1);
  session_->maintenance.push_back({std::move(category), std::move(status), i, number});
  listed.push_back(static_cast<int32_t>(session_->maintenance.size() - 1));
}

void MemoryHost::SetKindReads(ItemId item, int32_t n, std::vector<int32_t> kinds) {
  const std::vector<int32_t>& listed =
      session_->items[Checked(item, session_->items, "item")].tests;
  // `n` counts from 1, so its range is checked before n - 1 is used as an index. A stranger at
  // that position has no kind to read and is refused as well.
  if (n < 1 || static_cast<std::size_t>(n) > listed.size() || listed[n - 1] < 0) {
    throw std::out_of_range("MemoryHost: no such test record");
  }
  // Replaces an earlier sequence and starts again at its first value. An empty list brings back
  // the record's own kind.
  session_->kind_reads[listed[n - 1]] = {std::move(kinds), 0};
}

void MemoryHost::AddStranger(GroupId group, Listing listing, Stranger stranger) {
  const int32_t g = Checked(group, session_->groups, "group");
  if (listing == Listing::kGroups) {
    session_->groups[g].groups.push_back(StrangerEntry(stranger));
  } else if (listing == Listing::kItems) {
    session_->groups[g].items.push_back(StrangerEntry(stranger));
  } else {
    // A wrong listing throws instead of returning a Status, because it is a mistake in the test's
    // setup and not an answer of the host.
    throw std::invalid_argument("MemoryHost: a group lists only groups and items");
  }
}

void MemoryHost::AddStranger(ItemId item, Listing listing, Stranger stranger) {
  const int32_t i = Checked(item, session_->items, "item");
  if (listing == Listing::kTests) {
    // Appended in order, so the stranger turns up in a walk between the records added before and
    // after it.
    session_->items[i].tests.push_back(StrangerEntry(stranger));
  } else if (listing == Listing::kMaintenanceRecords) {
    session_->items[i].maintenance.push_back(StrangerEntry(stranger));
  } else {
    throw std::invalid_argument("MemoryHost: an item lists only records");
  }
}

void MemoryHost::SetCurrentGroup(GroupId group) {
  session_->current_group = Checked(group, session_->groups, "group");
}
void MemoryHost::SetCurrentGroup(Stranger stranger) {
  // Stored in the same field as a real group, so whichever overload was called last decides.
  session_->current_group = StrangerEntry(stranger);
}
void MemoryHost::SetCurrentItem(ItemId item) {
  session_->current_item = Checked(item, session_->items, "item");
}
void MemoryHost::ClearCurrentItem() { session_->current_item = -1; }

const std::vector<MemoryHost::ViewRequest>& MemoryHost::view_requests() const {
  return session_->view_requests;
}
void MemoryHost::SetViewFactory(ViewFactory factory) {
  // An empty factory returns AddView to creation by class id.
  session_->view_factory = std::move(factory);
}

Ref<host::IRepository> MemoryHost::repository() const { return repository_; }
Ref<host::IRepoGroup> MemoryHost::group(GroupId group) const {
  Ref<host::IRepoGroup> object;
  // Goes through the same lookup as a walk, so the reference equals the one a walk yields while
  // either is held. It is not counted as a host call.
  Status s = session_->GroupObjectFor(Checked(group, session_->groups, "group")).As(&object);
  if (!s.ok()) throw std::logic_error("MemoryHost: group object: " + s.message());
  return object;
}

Ref<host::IRepoItem> MemoryHost::item(ItemId item) const {
  Ref<host::IRepoItem> object;
  Status s = session_->ItemObjectFor(Checked(item, session_->items, "item")).As(&object);
  // Every id was checked above, so a failure here means that the object lacks its own interface.
  if (!s.ok()) throw std::logic_error("MemoryHost: item object: " + s.message());
  return object;
}

HostCalls& MemoryHost::calls() { return session_->calls; }
const HostCalls& MemoryHost::calls() const { return session_->calls; }
// Includes the repository object, so a check for leaks compares with the count taken before the
// run and not with zero.
int64_t MemoryHost::live_objects() const { return session_->live; }
// Switching recording off keeps the entries already made; only ClearCallLog removes them.
void MemoryHost::RecordCalls(bool on) { session_->logging = on; }
const std::vector<std::string>& MemoryHost::call_log() const { return session_->log; }
void MemoryHost::ClearCallLog() { session_->log.clear(); }

}  // namespace testkit
