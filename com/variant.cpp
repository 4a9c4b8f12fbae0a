/*
 * Converts, adds, compares and prints Variant values and copies the ones that own a resource.
 * Numeric work passes through ToNumber, which reads a variant as a double together with the type
 * it counts as; ChangeType then narrows that double to the wanted type, while AddAny uses the two
 * types to pick the type of the sum. Texts enter through ParseNumber and leave through ToText and
 * the Format functions. Conversions look through by-reference variants with Deref before they
 * inspect the type, and report failure as a Status.
 */
#include "com/variant.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <variant>

#include "com/safe_array.h"

namespace com {
namespace {

// Values an arithmetic operation or a conversion works on, after texts,
// booleans and empties have been read as numbers.
struct Number {
  VarType type;  // kInt16, kInt32, kSingle or kDouble
  double value;
};

// Callers dereference first. An int32_t or a float fits a double exactly, so the common form loses
// nothing.
Status ToNumber(const Variant& v, Number* n) {
  switch (v.type()) {
    case VarType::kEmpty: *n = {VarType::kInt16, 0}; return Status::Ok();
    case VarType::kInt16: *n = {VarType::kInt16, double(v.int16())}; return Status::Ok();
    case VarType::kInt32: *n = {VarType::kInt32, double(v.int32())}; return Status::Ok();
    case VarType::kSingle: *n = {VarType::kSingle, double(v.single())}; return Status::Ok();
    case VarType::kDouble: *n = {VarType::kDouble, v.dbl()}; return Status::Ok();
    // True counts as -1, so True + True is the Int16 -2.
    case VarType::kBool: *n = {VarType::kInt16, v.boolean() ? -1.0 : 0.0}; return Status::Ok();
    case VarType::kText: {
      double value;
      if (!ParseNumber(v.text(), &value)) {
        return Status::TypeMismatch("text is not a number: \"" + v.text().ToUtf8() + "\"");
      }
      *n = {VarType::kDouble, value};
      return Status::Ok();
    }
    default:
      return Status::TypeMismatch(std::string(VarTypeName(v.type())) + " is not a number");
  }
}

// Rounds half to even, as integer conversions of floating point do.
double RoundHalfEven(double x) { return std::nearbyint(x); }

template <class Int>
Status ToInteger(double value, Int* out) {
  // Rounds before the range check: for Int16, 32767.4 becomes 32767 and fits, while 32767.5
  // becomes 32768 and overflows.
  const double rounded = RoundHalfEven(value);
  // The negated form also catches NaN, for which both comparisons are false. Casting an
  // out-of-range double to an integer would be undefined behaviour.
  if (!(rounded >= double(std::numeric_limits<Int>::min()) &&
        rounded <= double(std::numeric_limits<Int>::max()))) {
    return Status::Overflow("value out of range");
  }
  *out = static_cast<Int>(rounded);
  return Status::Ok();
}

Text FormatSingle(float value) {
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15f) {
    return FormatDouble(value);
  }
  char buffer[64];
  // Formats the float itself, not a widened double: 0.1f gives 0.1, where the double would give
  // 0.10000000149011612.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return Text::FromUtf8(std::string_view(buffer, end - buffer));
}

}  // namespace

const char* VarTypeName(VarType type) {
  switch (type) {
    case VarType::kEmpty: return "Empty";
    case VarType::kInt16: return "Int16";
    case VarType::kInt32: return "Int32";
    case VarType::kSingle: return "Single";
    case VarType::kDouble: return "Double";
    case VarType::kText: return "Text";
    case VarType::kObject: return "Object";
    case VarType::kBool: return "Bool";
    case VarType::kVariant: return "Variant";
    case VarType::kArray: return "Array";
    case VarType::kByRef: return "ByRef";
  }
  return "?";
}

void Variant::WrongType() { throw std::bad_variant_access(); }

void Variant::DeleteArray(SafeArray* array) { delete array; }

Variant::Variant(SafeArray array) : type_(VarType::kArray), array_(new SafeArray(std::move(array))) {}

Variant Variant::ByRef(Variant& target) {
  Variant v;
  v.type_ = VarType::kByRef;
  // Dereferences the target now, so a reference to a reference points at the final variant. Just
  // the address is held, so the target must outlive the result.
  v.target_ = &target.Deref();
  return v;
}

// Builds the copy in raw storage, so this variant must not own anything yet. The default branch
// takes whatever is neither text nor object for an array; other types must not get here.
void Variant::CopyOwned(const Variant& other) {
  switch (other.type_) {
    case VarType::kText: new (&text_) Text(other.text_); break;
    case VarType::kObject: new (&object_) Ref<IUnknown>(other.object_); break;
    default: array_ = new SafeArray(*other.array_); break;
  }
  // Set last: a copy that throws leaves an empty variant behind.
  type_ = other.type_;
}

