// DispatchTable and Dispatchable: how a class implements a dual interface.
//
// The interface's header declares its members once (a constant
// InterfaceInfo, dispatch.h). A class that serves it binds each declared
// member, by number and kind, to a thunk that unpacks the checked arguments
// and calls the C++ method; late-bound calls then go through the same C++
// methods as direct calls.
//
//   class Addin final : public com::Dispatchable<Addin, IKivaddin> {
//    public:
//     static const com::DispatchTable<Addin>& Table() {
//       static const com::DispatchTable<Addin> kTable(IKivaddin::kInterface, {
//           {IKivaddin::kKivConnect, com::InvokeKind::kMethod,
//            [](Addin& self, com::Arguments& args, com::Variant* result) { ... }},
//           ...
//       });
//       return table;
//     }
//   };
//
// Every declared member needs exactly one thunk, and every thunk a declared
// member. A table that breaks this serves nothing: each call (and each name
// look-up) fails with code::kFailed naming the member at fault, so the first
// test that touches the object shows it.
//
// Before a thunk runs, the table has checked the number of arguments, turned
// each by-value argument into its declared type (a copy), and checked that
// each by-reference argument refers to a variant of the declared type. A
// by-reference parameter given a plain value gets a temporary, as on COM
// platforms. Exceptions thrown by a thunk become failure statuses here.
#ifndef TALLYSCOPE_COM_DISPATCH_TABLE_H_
#define TALLYSCOPE_COM_DISPATCH_TABLE_H_

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "com/dispatch.h"
#include "com/guard.h"
#include "com/object.h"
#include "com/safe_array.h"
#include "com/variant.h"

namespace com {

// The checked arguments of one late-bound call, by declared position.
class Arguments {
 public:
  Arguments() = default;
  Arguments(const Arguments&) = delete;
  Arguments& operator=(const Arguments&) = delete;

  // Arguments actually given (optional trailing ones may be missing).
  std::size_t size() const { return slots_.size(); }
  bool has(std::size_t i) const { return i < slots_.size(); }

  // The argument's value, of its declared type.
  const Variant& Value(std::size_t i) const { return *slots_[i]; }
  int16_t Int16(std::size_t i) const { return Value(i).int16(); }
  int32_t Int32(std::size_t i) const { return Value(i).int32(); }
  float Single(std::size_t i) const { return Value(i).single(); }
  double Double(std::size_t i) const { return Value(i).dbl(); }
  bool Bool(std::size_t i) const { return Value(i).boolean(); }
  const Text& String(std::size_t i) const { return Value(i).text(); }
  // A by-reference argument: the caller's own variant (writes reach it).
  Variant& Target(std::size_t i) { return *slots_[i]; }
  SafeArray& Array(std::size_t i) { return slots_[i]->array(); }

  // An object argument as interface I: an empty reference gives an empty
  // Ref, an object without I a TypeMismatch.
  template <class I>
  Status Object(std::size_t i, Ref<I>* out) const {
    out->reset();
    const Ref<IUnknown>& object = Value(i).object();
    if (!object) return Status::Ok();
    return Cast(object, out, I::kName);
  }

 private:
  friend class DispatchCore;
  std::vector<Variant*> slots_;
  std::vector<Variant> temporaries_;  // by-value copies; reserved, never reallocated
};

// The type-independent half of a DispatchTable.
class DispatchCore {
 public:
  const InterfaceInfo& info() const { return info_; }
  Status IdOfName(const Text& name, DispId* id) const;

 protected:
  explicit DispatchCore(const InterfaceInfo& declared)
      : info_(declared), bound_(declared.members.size(), false) {}
  // The declared member `id`, `kind` for a thunk; false (and the table
  // broken) when there is none or it has one already.
  bool Bind(DispId id, InvokeKind kind, std::size_t* index);
  // Breaks the table when a declared member was left without a thunk.
  void CheckEveryMemberBound();
  // Finds the member and checks `args` against it into `checked`.
  Status Prepare(DispId id, InvokeKind kind, std::span<Variant> args, std::size_t* index,
                 Arguments* checked) const;

 private:
  InterfaceInfo info_;
  std::vector<bool> bound_;
  Status broken_;  // why the table serves nothing; ok when it is whole
};

template <class T>
class DispatchTable : public DispatchCore {
 public:
  using Thunk = Status (*)(T& self, Arguments& args, Variant* result);
  // What serves one declared member.
  struct Handler {
    DispId id;
    InvokeKind kind;
    Thunk thunk;
  };

  // Serves the members of `declared` (a constant: its members must outlive
  // the table), each by its handler.
  DispatchTable(const InterfaceInfo& declared, std::initializer_list<Handler> handlers)
      : DispatchTable(declared, std::span<const Handler>(handlers.begin(), handlers.size())) {}
  DispatchTable(const InterfaceInfo& declared, std::span<const Handler> handlers)
      : DispatchCore(declared), thunks_(declared.members.size(), nullptr) {
    for (const Handler& handler : handlers) {
      std::size_t index;
      if (Bind(handler.id, handler.kind, &index)) thunks_[index] = handler.thunk;
    }
    CheckEveryMemberBound();
  }

  Status Invoke(T& self, DispId id, InvokeKind kind, std::span<Variant> args,
                Variant* result) const {
    return Guard([&]() -> Status {
      std::size_t index;
      Arguments checked;
      COM_RETURN_IF_ERROR(Prepare(id, kind, args, &index, &checked));
      Variant ignored;
      return thunks_[index](self, checked, result ? result : &ignored);
    });
  }

 private:
  std::vector<Thunk> thunks_;
};

// Base of a class whose first interface is a dual interface; T supplies
// `static const DispatchTable<T>& Table()`.
template <class T, class First, class... Rest>
class Dispatchable : public Object<First, Rest...> {
 public:
  Status GetInterfaceInfo(const InterfaceInfo** info) override {
    *info = &T::Table().info();
    return Status::Ok();
  }
  Status GetIdOfName(const Text& name, DispId* id) override {
    return T::Table().IdOfName(name, id);
  }
  Status Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) override {
    return T::Table().Invoke(static_cast<T&>(*this), id, kind, args, result);
  }
};

}  // namespace com

#endif  // TALLYSCOPE_COM_DISPATCH_TABLE_H_
