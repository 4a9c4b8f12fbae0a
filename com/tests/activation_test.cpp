/*
 * Exercises the registry file and the activation of objects against real files and a real server
 * library. The fixture points $KIV_REGISTRY at a path in a fresh temporary folder; tests change
 * that file through Registry::Update, by writing raw text, or through the server's own register
 * and unregister exports, then read it back as a Registry or as plain JSON. CreateObject goes from
 * a class name to an object by way of a local class or a registry entry, while LoadServer and
 * GetClassFactory reach the server by its path. Objects, factories, server locks and local classes
 * belong to the process, not to the fixture, so a test has to give them up itself.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "com/activation.h"
#include "com/collection.h"
#include "com/object.h"
#include "com/registry.h"
#include "com/tests/test_counter.h"

namespace {

using com::Ref;
using com::Registry;
using com::Status;
namespace code = com::code;
namespace fs = std::filesystem;

// Returns the bytes unchanged, so a comparison with what was written is exact. A file that cannot
// be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Each test gets a registry file of its own, named by $KIV_REGISTRY.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's final name over the X's, so the pattern has to be a writable
    // array and not a pointer to a literal.
    char pattern[] = "/tmp/tscom-registry-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    // Only folder_ exists at this point. A test that writes the file directly must create the
    // "kiv" folder first, whereas Registry::Update makes it when it has something to save.
    path_ = folder_ + "/kiv/registry";
    ::setenv("KIV_REGISTRY", path_.c_str(), 1);
  }
  // The variable keeps naming the removed folder until the next SetUp overwrites it.
  void TearDown() override { fs::remove_all(folder_); }

  // Reads the file afresh on every call, so it shows what was really saved. It uses EXPECT because
  // an ASSERT can only return from a void function; after a failed load the caller still gets a
  // Registry.
  Registry Load() {
    Registry r;
    EXPECT_TRUE(Registry::Load(path_, &r).ok());
    return r;
  }

  std::string folder_, path_;
};

TEST_F(RegistryTest, DefaultPathFollowsTheEnvironment) {
  EXPECT_EQ(Registry::DefaultPath(), path_);
  ::unsetenv("KIV_REGISTRY");
  const char* old_xdg = ::getenv("XDG_CONFIG_HOME");
  // Copied because the setenv below may invalidate the pointer from getenv. After that, old_xdg
  // only tells whether the variable was set at all, so that unset and set-but-empty are each
  // restored as they were.
  const std::string saved = old_xdg ? old_xdg : "";
  ::setenv("XDG_CONFIG_HOME", "/xdg", 1);
  // With $KIV_REGISTRY gone, the path is built below the configuration folder: "/xdg" gives
  // "/xdg/kiv/registry".
  EXPECT_EQ(Registry::DefaultPath(), "/xdg/kiv/registry");
  if (old_xdg) ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1); else ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(RegistryTest, RegisterCreateReleaseUnloadUnregister) {
  // Someone else's entries must survive our registration and removal.
  ASSERT_TRUE(Registry::Update(path_, [](Registry& r) {
                r.SetClass("Other.Thing", {com::Guid::Parse("{11111111-2222-3333-4444-555555555555}"),
                                           "/opt/other.so"});
                r.AddAddIn("Kiv", "Other.Thing");
                return Status::Ok();
              }).ok());

  com::ServerExports exports;
  ASSERT_TRUE(com::LoadServer(TSCOM_TEST_SERVER, /*require_all=*/true, &exports).ok());
  // The export takes no path: it finds the registry through $KIV_REGISTRY, which is why Load()
  // sees the new entries.
  ASSERT_EQ(exports.register_server(), code::kOk);
  {
    Registry r = Load();
    const com::ClassRegistration* c = r.FindClass("Tscom.TestCounter");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->clsid, com_test::kCounterClsid);
    // The library is recorded by its absolute path with links resolved, so the entry does not
    // depend on the folder the registering program ran in.
    EXPECT_EQ(fs::path(c->library), fs::canonical(TSCOM_TEST_SERVER));
    ASSERT_NE(r.FindTypeLib("TscomTest"), nullptr);
    EXPECT_EQ(r.FindTypeLib("TscomTest")->version, "7.1.2") << "for a host to show";
    EXPECT_EQ(r.AddIns("Kiv"), (std::vector<std::string>{"Other.Thing", "Tscom.TestCounter"}));
  }
  // Taken as a baseline, since other objects may be alive in this process; the check after the
  // block is for a return to this count, not to zero.
  const std::size_t before = com::LiveObjectCount();
  {
    // The inner block releases the counter before the object count and can_unload_now are checked
    // again.
    Ref<com_test::ICounter> counter;
    ASSERT_TRUE(com::CreateObject(u"Tscom.TestCounter", &counter).ok());
    com::Variant out;
    // The value goes first and the result comes back through the by-reference second argument: a
    // new counter given the int16 3 stores the int32 3 in `out`.
    com::Variant args[] = {com::Variant(int16_t{3}), com::Variant::ByRef(out)};
    ASSERT_TRUE(com::InvokeByName(counter.get(), u"Add", com::InvokeKind::kMethod, args).ok());
    EXPECT_EQ(out, com::Variant(int32_t{3}));
    EXPECT_EQ(exports.can_unload_now(), code::kFalse);
  }
  EXPECT_EQ(com::LiveObjectCount(), before);
  EXPECT_EQ(exports.can_unload_now(), code::kOk);

  ASSERT_EQ(exports.unregister_server(), code::kOk);
  Registry r = Load();
  EXPECT_EQ(r.FindClass("Tscom.TestCounter"), nullptr);
  EXPECT_EQ(r.FindTypeLib("TscomTest"), nullptr);
  EXPECT_NE(r.FindClass("Other.Thing"), nullptr);
  EXPECT_EQ(r.AddIns("Kiv"), (std::vector<std::string>{"Other.Thing"}));
  // Comes last because the exports point into the library that this call may unload. The count of
  // 1 needs every reference to the server to be gone by now.
  EXPECT_EQ(com::FreeUnusedLibraries(), 1);
}

