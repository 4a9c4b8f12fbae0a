// Late-bound calls: a list of argument variants, of any types and passings,
// checked against a member's declaration. Whatever is given, a member runs
// only with arguments of the declared types (a by-reference one referring
// to a variant of its type, which it may write), and everything else is
// refused with a status.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "com/collection.h"
#include "com/dispatch_table.h"
#include "com/object.h"
#include "com/safe_array.h"

namespace {

using com::InvokeKind;
using com::Passing;
using com::VarType;

using VT = VarType;
constexpr Passing kVal = Passing::kByValue;
constexpr Passing kRef = Passing::kByReference;

class ITarget : public com::IDispatch {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{6F1D3A22-9B4C-4E0A-8D7E-2C3B4A5F6E70}");
  [[maybe_unused]] static constexpr const char* kName = "ITarget";
  using Base = com::IDispatch;

  // One parameter of each type by value and by reference (1 to 18), a
  // member of several parameters, some optional (19), and a property with
  // an index (20).
  static constexpr com::MemberInfo kMembers[] = {
      {u"One", 1, InvokeKind::kMethod, {{u"P", VT::kInt16, kVal}}, VT::kVariant},
      {u"One", 2, InvokeKind::kMethod, {{u"P", VT::kInt16, kRef}}, VT::kVariant},
      {u"One", 3, InvokeKind::kMethod, {{u"P", VT::kInt32, kVal}}, VT::kVariant},
      {u"One", 4, InvokeKind::kMethod, {{u"P", VT::kInt32, kRef}}, VT::kVariant},
      {u"One", 5, InvokeKind::kMethod, {{u"P", VT::kSingle, kVal}}, VT::kVariant},
      {u"One", 6, InvokeKind::kMethod, {{u"P", VT::kSingle, kRef}}, VT::kVariant},
      {u"One", 7, InvokeKind::kMethod, {{u"P", VT::kDouble, kVal}}, VT::kVariant},
      {u"One", 8, InvokeKind::kMethod, {{u"P", VT::kDouble, kRef}}, VT::kVariant},
      {u"One", 9, InvokeKind::kMethod, {{u"P", VT::kText, kVal}}, VT::kVariant},
      {u"One", 10, InvokeKind::kMethod, {{u"P", VT::kText, kRef}}, VT::kVariant},
      {u"One", 11, InvokeKind::kMethod, {{u"P", VT::kObject, kVal}}, VT::kVariant},
      {u"One", 12, InvokeKind::kMethod, {{u"P", VT::kObject, kRef}}, VT::kVariant},
      {u"One", 13, InvokeKind::kMethod, {{u"P", VT::kBool, kVal}}, VT::kVariant},
      {u"One", 14, InvokeKind::kMethod, {{u"P", VT::kBool, kRef}}, VT::kVariant},
      {u"One", 15, InvokeKind::kMethod, {{u"P", VT::kVariant, kVal}}, VT::kVariant},
      {u"One", 16, InvokeKind::kMethod, {{u"P", VT::kVariant, kRef}}, VT::kVariant},
      {u"One", 17, InvokeKind::kMethod, {{u"P", VT::kArray, kVal}}, VT::kVariant},
      {u"One", 18, InvokeKind::kMethod, {{u"P", VT::kArray, kRef}}, VT::kVariant},
      {u"Several", 19, InvokeKind::kMethod,
       {{u"A", VT::kInt16, kRef}, {u"B", VT::kText, kVal}, {u"C", VT::kObject, kRef, true},
        {u"D", VT::kDouble, kVal, true}}},
      {u"Value", 20, InvokeKind::kPropertyGet, {{u"I", VT::kInt32}}, VT::kInt32},
      {u"Value", 20, InvokeKind::kPropertyPut, {{u"I", VT::kInt32}, {u"V", VT::kVariant}}},
  };
  static constexpr com::InterfaceInfo kInterface{u"ITarget", kIid, kMembers};

