/*
 * Checks the in-memory host that stands in for the real repository in tests. Each test builds a
 * small tree of groups, items and tests through MemoryHost, then walks it as a client would,
 * through collections, enumerators and Variants. The checks cover object identity and lifetime,
 * arranged failures, the call log, answers of an unexpected type, and the creation of views by
 * class name.
 */
#include <gtest/gtest.h>

#include "com/activation.h"
#include "com/collection.h"
#include "com/object.h"
#include "testkit/memory_host.h"

namespace {

using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using kiv::hostobj::HostOp;
using testkit::GroupId;
using testkit::Listing;
using testkit::MemoryHost;
using testkit::Stranger;
namespace code = com::code;

// The first element of `collection`, as interface I.
template <class I>
Status First(const Ref<com::ICollection>& collection, Ref<I>* out) {
  // A new enumerator is made for each call, so two calls on one collection both start at its first
  // element. It is released on return and does not add to the live object count afterwards.
  Ref<com::IEnumVariant> enumerator;
  COM_RETURN_IF_ERROR(collection->NewEnum(&enumerator));
  Variant element;
  bool fetched = false;
  COM_RETURN_IF_ERROR(enumerator->Next(&element, &fetched));
  if (!fetched) return Status::NoObject("empty collection");
  return element.AsObject(out);
}

TEST(MemoryHostTest, AGroupKeepsItsIdentityAndEveryObjectIsCounted) {
  MemoryHost host;
  const GroupId a = host.Group("A");
  const GroupId b = host.Group(a, "B");
  // Building the tree makes no group objects: A and B exist only as ids until something asks for
  // them.
  EXPECT_EQ(host.live_objects(), 1);  // the repository
  {
    Ref<host::IRepoGroup> top = host.group(a);
    Ref<com::ICollection> groups;
    ASSERT_TRUE(top->Groups(&groups).ok());
    Ref<host::IRepoGroup> first, again;
    ASSERT_TRUE(First(groups, &first).ok());
    ASSERT_TRUE(First(groups, &again).ok());
    // Two separate enumerations and a direct lookup by id must all give the same object while a
    // reference to it is held, so clients may compare groups by pointer.
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(first.get(), host.group(b).get());
    EXPECT_EQ(host.live_objects(), 4);  // repository, A, B, the collection
  }
  // The references above went out of scope, so A, B and the collection must be gone; a higher
  // number would mean a leaked reference.
  EXPECT_EQ(host.live_objects(), 1);
}

TEST(MemoryHostTest, ObjectsOutliveTheHostSafely) {
  Ref<host::IRepoGroup> kept;
  Ref<host::IRepository> repository;
  {
    MemoryHost host;
    const GroupId b = host.Group(host.Group("A"), "B");
    host.Item(b, "b1");
    // These two references are taken inside the block and used after it, when the host itself has
    // been destroyed. The tree they read must therefore be kept alive by the objects, not by the
    // host.
    kept = host.group(b);
    repository = host.repository();
  }
  Ref<com::ICollection> items;
  ASSERT_TRUE(kept->Items(&items).ok());
  Ref<host::IRepoItem> item;
  EXPECT_TRUE(First(items, &item).ok());
  Ref<com::IUnknown> group;
  EXPECT_TRUE(repository->CurrentGroup(&group).ok());
  EXPECT_FALSE(group);  // no current group was set
}

TEST(MemoryHostTest, FailsTheNthCallAndLogsEveryCall) {
  MemoryHost host;
  const GroupId a = host.Group("A");
  host.AddTests(host.Item(a, "a1"), 2, 3, u"Fail");
  host.RecordCalls(true);
  // The count is per operation: the Items.Next call that First makes below does not use up one of
  // the two.
  host.calls().FailNth(HostOp::kTestsNext, 2);

  Ref<com::ICollection> items, tests;
  ASSERT_TRUE(host.group(a)->Items(&items).ok());
  Ref<host::IRepoItem> item;
  ASSERT_TRUE(First(items, &item).ok());
  ASSERT_TRUE(item->Tests(&tests).ok());
  Ref<com::IEnumVariant> enumerator;
  ASSERT_TRUE(tests->NewEnum(&enumerator).ok());
  Variant element;
  bool fetched = false;
  ASSERT_TRUE(enumerator->Next(&element, &fetched).ok());
  Ref<host::ITestRecord> record;
  ASSERT_TRUE(element.AsObject(&record).ok());
  int32_t kind = 0;
  ASSERT_TRUE(record->Kind(&kind).ok());
  EXPECT_EQ(kind, 3);
  // The first Next gave test 1, so this is call 2, the one arranged to fail. The message must name
  // the operation and the call number.
  const Status s = enumerator->Next(&element, &fetched);
  EXPECT_TRUE(s.Is(code::kHostFailure));
  EXPECT_NE(s.message().find("Tests.Next call 2"), std::string::npos) << s.message();
  EXPECT_TRUE(enumerator->Next(&element, &fetched).ok());  // only that one call fails
  // The failed call must not have moved the enumerator on: the second test is still there to
  // fetch.
  EXPECT_TRUE(fetched);

  // NewEnum leaves no line, and the failed Tests.Next looks like the other two, without the "
  // failed" mark that the recording services add.
  EXPECT_EQ(host.call_log(), (std::vector<std::string>{"Items(A)", "Items.Next(A)", "Tests(a1)",
                                                       "Tests.Next(a1)", "TestRecord.Kind(a1#1)",
                                                       "Tests.Next(a1)", "Tests.Next(a1)"}));
  EXPECT_EQ(host.calls().count(HostOp::kTestsNext), 3);
}

TEST(MemoryHostTest, AnswersStrangersAndTheRepositorysOwnQuestions) {
  MemoryHost host;
  const GroupId a = host.Group("A");
  const testkit::ItemId a1 = host.Item(a, "a1");
  host.AddStranger(a, Listing::kItems, Stranger::kOtherObject);
  host.AddTest(a1, 1, Text());
  host.SetKindReads(a1, 1, {4, 5});

  Ref<com::ICollection> items;
  ASSERT_TRUE(host.group(a)->Items(&items).ok());
  Ref<com::IEnumVariant> enumerator;
  ASSERT_TRUE(items->NewEnum(&enumerator).ok());
  Variant element;
  bool fetched = false;
  ASSERT_TRUE(enumerator->Next(&element, &fetched).ok());
  // The first Next passed over a1; this one reaches the stranger added after it. It is fetched as
  // an ordinary element, and the mismatch appears only when the element is asked for an IRepoItem.
  ASSERT_TRUE(enumerator->Next(&element, &fetched).ok());
  ASSERT_TRUE(fetched);
  Ref<host::IRepoItem> item;
  EXPECT_TRUE(element.AsObject(&item).Is(code::kTypeMismatch));

  Ref<com::IUnknown> current;
  // Starts at -1, so that the 0 expected below must have been written by the call.
  int32_t result = -1;
  ASSERT_TRUE(host.repository()->CurrentItem(&current, &result).ok());
  EXPECT_EQ(result, 0);
  host.SetCurrentItem(a1);
  ASSERT_TRUE(host.repository()->CurrentItem(&current, &result).ok());
  EXPECT_NE(result, 0);
  // Both sides are compared as IUnknown, the interface by which COM defines the identity of an
  // object.
  EXPECT_EQ(current.get(), Ref<com::IUnknown>(host.item(a1)).get());

  const struct {
    Stranger stranger;
    int32_t code;
    bool object;
  } answers[] = {{Stranger::kOtherObject, code::kOk, true},
                 {Stranger::kNoObject, code::kOk, false},
                 {Stranger::kNotAnObject, code::kTypeMismatch, false}};
  // The object from the step before is still in current when each call is made, so a false value
  // in the second and third rows shows that the old reference did not survive the call.
  for (const auto& answer : answers) {
    host.SetCurrentGroup(answer.stranger);
    EXPECT_EQ(host.repository()->CurrentGroup(&current).code(), answer.code);
    EXPECT_EQ(static_cast<bool>(current), answer.object);
    Ref<host::IRepoGroup> group;
    if (current) {
      // An object of another kind is a successful answer; the client finds out only when it asks
      // for the group interface.
      EXPECT_TRUE(current.As(&group).Is(code::kNoInterface));
    }
  }
}

TEST(MemoryHostTest, AddViewRecordsAndMakesTheClassByName) {
  MemoryHost host;
  // Any COM object will do as a view here, so an empty collection serves as one.
  com::RegisterLocalClass("Test.View", [](Ref<com::IUnknown>* instance) {
    *instance = com::Make<com::VectorCollection, com::ICollection>(std::vector<Variant>{});
    return Status::Ok();
  });
  Ref<com::IUnknown> view;
  ASSERT_TRUE(host.repository()->AddView(u"Tests Graph", u"Test.View", &view).ok());
  EXPECT_TRUE(view);
  EXPECT_TRUE(
      host.repository()->AddView(u"x", u"No.Such.Class", &view).Is(code::kClassNotRegistered));
  // The registration does not belong to the host, so it has to be undone by hand.
  com::UnregisterLocalClass("Test.View");

  Ref<com::IUnknown> given =
      com::Make<com::VectorCollection, com::IUnknown>(std::vector<Variant>{});
  // The factory takes the place of the lookup by class name: Any.Class is not registered, yet the
  // call below succeeds. It holds given by reference, so it must not be called once given is gone.
  host.SetViewFactory([&](const Text&, const Text&, Ref<com::IUnknown>* out) {
    *out = given;
    return Status::Ok();
  });
  ASSERT_TRUE(host.repository()->AddView(u"Maintenance Graph", u"Any.Class", &view).ok());
  EXPECT_EQ(view, given);
  // The request for No.Such.Class is recorded and counted although it failed, which makes the
  // Maintenance Graph request the third, at index 2.
  ASSERT_EQ(host.view_requests().size(), 3u);
  EXPECT_EQ(host.view_requests()[2].title, Text(u"Maintenance Graph"));
  EXPECT_EQ(host.view_requests()[2].class_id, Text(u"Any.Class"));
  EXPECT_EQ(host.calls().count(HostOp::kAddView), 3);
}

}  // namespace
