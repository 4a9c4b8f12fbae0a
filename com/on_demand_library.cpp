/*
 * Does the loading inside one std::call_once, which leaves either a handle or a failure text; each
 * symbol look-up goes through that step first.
 */
#include "com/on_demand_library.h"

#include <dlfcn.h>

namespace com {

bool OnDemandLibrary::Open(std::string* why) {
  std::call_once(once_, [this] {
    // Local: the functions are reached through Find alone, and nothing the
    // program defines itself may be bound to them.
    void* handle = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      // Read at once, because a further dl call would replace the loader's message.
      const char* reason = ::dlerror();
      failure_ = std::string("the library ") + soname_ + " cannot be loaded" +
                 (reason ? std::string(": ") + reason : std::string());
      return;
    }
    for (const char* name : required_) {
      if (!::dlsym(handle, name)) {
        failure_ = std::string("the library ") + soname_ + " cannot be used: it has no " + name +
                   " (another version than the one this program was built for)";
        ::dlclose(handle);
        return;
      }
    }
    // Stored only after every required name was found, so a non-null handle_ means a complete
    // library.
    handle_ = handle;
  });
  if (!handle_ && why) *why = failure_;
  return handle_ != nullptr;
}

bool OnDemandLibrary::Require(const char* name) {
  required_.push_back(name);
  return true;
}

void* OnDemandLibrary::Find(const char* name) {
  if (!Open()) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace com
