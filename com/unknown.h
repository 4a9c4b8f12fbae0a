// IUnknown: the root of every interface in the object model.
//
// Every object is reached through interfaces and lives as long as someone
// holds a reference. An interface is an abstract class that derives from
// IUnknown (directly or through another interface), declares its identifier
// as `static constexpr Guid kIid`, its name for messages as
// `static constexpr const char* kName`, and its parent as `using Base`; the
// Object template (object.h) uses that chain to answer QueryInterface.
//
// Hold references with com::Ref (ref.h) rather than calling AddRef and
// Release by hand.
#ifndef TALLYSCOPE_COM_UNKNOWN_H_
#define TALLYSCOPE_COM_UNKNOWN_H_

#include <cstdint>

#include "com/guid.h"
#include "com/status.h"

namespace com {

class IUnknown {
 public:
  static constexpr Guid kIid = Guid::Parse("{00000000-0000-0000-C000-000000000046}");
  static constexpr const char* kName = "IUnknown";
  using Base = void;

  // Stores in *object a new reference to this object's interface `iid`, or
  // null and fails with code::kNoInterface when the object has none.
  virtual Status QueryInterface(const Guid& iid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

}  // namespace com

#endif  // TALLYSCOPE_COM_UNKNOWN_H_
