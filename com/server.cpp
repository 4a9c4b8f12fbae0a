/*
 * Hands out class factories for a component library and adds or removes its registry entries.
 * GetClassObject, Register and Unregister each run their work inside Guard; Report then stores a
 * failing status in a per-thread slot and returns the bare code. StatusFromExport joins code and
 * slot again, so it must run on the thread that made the call, before another failure replaces the
 * record. Factories raise the module's object count, which CanUnloadNow reads.
 */
#include "com/server.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "com/guard.h"
#include "com/registry.h"

namespace com {
namespace {
thread_local Status last_failure;

// The code of `s`, after recording it for StatusFromExport.
int32_t Report(const Status& s) {
  if (!s.ok()) SetLastFailure(s);
  return s.code();
}
}  // namespace

void SetLastFailure(const Status& failure) { last_failure = failure; }

Status StatusFromExport(int32_t code) {
  // Status copies as plain bytes, so the move leaves the slot full and the reset below is what
  // empties it. The reset comes before the success test, so an old detail cannot attach itself to
  // a later failure with the same code.
  Status recorded = std::move(last_failure);
  last_failure = Status();
  if (code >= 0) return Status(code);
  return recorded.Is(code) ? recorded : Status(code);
}

ServerModule::ServerModule(std::vector<Class> classes, std::vector<TypeLib> typelibs,
                           std::vector<AddIn> addins, const void* address)
    : classes_(std::move(classes)),
      typelibs_(std::move(typelibs)),
      addins_(std::move(addins)),
      address_(address) {}

std::string ServerModule::LibraryPath() const {
  Dl_info info{};
  // dladdr returns zero when no loaded object contains address_; the empty result makes Register
  // stop before it touches the registry. If realpath fails, the loader's own name is returned as
  // it stands.
  if (!::dladdr(address_, &info) || !info.dli_fname) return "";
  char resolved[PATH_MAX];
  if (::realpath(info.dli_fname, resolved)) return resolved;
  return info.dli_fname;
}

int32_t ServerModule::GetClassObject(const Guid* clsid, const Guid* iid, void** object) {
  return Report(Guard([&]() -> Status {
           if (!clsid || !iid || !object) return Status::InvalidArgument("null argument");
           *object = nullptr;
           for (const Class& c : classes_) {
             if (c.clsid != *clsid) continue;
             // The factory's code is the module's own: it keeps the module
             // loaded while it lives.
             auto create = [lock = ModuleLock(*this), make = c.create](Ref<IUnknown>* instance) {
               (void)lock;
               return make(instance);
             };
             auto server_lock = [this](bool locked) {
               locked ? objects_.Lock() : objects_.Unlock();
             };
             // ModuleLock declares no move constructor, so moving `create` copies its lock and
             // raises the count by one; the local's own share is given back when the loop body
             // ends.
             Ref<IClassFactory> factory =
                 Make<FunctionFactory, IClassFactory>(std::move(create), std::move(server_lock));
             return factory->QueryInterface(*iid, object);
           }
           return Status::ClassNotRegistered(clsid->ToString());
  }));
}

// kFalse is 1, itself a success code, so a caller must compare with kOk; testing the sign would
// always allow unloading.
int32_t ServerModule::CanUnloadNow() const { return locks() == 0 ? code::kOk : code::kFalse; }

int32_t ServerModule::Register() const {
  return Report(Guard([&]() -> Status {
           const std::string library = LibraryPath();
           if (library.empty()) return Status::LibraryMissing("cannot tell the library's own path");
           // Everything is recorded in one Update, hence in a single save under one lock.
           return Registry::Update(Registry::DefaultPath(), [&](Registry& registry) {
             for (const Class& c : classes_) registry.SetClass(c.name, {c.clsid, library});
             for (const TypeLib& t : typelibs_) registry.SetTypeLib(t.name, {t.id, library, t.version});
             for (const AddIn& a : addins_) registry.AddAddIn(a.host, a.class_name);
             return Status::Ok();
           });
  }));
}

int32_t ServerModule::Unregister() const {
  return Report(Guard([&]() -> Status {
           return Registry::Update(Registry::DefaultPath(), [&](Registry& registry) {
             // Only entries that are still ours: a name another library has
             // registered since stays.
             for (const Class& c : classes_) {
               const ClassRegistration* r = registry.FindClass(c.name);
               if (r && r->clsid == c.clsid) registry.RemoveClass(c.name);
             }
             for (const TypeLib& t : typelibs_) {
               const TypeLibRegistration* r = registry.FindTypeLib(t.name);
               if (r && r->id == t.id) registry.RemoveTypeLib(t.name);
             }
             for (const AddIn& a : addins_) registry.RemoveAddIn(a.host, a.class_name);
             return Status::Ok();
           });
  }));
}

}  // namespace com
