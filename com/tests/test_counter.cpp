/*
 * Implements the counter and the table through which late-bound calls reach it. A handler takes
 * its arguments by position, already converted to the declared types, calls the typed method on
 * the object and stores a result, if there is one, in the result variant. Direct and late-bound
 * calls therefore end in the same methods and share total_.
 */
#include "com/tests/test_counter.h"

namespace com_test {

using com::Arguments;
using com::InvokeKind;
using com::Status;
using com::Variant;

const com::DispatchTable<Counter>& Counter::Table() {
  // Built at the first call and then shared by all counters; handlers get the object as `self` and
  // capture nothing.
  static const com::DispatchTable<Counter> kTable(
      kInterface,
      {{kAdd, InvokeKind::kMethod,
        [](Counter& self, Arguments& a, Variant*) { return self.Add(a.Int16(0), a.Target(1)); }},
       {kTotal, InvokeKind::kPropertyGet,
        [](Counter& self, Arguments&, Variant* result) {
          int32_t total;
          // A failure returns here, before `total` is read and the result is written.
          COM_RETURN_IF_ERROR(self.get_Total(&total));
          *result = total;
          return Status::Ok();
        }},
       {kTotal, InvokeKind::kPropertyPut,
        [](Counter& self, Arguments& a, Variant*) { return self.put_Total(a.Int32(0)); }},
       {kLabel, InvokeKind::kMethod,
        [](Counter& self, Arguments& a, Variant* result) {
          com::Text label;
          // An argument left out becomes a null pointer, which Label treats as an empty suffix.
          COM_RETURN_IF_ERROR(self.Label(a.Target(0).text(), a.String(1),
                                         a.has(2) ? &a.String(2) : nullptr, &label));
          *result = label;
          return Status::Ok();
        }},
       {kAppend, InvokeKind::kMethod, [](Counter& self, Arguments& a, Variant*) {
          return self.Append(a.Target(0).text(), a.String(1));
        }}});
  return kTable;
}

Status Counter::Add(int16_t step, Variant& out) {
  // On overflow this returns at once, so `out` keeps what it held.
  COM_RETURN_IF_ERROR(com::CheckedAdd(total_, int32_t{step}, &total_));
  out = total_;
  return Status::Ok();
}

Status Counter::get_Total(int32_t* total) {
  *total = total_;
  return Status::Ok();
}

Status Counter::put_Total(int32_t total) {
  total_ = total;
  return Status::Ok();
}

Status Counter::Label(com::Text& prefix, const com::Text& text, const com::Text* suffix,
                      com::Text* label) {
  *label = prefix + text + (suffix ? *suffix : com::Text());
  return Status::Ok();
}

Status Counter::Append(com::Text& text, const com::Text& word) {
  text = text + word;
  return Status::Ok();
}

}  // namespace com_test