TEST_F(RegistryTest, ServerLocksKeepTheLibraryLoaded) {
  com::ServerExports exports;
  ASSERT_TRUE(com::LoadServer(TSCOM_TEST_SERVER, true, &exports).ok());
  Ref<com::IClassFactory> factory;
  // Goes straight to the library by path and class id, so this test needs no registry entry.
  ASSERT_TRUE(com::GetClassFactory(TSCOM_TEST_SERVER, com_test::kCounterClsid, &factory).ok());
  EXPECT_EQ(exports.can_unload_now(), code::kFalse);  // a live factory holds it
  ASSERT_TRUE(factory->LockServer(true).ok());
  factory.reset();
  // The factory is gone, so only the lock is left to keep the server loaded.
  EXPECT_EQ(exports.can_unload_now(), code::kFalse);
  // The lock is counted by the server and not by the factory that took it, so a second factory can
  // undo it. Without this the server would stay locked for the tests that follow in the same
  // process.
  ASSERT_TRUE(com::GetClassFactory(TSCOM_TEST_SERVER, com_test::kCounterClsid, &factory).ok());
  ASSERT_TRUE(factory->LockServer(false).ok());
  factory.reset();
  EXPECT_EQ(exports.can_unload_now(), code::kOk);
  Ref<com::IClassFactory> none;
  Status s = com::GetClassFactory(TSCOM_TEST_SERVER,
                                  com::Guid::Parse("{00000000-0000-0000-0000-000000000001}"), &none);
  EXPECT_TRUE(s.Is(code::kClassNotRegistered));
  EXPECT_NE(s.detail().find("00000001"), std::string::npos);  // detail crosses the export
}

