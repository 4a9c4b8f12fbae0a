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
#include <cstring>
#include <iosfwd>
#include <new>
#include <utility>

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
  Variant() noexcept {}
  Variant(int16_t v) : type_(VarType::kInt16), bits_(Bits(v)) {}  // NOLINT: variants are made from values
  Variant(int32_t v) : type_(VarType::kInt32), bits_(Bits(v)) {}  // NOLINT
  Variant(float v) : type_(VarType::kSingle), bits_(Bits(v)) {}   // NOLINT
  Variant(double v) : type_(VarType::kDouble), bits_(Bits(v)) {}  // NOLINT
  Variant(bool v) : type_(VarType::kBool), bits_(Bits(v)) {}      // NOLINT
  Variant(Text v) : type_(VarType::kText), text_(std::move(v)) {}  // NOLINT
  Variant(const char16_t* v) : Variant(Text(v)) {}              // NOLINT
  Variant(Ref<IUnknown> v) : type_(VarType::kObject), object_(std::move(v)) {}  // NOLINT
  template <class T, class = std::enable_if_t<!std::is_same_v<T, IUnknown> &&
                                              std::is_convertible_v<T*, IUnknown*>>>
  Variant(const Ref<T>& v) : Variant(Ref<IUnknown>(v)) {}  // NOLINT
  Variant(SafeArray array);                    // NOLINT
  // A narrow string or a pointer would silently become a boolean.
  Variant(const char*) = delete;
  Variant(const void*) = delete;

  // A variant that refers to `target`: a callee that writes through it
  // writes the caller's variable. A reference to a reference refers to the
  // final target.
  static Variant ByRef(Variant& target);

  Variant(const Variant& other) {
    if (other.owns()) {
      CopyOwned(other);
    } else {
      CopyPlain(other);
    }
  }
  Variant& operator=(const Variant& other);
  // A moved-from variant is empty, whatever it held: nothing of the old
  // value is left to copy or compare by mistake.
  Variant(Variant&& other) noexcept { MoveFrom(other); }
  Variant& operator=(Variant&& other) noexcept {
    if (this != &other) {
      Destroy();
      MoveFrom(other);
    }
    return *this;
  }
  ~Variant() { Destroy(); }

  VarType type() const { return type_; }
  bool is_empty() const { return type_ == VarType::kEmpty; }
  bool is_byref() const { return type_ == VarType::kByRef; }

  // The variant a by-reference variant refers to; the variant itself
  // otherwise.
  const Variant& Deref() const { return is_byref() ? *target_ : *this; }
  Variant& Deref() { return is_byref() ? *target_ : *this; }

  // Direct access; the variant must hold that type (std::bad_variant_access
  // otherwise).
  int16_t int16() const { return Expect(VarType::kInt16), Plain<int16_t>(); }
  int32_t int32() const { return Expect(VarType::kInt32), Plain<int32_t>(); }
  float single() const { return Expect(VarType::kSingle), Plain<float>(); }
  double dbl() const { return Expect(VarType::kDouble), Plain<double>(); }
  bool boolean() const { return Expect(VarType::kBool), Plain<bool>(); }
  const Text& text() const { return Expect(VarType::kText), text_; }
  Text& text() { return Expect(VarType::kText), text_; }
  const Ref<IUnknown>& object() const { return Expect(VarType::kObject), object_; }
  Ref<IUnknown>& object() { return Expect(VarType::kObject), object_; }
  const SafeArray& array() const;
  SafeArray& array();

  // Holds `object` from now on, in place of what it held: what assigning
  // Variant(object) does, without a variant in between. For enumerators,
  // which hand out one element per call.
  void SetObject(Ref<IUnknown> object) noexcept {
    Destroy();
    type_ = VarType::kObject;
    new (&object_) Ref<IUnknown>(std::move(object));
  }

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
    return Cast(v.object_, out, I::kName);
  }

  // Same type and same value; arrays element by element, objects by
  // identity of the reference held.
  friend bool operator==(const Variant& a, const Variant& b);
  friend Status AddInt16(const Variant& a, int16_t b, Variant* sum);

 private:
  // A tag and a union rather than std::variant: every walked element and
  // every counted cell is made, moved and destroyed, and for all but texts,
  // objects and arrays that is a tag test and a copy of plain bytes.
  bool owns() const {
    return type_ == VarType::kText || type_ == VarType::kObject || type_ == VarType::kArray;
  }
  void Expect(VarType type) const {
    if (type_ != type) [[unlikely]] WrongType();
  }
  [[noreturn]] static void WrongType();
  // Plain values live in the low bytes of `bits_`, which is always written
  // whole: a variant copied as eight bytes right after it was made must not
  // read a store narrower than itself.
  template <class T>
  static uint64_t Bits(T value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
  }
  template <class T>
  T Plain() const {
    T value;
    std::memcpy(&value, &bits_, sizeof value);
    return value;
  }
  static void DeleteArray(SafeArray* array);
  void CopyOwned(const Variant& other);  // a text, object or array
  void CopyPlain(const Variant& other) {
    type_ = other.type_;
    std::memcpy(&bits_, &other.bits_, sizeof bits_);
  }
  void MoveFrom(Variant& other) noexcept {
    type_ = other.type_;
    if (type_ == VarType::kText) {
      new (&text_) Text(std::move(other.text_));
      other.text_.~Text();
    } else if (type_ == VarType::kObject) {
      new (&object_) Ref<IUnknown>(std::move(other.object_));
      other.object_.~Ref();
    } else if (type_ == VarType::kArray) {
      array_ = other.array_;
    } else {
      std::memcpy(&bits_, &other.bits_, sizeof bits_);
    }
    other.type_ = VarType::kEmpty;
    other.bits_ = 0;
  }
  // Leaves the type as it was: callers set it, or the variant is gone.
  void Destroy() noexcept {
    if (type_ == VarType::kText) {
      text_.~Text();
    } else if (type_ == VarType::kObject) {
      object_.~Ref();
    } else if (type_ == VarType::kArray) {
      DeleteArray(array_);
    }
  }

  VarType type_ = VarType::kEmpty;
  union {
    uint64_t bits_ = 0;  // the plain alternatives, copied as one
    Text text_;
    Ref<IUnknown> object_;
    SafeArray* array_;  // owned
    Variant* target_;   // kByRef: not owned
  };
};

