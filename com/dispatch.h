// IDispatch: late binding. A caller that knows a member only by name or by
// number calls it with a list of variants.
//
// A dual interface derives from IDispatch and also declares its members as
// C++ methods, so the same object can be called directly or late-bound. Its
// late-bound members (name, number, kind, parameters) are declared once, as
// a constant InterfaceInfo in the interface's header beside its member
// numbers; every class that serves the interface, real or double, builds
// its dispatch table from that one declaration (dispatch_table.h), so the
// two cannot disagree on what a caller may pass.
//
// Late-bound call protocol:
//   - Arguments are given in declaration order (first argument first). For a
//     property put, the value to store is the last argument.
//   - A by-reference argument is Variant::ByRef(caller_variable): the callee
//     reads, and could write, the caller's own variant. A by-value argument
//     is a plain variant.
//   - Trailing optional parameters may be left out.
//   - Member names are looked up without regard to ASCII case, as on any COM
//     platform; everything else about texts is exact.
//
//   com::Variant args[] = {com::Variant::ByRef(repository), ...};
//   COM_RETURN_IF_ERROR(com::InvokeByName(addin, u"Kiv_GetMenuItems",
//                                         com::InvokeKind::kMethod, args, &result));
#ifndef TALLYSCOPE_COM_DISPATCH_H_
#define TALLYSCOPE_COM_DISPATCH_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string_view>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "com/unknown.h"
#include "com/variant.h"

namespace com {

using DispId = int32_t;

// The member that enumerates a collection, as on COM platforms.
inline constexpr DispId kDispIdNewEnum = -4;

enum class InvokeKind : uint8_t { kMethod, kPropertyGet, kPropertyPut };
enum class Passing : uint8_t { kByValue, kByReference };

const char* InvokeKindName(InvokeKind kind);

struct ParamInfo {
  std::u16string_view name;
  VarType type;      // kVariant: any type; kObject: any object
  Passing passing = Passing::kByValue;
  bool optional = false;
};

// A member's parameters in order. Its capacity is fixed so that members can
// be declared as constants; no member takes more than kCapacity arguments.
class ParamList {
 public:
  static constexpr std::size_t kCapacity = 8;

  constexpr ParamList() = default;
  constexpr ParamList(std::initializer_list<ParamInfo> params) : size_(params.size()) {
    // In a constant declaration this is a compile error.
    if (params.size() > kCapacity) throw std::length_error("more parameters than ParamList holds");
    std::copy(params.begin(), params.end(), items_.begin());
  }

  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const ParamInfo& operator[](std::size_t i) const { return items_[i]; }
  constexpr const ParamInfo& back() const { return items_[size_ - 1]; }
  constexpr const ParamInfo* begin() const { return items_.data(); }
  constexpr const ParamInfo* end() const { return items_.data() + size_; }

 private:
  std::array<ParamInfo, kCapacity> items_{};
  std::size_t size_ = 0;
};

struct MemberInfo {
  std::u16string_view name;
  DispId id;
  InvokeKind kind;
  ParamList params;  // for a property put, the value is the last
  VarType result = VarType::kEmpty;  // kEmpty: no result
};

// An interface's members in the order it declares them. A property with a
// get and a put appears twice, under one name and one number.
//
//   inline constexpr com::MemberInfo kCounterMembers[] = {
//       {u"Add", 1, com::InvokeKind::kMethod, {{u"Step", com::VarType::kInt16}}},
//       {u"Total", 2, com::InvokeKind::kPropertyGet, {}, com::VarType::kInt32},
//   };
//   inline constexpr com::InterfaceInfo kCounterInterface{u"ICounter", kIid, kCounterMembers};
struct InterfaceInfo {
  std::u16string_view name;
  Guid iid;
  std::span<const MemberInfo> members;  // a declaration that lives as long as the program

  const MemberInfo* Find(DispId id, InvokeKind kind) const;
  // Case-insensitive over ASCII letters, as member names are.
  std::optional<DispId> IdOfName(std::u16string_view member) const;
};

class IDispatch : public IUnknown {
 public:
  static constexpr Guid kIid = Guid::Parse("{00020400-0000-0000-C000-000000000046}");
  static constexpr const char* kName = "IDispatch";
  using Base = IUnknown;

  // The declared members, valid as long as the object lives.
  virtual Status GetInterfaceInfo(const InterfaceInfo** info) = 0;
  // UnknownName when no member has that name.
  virtual Status GetIdOfName(const Text& name, DispId* id) = 0;
  // Calls member `id` as `kind`. Fails with MemberNotFound for a number (or a
  // kind) the interface does not declare, BadArgumentCount for too few or
  // too many arguments, BadArgumentType (or Overflow) for an argument that
  // cannot take the declared type, and otherwise with whatever the member
  // itself fails with. `result` may be null when the caller wants none.
  virtual Status Invoke(DispId id, InvokeKind kind, std::span<Variant> args, Variant* result) = 0;

 protected:
  ~IDispatch() = default;
};

// Invoke on an object that may be empty (NoObject) or lack IDispatch
// (TypeMismatch).
Status Invoke(const Ref<IUnknown>& object, DispId id, InvokeKind kind, std::span<Variant> args,
              Variant* result = nullptr);
Status Invoke(IDispatch* object, DispId id, InvokeKind kind, std::span<Variant> args,
              Variant* result = nullptr);
// Looks the name up, then invokes.
Status InvokeByName(IDispatch* object, const Text& name, InvokeKind kind,
                    std::span<Variant> args, Variant* result = nullptr);
Status InvokeByName(const Ref<IUnknown>& object, const Text& name, InvokeKind kind,
                    std::span<Variant> args, Variant* result = nullptr);

// Gets a property that yields an object and takes it as IUnknown; a result
// that is no object is a TypeMismatch.
Status GetObject(IDispatch* object, DispId id, std::span<Variant> args, Ref<IUnknown>* out);

}  // namespace com

#endif  // TALLYSCOPE_COM_DISPATCH_H_
