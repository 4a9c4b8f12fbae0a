// Ref<T>: a counted reference to an object through its interface T.
//
// A Ref holds one reference: copying adds one, destroying or resetting
// releases it, moving hands it over. Use it for every reference you keep or
// receive, so that a missed or doubled Release cannot be written.
//
//   com::Ref<IRepoGroup> group;
//   COM_RETURN_IF_ERROR(element.As(&group));   // QueryInterface, counted
//
// An empty Ref stands for "no object". Calling through it is a programming
// error; code that may hold an empty Ref checks it and fails with
// Status::NoObject() (see Require below).
#ifndef TALLYSCOPE_COM_REF_H_
#define TALLYSCOPE_COM_REF_H_

#include <cstddef>
#include <type_traits>
#include <utility>

#include "com/unknown.h"

namespace com {

template <class T>
class Ref {
 public:
  Ref() noexcept = default;
  Ref(std::nullptr_t) noexcept {}  // NOLINT

  // Takes over a reference the caller already owns (a fresh QueryInterface
  // result, a new object).
  static Ref Adopt(T* object) noexcept {
    Ref r;
    r.object_ = object;
    return r;
  }
  // Adds a reference of its own to an object someone else holds.
  static Ref Share(T* object) noexcept {
    if (object) object->AddRef();
    return Adopt(object);
  }

  Ref(const Ref& other) noexcept : object_(other.object_) {
    if (object_) object_->AddRef();
  }
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  // The reference is added through U, which a final class answers without
  // a virtual call.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(const Ref<U>& other) noexcept : object_(other.get()) {  // NOLINT: upcast
    if (object_) other->AddRef();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  Ref(Ref<U>&& other) noexcept : object_(other.Detach()) {}  // NOLINT: upcast

  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() {
    if (object_) object_->Release();
  }

  void reset() noexcept {
    if (T* old = std::exchange(object_, nullptr)) old->Release();
  }
  // Gives up the reference without releasing it.
  T* Detach() noexcept { return std::exchange(object_, nullptr); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  // Asks the object for interface U. Fails with NoObject when this Ref is
  // empty and with the object's failure (NoInterface) when it lacks U; *out
  // is empty after a failure.
  template <class U>
  Status As(Ref<U>* out) const {
    if (!object_) {
      out->reset();
      return Status::NoObject();
    }
    // QueryInterface leaves the slot null when it fails; an interface
    // pointer is the object's address as that interface, so U* and the
    // void* slot agree.
    Status s = object_->QueryInterface(U::kIid, out->Receive());
    if (!s.ok()) [[unlikely]] (void)out->Detach();  // whatever a failure left there is not ours
    return s;
  }

  // For functions that return a new reference through a `void**`: releases
  // what this Ref holds and returns the slot to fill.
  void** Receive() noexcept {
    reset();
    return reinterpret_cast<void**>(&object_);
  }

  friend bool operator==(const Ref& a, const Ref& b) { return a.object_ == b.object_; }
  friend bool operator==(const Ref& a, std::nullptr_t) { return a.object_ == nullptr; }

 private:
  T* object_ = nullptr;
};

// Fails with NoObject, naming `what`, when `ref` is empty.
template <class T>
Status Require(const Ref<T>& ref, std::string_view what) {
  return ref ? Status::Ok() : Status::NoObject(what);
}

// Takes `from` as interface U, the way a typed variable takes an object: an
// empty `from` fails with NoObject, an object without U with TypeMismatch
// (detail: `what`).
template <class U, class T>
Status Cast(const Ref<T>& from, Ref<U>* out, std::string_view what = {}) {
  Status s = from.As(out);
  if (s.ok()) [[likely]] return s;
  if (s.Is(code::kNoInterface)) return Status::TypeMismatch(what);
  if (s.Is(code::kNoObject)) return Status::NoObject(what);
  return s;
}

}  // namespace com

#endif  // TALLYSCOPE_COM_REF_H_
