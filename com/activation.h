// Activation: making an object from its class name.
//
// CreateObject looks the name up first among the classes this process
// serves itself (RegisterLocalClass: a host's own controls), then in the
// registry (registry.h). For a registered class it loads the library (once
// per process), asks its DllGetClassObject for the class factory and has the
// factory make the instance. Each way it can fail has its own status:
//   ClassNotRegistered  the name is in neither place
//   LibraryMissing      the library cannot be loaded (detail: why)
//   ExportMissing       the library lacks DllGetClassObject
// and any failure of the factory is passed on.
//
// Libraries stay loaded until FreeUnusedLibraries finds that one agrees to
// be unloaded (DllCanUnloadNow).
#ifndef TALLYSCOPE_COM_ACTIVATION_H_
#define TALLYSCOPE_COM_ACTIVATION_H_

#include <functional>
#include <string>
#include <string_view>

#include "com/class_factory.h"
#include "com/ref.h"
#include "com/server.h"
#include "com/status.h"
#include "com/text.h"

namespace com {

using LocalCreator = std::function<Status(Ref<IUnknown>* instance)>;

// Serves `class_name` from this process, replacing an earlier local class of
// that name. Local classes win over the registry.
void RegisterLocalClass(const std::string& class_name, LocalCreator create);
void UnregisterLocalClass(std::string_view class_name);

Status CreateObject(const Text& class_name, Ref<IUnknown>* instance);

template <class I>
Status CreateObject(const Text& class_name, Ref<I>* instance) {
  Ref<IUnknown> object;
  COM_RETURN_IF_ERROR(CreateObject(class_name, &object));
  return Cast(object, instance, I::kName);
}

// The exports of a component library, loaded (once) from `path`.
struct ServerExports {
  DllGetClassObjectFunction get_class_object = nullptr;
  DllCanUnloadNowFunction can_unload_now = nullptr;
  DllRegisterServerFunction register_server = nullptr;
  DllUnregisterServerFunction unregister_server = nullptr;
};
// Fails with LibraryMissing, or ExportMissing when `require_all` and one of
// the four is absent (DllGetClassObject is always required).
Status LoadServer(const std::string& path, bool require_all, ServerExports* exports);

// The factory for `clsid` from the library at `path`.
Status GetClassFactory(const std::string& path, const Guid& clsid, Ref<IClassFactory>* factory);

// Unloads every library loaded here whose DllCanUnloadNow agrees. Returns how
// many were unloaded.
int FreeUnusedLibraries();

}  // namespace com

#endif  // TALLYSCOPE_COM_ACTIVATION_H_
