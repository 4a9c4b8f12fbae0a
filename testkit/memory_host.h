// MemoryHost: a host repository held in memory, for tests and benchmarks.
//
// A test builds the tree of groups, items and records in a line or two, hands
// repository() to the add-in, and afterwards checks what the add-in asked for
// and that it let go of everything it obtained:
//
//   testkit::MemoryHost host;
//   auto a = host.Group("A");
//   host.AddTest(host.Item(a, "a1"), 1, u"Pass");
//   auto b = host.Group(a, "B");                 // a sub-group of A
//   host.SetCurrentGroup(a);
//   ... run the add-in on host.repository() ...
//   EXPECT_EQ(host.calls().count(kiv::hostobj::HostOp::kTestKind), 2);
//   EXPECT_EQ(host.live_objects(), 1);           // only the repository
//
// Every operation of every object (each enumerator step included) goes
// through calls() first: it is counted there and fails with a host failure
// when calls().FailNth() named that call. With RecordCalls(true) each call is
// also logged as "<operation>(<object>)", e.g. "Items(A)", "Items.Next(A)",
// "TestRecord.Kind(a1#1)" (the first test record of item a1); the
// repository's own calls log as "CurrentGroup" and so on.
//
// Objects: a group or an item is one object for as long as anyone holds it,
// so the same group answers with the same identity every time (cycles can be
// built and recognised). Objects are made when first handed out and counted
// in live_objects() until released; the repository object is one of them
// from the start. A record has no identity to keep: an enumerator points
// the record object it handed out last at the next record once the add-in
// let go of it, so a walk makes one record object per collection, alive as
// long as its enumerator. Every object keeps the host's data alive, so
// objects the add-in still holds stay safe to call and release after the
// MemoryHost itself is gone. The tree is kept as plain data, so a chain of
// any depth is built and destroyed without recursion.
//
// A collection's elements are its entries in the order they were added. An
// entry can be a Stranger instead: an object without the interface the
// collection names, a value that is no object, or an empty reference. The
// repository can likewise answer a stranger for CurrentGroup.
//
// One thread, like the objects of the model.
#ifndef TALLYSCOPE_TESTKIT_MEMORY_HOST_H_
#define TALLYSCOPE_TESTKIT_MEMORY_HOST_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "host/repository.h"
#include "kiv/hostobj/host_calls.h"

namespace testkit {

struct GroupId {
  int32_t index = -1;
  friend bool operator==(GroupId, GroupId) = default;
};
struct ItemId {
  int32_t index = -1;
  friend bool operator==(ItemId, ItemId) = default;
};

enum class Stranger {
  kOtherObject,  // an object that offers none of the host's interfaces
  kNotAnObject,  // the 16-bit integer 0
  kNoObject,     // an empty object reference
};

// The collections of the host, named by the operation that answers them.
enum class Listing { kGroups, kItems, kTests, kMaintenanceRecords };

class MemoryHost {
 public:
  MemoryHost();
  ~MemoryHost();
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // --- The tree.
  // A group listed in no other group (yet).
  GroupId Group(std::string name);
  // A new group, listed last among `parent`'s sub-groups.
  GroupId Group(GroupId parent, std::string name);
  // Lists an existing group among `parent`'s sub-groups as well: a group
  // reached twice, or (when `group` is an ancestor of `parent`) a cycle.
  void AddSubGroup(GroupId parent, GroupId group);
  // A new item, listed last among `group`'s items.
  ItemId Item(GroupId group, std::string name);
  // Lists an existing item in `group` as well.
  void AddItem(GroupId group, ItemId item);
  // Test and maintenance records, listed last on `item`. Texts may be null.
  void AddTest(ItemId item, int32_t kind, com::Text status);
  void AddTests(ItemId item, int64_t how_many, int32_t kind, com::Text status);
  void AddMaintenance(ItemId item, com::Text category, com::Text status);
  // The `n`-th test record of `item` (from 1) answers these kinds to its
  // successive Kind reads, the last one from then on: a host whose Kind is
  // not stable.
  void SetKindReads(ItemId item, int32_t n, std::vector<int32_t> kinds);
  // Appends a stranger to the collection `listing` of `group` (kGroups,
  // kItems) or of `item` (kTests, kMaintenanceRecords).
  void AddStranger(GroupId group, Listing listing, Stranger stranger);
  void AddStranger(ItemId item, Listing listing, Stranger stranger);

  // --- The repository's answers.
  void SetCurrentGroup(GroupId group);
  void SetCurrentGroup(Stranger stranger);
  // CurrentItem answers a non-zero number and the item; ClearCurrentItem
  // makes it answer 0 and no object (the start).
  void SetCurrentItem(ItemId item);
  void ClearCurrentItem();

  // What AddView was asked for, in order.
  struct ViewRequest {
    com::Text title;
    com::Text class_id;
  };
  const std::vector<ViewRequest>& view_requests() const;
  // Makes the control AddView returns. The default is com::CreateObject of
  // the class identifier.
  using ViewFactory = std::function<com::Status(const com::Text& title, const com::Text& class_id,
                                                com::Ref<com::IUnknown>* view)>;
  void SetViewFactory(ViewFactory factory);

  // --- Observing.
  com::Ref<host::IRepository> repository() const;
  // The object of a group or an item, as the host's collections hand it out
  // (no host call is counted for this).
  com::Ref<host::IRepoGroup> group(GroupId group) const;
  com::Ref<host::IRepoItem> item(ItemId item) const;
  kiv::hostobj::HostCalls& calls();
  const kiv::hostobj::HostCalls& calls() const;
  // Objects of this host alive now, the repository included.
  int64_t live_objects() const;
  void RecordCalls(bool on);
  const std::vector<std::string>& call_log() const;
  void ClearCallLog();

  struct Session;  // the data every object of this host shares

 private:
  std::shared_ptr<Session> session_;
  com::Ref<host::IRepository> repository_;
};

}  // namespace testkit

#endif  // TALLYSCOPE_TESTKIT_MEMORY_HOST_H_
