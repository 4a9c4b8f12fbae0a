/*
 * Checks objects and late binding: interface queries, reference counts, enumeration of a
 * collection, calls by member name or number, and tables whose handlers disagree with the declared
 * members. A late-bound call goes from com::Invoke or com::InvokeByName through the handler table
 * to a typed method of Counter, and results come back in a Variant passed by reference or as the
 * result. The object tests compare com::LiveObjectCount before and after an inner block, so a
 * reference that is not released shows as a difference.
 */
#include <gtest/gtest.h>

#include "com/collection.h"
#include "com/dispatch.h"
#include "com/dispatch_table.h"
#include "com/object.h"
#include "com/tests/test_counter.h"

namespace {

using com::InvokeKind;
using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using com_test::Counter;
using com_test::ICounter;
namespace code = com::code;

// An interface that Counter does not implement, so asking a counter for it has to fail.
class IOther : public com::IUnknown {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{9A8B7C6D-5E4F-4321-8765-43210FEDCBA9}");
  static constexpr const char* kName = "IOther";
  using Base = com::IUnknown;
  virtual int Answer() = 0;

 protected:
  // Protected, so nobody can delete an object through the interface; its life ends by its
  // reference count.
  ~IOther() = default;
};

class Plain final : public com::Object<IOther> {
 public:
  int Answer() override { return 42; }
};

TEST(ObjectTest, QueryInterfaceCountsAndFailsCleanly) {
  // Taken as a baseline rather than assumed to be zero, since other objects may be alive in the
  // process.
  const std::size_t before = com::LiveObjectCount();
  {
    Ref<ICounter> counter = com::Make<Counter, ICounter>();
    EXPECT_EQ(com::LiveObjectCount(), before + 1);

    Ref<com::IDispatch> dispatch;
    ASSERT_TRUE(counter.As(&dispatch).ok());  // through the interface's Base chain
    Ref<com::IUnknown> a, b;
    ASSERT_TRUE(counter.As(&a).ok());
    ASSERT_TRUE(dispatch.As(&b).ok());
    EXPECT_EQ(a, b);  // one identity whichever interface is asked

    Ref<IOther> other;
    // A refused query reports the missing interface and leaves the target reference empty.
    EXPECT_TRUE(counter.As(&other).Is(code::kNoInterface));
    EXPECT_FALSE(other);
    // com::Cast tells two failures apart: an object of another kind is a type mismatch, while an
    // empty reference is no object at all.
    EXPECT_TRUE(com::Cast(a, &other).Is(code::kTypeMismatch));
    EXPECT_TRUE(com::Cast(Ref<com::IUnknown>(), &other).Is(code::kNoObject));

    Variant holder(a);
    Ref<ICounter> again;
    // The variant stores the object as IUnknown; AsObject queries it for the interface of the
    // reference it is given.
    ASSERT_TRUE(holder.AsObject(&again).ok());
    EXPECT_TRUE(Variant(u"x").AsObject(&again).Is(code::kTypeMismatch));
  }
  EXPECT_EQ(com::LiveObjectCount(), before);
}

TEST(ObjectTest, CollectionsEnumerateInOrderAndStopAtFailure) {
  const std::size_t before = com::LiveObjectCount();
  {
    auto numbers = com::Make<com::VectorCollection, com::ICollection>(
        std::vector<Variant>{Variant(int16_t{1}), Variant(int16_t{2}), Variant(int16_t{3})});
    std::vector<int> seen;
    ASSERT_TRUE(com::ForEach(numbers, [&](const Variant& v) {
                  seen.push_back(v.int16());
                  return Status::Ok();
                }).ok());
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    seen.clear();
    // The callback fails at 2, so 3 is not visited, and ForEach hands the callback's own status
    // back to the caller.
    Status s = com::ForEach(numbers, [&](const Variant& v) {
      seen.push_back(v.int16());
      return v.int16() == 2 ? Status::Overflow() : Status::Ok();
    });
    EXPECT_TRUE(s.Is(code::kOverflow));
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  }
  EXPECT_EQ(com::LiveObjectCount(), before);  // enumerators released too
}

// Gives each test a fresh counter, whose total starts at 0.
class LateBindingTest : public ::testing::Test {
 protected:
  Ref<ICounter> counter_ = com::Make<Counter, ICounter>();
  // A borrowed pointer: counter_ keeps the object alive, and callers do not release what they get
  // here.
  com::IDispatch* dispatch() { return counter_.get(); }
};

TEST_F(LateBindingTest, ByNameAndByNumberReachTheSameMethods) {
  Variant out;
  // The step goes by value and the second argument refers to `out`, which therefore has to outlive
  // the calls.
  Variant args[] = {Variant(int16_t{5}), Variant::ByRef(out)};
  ASSERT_TRUE(com::InvokeByName(dispatch(), u"Add", InvokeKind::kMethod, args).ok());
  EXPECT_EQ(out, Variant(int32_t{5}));  // written through the reference
  // The same arguments again on the same counter: 5 + 5 gives 10, which shows that name and number
  // reach one total.
  ASSERT_TRUE(com::Invoke(dispatch(), ICounter::kAdd, InvokeKind::kMethod, args).ok());
  EXPECT_EQ(out, Variant(int32_t{10}));

  int32_t direct = 0;
  ASSERT_TRUE(counter_->get_Total(&direct).ok());
  Variant total;
  ASSERT_TRUE(com::InvokeByName(dispatch(), u"total", InvokeKind::kPropertyGet, {}, &total).ok());
  EXPECT_EQ(total, Variant(direct));  // names are found regardless of case

  // The text 77 becomes the number 77 before put_Total is called.
  Variant put[] = {Variant(u"77")};  // converted to the declared 32-bit integer
  ASSERT_TRUE(com::Invoke(dispatch(), ICounter::kTotal, InvokeKind::kPropertyPut, put).ok());
  ASSERT_TRUE(counter_->get_Total(&direct).ok());
  EXPECT_EQ(direct, 77);
}

TEST_F(LateBindingTest, ByReferenceAndByValueAndOptionalArguments) {
  Variant prefix(u"Tests");
  Variant label;
  // Without a third argument the handler passes a null suffix, so the label is just prefix and
  // text.
  Variant two[] = {Variant::ByRef(prefix), Variant(u" Summary")};
  ASSERT_TRUE(com::Invoke(dispatch(), ICounter::kLabel, InvokeKind::kMethod, two, &label).ok());
  EXPECT_EQ(label, Variant(u"Tests Summary"));
  // The suffix is declared as text, so the integer 7 arrives in Label as the text 7.
  Variant three[] = {Variant::ByRef(prefix), Variant(u" "), Variant(int16_t{7})};
  ASSERT_TRUE(com::Invoke(dispatch(), ICounter::kLabel, InvokeKind::kMethod, three, &label).ok());
  EXPECT_EQ(label, Variant(u"Tests 7"));
  EXPECT_EQ(prefix, Variant(u"Tests"));

  Variant text(u"Type of");
  Variant by_ref[] = {Variant::ByRef(text), Variant(u" Tests")};
  ASSERT_TRUE(com::Invoke(dispatch(), ICounter::kAppend, InvokeKind::kMethod, by_ref).ok());
  EXPECT_EQ(text, Variant(u"Type of Tests"));  // the callee wrote the caller's variant
  // Append takes its first argument by reference, yet a plain value is accepted; what the callee
  // writes then does not reach by_value[0].
  Variant by_value[] = {Variant(u"copy"), Variant(u"!")};
  ASSERT_TRUE(com::Invoke(dispatch(), ICounter::kAppend, InvokeKind::kMethod, by_value).ok());
  EXPECT_EQ(by_value[0], Variant(u"copy"));  // a value gets a temporary
}

TEST_F(LateBindingTest, FailuresNameWhatWasWrong) {
  Variant out;
  Variant text_ref(u"t");
  Variant number_ref(int16_t{1});
  // Each row breaks one rule of the call. 70000 is a number but does not fit the 16-bit step, so
  // it gives an overflow, whereas Pass is no number and gives a bad argument type. A known number
  // with the wrong kind counts as a member that is not found.
  const struct {
    const char* name;
    com::DispId id;
    InvokeKind kind;
    std::vector<Variant> args;
    int32_t code;
  } cases[] = {
      {"unknown number", 99, InvokeKind::kMethod, {}, code::kMemberNotFound},
      {"wrong kind", ICounter::kAdd, InvokeKind::kPropertyGet, {}, code::kMemberNotFound},
      {"too few", ICounter::kAdd, InvokeKind::kMethod, {Variant(int16_t{1})},
       code::kBadArgumentCount},
      {"too many", ICounter::kTotal, InvokeKind::kPropertyGet, {Variant()},
       code::kBadArgumentCount},
      {"not a number", ICounter::kAdd, InvokeKind::kMethod,
       {Variant(u"Pass"), Variant::ByRef(out)}, code::kBadArgumentType},
      {"out of range", ICounter::kAdd, InvokeKind::kMethod,
       {Variant(int32_t{70000}), Variant::ByRef(out)}, code::kOverflow},
      {"reference of the wrong type", ICounter::kAppend, InvokeKind::kMethod,
       {Variant::ByRef(number_ref), Variant(u"x")}, code::kBadArgumentType},
      {"object for a text", ICounter::kLabel, InvokeKind::kMethod,
       {Variant::ByRef(text_ref), Variant(Ref<com::IUnknown>(counter_))}, code::kBadArgumentType},
  };
  // Copied, because the rows are const and the arguments handed to Invoke here should not be.
  for (auto c : cases) {
    Status s = com::Invoke(dispatch(), c.id, c.kind, c.args);
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.message();
    EXPECT_FALSE(s.detail().empty()) << c.name;
  }
  EXPECT_TRUE(com::InvokeByName(dispatch(), u"Subtract", InvokeKind::kMethod, {})
                  .Is(code::kUnknownName));
  // The cast gives the null pointer the interface's type; the call has to answer with a status
  // instead of reaching through it.
  EXPECT_TRUE(com::Invoke(static_cast<com::IDispatch*>(nullptr), 1, InvokeKind::kMethod, {})
                  .Is(code::kNoObject));
  // The refused Append had a reference to this variant and must not have written to it.
  EXPECT_EQ(number_ref, Variant(int16_t{1}));
}

TEST_F(LateBindingTest, InterfaceInfoListsMembersInDeclaredOrder) {
  const com::InterfaceInfo* info = nullptr;
  ASSERT_TRUE(counter_->GetInterfaceInfo(&info).ok());
  std::vector<std::u16string_view> names;
  for (const auto& m : info->members) names.push_back(m.name);
  // Total appears twice because its get and its put are separate members that share one number.
  EXPECT_EQ(names, (std::vector<std::u16string_view>{u"Add", u"Total", u"Total", u"Label",
                                                      u"Append"}));
  EXPECT_EQ(info->members[0].params[1].passing, com::Passing::kByReference);
}

// Classes whose handlers do not match the declaration of ICounter: one
// leaves a member out, one serves a member that is not declared, one
// serves a member twice.
template <int kFault>
class Miswired final : public com::Dispatchable<Miswired<kFault>, ICounter> {
 public:
  // A static member of a template, so each kFault builds a table of its own at its first use and
  // keeps it.
  static const com::DispatchTable<Miswired>& Table() {
    using Handler = typename com::DispatchTable<Miswired>::Handler;
    static const auto ok = [](Miswired&, com::Arguments&, Variant*) { return Status::Ok(); };
    // Starts as a complete match of ICounter's five members; one of the lines below then spoils
    // it.
    std::vector<Handler> handlers = {{ICounter::kAdd, InvokeKind::kMethod, ok},
                                     {ICounter::kTotal, InvokeKind::kPropertyGet, ok},
                                     {ICounter::kTotal, InvokeKind::kPropertyPut, ok},
                                     {ICounter::kLabel, InvokeKind::kMethod, ok},
                                     {ICounter::kAppend, InvokeKind::kMethod, ok}};
    // Index 3 is the Label method, which is left without a handler.
    if (kFault == 0) handlers.erase(handlers.begin() + 3);
    // Label's number, 3, is declared as a method only, so a property get under it has no
    // declaration.
    if (kFault == 1) handlers.push_back({ICounter::kLabel, InvokeKind::kPropertyGet, ok});
    // Append is served already, four lines into the same list, so this makes two handlers for one
    // member.
    if (kFault == 2) handlers.push_back({ICounter::kAppend, InvokeKind::kMethod, ok});
    static const com::DispatchTable<Miswired> kTable(ICounter::kInterface,
                                                     std::span<const Handler>(handlers));
    return kTable;
  }
  // The methods are stubs that make the class concrete; the faults lie in the table alone.
  Status Add(int16_t, Variant&) override { return Status::Ok(); }
  Status get_Total(int32_t*) override { return Status::Ok(); }
  Status put_Total(int32_t) override { return Status::Ok(); }
  Status Label(Text&, const Text&, const Text*, Text*) override { return Status::Ok(); }
  Status Append(Text&, const Text&) override { return Status::Ok(); }
};

// Calls Add on a miswired counter. The handler of Add is in order under each of the three faults,
// so a failure here shows that one mismatch disables the whole table.
template <int kFault>
Status CallAdd() {
  Ref<ICounter> counter = com::Make<Miswired<kFault>, ICounter>();
  Variant out;
  Variant args[] = {Variant(int16_t{1}), Variant::ByRef(out)};
  com::DispId id = 0;
  // Looking a name up has to fail as well, not just the call, or a client would get a number that
  // it cannot use.
  const Status by_name = counter->GetIdOfName(Text(u"Add"), &id);
  EXPECT_EQ(by_name.code(), code::kFailed) << by_name.message();
  return com::Invoke(counter.get(), ICounter::kAdd, InvokeKind::kMethod, args);
}

TEST(DispatchTableTest, HandlersThatDoNotMatchTheDeclarationServeNothing) {
  const Status missing = CallAdd<0>();
  EXPECT_TRUE(missing.Is(code::kFailed));
  // The message names interface, member and kind, which is what someone needs to find the faulty
  // entry.
  EXPECT_NE(missing.message().find("ICounter.Label (method) has no handler"), std::string::npos)
      << missing.message();
  const Status undeclared = CallAdd<1>();
  EXPECT_TRUE(undeclared.Is(code::kFailed));
  EXPECT_NE(undeclared.message().find("property get numbered 3, which is not declared"),
            std::string::npos)
      << undeclared.message();
  const Status twice = CallAdd<2>();
  EXPECT_TRUE(twice.Is(code::kFailed));
  EXPECT_NE(twice.message().find("ICounter.Append has two handlers"), std::string::npos)
      << twice.message();
}

}  // namespace
