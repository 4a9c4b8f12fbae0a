// A machine without some of the libraries kiv opens when it first needs
// them (com/on_demand_library.h), for the tests of what kiv does then.
// Preloaded (LD_PRELOAD), it makes dlopen fail for every library that
// KIV_TEST_WITHOUT_LIBRARIES names (sonames separated by ':'), with the
// loader's own "cannot open shared object file", and leaves every other
// dlopen to the loader.
#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using Dlopen = void* (*)(const char*, int);

bool Hidden(std::string_view file) {
  const char* list = std::getenv("KIV_TEST_WITHOUT_LIBRARIES");
  if (!list) return false;
  const std::string_view name = file.substr(file.rfind('/') + 1);
  for (std::string_view rest(list); !rest.empty();) {
    const std::size_t colon = rest.find(':');
    if (rest.substr(0, colon) == name) return true;
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  return false;
}

}  // namespace

extern "C" void* dlopen(const char* file, int mode) {
  static const Dlopen loader = reinterpret_cast<Dlopen>(::dlsym(RTLD_NEXT, "dlopen"));
  if (file && Hidden(file)) {
    // A path where nothing is: the loader fails, and says why as it would.
    return loader(("/nonexistent/" + std::string(file)).c_str(), mode);
  }
  return loader(file, mode);
}
