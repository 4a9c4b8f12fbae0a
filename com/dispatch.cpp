/*
 * Turns a late-bound call, by name or number, into a checked one. While a dispatch table is built,
 * Bind pairs each handler with its declared member and CheckEveryMemberBound then looks for gaps;
 * the first fault lands in broken_, which makes later look-ups and calls fail. For a call, Prepare
 * finds the member, checks the arguments and fills the slots that the thunk reads. The free
 * functions at the end are the caller's side: they reach IDispatch, resolve a name where one is
 * given, and invoke.
 */
#include "com/dispatch.h"

#include <string>

#include "com/dispatch_table.h"

namespace com {
namespace {

// Shifts only A to Z: u'K' (0x4B) becomes 0x4B - 0x41 + 0x61 = 0x6B, u'k'. Other characters pass
// unchanged.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  // Equal lengths also keep b[i] in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

std::string Utf8(std::u16string_view s) { return Text(s).ToUtf8(); }

std::string MemberLabel(const InterfaceInfo& info, const MemberInfo& member) {
  return Utf8(info.name) + "." + Utf8(member.name);
}

}  // namespace

const char* InvokeKindName(InvokeKind kind) {
  switch (kind) {
    case InvokeKind::kMethod: return "method";
    case InvokeKind::kPropertyGet: return "property get";
    case InvokeKind::kPropertyPut: return "property put";
  }
  return "?";
}

const MemberInfo* InterfaceInfo::Find(DispId id, InvokeKind kind) const {
  for (const MemberInfo& m : members) {
    if (m.id == id && m.kind == kind) return &m;
  }
  return nullptr;
}

// The first match is enough: a property's get and put share one name and one number.
std::optional<DispId> InterfaceInfo::IdOfName(std::u16string_view member) const {
  for (const MemberInfo& m : members) {
    if (SameName(m.name, member)) return m.id;
  }
  return std::nullopt;
}

bool DispatchCore::Bind(DispId id, InvokeKind kind, std::size_t* index) {
  const auto break_with = [&](const std::string& why) {
    // Keeps the first fault; later ones do not overwrite it.
    if (broken_.ok()) broken_ = Status::Failed(Utf8(info_.name) + " is not served: " + why);
    return false;
  };
  for (std::size_t i = 0; i < info_.members.size(); ++i) {
    const MemberInfo& m = info_.members[i];
    // Number and kind must both match, since a property's get and put share a number.
    if (m.id != id || m.kind != kind) continue;
    if (bound_[i]) return break_with(MemberLabel(info_, m) + " has two handlers");
    bound_[i] = true;
    *index = i;
    return true;
  }
  return break_with(std::string("a handler for the ") + InvokeKindName(kind) + " numbered " +
                    std::to_string(id) + ", which is not declared");
}

void DispatchCore::CheckEveryMemberBound() {
  // Run after all Bind calls. It stops at the first gap, and does nothing if Bind has already
  // recorded a fault.
  for (std::size_t i = 0; i < info_.members.size() && broken_.ok(); ++i) {
    const MemberInfo& m = info_.members[i];
    if (bound_[i]) continue;
    broken_ = Status::Failed(Utf8(info_.name) + " is not served: " + MemberLabel(info_, m) +
                             " (" + InvokeKindName(m.kind) + ") has no handler");
  }
}

Status DispatchCore::IdOfName(const Text& name, DispId* id) const {
  if (!broken_.ok()) return broken_;
  std::optional<DispId> found = info_.IdOfName(name.view());
  if (!found) return Status::UnknownName(Utf8(info_.name) + " has no member " + name.ToUtf8());
  *id = *found;
  return Status::Ok();
}

// On success *index is the member's position in info_.members, which is also its thunk's position
// in the table. Use *index and *checked only when this returns Ok.
Status DispatchCore::Prepare(DispId id, InvokeKind kind, std::span<Variant> args,
                             std::size_t* index, Arguments* checked) const {
  if (!broken_.ok()) return broken_;
  const MemberInfo* member = nullptr;
  for (std::size_t i = 0; i < info_.members.size(); ++i) {
    if (info_.members[i].id == id && info_.members[i].kind == kind) {
      member = &info_.members[i];
      *index = i;
      break;
    }
  }
  if (!member) {
    return Status::MemberNotFound(Utf8(info_.name) + " has no " + InvokeKindName(kind) +
                                  " numbered " + std::to_string(id));
  }
  // With three parameters, the last one optional, required is 2: two or three arguments pass, one
  // or four fail.
  std::size_t required = 0;
  for (const ParamInfo& p : member->params) required += p.optional ? 0 : 1;
  if (args.size() < required || args.size() > member->params.size()) {
    return Status::BadArgumentCount(MemberLabel(info_, *member) + " takes " +
                                    std::to_string(member->params.size()) + " arguments, got " +
                                    std::to_string(args.size()));
  }
  // slots_ holds pointers into temporaries_, so the vector must not reallocate while it is filled.
  // Each argument adds at most one temporary, so this capacity suffices.
  checked->temporaries_.reserve(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ParamInfo& param = member->params[i];
    Variant& given = args[i];
    const auto mismatch = [&](const char* what) {
      return Status::BadArgumentType(MemberLabel(info_, *member) + " argument " +
                                     Utf8(param.name) + ": " + what + " " +
                                     VarTypeName(given.Deref().type()) + " for " +
                                     VarTypeName(param.type));
    };
    // The slot points at the caller's own variant, so a thunk's writes reach it. The type must
    // therefore match exactly, with no conversion, unless the parameter is declared kVariant.
    if (param.passing == Passing::kByReference && given.is_byref()) {
      Variant& target = given.Deref();
      if (param.type != VarType::kVariant && target.type() != param.type) {
        return mismatch("reference to");
      }
      checked->slots_.push_back(&target);
      continue;
    }
    // Also reached by a by-reference parameter given a plain value: the thunk then writes to the
    // temporary, and the caller sees no change.
    Variant converted;
    Status s = given.ChangeType(param.type, &converted);
    // Overflow keeps its own code; other conversion failures become BadArgumentType, naming the
    // member and argument.
    if (s.Is(code::kOverflow)) return s;
    if (!s.ok()) return mismatch("cannot pass");
    checked->temporaries_.push_back(std::move(converted));
    checked->slots_.push_back(&checked->temporaries_.back());
  }
  return Status::Ok();
}

Status Invoke(IDispatch* object, DispId id, InvokeKind kind, std::span<Variant> args,
              Variant* result) {
  if (!object) return Status::NoObject("late-bound call on no object");
  return object->Invoke(id, kind, args, result);
}

Status Invoke(const Ref<IUnknown>& object, DispId id, InvokeKind kind, std::span<Variant> args,
              Variant* result) {
  Ref<IDispatch> dispatch;
  COM_RETURN_IF_ERROR(Cast(object, &dispatch, "object without late binding"));
  return dispatch->Invoke(id, kind, args, result);
}

Status InvokeByName(IDispatch* object, const Text& name, InvokeKind kind,
                    std::span<Variant> args, Variant* result) {
  if (!object) return Status::NoObject("late-bound call on no object");
  DispId id;
  COM_RETURN_IF_ERROR(object->GetIdOfName(name, &id));
  return object->Invoke(id, kind, args, result);
}

Status InvokeByName(const Ref<IUnknown>& object, const Text& name, InvokeKind kind,
                    std::span<Variant> args, Variant* result) {
  Ref<IDispatch> dispatch;
  COM_RETURN_IF_ERROR(Cast(object, &dispatch, "object without late binding"));
  return InvokeByName(dispatch.get(), name, kind, args, result);
}

Status GetObject(IDispatch* object, DispId id, std::span<Variant> args, Ref<IUnknown>* out) {
  // Cleared first, so that a failed call leaves no earlier object in *out.
  out->reset();
  Variant result;
  COM_RETURN_IF_ERROR(Invoke(object, id, InvokeKind::kPropertyGet, args, &result));
  // Tests the type only: a kObject result can hold an empty reference, so Ok does not promise a
  // non-empty *out.
  if (result.type() != VarType::kObject) {
    return Status::TypeMismatch("member " + std::to_string(id) + " gave no object");
  }
  *out = result.object();
  return Status::Ok();
}

}  // namespace com
