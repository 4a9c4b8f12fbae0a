// Variant: the tagged value that crosses every late-bound call and fills
// every cell of a table.
//
// A variant is empty, a signed 16-bit or 32-bit integer, a single or double
// floating-point number, a boolean, a text, an object reference, an array of
// variants (safe_array.h), or a reference to another variant (by-reference
// arguments). Copying a variant copies its value: an array deeply, an object
// by adding a reference, a by-reference variant by copying the reference.
//
// Arithmetic and conversion follow the rules table cells rely on:
//   - Add(): empty counts as 0 (empty + empty is the 16-bit 0); booleans count
//     as -1 and 0; a text that reads as a number is added as a double; any
//     other text, an object or an array fails with TypeMismatch. A 16-bit sum
//     that leaves the 16-bit range becomes a 32-bit integer, a 32-bit sum a
//     double; a double sum that overflows fails with Overflow.
//   - ChangeType(): integers narrow with an Overflow check, floating point
//     rounds half to even, texts are parsed as numbers ("True" and "False"
//     for booleans), anything else fails with TypeMismatch.
//   - ToText(): integers as decimal digits, empty as the empty text, booleans
//     as "True" and "False", doubles without exponent or trailing zeros when
//     they are whole and below 10^15, otherwise in their shortest exact form.
#ifndef TALLYSCOPE_COM_VARIANT_H_
#define TALLYSCOPE_COM_VARIANT_H_

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <variant>

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"

namespace com {

class SafeArray;

// Type tags, numbered as on a COM platform. kVariant is only used in
// declarations, for "any type"; kByRef marks a reference to another variant.
enum class VarType : uint16_t {
  kEmpty = 0,
  kInt16 = 2,
  kInt32 = 3,
  kSingle = 4,
  kDouble = 5,
  kText = 8,
  kObject = 9,
  kBool = 11,
  kVariant = 12,
  kArray = 0x200C,
  kByRef = 0x400C,
};

// "Int16", "Text", ...: for messages.
const char* VarTypeName(VarType type);

class Variant {
 public:
  Variant() noexcept = default;
  Variant(int16_t v) : value_(v) {}            // NOLINT: variants are made from values
  Variant(int32_t v) : value_(v) {}            // NOLINT
  Variant(float v) : value_(v) {}              // NOLINT
  Variant(double v) : value_(v) {}             // NOLINT
  Variant(bool v) : value_(v) {}               // NOLINT
  Variant(Text v) : value_(std::move(v)) {}    // NOLINT
  Variant(const char16_t* v) : value_(Text(v)) {}  // NOLINT
  Variant(Ref<IUnknown> v) : value_(std::move(v)) {}  // NOLINT
  template <class T, class = std::enable_if_t<!std::is_same_v<T, IUnknown> &&
                                              std::is_convertible_v<T*, IUnknown*>>>
  Variant(const Ref<T>& v) : value_(Ref<IUnknown>(v)) {}  // NOLINT
  Variant(SafeArray array);                    // NOLINT
  // A narrow string or a pointer would silently become a boolean.
  Variant(const char*) = delete;
  Variant(const void*) = delete;

  // A variant that refers to `target`: a callee that writes through it
  // writes the caller's variable. A reference to a reference refers to the
  // final target.
  static Variant ByRef(Variant& target);

  Variant(const Variant& other);
  Variant& operator=(const Variant& other);
  Variant(Variant&&) noexcept = default;
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant() = default;

  VarType type() const {
    switch (value_.index()) {
      case 0: return VarType::kEmpty;
      case 1: return VarType::kInt16;
      case 2: return VarType::kInt32;
      case 3: return VarType::kSingle;
      case 4: return VarType::kDouble;
      case 5: return VarType::kBool;
      case 6: return VarType::kText;
      case 7: return VarType::kObject;
      case 8: return VarType::kArray;
      default: return VarType::kByRef;
    }
  }
  bool is_empty() const { return std::holds_alternative<std::monostate>(value_); }
  bool is_byref() const { return std::holds_alternative<Variant*>(value_); }

  // The variant a by-reference variant refers to; the variant itself
  // otherwise.
  const Variant& Deref() const { return is_byref() ? *std::get<Variant*>(value_) : *this; }
  Variant& Deref() { return is_byref() ? *std::get<Variant*>(value_) : *this; }

  // Direct access; the variant must hold that type.
  int16_t int16() const { return std::get<int16_t>(value_); }
  int32_t int32() const { return std::get<int32_t>(value_); }
  float single() const { return std::get<float>(value_); }
  double dbl() const { return std::get<double>(value_); }
  bool boolean() const { return std::get<bool>(value_); }
  const Text& text() const { return std::get<Text>(value_); }
  Text& text() { return std::get<Text>(value_); }
  const Ref<IUnknown>& object() const { return std::get<Ref<IUnknown>>(value_); }
  Ref<IUnknown>& object() { return std::get<Ref<IUnknown>>(value_); }
  const SafeArray& array() const;
  SafeArray& array();

  // The value converted to `type` (see the rules above). A by-reference
  // variant converts the value it refers to; kVariant copies the value.
  Status ChangeType(VarType type, Variant* out) const;
  Status ToText(Text* out) const;

  // The object this variant holds, as interface I: TypeMismatch when the
  // variant holds no object or the object lacks I, NoObject when it holds an
  // empty reference.
  template <class I>
  Status AsObject(Ref<I>* out) const {
    const Variant& v = Deref();
    out->reset();
    if (v.type() != VarType::kObject) return Status::TypeMismatch("not an object");
    return Cast(v.object(), out, I::kName);
  }

  // Same type and same value; arrays element by element, objects by
  // identity of the reference held.
  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct ArrayDeleter {
    void operator()(SafeArray* array) const;  // defined where SafeArray is complete
  };
  struct ArrayBox {
    std::unique_ptr<SafeArray, ArrayDeleter> array;
  };
  using Value = std::variant<std::monostate, int16_t, int32_t, float, double, bool, Text,
                             Ref<IUnknown>, ArrayBox, Variant*>;
  Value value_;
};

// a + b by the rules above, into *sum.
Status Add(const Variant& a, const Variant& b, Variant* sum);

// Reads a text as a number the way Add and ChangeType do: blanks around it
// allowed, an optional sign, digits with an optional point and exponent.
// Returns false when the text is not a number.
bool ParseNumber(const Text& text, double* value);

// Formats a double as ToText does.
Text FormatDouble(double value);

// Prints type and value, for test failure messages.
std::ostream& operator<<(std::ostream& out, const Variant& value);

}  // namespace com

#endif  // TALLYSCOPE_COM_VARIANT_H_
