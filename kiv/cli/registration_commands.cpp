// register and unregister: a component library's own DllRegisterServer and
// DllUnregisterServer, and what the registry then says about the library.
#include <filesystem>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/registry.h"
#include "com/server.h"
#include "kiv/addins/addins.h"
#include "kiv/cli/commands.h"

namespace kiv::cli {
namespace {

namespace fs = std::filesystem;

std::string Joined(const std::vector<std::string>& names) {
  if (names.empty()) return "none";
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + n;
  return out;
}

// Carries out both commands; `registering` picks the export to call and the wording. The library's
// own export does the registering or unregistering, and this function only loads the registry
// afterwards to tell what it lists. It reads the first argument without checking that there is
// one, so it depends on both commands setting min_arguments to 1.
int Run(const Command& self, const Invocation& in, Io& io, bool registering) {
  const std::string& given = in.arguments()[0];
  std::error_code ec;
  // The overload with an error code does not throw, so a path that cannot be examined is answered
  // like one that does not exist.
  if (!fs::exists(given, ec)) {
    return Failure(self, io, com::Status::FileNotFound(given + ": no such file"));
  }
  // The loader searches its own folders for a bare name; the file meant is
  // the one named here. The module records its path as the loader resolved
  // it, so compare with the same.
  const std::string library = fs::canonical(given, ec).string();
  com::ServerExports exports;
  if (com::Status s = com::LoadServer(library, /*require_all=*/true, &exports); !s.ok()) {
    // kExportMissing gets its own wording, so that a shared library without the component-server
    // exports is told apart from a file that fails to load.
    const char* why =
        s.Is(com::code::kExportMissing) ? "is no component library" : "cannot be loaded";
    return Failure(self, io, com::Status::InvalidArgument(given + " " + why + ": " + s.message()));
  }
  const char* call = registering ? "DllRegisterServer" : "DllUnregisterServer";
  // The export answers with a bare integer, which StatusFromExport turns into a status. A failure
  // ends the command before the registry is looked at, so no lists are printed that might pass for
  // a result.
  const int32_t code = registering ? exports.register_server() : exports.unregister_server();
  if (const com::Status s = com::StatusFromExport(code); !s.ok()) {
    io.err << "kiv " << self.name << ": " << call << " of " << library << " failed: " << s.message()
           << '\n';
    return kExitFailure;
  }

  const std::string registry_path = com::Registry::DefaultPath();
  // Unregistering with no registry file is a success with nothing to list. After registering, a
  // missing file is not excused here and goes on to Load like any other.
  if (!registering && !fs::exists(registry_path, ec)) {
    io.out << "unregistered " << library << ": there is no registry at " << registry_path
           << ", so nothing was listed and none was created\n";
    return kExitOk;
  }
  com::Registry registry;
  // By now the export has succeeded, so the message says so: this failure exit means that the
  // result could not be shown, not that the call was undone.
  if (com::Status s = com::Registry::Load(registry_path, &registry); !s.ok()) {
    io.err << "kiv " << self.name << ": " << call
           << " succeeded, but the registry cannot be read: " << s.message() << '\n';
    return kExitFailure;
  }
  std::vector<std::string> classes;
  for (const auto& [name, registration] : registry.classes()) {
    // The paths are compared as plain text, which works because `library` is the canonical path.
    // Given "lib/a.so" in /work, with no symbolic links, it is "/work/lib/a.so", and only classes
    // recorded under exactly that path are listed.
    if (registration.library == library) classes.push_back(name);
  }
  std::vector<std::string> addins;
  for (const std::string& name : registry.AddIns(addins::kHostName)) {
    // The host's add-in list holds names only, so each is looked up among the classes to find its
    // library. A name without a registered class, or with one from another library, is left out.
    if (const com::ClassRegistration* r = registry.FindClass(name); r && r->library == library) {
      addins.push_back(name);
    }
  }
  io.out << (registering ? "registered " : "unregistered ") << library
         << (registering ? " in " : " from ") << registry_path << '\n'
         << "classes of this library the registry lists: " << Joined(classes) << '\n'
         << "its add-ins for Kiv: " << Joined(addins) << '\n';
  return kExitOk;
}

}  // namespace

// The lambda only binds `registering` to true; everything else happens in Run, which
// UnregisterCommand shares.
Command RegisterCommand() {
  return {
      .name = "register",
      .summary = "register a component library's classes and add-ins",
      .usage = "LIBRARY",
      .description =
          "Loads the component library LIBRARY (a shared library with the four\n"
          "component-server exports) and calls its DllRegisterServer, which records\n"
          "its classes, type libraries and add-ins in the registry: $KIV_REGISTRY\n"
          "when set, otherwise kiv/registry in the XDG configuration folder\n"
          "(~/.config). Then tells which registry file changed and which classes\n"
          "and add-ins it now lists for the library. Registering again replaces\n"
          "the library's entries.",
      .min_arguments = 1,
      .max_arguments = 1,
      .run = [](const Command& self, const Invocation& in,
                Io& io) { return Run(self, in, io, true); },
      .example = "kiv register build/lib/libtallyscope.so",
  };
}

// Binds `registering` to false, so the closing lists show what is left: "none" when no entry
// carries this library's path any more.
Command UnregisterCommand() {
  return {
      .name = "unregister",
      .summary = "remove a component library's classes and add-ins",
      .usage = "LIBRARY",
      .description =
          "Loads the component library LIBRARY and calls its DllUnregisterServer,\n"
          "which removes from the registry exactly the entries the library made\n"
          "(a class another library has registered since stays). Then tells which\n"
          "registry file changed and what it still lists for the library.",
      .min_arguments = 1,
      .max_arguments = 1,
      .run = [](const Command& self, const Invocation& in,
                Io& io) { return Run(self, in, io, false); },
      .example = "kiv unregister build/lib/libtallyscope.so",
  };
}

}  // namespace kiv::cli