TEST_F(RegistryTest, EachWayCreationFailsHasItsOwnStatus) {
  ASSERT_TRUE(Registry::Update(path_, [](Registry& r) {
                // Both entries carry a valid class id, so the failures can only come from the
                // library: one path does not exist, the other loads but lacks the exports of a
                // server.
                r.SetClass("Gone.Library", {com_test::kCounterClsid, "/nonexistent/libgone.so"});
                r.SetClass("No.Exports", {com_test::kCounterClsid, TSCOM_RUNTIME});
                return Status::Ok();
              }).ok());
  Ref<com::IUnknown> object;
  EXPECT_TRUE(com::CreateObject(u"Nobody.Home", &object).Is(code::kClassNotRegistered));
  EXPECT_TRUE(com::CreateObject(u"Gone.Library", &object).Is(code::kLibraryMissing));
  Status s = com::CreateObject(u"No.Exports", &object);
  EXPECT_TRUE(s.Is(code::kExportMissing)) << s.message();
  EXPECT_NE(s.message().find("DllGetClassObject"), std::string::npos);
  // None of the three failures left anything in the caller's reference.
  EXPECT_FALSE(object);
}

TEST_F(RegistryTest, LocalClassesWinOverTheRegistry) {
  int made = 0;
  // The lambda holds `made` by reference, so the class must be unregistered before this test
  // returns.
  com::RegisterLocalClass("Tscom.TestCounter", [&](Ref<com::IUnknown>* out) {
    ++made;
    *out = com::Make<com_test::Counter, com_test::ICounter>();
    return Status::Ok();
  });
  Ref<com_test::ICounter> counter;
  EXPECT_TRUE(com::CreateObject(u"Tscom.TestCounter", &counter).ok());
  EXPECT_EQ(made, 1);
  // The class is found, but its object does not offer ICollection: that is a type mismatch, not a
  // missing class.
  Ref<com::ICollection> wrong;
  EXPECT_TRUE(com::CreateObject(u"Tscom.TestCounter", &wrong).Is(code::kTypeMismatch));
  com::UnregisterLocalClass("Tscom.TestCounter");
  // With the local class gone the lookup falls through to the registry. No file was ever written
  // here, which counts as an empty registry and not as an error.
  EXPECT_TRUE(com::CreateObject(u"Tscom.TestCounter", &counter).Is(code::kClassNotRegistered));
}

TEST_F(RegistryTest, ABadFileIsRefusedAndLeftAsItWas) {
  // In order: not JSON, a root that is no object, a format that is too new, a malformed class id,
  // an add-in that is not a string, and arrays nested 300000 deep.
  const std::string bad[] = {"{ not json", "[1, 2]", R"({"format": 99})",
                             R"({"classes": {"A.B": {"clsid": "nonsense", "library": "/x"}}})",
                             R"({"hosts": {"Kiv": {"addins": [3]}}})",
                             // Deep enough that copying it by recursion would overflow the stack.
                             R"({"classes": {"A.B": )" + std::string(300000, '[') +
                                 std::string(300000, ']') + "}}"};
  for (const std::string& contents : bad) {
    fs::create_directories(fs::path(path_).parent_path());
    // The unnamed stream is closed at the end of the statement, so the text is on disk before Load
    // reads it.
    std::ofstream(path_, std::ios::binary) << contents;
    Registry r;
    Status s = Registry::Load(path_, &r);
    EXPECT_TRUE(s.Is(code::kInvalidData)) << contents;
    EXPECT_NE(s.message().find(path_), std::string::npos);
    // The change itself does nothing and succeeds, so the refusal must come from reading the file.
    // Update may not replace contents it could not understand.
    EXPECT_TRUE(Registry::Update(path_, [](Registry&) { return Status::Ok(); }).Is(code::kInvalidData));
    EXPECT_EQ(ReadFile(path_), contents);
  }
}