Variant& Variant::operator=(const Variant& other) {
  if (this != &other) {
    // The copy is made before this variant changes, so if it throws, the old value stays.
    Variant copy(other);
    *this = std::move(copy);
  }
  return *this;
}

const SafeArray& Variant::array() const { return Expect(VarType::kArray), *array_; }
SafeArray& Variant::array() { return Expect(VarType::kArray), *array_; }

// Writes *out after the conversion has succeeded, so a failure leaves it as it was.
Status Variant::ChangeType(VarType to, Variant* out) const {
  const Variant& v = Deref();
  const VarType from = v.type();
  // Asking for kVariant accepts whatever v holds. Objects and arrays can be converted in this
  // branch alone, to their own type or to kVariant.
  if (to == VarType::kVariant || to == from) {
    *out = v;
    return Status::Ok();
  }
  switch (to) {
    case VarType::kText: {
      Text text;
      COM_RETURN_IF_ERROR(v.ToText(&text));
      *out = std::move(text);
      return Status::Ok();
    }
    case VarType::kBool: {
      // Two spellings of each word are known. Other texts must parse as numbers: "0" gives false,
      // "2" gives true, and "TRUE" is a type mismatch.
      if (from == VarType::kText) {
        if (v.text() == u"True" || v.text() == u"true") return *out = true, Status::Ok();
        if (v.text() == u"False" || v.text() == u"false") return *out = false, Status::Ok();
      }
      Number n;
      COM_RETURN_IF_ERROR(ToNumber(v, &n));
      *out = n.value != 0;
      return Status::Ok();
    }
    case VarType::kInt16:
    case VarType::kInt32:
    case VarType::kSingle:
    case VarType::kDouble: {
      Number n;
      COM_RETURN_IF_ERROR(ToNumber(v, &n));
      if (to == VarType::kInt16) {
        int16_t i = 0;
        COM_RETURN_IF_ERROR(ToInteger(n.value, &i));
        *out = i;
      } else if (to == VarType::kInt32) {
        int32_t i = 0;
        COM_RETURN_IF_ERROR(ToInteger(n.value, &i));
        *out = i;
      } else if (to == VarType::kSingle) {
        // Infinity and NaN have single forms and pass; a finite 1e39 does not fit and is an
        // overflow.
        if (std::isfinite(n.value) && std::fabs(n.value) > std::numeric_limits<float>::max()) {
          return Status::Overflow("value out of the single range");
        }
        *out = static_cast<float>(n.value);
      } else {
        *out = n.value;
      }
      return Status::Ok();
    }
    case VarType::kEmpty:
    case VarType::kObject:
    case VarType::kArray:
    case VarType::kByRef:
    case VarType::kVariant:
      break;
  }
  return Status::TypeMismatch(std::string("cannot convert ") + VarTypeName(from) + " to " +
                              VarTypeName(to));
}

Status Variant::ToText(Text* out) const {
  const Variant& v = Deref();
  switch (v.type()) {
    // Gives the empty text rather than the null one.
    case VarType::kEmpty: *out = Text(u""); return Status::Ok();
    case VarType::kInt16: *out = Text::FromUtf8(std::to_string(v.int16())); return Status::Ok();
    case VarType::kInt32: *out = Text::FromUtf8(std::to_string(v.int32())); return Status::Ok();
    case VarType::kSingle: *out = FormatSingle(v.single()); return Status::Ok();
    case VarType::kDouble: *out = FormatDouble(v.dbl()); return Status::Ok();
    case VarType::kBool: *out = Text(v.boolean() ? u"True" : u"False"); return Status::Ok();
    case VarType::kText: *out = v.text(); return Status::Ok();
    default:
      return Status::TypeMismatch(std::string(VarTypeName(v.type())) + " has no text");
  }
}

// Compares without converting, so an Int16 1 and an Int32 1 differ.
bool operator==(const Variant& a, const Variant& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case VarType::kEmpty: return true;
    case VarType::kInt16: return a.int16() == b.int16();
    case VarType::kInt32: return a.int32() == b.int32();
    case VarType::kSingle: return a.single() == b.single();
    case VarType::kDouble: return a.dbl() == b.dbl();
    case VarType::kBool: return a.boolean() == b.boolean();
    // Text's own comparison takes null and empty as equal; the second test keeps them apart here.
    case VarType::kText: return a.text() == b.text() && a.text().is_null() == b.text().is_null();
    case VarType::kObject: return a.object() == b.object();
    case VarType::kArray: return a.array() == b.array();
    // What remains is equal by identity, not by value: both sides must lead to the same variant.
    default: return &a.Deref() == &b.Deref();
  }
}

