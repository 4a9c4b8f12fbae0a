// The host's side of add-ins: menus built from Kiv_GetMenuItems, clicks,
// and failures reported without stopping the host, against an add-in of the
// test's own that answers what it is told to.
#include "kiv/addins/addins.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "addin/kivaddin.h"
#include "com/activation.h"
#include "com/dispatch_table.h"
#include "com/registry.h"
#include "com/safe_array.h"

namespace kiv {
namespace {

using com::Status;
using com::Text;
using com::Variant;
using ::testing::ElementsAre;

// An add-in of the test's own, standing for any add-in: its class and
// interface are its own, its entry points the protocol's, by the numbers
// and parameters of the one header that declares them.
class IFakeAddin : public com::IDispatch {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{0C8E7A51-2D3B-4F6C-9A1E-5B7D3C2E1F40}");
  static constexpr const char* kName = "IFakeAddin";
  using Base = com::IDispatch;

  using Protocol = addin::IKivaddin;
  // Own name and IID, but the protocol's member list, so the numbers Table() answers to are the
  // ones that header declares.
  static constexpr com::InterfaceInfo kInterface{u"IFakeAddin", kIid, Protocol::kMembers};

 protected:
  ~IFakeAddin() = default;
};

// Answers each MenuName with what `answers` holds ("" when nothing), or
// fails with what `failures` holds; logs every call.
class FakeAddin final : public com::Dispatchable<FakeAddin, IFakeAddin> {
 public:
  // Keyed by the menu name as the host sends it, leading dash included; u"" is the top menu. A
  // value may be one text, an array, or neither, to provoke a type mismatch.
  std::map<std::u16string, Variant> answers;
  std::map<std::u16string, Status> failures;  // by MenuName; u"click" for Kiv_MenuClick
  // Entries are added before a failure is looked up, so a call that fails is logged too.
  std::vector<std::string> log;

  static const com::DispatchTable<FakeAddin>& Table() {
    using com::InvokeKind;
    // Built once, on the first call, and shared by each FakeAddin; the handlers therefore capture
    // nothing and reach the object through `self`.
    static const com::DispatchTable<FakeAddin> kTable(
        kInterface,
        {{Protocol::kKivConnect, InvokeKind::kMethod,
          [](FakeAddin& self, com::Arguments&, Variant*) {
            self.log.push_back("Kiv_Connect");
            return Status::Ok();
          }},
         {Protocol::kKivGetMenuItems, InvokeKind::kMethod,
          [](FakeAddin& self, com::Arguments& a, Variant* result) {
            // Argument 1 is the location and 2 the menu name. The copy is needed because the maps
            // are searched by std::u16string, not by a view.
            const std::u16string menu(a.String(2).view());
            self.log.push_back("Kiv_GetMenuItems(" + a.String(1).ToUtf8() + ", " +
                               a.String(2).ToUtf8() + ")");
            // Failures come before answers: a menu named in both maps fails.
            if (auto f = self.failures.find(menu); f != self.failures.end()) return f->second;
            auto it = self.answers.find(menu);
            *result = it == self.answers.end() ? Variant(Text(u"")) : it->second;
            return Status::Ok();
          }},
         {Protocol::kKivMenuClick, InvokeKind::kMethod,
          [](FakeAddin& self, com::Arguments& a, Variant*) {
            self.log.push_back("Kiv_MenuClick(" + a.String(1).ToUtf8() + ", " +
                               a.String(2).ToUtf8() + ", " + a.String(3).ToUtf8() + ")");
            auto f = self.failures.find(u"click");
            return f == self.failures.end() ? Status::Ok() : f->second;
          }}});
    return kTable;
  }
};

Variant List(std::vector<Variant> entries) {
  // The bounds are the first and the last index, both included: three entries give {0, 2}.
  com::SafeArray array({{0, static_cast<int32_t>(entries.size()) - 1}});
  for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
    Variant* cell;
    // EXPECT, not ASSERT: gtest's fatal assertions return without a value, which a function
    // returning a Variant cannot do.
    EXPECT_TRUE(array.At(i, &cell).ok());
    *cell = entries[static_cast<std::size_t>(i)];
  }
  return Variant(std::move(array));
}

// The expected failure messages spell this name out, so it cannot change alone.
constexpr char kFakeClass[] = "KivTest.FakeAddin";

class AddInsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = com::Make<FakeAddin>();
    // Registered before AddIn::Create, which looks the class up by name. The factory hands out the
    // one object behind fake_, so answers set later by a test reach the add-in and its calls show
    // in fake_->log. The lambda holds a reference of its own.
    com::RegisterLocalClass(kFakeClass, [fake = fake_](com::Ref<com::IUnknown>* out) {
      *out = com::Ref<com::IUnknown>::Share(fake->Identity());
      return Status::Ok();
    });
    // A fatal failure in SetUp keeps the test body from running with an add-in that was not made.
    ASSERT_TRUE(addins::AddIn::Create(kFakeClass, &addin_).ok());
  }
  // Takes back what SetUp registered, so that this test's fake is not handed out under the name
  // afterwards.
  void TearDown() override { com::UnregisterLocalClass(kFakeClass); }

  std::vector<std::string> Failures(const std::vector<addins::AddInFailure>& failures) {
    std::vector<std::string> messages;
    for (const addins::AddInFailure& f : failures) messages.push_back(f.message());
    return messages;
  }

  com::Ref<FakeAddin> fake_;
  addins::AddIn addin_;
  com::Ref<host::IRepository> repository_;  // the fake never looks at it
  std::vector<addins::AddInFailure> failed_;
  // Appends to failed_, so failures pile up over several calls until a test clears them.
  addins::FailureSink sink_ = [this](const addins::AddInFailure& f) { failed_.push_back(f); };
};