// A registry that cannot be written is named as its user set it, not by
// the lock file beside it.
TEST_F(RegistryTest, AFailedWriteNamesTheRegistry) {
  // An ordinary file stands where the registry's folder should be, so nothing can be created below
  // it. Unlike a read-only folder, this also fails for root.
  std::ofstream(folder_ + "/file") << "not a folder";
  const std::string path = folder_ + "/file/registry";
  const Status s = Registry::Update(path, [](Registry& r) {
    r.SetClass("A.B", {com::Guid::Parse("{11111111-2222-3333-4444-555555555555}"), "/x"});
    return Status::Ok();
  });
  EXPECT_TRUE(s.Is(code::kIoError)) << s.message();
  EXPECT_NE(s.message().find("registry " + path + ": cannot lock it for writing: "),
            std::string::npos)
      << s.message();
  EXPECT_EQ(s.message().find(".lock"), std::string::npos) << s.message();
}

TEST_F(RegistryTest, TheFormatIsCheckedForWhatItIs) {
  // The last case is 2^64 - 1, which would turn into -1 if it were read as a signed 64-bit number;
  // it has to be reported as too new, not as invalid.
  const struct {
    const char* contents;
    const char* says;
  } cases[] = {
      {R"({"format": "1"})", "format \"1\" is not a registry format"},
      {R"({"format": 1.5})", "format 1.5 is not a registry format"},
      {R"({"format": 0})", "format 0 is not a registry format"},
      {R"({"format": 2})", "format 2 is newer than this program reads"},
      {R"({"format": 18446744073709551615})", "is newer than this program reads"},
  };
  fs::create_directories(fs::path(path_).parent_path());
  for (const auto& c : cases) {
    std::ofstream(path_, std::ios::binary) << c.contents;
    Registry r;
    const Status s = Registry::Load(path_, &r);
    EXPECT_TRUE(s.Is(code::kInvalidData)) << c.contents;
    EXPECT_NE(s.message().find(c.says), std::string::npos) << s.message();
  }
  std::ofstream(path_, std::ios::binary) << R"({"format": 1})";
  Registry r;
  EXPECT_TRUE(Registry::Load(path_, &r).ok());

  // A type library's version is optional and only shown: none, or one that
  // is not a text, reads as none, and what the file held stays.
  std::ofstream(path_, std::ios::binary) << R"({"format": 1, "typelibs": {
      "Old": {"id": "{11111111-2222-3333-4444-555555555555}", "library": "/opt/old.so"},
      "Odd": {"id": "{11111111-2222-3333-4444-555555555556}", "library": "/opt/odd.so", "version": 3}}})";
  ASSERT_TRUE(Registry::Load(path_, &r).ok());
  ASSERT_TRUE(r.FindTypeLib("Old") && r.FindTypeLib("Odd"));
  EXPECT_EQ(r.FindTypeLib("Old")->version, "");
  EXPECT_EQ(r.FindTypeLib("Odd")->version, "");
  ASSERT_TRUE(r.Save(path_).ok());
  std::ifstream saved(path_);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  // A search of the raw text, so it also relies on the writer putting one space after the colon.
  EXPECT_NE(text.find(R"("version": 3)"), std::string::npos) << text;
}

