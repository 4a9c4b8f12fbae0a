// Object<Interfaces...>: the base of every class that implements interfaces.
//
// It counts references, deletes the object when the last one goes, and
// answers QueryInterface for each listed interface and every interface it
// derives from (following each interface's `Base` up to IUnknown). A class
// lists the interfaces it implements and overrides their methods:
//
//   class Item final : public com::Object<IRepoItem> { ... };
//   com::Ref<IRepoItem> item = com::Make<Item>(args...);
//
// Every Object counts itself in a process-wide tally (LiveObjectCount), so
// tests can show that everything they created was released.
#ifndef TALLYSCOPE_COM_OBJECT_H_
#define TALLYSCOPE_COM_OBJECT_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "com/ref.h"
#include "com/unknown.h"

namespace com {

// Number of Object instances alive in this process.
std::size_t LiveObjectCount();

namespace detail {
void ObjectCreated();
void ObjectDestroyed();

template <class Interface, class Self>
bool FindInterface(Self* self, const Guid& iid, void** out) {
  if constexpr (std::is_void_v<Interface>) {
    return false;
  } else {
    if (iid == Interface::kIid) {
      *out = static_cast<Interface*>(self);
      return true;
    }
    return FindInterface<typename Interface::Base>(self, iid, out);
  }
}
}  // namespace detail

template <class First, class... Rest>
class Object : public First, public Rest... {
 public:
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  // First's chain ends in IUnknown, so asking for IUnknown finds the
  // identity there, after the interfaces callers ask for most.
  Status QueryInterface(const Guid& iid, void** object) override {
    if (!object) [[unlikely]] return Status::InvalidArgument("QueryInterface: null out pointer");
    *object = nullptr;
    if (!detail::FindInterface<First>(static_cast<First*>(this), iid, object) &&
        !(detail::FindInterface<Rest>(static_cast<Rest*>(this), iid, object) || ...)) {
      return QueryExtraInterface(iid, object);
    }
    AddRef();
    return Status::Ok();
  }
  // Final, so that the object's own calls of them need no virtual call.
  uint32_t AddRef() final { return ++references_; }
  uint32_t Release() final {
    const uint32_t left = --references_;
    if (left == 0) delete this;
    return left;
  }

  // How many references are held now: for an owner that reuses an object
  // once nobody else holds it, without a count up and down to find out.
  uint32_t references() const { return references_; }

  // The object's own IUnknown, the same whichever interface is asked.
  IUnknown* Identity() { return static_cast<IUnknown*>(static_cast<First*>(this)); }

 protected:
  Object() { detail::ObjectCreated(); }
  virtual ~Object() { detail::ObjectDestroyed(); }

  // Hook for an interface that is not in the list (one served by another
  // object). Must add the reference itself when it succeeds.
  virtual Status QueryExtraInterface(const Guid& iid, void** object) {
    (void)iid;
    (void)object;
    return Status::NoInterface();
  }

 private:
  uint32_t references_ = 0;
};

// Creates an object of class C and returns the first reference to it, as
// interface I (by default the class itself).
template <class C, class I = C, class... Args>
Ref<I> Make(Args&&... args) {
  return Ref<I>::Share(static_cast<I*>(new C(std::forward<Args>(args)...)));
}

}  // namespace com

#endif  // TALLYSCOPE_COM_OBJECT_H_