// A text with a leading dash names a submenu. The host asks for it by that full name, and only its
// caption drops the dash: "-Graphs" is asked, "Graphs" is shown.
TEST_F(AddInsTest, SubmenusAreAskedByTheirNameAndClicksPassTheMenuTheEntryCameFrom) {
  fake_->answers[u""] = List({Text(u"-Graphs"), Text(u""), Text(u"About")});
  fake_->answers[u"-Graphs"] = List({Text(u"Tests"), Text(u"-More")});
  // A single text instead of an array makes a menu of one entry.
  fake_->answers[u"-More"] = Text(u"Deep");

  const std::vector<addins::MenuEntry> menu =
      addin_.Menu(repository_, addins::kTreeViewLocation, sink_);
  EXPECT_TRUE(failed_.empty());
  EXPECT_THAT(fake_->log,
              ElementsAre("Kiv_GetMenuItems(TreeView, )", "Kiv_GetMenuItems(TreeView, -Graphs)",
                          "Kiv_GetMenuItems(TreeView, -More)"));
  ASSERT_EQ(menu.size(), 2u) << "the empty text in the list is no entry";
  EXPECT_TRUE(menu[0].submenu());
  EXPECT_EQ(menu[0].caption(), Text(u"Graphs"));
  EXPECT_EQ(menu[1].text, Text(u"About"));
  // An entry's `menu` is the name of the menu whose answer held it: empty for About at the top,
  // "-Graphs" for Tests. Click sends it back to the add-in.
  EXPECT_EQ(menu[1].menu, Text(u""));
  ASSERT_EQ(menu[0].entries.size(), 2u);
  EXPECT_EQ(menu[0].entries[0].menu, Text(u"-Graphs"));

  std::vector<Text> leaves;
  addins::LeafTexts(menu, &leaves);
  // Depth first, in menu order: Deep, two levels down, comes before About, which follows the whole
  // of Graphs.
  EXPECT_THAT(leaves, ElementsAre(Text(u"Tests"), Text(u"Deep"), Text(u"About")));
  const addins::MenuEntry* deep = addins::FindEntry(menu, u"Deep");
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(addins::FindEntry(menu, u"-More"), nullptr) << "a submenu is no report";
  // The menu was built for TreeView but the click names ListView: the location comes from the
  // call, not from the entry.
  EXPECT_TRUE(addin_.Click(repository_, u"ListView", *deep, sink_));
  EXPECT_EQ(fake_->log.back(), "Kiv_MenuClick(ListView, -More, Deep)");
}