TEST_F(RegistryTest, WhatOtherProgramsWroteSurvivesRegisterAndUnregister) {
  fs::create_directories(fs::path(path_).parent_path());
  const std::string others = R"({
    "format": 1,
    "comment": {"written by": "another program"},
    "classes": {"Other.Thing": {"clsid": "{11111111-2222-3333-4444-555555555555}",
                                "library": "/opt/other.so", "threading": "both"}},
    "typelibs": {"OtherLib": {"id": "{11111111-2222-3333-4444-555555555556}",
                              "library": "/opt/other.so", "version": "2.1"}},
    "hosts": {"Kiv": {"addins": ["Other.Thing"], "order": "by name"},
              "Elsewhere": {"addins": ["Other.Thing"], "menu": "Tools"},
              "Quiet": {"addins": [], "since": 3}}
  })";
  std::ofstream(path_, std::ios::binary) << others;
  // Picks out the parts that registering the server must not touch. Kiv's add-in list is left out
  // because it does change and is checked separately. A lost entry makes at() throw, which fails
  // the test too.
  const auto theirs = [](const nlohmann::json& root) {
    return nlohmann::json{{"comment", root.at("comment")},
                          {"class", root.at("classes").at("Other.Thing")},
                          {"typelib", root.at("typelibs").at("OtherLib")},
                          {"order", root.at("hosts").at("Kiv").at("order")},
                          {"elsewhere", root.at("hosts").at("Elsewhere")},
                          {"quiet", root.at("hosts").at("Quiet")}};
  };
  // Compared as parsed values, so a different layout or order of keys in the saved file does not
  // matter.
  const nlohmann::json expected = theirs(nlohmann::json::parse(others));

  com::ServerExports exports;
  ASSERT_TRUE(com::LoadServer(TSCOM_TEST_SERVER, /*require_all=*/true, &exports).ok());
  ASSERT_EQ(exports.register_server(), code::kOk);
  nlohmann::json root = nlohmann::json::parse(ReadFile(path_));
  EXPECT_EQ(theirs(root), expected);
  EXPECT_EQ(root["hosts"]["Kiv"]["addins"],
            nlohmann::json({"Other.Thing", "Tscom.TestCounter"}));
  EXPECT_TRUE(root["classes"].contains("Tscom.TestCounter"));

  ASSERT_EQ(exports.unregister_server(), code::kOk);
  root = nlohmann::json::parse(ReadFile(path_));
  EXPECT_EQ(theirs(root), expected);
  EXPECT_FALSE(root["classes"].contains("Tscom.TestCounter"));
  EXPECT_EQ(root["hosts"]["Kiv"]["addins"], nlohmann::json({"Other.Thing"}));
}

TEST_F(RegistryTest, UnregisteringFromAMissingRegistryCreatesNothing) {
  com::ServerExports exports;
  ASSERT_TRUE(com::LoadServer(TSCOM_TEST_SERVER, /*require_all=*/true, &exports).ok());
  ASSERT_EQ(exports.unregister_server(), code::kOk);
  // Even the folder must be absent: a removal that finds nothing to remove succeeds without
  // leaving a trace.
  EXPECT_FALSE(fs::exists(fs::path(path_).parent_path()));
  // A change that does change something still creates the registry.
  ASSERT_TRUE(Registry::Update(path_, [](Registry& r) {
                r.AddAddIn("Kiv", "Some.Thing");
                return Status::Ok();
              }).ok());
  EXPECT_EQ(Load().AddIns("Kiv"), std::vector<std::string>{"Some.Thing"});
}

TEST_F(RegistryTest, ConcurrentUpdatesAllLandAndLeaveNoTemporaries) {
  std::vector<std::thread> writers;
  for (int i = 0; i < 8; ++i) {
    // `i` is captured by value because the loop moves on while the thread runs.
    writers.emplace_back([this, i] {
      for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(Registry::Update(path_, [&](Registry& r) {
                      // Every name is distinct, from "Writer0.0" to "Writer7.4", so 8 writers with
                      // 5 updates each must give 40 add-ins. If two updates read the same old
                      // file, one would overwrite the other's name and the count would fall short.
                      r.AddAddIn("Kiv", "Writer" + std::to_string(i) + "." + std::to_string(k));
                      return Status::Ok();
                    }).ok());
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(Load().AddIns("Kiv").size(), 40u);
  for (const auto& entry : fs::directory_iterator(fs::path(path_).parent_path())) {
    EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
  }
}

}  // namespace
