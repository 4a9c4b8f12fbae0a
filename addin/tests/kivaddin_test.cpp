/*
 * Exercises the add-in against an in-memory host, fake graph views and a message box that records
 * what it shows and can be made to fail. The menu and click helpers make the same call either
 * directly or by name, so one set of expectations covers both ways in. A click leaves its view,
 * repository and table size in graphdata's module state, which outlives the add-in object, so the
 * fixture resets that state before and after each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "addin/kivaddin.h"
#include "addin/module.h"
#include "com/class_factory.h"
#include "com/collection.h"
#include "com/dispatch.h"
#include "com/object.h"
#include "com/safe_array.h"
#include "graphdata/module_state.h"
#include "platform/services.h"
#include "testkit/fake_graph_view.h"
#include "testkit/memory_host.h"
#include "testkit/recording_services.h"

namespace {

using addin::IKivaddin;
using com::InvokeKind;
using com::Ref;
using com::Status;
using com::Text;
using com::Variant;
using kiv::hostobj::HostOp;
using testkit::FakeGraphView;
using testkit::GroupId;
using testkit::MemoryHost;
using testkit::Stranger;
namespace code = com::code;

// The names are spelled out here instead of taken from graphdata's constants, so a change to a
// constant shows up as a failed comparison.
Variant ReportEntries() {
  com::SafeArray entries({{0, 1}});
  Variant* entry;
  EXPECT_TRUE(entries.At(0, &entry).ok());
  *entry = Text(u"Tests");
  EXPECT_TRUE(entries.At(1, &entry).ok());
  *entry = Text(u"Maintenance");
  return Variant(std::move(entries));
}

class KivaddinTest : public ::testing::Test {
 protected:
  // The host starts with one group, made current, that holds one item with a single passed test.
  // No current item is set: tests that depend on one set or clear it themselves.
  void SetUp() override {
    graphdata::ResetGraphData();
    Ref<com::IUnknown> made;
    // Made without an object count, so this instance locks no module; the class factory test
    // covers the counted case.
    ASSERT_TRUE(addin::CreateKivaddin(&made).ok());
    ASSERT_TRUE(made.As(&addin_).ok());
    group_ = host_.Group("A");
    item_ = host_.Item(group_, "a1");
    host_.AddTest(item_, 1, u"Pass");
    host_.SetCurrentGroup(group_);
  }
  // Drops what the module state still holds of this test's views and host.
  void TearDown() override { graphdata::ResetGraphData(); }

  // The two ways in, which must agree: a direct call, and a late-bound one
  // by name over variants the way a host's script passes them.
  Status GetMenuItems(bool late, Ref<host::IRepository> repository, Text location, Text menu,
                      Variant* result) {
    if (!late) return addin_->Kiv_GetMenuItems(repository, location, menu, result);
    // The by-reference arguments point at these locals, which must therefore outlive the call.
    // They are compared afterwards to show that the call left them alone.
    Variant repo_arg(repository), location_arg(location), menu_arg(menu);
    Variant args[] = {Variant::ByRef(repo_arg), Variant::ByRef(location_arg),
                      Variant::ByRef(menu_arg)};
    Status s = com::InvokeByName(addin_.get(), u"Kiv_GetMenuItems", InvokeKind::kMethod, args,
                                 result);
    // No entry point writes to a by-reference argument.
    EXPECT_EQ(repo_arg, Variant(repository));
    EXPECT_EQ(location_arg, Variant(location));
    EXPECT_EQ(menu_arg, Variant(menu));
    return s;
  }
  Status MenuClick(bool late, Ref<host::IRepository> repository, Text location, Text menu,
                   Text item) {
    if (!late) return addin_->Kiv_MenuClick(repository, location, menu, item);
    Variant repo_arg(repository), location_arg(location);
    // The menu and item names are by-value parameters, so they go in as plain variants.
    Variant args[] = {Variant::ByRef(repo_arg), Variant::ByRef(location_arg), Variant(menu),
                      Variant(item)};
    // The lower-case name is deliberate: finding a member by name ignores case, while menu names
    // are compared exactly.
    Status s = com::InvokeByName(addin_.get(), u"kiv_menuclick", InvokeKind::kMethod, args);
    EXPECT_EQ(repo_arg, Variant(repository));
    EXPECT_EQ(location_arg, Variant(location));
    return s;
  }

  // AddView hands out fake views, kept here in the order made.
  void ServeFakeViews() {
    host_.SetViewFactory([this](const Text&, const Text&, Ref<com::IUnknown>* view) {
      // The same object is kept in views_ and handed to the host, so a test can compare it with
      // GraphControl() and read what was drawn into it.
      views_.push_back(com::Make<FakeGraphView>());
      *view = Ref<com::IUnknown>(Ref<graphdata::IUserControl1>(views_.back()));
      return Status::Ok();
    });
  }

  testkit::FaultableMessageBox box_;
  // services_ is given the address of box_, so box_ must stay declared before it: members are
  // built in this order and destroyed in reverse.
  platform::ScopedServices services_{&box_, nullptr, nullptr, nullptr};
  MemoryHost host_;
  GroupId group_;
  testkit::ItemId item_;
  Ref<IKivaddin> addin_;
  std::vector<Ref<FakeGraphView>> views_;
};

TEST_F(KivaddinTest, MenuAnswersDirectAndLateBound) {
  // A default-made Text counts as the top menu just like u"". The wrong case in "-graphs" and the
  // trailing blank in "-Graphs " must both be refused, as must the entry name "Tests", which is no
  // menu.
  const struct {
    Text menu;
    bool current_item;
    Variant answer;
    bool invalid;  // "Invalid Menu" shown
  } cases[] = {
      {u"", false, Variant(Text(u"-Graphs")), false},
      {u"", true, Variant(Text(u"-Graphs")), false},
      {Text(), false, Variant(Text(u"-Graphs")), false},
      {u"-Graphs", true, ReportEntries(), false},
      {u"-Graphs", false, Variant(Text(u"")), false},
      {u"-graphs", true, Variant(Text(u"")), true},
      {u"Tests", true, Variant(Text(u"")), true},
      {u"Graphs", true, Variant(Text(u"")), true},
      {u"-Graphs ", true, Variant(Text(u"")), true},
  };
  for (bool late : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = "\"" + c.menu.ToUtf8() + "\"" + (late ? " late-bound" : "") +
                               (c.current_item ? " with a current item" : "");
      if (c.current_item) {
        host_.SetCurrentItem(item_);
      } else {
        host_.ClearCurrentItem();
      }
      // The host's and the box's records grow over the whole loop, so each case compares the
      // difference it makes, not the totals.
      const int64_t asked = host_.calls().count(HostOp::kCurrentItem);
      const std::size_t boxes = box_.shown().size();
      // Starts at -1, which no case expects, so a call that never wrote its result fails the
      // comparison.
      Variant result(int16_t{-1});
      ASSERT_TRUE(GetMenuItems(late, host_.repository(), u"Location", c.menu, &result).ok())
          << name;
      EXPECT_EQ(result, c.answer) << name;
      // Only the submenu may ask the host for its current item, and exactly once.
      EXPECT_EQ(host_.calls().count(HostOp::kCurrentItem) - asked, c.menu == u"-Graphs" ? 1 : 0)
          << name;
      // An assertion that stops the test, because back() below needs at least one box.
      ASSERT_EQ(box_.shown().size() - boxes, c.invalid ? 1u : 0u) << name;
      if (c.invalid) {
        EXPECT_EQ(box_.shown().back().prompt, Text(u"Invalid Menu"));
        EXPECT_EQ(box_.shown().back().style, 16);
        EXPECT_EQ(box_.shown().back().title, Text(u"Tallyscope"));
      }
      EXPECT_EQ(host_.live_objects(), 1) << name << ": the current item was released";
    }
  }
}

TEST_F(KivaddinTest, MenuFailuresComeBackAsTheCallsStatus) {
  for (bool late : {false, true}) {
    Variant result;
    // The host numbers its calls from the start of the test, so the next one is the count so far
    // plus 1. The message box counts from the moment it is armed, so 1 serves in both passes.
    host_.calls().FailNth(HostOp::kCurrentItem, host_.calls().count(HostOp::kCurrentItem) + 1);
    EXPECT_TRUE(GetMenuItems(late, host_.repository(), u"", u"-Graphs", &result)
                    .Is(code::kHostFailure));
    box_.FailNth(1);
    EXPECT_TRUE(GetMenuItems(late, host_.repository(), u"", u"x", &result).Is(code::kFailed));
    EXPECT_TRUE(GetMenuItems(late, nullptr, u"", u"-Graphs", &result).Is(code::kNoObject));
  }
  // A late-bound caller's repository that is no Repository.
  Variant foreign(Ref<com::IUnknown>(Ref<graphdata::IUserControl1>(com::Make<FakeGraphView>()))), location(u""), menu(u"");
  // foreign holds a live object, but of another kind. The dispatch entry turns it away before the
  // method runs, hence a type mismatch and not the missing object of the null case.
  Variant args[] = {Variant::ByRef(foreign), Variant::ByRef(location), Variant::ByRef(menu)};
  EXPECT_TRUE(com::InvokeByName(addin_.get(), u"Kiv_GetMenuItems", InvokeKind::kMethod, args)
                  .Is(code::kTypeMismatch));
}

TEST_F(KivaddinTest, ConnectIsEmptyWhateverRepHolds) {
  Ref<host::IRepository> none;
  Ref<host::IRepository> repository = host_.repository();
  for (Ref<host::IRepository>* rep : {&none, &repository}) {
    // Begins as the integer 1, so an empty result proves that the call wrote it.
    Variant result(int16_t{1});
    ASSERT_TRUE(addin_->Kiv_Connect(*rep, &result).ok());
    EXPECT_TRUE(result.is_empty());
  }
  // Late-bound, Rep may be null, a real repository or an object of another kind. The last succeeds
  // here although the other two entry points would reject it.
  for (Variant rep : {Variant(Ref<com::IUnknown>()), Variant(host_.repository()),
                      Variant(Ref<com::IUnknown>(Ref<graphdata::IUserControl1>(com::Make<FakeGraphView>())))}) {
    const Variant before = rep;
    Variant result(int16_t{1});
    Variant args[] = {Variant::ByRef(rep)};
    ASSERT_TRUE(com::InvokeByName(addin_.get(), u"Kiv_Connect", InvokeKind::kMethod, args, &result)
                    .ok());
    EXPECT_TRUE(result.is_empty());
    EXPECT_EQ(rep, before);
  }
  // Connecting must not touch the host at all, not even when it is given a real repository.
  EXPECT_EQ(host_.calls().total(), 0);
}

TEST_F(KivaddinTest, OneDualInterfaceWithTheHostsNamesAndPassing) {
  const com::InterfaceInfo* info = nullptr;
  ASSERT_TRUE(addin_->GetInterfaceInfo(&info).ok());
  std::vector<std::string> members;
  // Flattens each member to one line, so that names, order and passing are compared in a single
  // step and a mismatch is easy to read. The address test finds the last parameter, which gets no
  // comma.
  for (const com::MemberInfo& m : info->members) {
    std::string line = Text(m.name).ToUtf8() + "(";
    for (const com::ParamInfo& p : m.params) {
      line += (p.passing == com::Passing::kByReference ? "ByRef " : "ByVal ") +
              Text(p.name).ToUtf8() + (&p == &m.params.back() ? "" : ", ");
    }
    members.push_back(line + ")");
  }
  EXPECT_EQ(members, (std::vector<std::string>{
                         "Kiv_Connect(ByRef Rep)",
                         "Kiv_GetMenuItems(ByRef Repository, ByRef Location, ByRef MenuName)",
                         "Kiv_MenuClick(ByRef Repository, ByRef Location, ByVal MenuName, "
                         "ByVal ItemName)"}));
}

TEST_F(KivaddinTest, MadeThroughTheComponentsClassFactoryAndHoldsTheModule) {
  com::ServerModule& module = TallyscopeModule();
  // The module is one static object for the whole program, so its locks are compared with this
  // starting value and not with zero.
  const long before = module.locks();
  {
    // The inner scope releases the factory and the instance before the final count; without it the
    // locks would still be held there.
    Ref<com::IClassFactory> factory;
    ASSERT_EQ(module.GetClassObject(&addin::kKivaddinClsid, &com::IClassFactory::kIid,
                                    factory.Receive()),
              code::kOk);
    Ref<IKivaddin> made;
    ASSERT_TRUE(factory->CreateInstance(IKivaddin::kIid, made.Receive()).ok());
    EXPECT_EQ(module.locks(), before + 2);  // the factory and the instance
    EXPECT_EQ(module.CanUnloadNow(), code::kFalse);
    // Left null on purpose: the top menu needs no repository.
    Ref<host::IRepository> repository;
    Text location, menu(u"");
    Variant result;
    ASSERT_TRUE(made->Kiv_GetMenuItems(repository, location, menu, &result).ok());
    EXPECT_EQ(result, Variant(Text(u"-Graphs")));
  }
  EXPECT_EQ(module.locks(), before);
}

TEST_F(KivaddinTest, ClickOpensATitledViewAndRunsTheReportIntoIt) {
  ServeFakeViews();
  // "Graphs" is not an entry of the submenu, yet the click runs and draws a table of the same size
  // as "Maintenance". The fixture's one passed test appears as "1" under "Tests" and as "0" in the
  // other two.
  const struct {
    Text item;
    int16_t rows, columns;
    const char* unit_pass;  // drawn at chart row 1, column 2
  } cases[] = {
      {u"Tests", 5, 6, "1"},
      {u"Maintenance", 4, 3, "0"},
      {u"Graphs", 4, 3, "0"},
  };
  for (bool late : {false, true}) {
    for (const auto& c : cases) {
      const std::string name = c.item.ToUtf8() + (late ? " late-bound" : "");
      ASSERT_TRUE(MenuClick(late, host_.repository(), u"anywhere", u"any menu", c.item).ok())
          << name;
      ASSERT_FALSE(host_.view_requests().empty());
      EXPECT_EQ(host_.view_requests().back().title, c.item + Text(u" Graph")) << name;
      EXPECT_EQ(host_.view_requests().back().class_id, Text(u"Tallyscope.UserControl1"));
      FakeGraphView& view = *views_.back();
      EXPECT_EQ(graphdata::GraphControl(), Ref<graphdata::IUserControl1>(views_.back())) << name;
      EXPECT_EQ(graphdata::GraphRepository(), host_.repository()) << name;
      EXPECT_EQ(graphdata::GraphRows(), c.rows) << name;
      EXPECT_EQ(graphdata::GraphColumns(), c.columns) << name;
      // Exactly one drawing means that the click ran the report once; the assertion also guards
      // the index below.
      ASSERT_EQ(view.drawings.size(), 1u) << name;
      EXPECT_EQ(view.drawings[0].source, c.item) << name;
      // Cell counts one further than the chart in both directions: row 1, column 2 is read as
      // Cell(2, 3).
      EXPECT_EQ(view.drawings[0].Cell(2, 3), c.unit_pass) << name;
      EXPECT_EQ(view.GraphSource, c.item) << name;
    }
  }
  EXPECT_EQ(host_.calls().count(HostOp::kCurrentItem), 0);
  // Two ways in times three items makes six clicks, and each report reads the current group once.
  EXPECT_EQ(host_.calls().count(HostOp::kCurrentGroup), 6);
  EXPECT_EQ(host_.live_objects(), 1);
}

TEST_F(KivaddinTest, ViewIsKeptOnlyOnceTheHostGaveAGraphView) {
  ServeFakeViews();
  ASSERT_TRUE(MenuClick(false, host_.repository(), u"", u"", u"Tests").ok());
  // The view of a click that worked. Every failing click below must leave exactly this one in
  // place.
  const Ref<graphdata::IUserControl1> first = graphdata::GraphControl();
  const struct {
    const char* name;
    // Null stands for the case where the AddView call itself is made to fail; the others replace
    // the factory and let the call succeed.
    std::function<Status(const Text&, const Text&, Ref<com::IUnknown>*)> add_view;
    int32_t code;
  } cases[] = {
      {"host fails", nullptr, code::kHostFailure},
      {"no object", [](const Text&, const Text&, Ref<com::IUnknown>*) { return Status::Ok(); },
       code::kNoObject},
      {"no graph view",
       [](const Text&, const Text&, Ref<com::IUnknown>* view) {
         *view = Ref<com::IUnknown>(
             com::Make<com::VectorCollection, com::ICollection>(std::vector<Variant>{}));
         return Status::Ok();
       },
       code::kTypeMismatch},
  };
  for (bool late : {false, true}) {
    for (const auto& c : cases) {
      if (c.add_view) {
        host_.SetViewFactory(c.add_view);
      } else {
        host_.calls().FailNth(HostOp::kAddView, host_.calls().count(HostOp::kAddView) + 1);
      }
      const int64_t runs = host_.calls().count(HostOp::kCurrentGroup);
      // A marker that neither report would leave, since they set 5 or 4 rows. If 77 is still there
      // afterwards, no report got as far as sizing its table.
      graphdata::GraphRows() = 77;
      const Status s = MenuClick(late, host_.repository(), u"", u"", u"Maintenance");
      EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.message();
      EXPECT_EQ(graphdata::GraphControl(), first) << c.name;
      EXPECT_EQ(graphdata::GraphRows(), 77) << c.name << ": no report ran";
      EXPECT_EQ(host_.calls().count(HostOp::kCurrentGroup), runs) << c.name;
    }
  }
  EXPECT_EQ(host_.live_objects(), 1);
}

TEST_F(KivaddinTest, FailedRunLeavesTheNewViewInPlace) {
  ServeFakeViews();
  // The host now answers no current group, so the click fails inside the report, after the view
  // has been opened and stored.
  host_.SetCurrentGroup(Stranger::kNoObject);
  const Status s = MenuClick(false, host_.repository(), u"", u"", u"Tests");
  EXPECT_TRUE(s.Is(code::kNoObject)) << s.message();
  ASSERT_EQ(views_.size(), 1u);
  EXPECT_EQ(graphdata::GraphControl(), Ref<graphdata::IUserControl1>(views_[0]));
  EXPECT_TRUE(views_[0]->drawings.empty());
  EXPECT_EQ(graphdata::GraphRepository(), host_.repository());

  // With a group again, a second click opens a second view and replaces the one left by the failed
  // run.
  host_.SetCurrentGroup(group_);
  ASSERT_TRUE(MenuClick(false, host_.repository(), u"", u"", u"Tests").ok());
  EXPECT_EQ(graphdata::GraphControl(), Ref<graphdata::IUserControl1>(views_[1]));
  // A null repository is caught before AddView, so views_[1] stays the kept view.
  EXPECT_TRUE(MenuClick(false, nullptr, u"", u"", u"Tests").Is(code::kNoObject));
  EXPECT_EQ(graphdata::GraphControl(), Ref<graphdata::IUserControl1>(views_[1]));
}

}  // namespace