TEST_F(AddInsTest, AFailingCallIsReportedAndTheRestOfTheMenuStays) {
  fake_->answers[u""] = List({Text(u"-Broken"), Text(u"-Odd"), Text(u"-Self"), Text(u"Fine")});
  fake_->failures[u"-Broken"] = Status::HostFailure("boom");
  fake_->answers[u"-Odd"] = Variant(int32_t{7});
  // The menu lists itself. The inner "-Self" stays as an entry, so the submenu has two, but asking
  // for it again would never end; it is reported as a cycle instead.
  fake_->answers[u"-Self"] = List({Text(u"-Self"), Text(u"Kept")});

  const std::vector<addins::MenuEntry> menu =
      addin_.Menu(repository_, addins::kTreeViewLocation, sink_);
  ASSERT_EQ(menu.size(), 4u);
  // The submenu whose call failed keeps its place, only without entries.
  EXPECT_TRUE(menu[0].entries.empty());
  ASSERT_EQ(menu[2].entries.size(), 2u);
  EXPECT_EQ(menu[2].entries[1].text, Text(u"Kept"));
  EXPECT_EQ(menu[3].text, Text(u"Fine"));
  EXPECT_EQ(std::count(fake_->log.begin(), fake_->log.end(), "Kiv_GetMenuItems(TreeView, -Self)"),
            1)
      << "a submenu holding itself is not asked again";
  const std::vector<std::string> messages = Failures(failed_);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], "add-in KivTest.FakeAddin: Kiv_GetMenuItems failed: host failure: boom");
  EXPECT_EQ(messages[1],
            "add-in KivTest.FakeAddin: Kiv_GetMenuItems failed: type mismatch: "
            "the menu answer is a Int32, not a text or an array");
  EXPECT_TRUE(failed_[2].status.Is(com::code::kCycle));

  // Without this the three failures of the menu would still stand before the one of the click.
  failed_.clear();
  fake_->failures[u"click"] = Status::TypeMismatch("no view");
  EXPECT_FALSE(addin_.Click(repository_, addins::kTreeViewLocation, menu[3], sink_));
  EXPECT_THAT(
      Failures(failed_),
      ElementsAre("add-in KivTest.FakeAddin: Kiv_MenuClick failed: type mismatch: no view"));
}

TEST_F(AddInsTest, AnAddInThatCannotBeMadeIsReportedAndLeftOut) {
  com::Registry registry;
  registry.AddAddIn("Kiv", "KivTest.Nowhere");
  registry.AddAddIn("Kiv", kFakeClass);
  registry.AddAddIn("Other", "KivTest.ForAnotherHost");
  const addins::AddIns addins = addins::AddIns::Load(registry, sink_);
  // listed() keeps the names registered for Kiv, even one that could not be created; all() holds
  // only those that were. The class under "Other" is in neither, nor is it reported.
  EXPECT_THAT(addins.listed(), ElementsAre("KivTest.Nowhere", kFakeClass));
  ASSERT_EQ(addins.all().size(), 1u);
  EXPECT_EQ(addins.all()[0].class_name(), kFakeClass);
  EXPECT_THAT(Failures(failed_), ElementsAre("add-in KivTest.Nowhere: cannot be created: "
                                             "class not registered: KivTest.Nowhere"));
  addins.ConnectAll(repository_, sink_);
  // Exactly one entry: neither Create in SetUp nor Load connects an add-in, only ConnectAll does.
  EXPECT_THAT(fake_->log, ElementsAre("Kiv_Connect"));
}

}  // namespace
}  // namespace kiv
