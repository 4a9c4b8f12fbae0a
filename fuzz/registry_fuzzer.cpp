// The registry file, which other programs write too: read, and when it is
// read, written back and read again with the same entries.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "com/registry.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-registry-XXXXXX").string();
    // mkdtemp overwrites the X's in place, so pattern afterwards names the directory actually
    // made.
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/registry";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before Load opens it.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  com::Registry registry;
  // Refused bytes are an ordinary outcome; after a successful load, any failure traps.
  if (!com::Registry::Load(path, &registry).ok()) return 0;
  const std::string copy = Folder() + "/copy";
  if (!registry.Save(copy).ok()) __builtin_trap();
  com::Registry again;
  if (!com::Registry::Load(copy, &again).ok()) __builtin_trap();
  // The loop below looks only for the original's entries, so one gained in the copy shows only as
  // a differing count.
  if (again.classes().size() != registry.classes().size()) __builtin_trap();
  for (const auto& [name, r] : registry.classes()) {
    const com::ClassRegistration* found = again.FindClass(name);
    if (!found || found->library != r.library || !(found->clsid == r.clsid)) __builtin_trap();
  }
  return 0;
}
