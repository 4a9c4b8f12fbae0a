// Registry: the file that tells a process which library serves which class.
//
// It maps class names ("Tallyscope.Kivaddin") to a class identifier and the
// shared library that serves it, records type libraries, and lists each
// host's add-ins. It is a JSON file a person can read and mend:
//
//   { "format": 1,
//     "classes":  { "Tallyscope.Kivaddin": { "clsid": "{...}", "library": "/.../libtallyscope.so" } },
//     "typelibs": { "Tallyscope": { "id": "{...}", "library": "/.../libtallyscope.so",
//                                   "version": "1.4.0" } },
//     "hosts":    { "Kiv": { "addins": [ "Tallyscope.Kivaddin" ] } } }
//
// Its place is $KIV_REGISTRY when set, otherwise kiv/registry under the XDG
// configuration folder ($XDG_CONFIG_HOME, or ~/.config).
//
// A missing file is an empty registry. A file that cannot be read as a
// registry is an error and is never overwritten. The registry is shared with
// other programs and other versions of this one: what it holds beyond the
// entries this class reads (top-level keys, fields of a class, a type
// library or a host) is kept as it was through a Load and a Save; a Save
// changes only the entries that were set or removed, and an entry replaced
// by another library is replaced whole. Changes are written to a
// temporary file beside it and renamed over it, so a crash leaves either the
// old or the new registry, never half of one; Update holds an exclusive lock
// for its read-modify-write, so two processes registering at once both land.
#ifndef TALLYSCOPE_COM_REGISTRY_H_
#define TALLYSCOPE_COM_REGISTRY_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/guid.h"
#include "com/status.h"

namespace com {

struct ClassRegistration {
  Guid clsid;
  std::string library;  // absolute path of the serving shared library
};

struct TypeLibRegistration {
  Guid id;
  std::string library;
  // The version of the library that registered it ("1.4.0"), for a host to
  // show which add-ins it runs; "" where none was recorded.
  std::string version;
};

class Registry {
 public:
  // $KIV_REGISTRY, or $XDG_CONFIG_HOME/kiv/registry, or ~/.config/kiv/registry.
  static std::string DefaultPath();

  // Reads `path`; a missing file gives an empty registry.
  static Status Load(const std::string& path, Registry* out);
  // Writes atomically to `path`, creating its folder when needed.
  Status Save(const std::string& path) const;
  // Load, change, Save under an exclusive lock. Nothing is written when
  // `change` fails or changes nothing; a change that leaves a missing
  // registry empty creates no file and no folder (to tell, `change` is first
  // tried on an empty registry, so it must have no effect beyond it).
  static Status Update(const std::string& path, const std::function<Status(Registry&)>& change);

  const ClassRegistration* FindClass(std::string_view name) const;
  // The name a class identifier is registered under, or "".
  std::string ClassName(const Guid& clsid) const;
  void SetClass(const std::string& name, ClassRegistration registration);
  bool RemoveClass(std::string_view name);

  const TypeLibRegistration* FindTypeLib(std::string_view name) const;
  void SetTypeLib(const std::string& name, TypeLibRegistration registration);
  bool RemoveTypeLib(std::string_view name);

  // Add-in class names of host `host`, in the order they were added.
  std::vector<std::string> AddIns(std::string_view host) const;
  void AddAddIn(const std::string& host, const std::string& class_name);  // once only
  bool RemoveAddIn(std::string_view host, std::string_view class_name);

  const std::map<std::string, ClassRegistration, std::less<>>& classes() const {
    return classes_;
  }
  const std::map<std::string, TypeLibRegistration, std::less<>>& typelibs() const {
    return typelibs_;
  }

 private:
  struct Document;  // the file as it was read
  std::string Serialize() const;

  std::shared_ptr<const Document> document_;
  std::map<std::string, ClassRegistration, std::less<>> classes_;
  std::map<std::string, TypeLibRegistration, std::less<>> typelibs_;
  std::map<std::string, std::vector<std::string>, std::less<>> addins_;
};

}  // namespace com

#endif  // TALLYSCOPE_COM_REGISTRY_H_
