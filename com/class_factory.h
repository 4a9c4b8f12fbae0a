// IClassFactory: makes instances of one class, on behalf of a component
// server (server.h) or of a process's own classes (activation.h).
#ifndef TALLYSCOPE_COM_CLASS_FACTORY_H_
#define TALLYSCOPE_COM_CLASS_FACTORY_H_

#include <functional>
#include <utility>

#include "com/guard.h"
#include "com/object.h"
#include "com/ref.h"

namespace com {

class IClassFactory : public IUnknown {
 public:
  static constexpr Guid kIid = Guid::Parse("{00000001-0000-0000-C000-000000000046}");
  static constexpr const char* kName = "IClassFactory";
  using Base = IUnknown;

  // A new instance, asked for interface `iid`.
  virtual Status CreateInstance(const Guid& iid, void** object) = 0;
  // Keeps the serving library loaded while locked, whether or not any
  // instance lives.
  virtual Status LockServer(bool lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// A factory that makes each instance with a function.
class FunctionFactory final : public Object<IClassFactory> {
 public:
  using Create = std::function<Status(Ref<IUnknown>* instance)>;
  // `lock` is told of every LockServer call (may be empty).
  explicit FunctionFactory(Create create, std::function<void(bool)> lock = {})
      : create_(std::move(create)), lock_(std::move(lock)) {}

  Status CreateInstance(const Guid& iid, void** object) override {
    return Guard([&]() -> Status {
      *object = nullptr;
      Ref<IUnknown> instance;
      COM_RETURN_IF_ERROR(create_(&instance));
      if (!instance) return Status::NoObject("class factory made no instance");
      return instance->QueryInterface(iid, object);
    });
  }
  Status LockServer(bool lock) override {
    if (lock_) lock_(lock);
    return Status::Ok();
  }

 private:
  Create create_;
  std::function<void(bool)> lock_;
};

}  // namespace com

#endif  // TALLYSCOPE_COM_CLASS_FACTORY_H_