// Both operands are read into x and y before *sum is written, so sum may point to one of them.
Status detail::AddAny(const Variant& a, const Variant& b, Variant* sum) {
  Number x, y;
  COM_RETURN_IF_ERROR(ToNumber(a.Deref(), &x));
  COM_RETURN_IF_ERROR(ToNumber(b.Deref(), &y));
  const auto is = [&](VarType t) { return x.type == t || y.type == t; };
  // Single with Int32 goes to Double because a float cannot hold every int32_t: 16777217 would
  // become 16777216.
  if (is(VarType::kDouble) || (is(VarType::kSingle) && is(VarType::kInt32))) {
    const double s = x.value + y.value;
    // An infinite sum is an overflow just when both operands were finite; an infinite operand
    // carries through.
    if (!std::isfinite(s) && std::isfinite(x.value) && std::isfinite(y.value)) {
      return Status::Overflow("double sum");
    }
    *sum = s;
  } else if (is(VarType::kSingle)) {
    const double s = x.value + y.value;
    // A sum too large for a float stays a Double: 3e38 + 3e38 gives 6e38.
    if (std::fabs(s) <= std::numeric_limits<float>::max() || !std::isfinite(s)) {
      *sum = static_cast<float>(s);
    } else {
      *sum = s;
    }
  } else if (is(VarType::kInt32)) {
    // Adds in 64 bits, where two int32_t values cannot overflow: 2147483647 + 1 becomes the Double
    // 2147483648.
    const int64_t s = static_cast<int64_t>(x.value) + static_cast<int64_t>(y.value);
    if (s >= INT32_MIN && s <= INT32_MAX) {
      *sum = static_cast<int32_t>(s);
    } else {
      *sum = static_cast<double>(s);
    }
  } else {
    // Int16, Bool and Empty operands meet here: 32767 + 1 widens to the Int32 32768, and True + 1
    // is the Int16 0.
    const int32_t s = static_cast<int32_t>(x.value) + static_cast<int32_t>(y.value);
    if (s >= INT16_MIN && s <= INT16_MAX) {
      *sum = static_cast<int16_t>(s);
    } else {
      *sum = s;
    }
  }
  return Status::Ok();
}

// Accepts a decimal number with blanks around it and leaves *value alone on failure.
bool ParseNumber(const Text& text, double* value) {
  std::u16string_view s = text.view();
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  if (s.empty() || s.size() > 64) return false;
  std::string ascii;
  for (char16_t c : s) {
    // Keeps out the words inf and nan, which from_chars would accept, and makes the narrowing cast
    // below lossless.
    const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'e' || c == u'E' ||
                         c == u'+' || c == u'-';
    if (!allowed) return false;
    ascii += static_cast<char>(c);
  }
  std::string_view digits = ascii;
  bool negative = false;
  // The sign is taken off by hand because from_chars does not accept a leading plus.
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  // Refuses a second sign; otherwise from_chars would read the minus in "+-5".
  if (digits.empty() || digits.front() == '+' || digits.front() == '-') return false;
  double parsed = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
  // The whole text must be used up, so "1.2.3" fails, as does "1e999", which is out of range.
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  *value = negative ? -parsed : parsed;
  return true;
}

Text FormatDouble(double value) {
  if (value == 0) return Text(u"0");  // also -0
  // Whole numbers below 1e15 print as plain digits: 100000 stays 100000, where to_chars would
  // choose the shorter 1e+05.
  if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15) {
    return Text::FromUtf8(std::to_string(static_cast<int64_t>(value)));
  }
  char buffer[64];
  // Without a format or precision, to_chars writes the shortest digits that read back as the same
  // double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  return Text::FromUtf8(std::string_view(buffer, end - buffer));
}

// Prints the type and then the value, as in ByRef->Int16(5) for a reference. A text goes through
// Text's own operator, which adds quotes and shows null; an object prints its address, and an
// array just its type name.
std::ostream& operator<<(std::ostream& out, const Variant& value) {
  const Variant& v = value.Deref();
  if (value.is_byref()) out << "ByRef->";
  out << VarTypeName(v.type());
  Text text;
  if (v.type() == VarType::kText) {
    out << '(' << v.text() << ')';
  } else if (v.type() != VarType::kEmpty && v.ToText(&text).ok()) {
    out << '(' << text.ToUtf8() << ')';
  } else if (v.type() == VarType::kObject) {
    out << '(' << static_cast<const void*>(v.object().get()) << ')';
  }
  return out;
}

}  // namespace com
