// A small dual class for the object model's own tests: a counter with a
// method of every passing style, a property, and an optional parameter.
#ifndef TALLYSCOPE_COM_TESTS_TEST_COUNTER_H_
#define TALLYSCOPE_COM_TESTS_TEST_COUNTER_H_

#include "com/dispatch.h"
#include "com/checked.h"
#include "com/dispatch_table.h"

namespace com_test {

class ICounter : public com::IDispatch {
 public:
  static constexpr com::Guid kIid = com::Guid::Parse("{0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}");
  static constexpr const char* kName = "ICounter";
  using Base = com::IDispatch;

  enum : com::DispId { kAdd = 1, kTotal = 2, kLabel = 3, kAppend = 4 };
  static constexpr com::MemberInfo kMembers[] = {
      {u"Add",
       kAdd,
       com::InvokeKind::kMethod,
       {{u"Step", com::VarType::kInt16},
        {u"Out", com::VarType::kVariant, com::Passing::kByReference}}},
      {u"Total", kTotal, com::InvokeKind::kPropertyGet, {}, com::VarType::kInt32},
      {u"Total", kTotal, com::InvokeKind::kPropertyPut, {{u"Value", com::VarType::kInt32}}},
      {u"Label",
       kLabel,
       com::InvokeKind::kMethod,
       {{u"Prefix", com::VarType::kText, com::Passing::kByReference},
        {u"Text", com::VarType::kText},
        {u"Suffix", com::VarType::kText, com::Passing::kByValue, /*optional=*/true}},
       com::VarType::kText},
      {u"Append",
       kAppend,
       com::InvokeKind::kMethod,
       {{u"Text", com::VarType::kText, com::Passing::kByReference},
        {u"Word", com::VarType::kText}}},
  };
  static constexpr com::InterfaceInfo kInterface{u"ICounter", kIid, kMembers};

  // total += step; writes the new total into *out (by reference).
  virtual com::Status Add(int16_t step, com::Variant& out) = 0;
  virtual com::Status get_Total(int32_t* total) = 0;
  virtual com::Status put_Total(int32_t total) = 0;
  // label = prefix + text + (suffix or ""); by-reference text is read only.
  virtual com::Status Label(com::Text& prefix, const com::Text& text, const com::Text* suffix,
                            com::Text* label) = 0;
  // Appends `word` to the caller's text, through the reference.
  virtual com::Status Append(com::Text& text, const com::Text& word) = 0;

 protected:
  ~ICounter() = default;
};

class Counter : public com::Dispatchable<Counter, ICounter> {
 public:
  static const com::DispatchTable<Counter>& Table();

  com::Status Add(int16_t step, com::Variant& out) override;
  com::Status get_Total(int32_t* total) override;
  com::Status put_Total(int32_t total) override;
  com::Status Label(com::Text& prefix, const com::Text& text, const com::Text* suffix,
                    com::Text* label) override;
  com::Status Append(com::Text& text, const com::Text& word) override;

 private:
  int32_t total_ = 0;
};

inline constexpr com::Guid kCounterClsid =
    com::Guid::Parse("{1A2B3C4D-5E6F-4071-8293-A4B5C6D7E8F9}");

}  // namespace com_test

#endif  // TALLYSCOPE_COM_TESTS_TEST_COUNTER_H_
