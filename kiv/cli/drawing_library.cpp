#include "kiv/cli/drawing_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <system_error>

#include "kiv/cli/terminal_text.h"

namespace kiv::cli {
namespace {

// The library's run, or null with *problem saying why it cannot be had.
DrawingRunFunction OpenDrawingLibrary(const std::string& path, std::string* problem) {
  // Opened once for the process and never closed: the run functions, Qt
  // and its threads stay with the process to its end.
  void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* why = ::dlerror();
    *problem = why ? why : "it cannot be loaded";
    return nullptr;
  }
  void* run = ::dlsym(library, kDrawingRunSymbol);
  if (!run) {
    *problem = std::string("it has no ") + kDrawingRunSymbol + " (not kiv's drawing library)";
    return nullptr;
  }
  return reinterpret_cast<DrawingRunFunction>(run);
}

}  // namespace

std::string DrawingLibraryPath() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !program.is_absolute()) return {};
  return (program.parent_path().parent_path() / "lib" / kDrawingLibraryName).string();
}

int RunInDrawingLibrary(const Command& self, const Invocation& invocation, Io& io) {
  const std::string path = DrawingLibraryPath();
  std::string problem = "the program's own path (/proc/self/exe) cannot be read";
  const DrawingRunFunction run = path.empty() ? nullptr : OpenDrawingLibrary(path, &problem);
  if (!run) {
    io.err << "kiv " << self.name << ": cannot open the drawing library "
           << MessageForTerminal(path.empty() ? std::string(kDrawingLibraryName) : path)
           << ", which '" << self.name << "' needs: " << MessageForTerminal(problem) << '\n';
    return kExitFailure;
  }
  return run(self, invocation, io);
}

}  // namespace kiv::cli
