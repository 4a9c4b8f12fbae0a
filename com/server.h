// The in-process component server: the four exports a component library
// offers, and ServerModule, which implements them for a list of classes.
//
// A component library defines the exports as plain C symbols (see
// COM_DEFINE_SERVER_EXPORTS below) with the usual roles:
//   DllGetClassObject    the class factory of a class identifier
//   DllCanUnloadNow      kOk when no object of the library is alive and no
//                        factory holds it locked, kFalse otherwise
//   DllRegisterServer    records the library's classes, type libraries and
//                        add-ins in the registry (registry.h)
//   DllUnregisterServer  removes exactly those entries
// They return result codes (status.h), never throw, and take the registry's
// place from Registry::DefaultPath() at the time of the call.
#ifndef TALLYSCOPE_COM_SERVER_H_
#define TALLYSCOPE_COM_SERVER_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "com/class_factory.h"
#include "com/guid.h"
#include "com/ref.h"
#include "com/status.h"

extern "C" {
using DllGetClassObjectFunction = int32_t (*)(const com::Guid* clsid, const com::Guid* iid,
                                             void** object);
using DllCanUnloadNowFunction = int32_t (*)();
using DllRegisterServerFunction = int32_t (*)();
using DllUnregisterServerFunction = int32_t (*)();
}

namespace com {

// The live objects of one component library and the locks its factories
// hold: while the count is above zero the library must stay loaded.
class ObjectCount {
 public:
  void Lock() { locks_.fetch_add(1, std::memory_order_relaxed); }
  void Unlock() { locks_.fetch_sub(1, std::memory_order_relaxed); }
  long locks() const { return locks_.load(std::memory_order_relaxed); }

 private:
  std::atomic<long> locks_{0};
};

class ServerModule {
 public:
  struct Class {
    std::string name;  // "Tallyscope.Kivaddin"
    Guid clsid;
    Status (*create)(Ref<IUnknown>* instance);
  };
  struct TypeLib {
    std::string name;
    Guid id;
    std::string version;  // recorded with it, for hosts to show
  };
  struct AddIn {
    std::string host;        // "Kiv"
    std::string class_name;  // one of the module's classes
  };

  // `address` is any address inside the library (a function of its own), by
  // which the module finds its own file for registration.
  ServerModule(std::vector<Class> classes, std::vector<TypeLib> typelibs, std::vector<AddIn> addins,
               const void* address);

  int32_t GetClassObject(const Guid* clsid, const Guid* iid, void** object);
  int32_t CanUnloadNow() const;
  int32_t Register() const;
  int32_t Unregister() const;

  // Counts the live objects of the module: its classes hold a ModuleLock.
  ObjectCount& objects() { return objects_; }
  long locks() const { return objects_.locks(); }

  // The library's own path, as the dynamic loader knows it.
  std::string LibraryPath() const;

 private:
  std::vector<Class> classes_;
  std::vector<TypeLib> typelibs_;
  std::vector<AddIn> addins_;
  const void* address_;
  ObjectCount objects_;
};

// Exports return bare codes; the detail of the failure travels beside them.
// An export that fails records its status here, and the caller turns the
// code back into that status (or a bare one, when the detail is for another
// code). Per thread.
void SetLastFailure(const Status& failure);
Status StatusFromExport(int32_t code);

// Holds its module locked for as long as it lives; a member of every object
// a component serves.
class ModuleLock {
 public:
  explicit ModuleLock(ObjectCount& objects) : objects_(objects) { objects_.Lock(); }
  explicit ModuleLock(ServerModule& module) : ModuleLock(module.objects()) {}
  ModuleLock(const ModuleLock& other) : ModuleLock(other.objects_) {}
  ModuleLock& operator=(const ModuleLock&) = delete;
  ~ModuleLock() { objects_.Unlock(); }

 private:
  ObjectCount& objects_;
};

}  // namespace com

// Defines the four exports of a component library over `module_expr`, an
// expression giving its ServerModule&.
#define COM_DEFINE_SERVER_EXPORTS(module_expr)                                              \
  extern "C" __attribute__((visibility("default"))) int32_t DllGetClassObject(              \
      const ::com::Guid* clsid, const ::com::Guid* iid, void** object) {                    \
    return (module_expr).GetClassObject(clsid, iid, object);                                \
  }                                                                                         \
  extern "C" __attribute__((visibility("default"))) int32_t DllCanUnloadNow() {             \
    return (module_expr).CanUnloadNow();                                                    \
  }                                                                                         \
  extern "C" __attribute__((visibility("default"))) int32_t DllRegisterServer() {           \
    return (module_expr).Register();                                                        \
  }                                                                                         \
  extern "C" __attribute__((visibility("default"))) int32_t DllUnregisterServer() {         \
    return (module_expr).Unregister();                                                      \
  }

#endif  // TALLYSCOPE_COM_SERVER_H_
