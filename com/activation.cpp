/*
 * Turns a class name into a live object, through a creator held in this process or a shared
 * library found by way of the registry. One process-wide state, under a single lock, holds the
 * local creators by class name and the opened libraries by path. Object creation tries the
 * creators first; failing that, it passes the library and class id from the registry to the
 * factory lookup, which gets its entry points from the library table. Libraries enter that table
 * on first use and leave it only in the unloading sweep.
 */
#include "com/activation.h"

#include <dlfcn.h>

#include <map>
#include <mutex>  // recursive_mutex

#include "com/guard.h"
#include "com/registry.h"

namespace com {
namespace {

// The export pointers lead into the library behind the handle, so they must not be called once it
// is closed.
struct LoadedLibrary {
  void* handle = nullptr;
  ServerExports exports;
};

struct State {
  std::recursive_mutex mutex;  // a library loaded under it may register classes
  std::map<std::string, LocalCreator, std::less<>> local_classes;
  std::map<std::string, LoadedLibrary, std::less<>> libraries;
};

State& ProcessState() {
  static State* s = new State;  // outlives every static destructor that may create objects
  return *s;
}

}  // namespace

void RegisterLocalClass(const std::string& class_name, LocalCreator create) {
  std::lock_guard lock(ProcessState().mutex);
  ProcessState().local_classes[class_name] = std::move(create);
}

void UnregisterLocalClass(std::string_view class_name) {
  std::lock_guard lock(ProcessState().mutex);
  auto it = ProcessState().local_classes.find(class_name);
  if (it != ProcessState().local_classes.end()) ProcessState().local_classes.erase(it);
}

// The table is keyed by the path as spelled. A library lacking an export stays in the table with a
// null pointer, so a later call for the same path reports it again without another dlopen. On
// failure *exports is left untouched.
Status LoadServer(const std::string& path, bool require_all, ServerExports* exports) {
  std::lock_guard lock(ProcessState().mutex);
  auto it = ProcessState().libraries.find(path);
  if (it == ProcessState().libraries.end()) {
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a later call;
    // RTLD_LOCAL keeps the library's symbols from resolving those of libraries loaded after it.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      return Status::LibraryMissing(why ? why : path);
    }
    LoadedLibrary loaded;
    loaded.handle = handle;
    loaded.exports.get_class_object =
        reinterpret_cast<DllGetClassObjectFunction>(::dlsym(handle, "DllGetClassObject"));
    loaded.exports.can_unload_now =
        reinterpret_cast<DllCanUnloadNowFunction>(::dlsym(handle, "DllCanUnloadNow"));
    loaded.exports.register_server =
        reinterpret_cast<DllRegisterServerFunction>(::dlsym(handle, "DllRegisterServer"));
    loaded.exports.unregister_server =
        reinterpret_cast<DllUnregisterServerFunction>(::dlsym(handle, "DllUnregisterServer"));
    it = ProcessState().libraries.emplace(path, loaded).first;
  }
  const ServerExports& found = it->second.exports;
  const auto missing = [&](const char* name) {
    return Status::ExportMissing(path + " has no " + name);
  };
  if (!found.get_class_object) return missing("DllGetClassObject");
  if (require_all) {
    if (!found.can_unload_now) return missing("DllCanUnloadNow");
    if (!found.register_server) return missing("DllRegisterServer");
    if (!found.unregister_server) return missing("DllUnregisterServer");
  }
  *exports = found;
  return Status::Ok();
}

Status GetClassFactory(const std::string& path, const Guid& clsid, Ref<IClassFactory>* factory) {
  ServerExports exports;
  COM_RETURN_IF_ERROR(LoadServer(path, /*require_all=*/false, &exports));
  const int32_t code = exports.get_class_object(&clsid, &IClassFactory::kIid, factory->Receive());
  Status s = StatusFromExport(code);
  // A success code with an empty pointer becomes NoObject, so callers may use the factory whenever
  // the status is Ok.
  if (s.ok() && !*factory) return Status::NoObject(path + " gave no class factory");
  return s;
}

Status CreateObject(const Text& class_name, Ref<IUnknown>* instance) {
  return Guard([&]() -> Status {
    instance->reset();
    const std::string name = class_name.ToUtf8();
    // The creator is copied out and run after the lock is released, so it may replace or
    // unregister its own class, and a slow one does not hold up other threads.
    LocalCreator local;
    {
      std::lock_guard lock(ProcessState().mutex);
      auto it = ProcessState().local_classes.find(name);
      if (it != ProcessState().local_classes.end()) local = it->second;
    }
    if (local) {
      COM_RETURN_IF_ERROR(local(instance));
      return *instance ? Status::Ok() : Status::NoObject(name + " made no object");
    }
    Registry registry;
    COM_RETURN_IF_ERROR(Registry::Load(Registry::DefaultPath(), &registry));
    const ClassRegistration* found = registry.FindClass(name);
    if (!found) return Status::ClassNotRegistered(name);
    Ref<IClassFactory> factory;
    COM_RETURN_IF_ERROR(GetClassFactory(found->library, found->clsid, &factory));
    COM_RETURN_IF_ERROR(factory->CreateInstance(IUnknown::kIid, instance->Receive()));
    return *instance ? Status::Ok() : Status::NoObject(name + " made no object");
  });
}

int FreeUnusedLibraries() {
  std::lock_guard lock(ProcessState().mutex);
  int unloaded = 0;
  for (auto it = ProcessState().libraries.begin(); it != ProcessState().libraries.end();) {
    const ServerExports& e = it->second.exports;
    // A library without DllCanUnloadNow, or answering anything but kOk, stays loaded. The handle
    // is closed before its entry is erased, and erase gives the next position.
    if (e.can_unload_now && e.can_unload_now() == code::kOk) {
      ::dlclose(it->second.handle);
      it = ProcessState().libraries.erase(it);
      ++unloaded;
    } else {
      ++it;
    }
  }
  return unloaded;
}

}  // namespace com