namespace detail {
Status AddAny(const Variant& a, const Variant& b, Variant* sum);
}

// a + b by the rules above, into *sum. Counting adds 16-bit ones to integer
// cells for every record of a report, so integer sums are done here, inline;
// every other pair goes the general way.
inline Status Add(const Variant& a, const Variant& b, Variant* sum) {
  const Variant& x = a.Deref();
  const Variant& y = b.Deref();
  const VarType tx = x.type();
  const VarType ty = y.type();
  const auto integer = [](VarType t) {
    return t == VarType::kInt16 || t == VarType::kInt32 || t == VarType::kEmpty;
  };
  if (!integer(tx) || !integer(ty)) return detail::AddAny(a, b, sum);
  const auto value = [](const Variant& v, VarType t) -> int64_t {
    return t == VarType::kInt16 ? v.int16() : t == VarType::kInt32 ? v.int32() : 0;
  };
  const int64_t s = value(x, tx) + value(y, ty);
  if (tx != VarType::kInt32 && ty != VarType::kInt32) {
    if (s >= INT16_MIN && s <= INT16_MAX) {
      *sum = static_cast<int16_t>(s);
    } else {
      *sum = static_cast<int32_t>(s);
    }
  } else if (s >= INT32_MIN && s <= INT32_MAX) {
    *sum = static_cast<int32_t>(s);
  } else {
    *sum = static_cast<double>(s);
  }
  return Status::Ok();
}

// a + the 16-bit integer b, into *sum: the same as Add(a, Variant(b), sum).
// Counting adds 1 to a cell for every record, so a 16-bit or 32-bit cell
// whose sum stays within its type is summed in place, with no variant made
// or destroyed; every other case goes through Add.
inline Status AddInt16(const Variant& a, int16_t b, Variant* sum) {
  if (a.type_ == VarType::kInt16) {
    const int32_t s = int32_t{a.Plain<int16_t>()} + b;
    // A count's cell already holds a 16-bit integer: only its bits change.
    if (s >= INT16_MIN && s <= INT16_MAX && (sum->type_ == VarType::kInt16 || !sum->owns())) {
      sum->type_ = VarType::kInt16;
      sum->bits_ = Variant::Bits(static_cast<int16_t>(s));
      return Status::Ok();
    }
  } else if (a.type_ == VarType::kInt32 && !sum->owns()) {
    const int64_t s = int64_t{a.Plain<int32_t>()} + b;
    if (s >= INT32_MIN && s <= INT32_MAX) {
      sum->type_ = VarType::kInt32;
      sum->bits_ = Variant::Bits(static_cast<int32_t>(s));
      return Status::Ok();
    }
  }
  return Add(a, Variant(b), sum);
}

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
