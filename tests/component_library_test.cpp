// The component library as a host meets it: a program that knows nothing of
// the component but the object model registers the libraries, makes the
// add-in and the graph view from their class names and calls them
// late-bound.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "com/activation.h"
#include "com/dispatch.h"
#include "com/registry.h"
#include "com/safe_array.h"
#include "tallyscope/version.h"

namespace {

using com::InvokeKind;
using com::Ref;
using com::Registry;
using com::Status;
using com::Text;
using com::Variant;
namespace fs = std::filesystem;

// Gives each test a registry file of its own in a new temporary folder, so that registering
// libraries leaves the user's registry alone. SetUp points KIV_REGISTRY at that file before a test
// loads or registers a library. The test then registers through the libraries' exports, reads the
// file back with Registry::Load, and creates objects by class name. TearDown removes the folder
// with all it holds.
class ComponentLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so this has to be a writable array and not
    // a pointer to a literal.
    char pattern[] = "/tmp/tallyscope-library-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/registry";
    ::setenv("KIV_REGISTRY", path_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(folder_); }

  static com::ServerExports Exports(const char* library) {
    com::ServerExports exports;
    // A failed load is recorded with EXPECT because gtest's ASSERT macros need a function
    // returning void; the caller still gets `exports` back.
    Status s = com::LoadServer(library, /*require_all=*/true, &exports);
    EXPECT_TRUE(s.ok()) << s.message();
    return exports;
  }

  std::string folder_, path_;
};

TEST_F(ComponentLibraryTest, RegisterCreateByNameCallLateBoundUnregister) {
  const com::ServerExports component = Exports(TALLYSCOPE_LIBRARY);
  const com::ServerExports chart = Exports(TSCHART_LIBRARY);
  ASSERT_EQ(chart.register_server(), com::code::kOk);
  ASSERT_EQ(component.register_server(), com::code::kOk);
  {
    Registry r;
    ASSERT_TRUE(Registry::Load(path_, &r).ok());
    for (const char* name : {"Tallyscope.Kivaddin", "Tallyscope.UserControl1"}) {
      ASSERT_NE(r.FindClass(name), nullptr) << name;
      // fs::canonical gives an absolute path with links resolved, so the entry must hold that
      // form, whatever form TALLYSCOPE_LIBRARY has.
      EXPECT_EQ(fs::path(r.FindClass(name)->library), fs::canonical(TALLYSCOPE_LIBRARY));
    }
    ASSERT_NE(r.FindTypeLib("Tallyscope"), nullptr);
    EXPECT_EQ(r.FindTypeLib("Tallyscope")->version, tallyscope::kVersion);
    EXPECT_EQ(r.AddIns("Kiv"), std::vector<std::string>{"Tallyscope.Kivaddin"});
  }
  {
    Ref<com::IUnknown> addin;
    ASSERT_TRUE(com::CreateObject(u"Tallyscope.Kivaddin", &addin).ok());
    // ByRef arguments refer to these variables, so they are named locals that outlive the call.
    Variant repository{Ref<com::IUnknown>()}, location(u"TreeView"), menu(u"");
    Variant args[] = {Variant::ByRef(repository), Variant::ByRef(location), Variant::ByRef(menu)};
    Variant result;
    ASSERT_TRUE(
        com::InvokeByName(addin, u"Kiv_GetMenuItems", InvokeKind::kMethod, args, &result).ok());
    EXPECT_EQ(result, Variant(u"-Graphs"));

    Ref<com::IUnknown> view;
    Status made = com::CreateObject(u"Tallyscope.UserControl1", &view);
    ASSERT_TRUE(made.ok()) << made.message();
    Variant table(com::SafeArray({{0, 30}, {0, 30}})), source(u"Tests");
    Variant plot[] = {Variant::ByRef(table), Variant::ByRef(source)};
    ASSERT_TRUE(com::InvokeByName(view, u"Plotize", InvokeKind::kMethod, plot).ok());
    EXPECT_EQ(component.can_unload_now(), com::code::kFalse);
    // Dropping the add-in first shows that the view by itself keeps the library in use.
    addin = Ref<com::IUnknown>();
    EXPECT_EQ(component.can_unload_now(), com::code::kFalse) << "the view alone holds it";
  }
  // The block's end released the view and the variants, so no object made here remains.
  EXPECT_EQ(component.can_unload_now(), com::code::kOk);

  // Only the component is unregistered; the chart library's entry must survive, as the last check
  // confirms.
  ASSERT_EQ(component.unregister_server(), com::code::kOk);
  Registry r;
  ASSERT_TRUE(Registry::Load(path_, &r).ok());
  EXPECT_EQ(r.FindClass("Tallyscope.Kivaddin"), nullptr);
  EXPECT_EQ(r.FindClass("Tallyscope.UserControl1"), nullptr);
  EXPECT_EQ(r.FindTypeLib("Tallyscope"), nullptr);
  EXPECT_TRUE(r.AddIns("Kiv").empty());
  EXPECT_NE(r.FindClass("MSChart20Lib.MSChart"), nullptr);  // someone else's entry stays
}

}  // namespace
