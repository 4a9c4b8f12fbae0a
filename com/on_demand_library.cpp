#include "com/on_demand_library.h"

#include <dlfcn.h>

namespace com {

bool OnDemandLibrary::Open(std::string* why) {
  std::call_once(once_, [this] {
    // Local: the functions are reached through Find alone, and nothing the
    // program defines itself may be bound to them.
    handle_ = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* reason = ::dlerror();
      failure_ = std::string("the library ") + soname_ + " cannot be loaded" +
                 (reason ? std::string(": ") + reason : std::string());
    }
  });
  if (!handle_ && why) *why = failure_;
  return handle_ != nullptr;
}

void* OnDemandLibrary::Find(const char* name) {
  if (!Open()) return nullptr;
  return ::dlsym(handle_, name);
}

}  // namespace com