 protected:
  ~ITarget() = default;
};

// Checks that the thunk got what the member declares.
com::Status CheckArguments(const com::MemberInfo& member, com::Arguments& args) {
  if (args.size() > member.params.size()) __builtin_trap();
  for (std::size_t i = 0; i < args.size(); ++i) {
    const com::ParamInfo& p = member.params[i];
    com::Variant& value = p.passing == Passing::kByReference ? args.Target(i)
                                                              : const_cast<com::Variant&>(args.Value(i));
    if (value.is_byref()) __builtin_trap();
    if (p.type != VarType::kVariant && value.type() != p.type) __builtin_trap();
    if (p.passing == Passing::kByReference && p.type != VarType::kVariant) {
      value = com::Variant(value);  // written back, as a callee may
    }
  }
  for (std::size_t i = args.size(); i < member.params.size(); ++i) {
    if (!member.params[i].optional) __builtin_trap();
  }
  return com::Status::Ok();
}

class Target final : public com::Dispatchable<Target, ITarget> {
 public:
  static const com::DispatchTable<Target>& Table() {
    static const com::DispatchTable<Target> table = [] {
      std::vector<com::DispatchTable<Target>::Handler> handlers;
      for (const com::MemberInfo& m : ITarget::kMembers) handlers.push_back({m.id, m.kind, &Run});
      return com::DispatchTable<Target>(ITarget::kInterface, handlers);
    }();
    return table;
  }

  // The member the call names, as the declaration finds it.
  static inline const com::MemberInfo* called_ = nullptr;

 private:
  static com::Status Run(Target&, com::Arguments& args, com::Variant* result) {
    if (!called_) __builtin_trap();  // a member the call does not name ran
    *result = int32_t{0};
    return CheckArguments(*called_, args);
  }
};

// Reads the fuzzer's bytes in order; zeros once they run out.
class Bytes {
 public:
  Bytes(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool empty() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  template <class T>
  T Plain() {
    T value{};
    unsigned char raw[sizeof(T)] = {};
    for (unsigned char& b : raw) b = Byte();
    std::memcpy(&value, raw, sizeof value);
    return value;
  }

 private:
  const uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

com::Variant MakeValue(Bytes& in, int depth) {
  switch (in.Byte() % 10) {
    case 0: return com::Variant();
    case 1: return com::Variant(in.Plain<int16_t>());
    case 2: return com::Variant(in.Plain<int32_t>());
    case 3: return com::Variant(in.Plain<float>());
    case 4: return com::Variant(in.Plain<double>());
    case 5: return com::Variant(static_cast<bool>(in.Byte() & 1));
    case 6: {
      std::u16string text;
      for (int n = in.Byte() % 8; n > 0; --n) text += static_cast<char16_t>(in.Plain<uint16_t>());
      return com::Variant(com::Text(text));
    }
    case 7: return com::Variant(com::Ref<com::IUnknown>());
    case 8:
      return com::Variant(com::Make<com::VectorCollection, com::IUnknown>(std::vector<com::Variant>{}));
    default: {
      if (depth > 2) return com::Variant();
      const int32_t low = static_cast<int8_t>(in.Byte());
      const int32_t count = in.Byte() % 4;
      com::SafeArray array({{low, low + count - 1}});
      for (int32_t i = 0; i < count; ++i) {
        com::Variant* cell = nullptr;
        if (array.At(low + i, &cell).ok()) *cell = MakeValue(in, depth + 1);
      }
      return com::Variant(std::move(array));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  // A table that serves nothing would refuse every call and find nothing.
  static const bool served = [] {
    Target::called_ = ITarget::kInterface.Find(15, InvokeKind::kMethod);
    com::Variant one[] = {com::Variant(int16_t{1})};
    com::Ref<ITarget> target = com::Make<Target, ITarget>();
    return target->Invoke(15, InvokeKind::kMethod, one, nullptr).ok();
  }();
  if (!served) __builtin_trap();
  Bytes in(data, size);
  const com::InterfaceInfo& info = ITarget::kInterface;
  const com::MemberInfo& member = info.members[in.Byte() % info.members.size()];
  // Usually the member's own kind, sometimes another.
  InvokeKind kind = member.kind;
  if (in.Byte() % 8 == 0) kind = static_cast<InvokeKind>(in.Byte() % 3);
  Target::called_ = info.Find(member.id, kind);
  const std::size_t count = in.Byte() % 6;
  std::vector<com::Variant> variables(count);  // what by-reference arguments refer to
  std::vector<com::Variant> args(count);
  for (std::size_t i = 0; i < count; ++i) {
    variables[i] = MakeValue(in, 0);
    const uint8_t passing = in.Byte() % 3;
    if (passing == 0) {
      args[i] = variables[i];
    } else if (passing == 1) {
      args[i] = com::Variant::ByRef(variables[i]);
    } else {  // a reference to another argument's variable, or to a reference
      args[i] = com::Variant::ByRef(variables[in.Byte() % count]);
    }
  }
  com::Ref<ITarget> target = com::Make<Target, ITarget>();
  com::Variant result;
  // Any answer will do: the target must neither crash nor leak.
  (void)target->Invoke(member.id, kind, std::span<com::Variant>(args), &result);
  return 0;
}
