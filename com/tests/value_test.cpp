/*
 * Checks the value types of the object model against fixed expectations: texts, variants, safe
 * arrays, checked sums and statuses. The broad rules, such as cell arithmetic and conversions, are
 * tables of rows run through one loop, which compares status codes for each row and looks at a
 * result only where the call succeeded. The rest walk through ownership: who shares a buffer, who
 * gets cells of their own, and what a moved-from value still answers. Live objects and kept
 * failure details are counted outside the tests, so one test compares with a count taken at its
 * start and another first fills the table of details itself.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "com/checked.h"
#include "com/collection.h"
#include "com/object.h"
#include "com/safe_array.h"
#include "com/text.h"
#include "com/utf8.h"
#include "com/variant.h"

namespace {

using com::Bound;
using com::SafeArray;
using com::Status;
using com::Text;
using com::Variant;
using com::VarType;
namespace code = com::code;

// Null and empty texts meet in operator== because both have a view of size zero; only is_null()
// looks at the buffer pointer.
TEST(TextTest, NullEqualsEmptyButComparisonIsOtherwiseExact) {
  EXPECT_TRUE(Text().is_null());
  EXPECT_FALSE(Text(u"").is_null());
  EXPECT_EQ(Text(), Text(u""));
  EXPECT_EQ(Text(u"Tests"), Text(u"Tests"));
  EXPECT_NE(Text(u"Tests"), Text(u"tests"));
  EXPECT_NE(Text(u"Tests"), Text(u"Tests "));
  EXPECT_NE(Text(u"Tests"), Text(u"Test"));
  EXPECT_NE(Text(), Text(u" "));
  // Characters after an embedded zero count.
  EXPECT_NE(Text(std::u16string_view(u"a\0b", 3)), Text(std::u16string_view(u"a\0c", 3)));
  // A literal ends at its zero: a text holding one goes on past it.
  const char16_t* tests = u"Tests";
  EXPECT_TRUE(Text(u"Tests") == tests);
  // The four characters match, but the literal goes on: after the loop b[4] is 's' and not the
  // closing zero, so the answer is false.
  EXPECT_FALSE(Text(u"Test") == tests);
  EXPECT_FALSE(Text(u"Tests ") == tests);
  EXPECT_FALSE(Text(u"tests") == tests);
  EXPECT_TRUE(Text() == u"");
  EXPECT_FALSE(Text() == tests);
  // At index 1 both sides hold a zero, so comparing characters alone would go on to b[2], past the
  // end of the literal. The separate test for zero in operator== stops there and answers false.
  EXPECT_FALSE(Text(std::u16string_view(u"a\0b", 3)) == u"a");
  // The array holds a, zero, b, but data() is a plain pointer, so the literal ends at its first
  // zero and reads as "a".
  EXPECT_TRUE(Text(u"a") == std::u16string_view(u"a\0b", 3).data());
}

// A round trip must give back the same bytes, including characters outside the 16-bit range.
// Repair is tested in both directions: bad bytes on the way in, unpaired surrogates on the way
// out.
TEST(TextTest, Utf8RoundTripAndRepair) {
  const std::string samples[] = {"", "Pass", "Grüße", "日本語", "emoji \xF0\x9F\x98\x80 end"};
  for (const std::string& s : samples) EXPECT_EQ(Text::FromUtf8(s).ToUtf8(), s) << s;
  EXPECT_EQ(Text::FromUtf8("\xF0\x9F\x98\x80").size(), 2u);  // a surrogate pair
  // Malformed input becomes U+FFFD instead of being dropped or trusted.
  EXPECT_EQ(Text::FromUtf8("a\xFF" "b").view(), u"a\uFFFDb");
  // Each of the two bytes is replaced by itself: 0xC0 can start no valid sequence, and 0xAF is
  // then a continuation byte without a lead.
  EXPECT_EQ(Text::FromUtf8("\xC0\xAF").view(), u"\uFFFD\uFFFD");  // overlong
  // The unpaired surrogate alone is replaced, by the three bytes of U+FFFD; the x after it
  // survives.
  EXPECT_EQ(Text(std::u16string_view(u"\xD800x", 2)).ToUtf8(), "\xEF\xBF\xBDx");
}

// There are two decoders for the same input: DecodeStrict reports malformed bytes, Text::FromUtf8
// repairs them. They must agree on which input is well formed and, where it is, on every code
// unit.
TEST(TextTest, StrictDecodingAgreesWithTextOrSaysMalformed) {
  struct Case {
    std::string bytes;
    bool well_formed;
  };
  // The third row's literal is split before the e because e is a hex digit and would otherwise be
  // read as part of the escape \x9F.
  const Case cases[] = {
      {"", true},
      {"eight ascii bytes and then some more", true},
      {"Gr\xC3\xBC\xC3\x9F" "e over eight bytes", true},
      {"\xF0\x9F\x98\x80", true},               // four bytes, two units
      {"\xEF\xBF\xBF", true},                   // U+FFFF
      {"abcdefgh\xFF", false},                    // never a lead byte, after the fast path
      {"\xC0\xAF", false},                       // overlong
      {"\xED\xA0\x80", false},                  // a surrogate
      {"\xF4\x90\x80\x80", false},              // above U+10FFFF
      {"\xE6\x97", false},                       // cut short
      {"\xF8\x88\x80\x80\x80", false},          // five bytes
  };
  for (const Case& c : cases) {
    // One unit per byte is always room enough: one to three bytes give one unit, and four bytes
    // give two.
    std::u16string out(c.bytes.size(), u'\0');
    const std::size_t n = com::utf8::DecodeStrict(c.bytes, out.data());
    if (!c.well_formed) {
      EXPECT_EQ(n, com::utf8::kMalformed) << c.bytes;
      // What the strict decoder refuses must show at least one replacement character in the
      // repaired text.
      EXPECT_NE(Text::FromUtf8(c.bytes).view().find(u'\uFFFD'), std::u16string_view::npos);
      continue;
    }
    ASSERT_NE(n, com::utf8::kMalformed) << c.bytes;
    EXPECT_EQ(std::u16string_view(out.data(), n), Text::FromUtf8(c.bytes).view()) << c.bytes;
  }
}

TEST(TextTest, CopiesShareAndConcatenationTreatsNullAsEmpty) {
  Text a(u"Tests");
  Text b = a;
  // The same data pointer shows that the copy took a reference to the buffer and no characters
  // were copied.
  EXPECT_EQ(a.data(), b.data());
  EXPECT_EQ((Text() + Text(u" Summary")).view(), u" Summary");
  // Adding two nulls gives an empty text, not a null one, so a concatenation loses the difference
  // that is_null() tells.
  EXPECT_FALSE((Text() + Text()).is_null());
}

// One row of the addition table. `sum` is compared only when `code` is kOk, so failing rows leave
// it empty.
struct AddCase {
  const char* name;
  Variant a, b;
  int32_t code;
  Variant sum;
};

// Integer sums never wrap: they go from 16-bit to 32-bit to double as they outgrow each type. An
// empty cell counts as a 16-bit zero, so two of them give 0 and not empty, while an empty or blank
// text is a type mismatch. Text that is a number adds as a double even when it is whole: "12" + 1
// is 13.0. True is -1, so true + 1 is 0.
TEST(VariantTest, AddFollowsCellArithmetic) {
  const AddCase cases[] = {
      {"empty + 1", Variant(), Variant(int16_t{1}), code::kOk, Variant(int16_t{1})},
      {"empty + empty", Variant(), Variant(), code::kOk, Variant(int16_t{0})},
      {"16-bit stays", Variant(int16_t{41}), Variant(int16_t{1}), code::kOk, Variant(int16_t{42})},
      {"32767 + 1 widens", Variant(int16_t{32767}), Variant(int16_t{1}), code::kOk,
       Variant(int32_t{32768})},
      {"-32768 - 1 widens", Variant(int16_t{-32768}), Variant(int16_t{-1}), code::kOk,
       Variant(int32_t{-32769})},
      {"32-bit + 16-bit", Variant(int32_t{40000}), Variant(int16_t{1}), code::kOk,
       Variant(int32_t{40001})},
      {"2147483647 + 1 widens to double", Variant(int32_t{2147483647}), Variant(int16_t{1}),
       code::kOk, Variant(2147483648.0)},
      {"-2147483648 - 1 widens to double", Variant(int16_t{-1}), Variant(int32_t{INT32_MIN}),
       code::kOk, Variant(-2147483649.0)},
      {"32-bit + empty stays 32-bit", Variant(int32_t{5}), Variant(), code::kOk,
       Variant(int32_t{5})},
      {"16-bit + 32-bit", Variant(int16_t{1}), Variant(int32_t{1}), code::kOk,
       Variant(int32_t{2})},
      {"text number", Variant(u"12"), Variant(int16_t{1}), code::kOk, Variant(13.0)},
      {"text with blanks", Variant(u" 2.5 "), Variant(int16_t{1}), code::kOk, Variant(3.5)},
      {"bool counts -1", Variant(true), Variant(int16_t{1}), code::kOk, Variant(int16_t{0})},
      // The same boundaries on the general path (a boolean is a 16-bit
      // number there): at them a sum stays 16-bit, past them it widens.
      {"false + 32767 stays 16-bit", Variant(false), Variant(int16_t{32767}), code::kOk,
       Variant(int16_t{32767})},
      {"true + -32767 stays 16-bit", Variant(true), Variant(int16_t{-32767}), code::kOk,
       Variant(int16_t{-32768})},
      {"true + -32768 widens", Variant(true), Variant(int16_t{-32768}), code::kOk,
       Variant(int32_t{-32769})},
      {"single + 16-bit", Variant(1.5f), Variant(int16_t{1}), code::kOk, Variant(2.5f)},
      {"single + 32-bit is double", Variant(1.5f), Variant(int32_t{1}), code::kOk, Variant(2.5)},
      {"label text", Variant(u"Pass"), Variant(int16_t{1}), code::kTypeMismatch, Variant()},
      {"one blank", Variant(u" "), Variant(int16_t{1}), code::kTypeMismatch, Variant()},
      {"empty text", Variant(u""), Variant(int16_t{1}), code::kTypeMismatch, Variant()},
      {"not a number word", Variant(u"inf"), Variant(int16_t{1}), code::kTypeMismatch, Variant()},
      {"double overflow", Variant(std::numeric_limits<double>::max()),
       Variant(std::numeric_limits<double>::max()), code::kOverflow, Variant()},
  };
  for (const AddCase& c : cases) {
    Variant sum;
    Status s = com::Add(c.a, c.b, &sum);
    EXPECT_EQ(s.code(), c.code) << c.name << ": " << s.message();
    if (s.ok()) {
      EXPECT_EQ(sum, c.sum) << c.name << ": got " << sum;
    }
  }
}

// Counting adds a 16-bit integer in place; whatever the cell holds and
// wherever the sum goes (the cell itself included), the outcome is Add's.
TEST(VariantTest, AddInt16GivesWhatAddGives) {
  // Declared before `cells`, whose last entry refers to it, so that it outlives the reference.
  Variant referred(int16_t{7});
  const Variant cells[] = {Variant(),
                           Variant(int16_t{41}),
                           Variant(int16_t{32767}),
                           Variant(int16_t{-32768}),
                           Variant(int32_t{40000}),
                           Variant(int32_t{INT32_MAX}),
                           Variant(int32_t{INT32_MIN}),
                           Variant(1.5),
                           Variant(1.5f),
                           Variant(true),
                           Variant(u"12"),
                           Variant(u"Pass"),
                           Variant::ByRef(referred)};
  // The result slot starts out empty, as a number or as a text, because the sum has to replace
  // whatever was there.
  const Variant targets[] = {Variant(), Variant(int16_t{3}), Variant(int32_t{3}), Variant(u"x")};
  for (const Variant& cell : cells) {
    // Steps of 1 and -1 cross the type limits from both ends, as in 32767 + 1 and -32768 - 1. The
    // large step jumps over them from inside: 41 + 32767 is 32808 and needs 32 bits.
    for (const int16_t b : {int16_t{1}, int16_t{-1}, int16_t{32767}}) {
      for (const Variant& target : targets) {
        // Both results start as copies of the same target, so the comparison below also covers
        // failures: after "Pass" + 1, AddInt16 must leave in the slot just what Add leaves.
        Variant expected = target;
        const Status expected_status = com::Add(cell, Variant(b), &expected);
        Variant got = target;
        const Status status = com::AddInt16(cell, b, &got);
        EXPECT_EQ(status.code(), expected_status.code()) << cell << " + " << b << " into " << target;
        EXPECT_EQ(got, expected) << cell << " + " << b << " into " << target;
      }
      // The cell is now operand and result at once, as when counting in place. Add is called with
      // the same overlap, to compare like with like.
      Variant in_place = cell;
      Variant expected = cell;
      EXPECT_EQ(com::AddInt16(in_place, b, &in_place).code(),
                com::Add(expected, Variant(b), &expected).code())
          << cell << " + " << b << " into itself";
      EXPECT_EQ(in_place, expected) << cell << " + " << b << " into itself";
    }
  }
}

// The result may be either operand, so an operand must not be overwritten before it has been read.
// The first case overlaps the left side and changes its type, the second overlaps the right side,
// where a text gives way to a number.
TEST(VariantTest, AddMayStoreIntoAnOperand) {
  Variant cell(int16_t{32767});
  ASSERT_TRUE(com::Add(cell, Variant(int16_t{1}), &cell).ok());
  EXPECT_EQ(cell, Variant(int32_t{32768}));
  Variant text(u"2");
  ASSERT_TRUE(com::Add(Variant(int16_t{1}), text, &text).ok());
  EXPECT_EQ(text, Variant(3.0));
}

// Adding to a reference uses the value it refers to, and the sum is a plain 8 rather than another
// reference.
TEST(VariantTest, AddReadsThroughReferences) {
  Variant cell(int16_t{7});
  Variant sum;
  ASSERT_TRUE(com::Add(Variant::ByRef(cell), Variant(int16_t{1}), &sum).ok());
  EXPECT_EQ(sum, Variant(int16_t{8}));
}

// Doubles that are whole print without a point or exponent, up to the fifteen digits tried here,
// and negative zero loses its sign. Text comes back as it stands, whatever its spelling.
TEST(VariantTest, ToText) {
  const struct {
    Variant value;
    std::u16string_view text;
  } cases[] = {
      {Variant(), u""},
      {Variant(int16_t{-5}), u"-5"},
      {Variant(int32_t{32768}), u"32768"},
      {Variant(2147483648.0), u"2147483648"},
      {Variant(999999999999999.0), u"999999999999999"},
      {Variant(0.1), u"0.1"},
      {Variant(-0.0), u"0"},
      {Variant(2.5f), u"2.5"},
      {Variant(true), u"True"},
      {Variant(u"Deffered"), u"Deffered"},
  };
  for (const auto& c : cases) {
    Text text;
    ASSERT_TRUE(c.value.ToText(&text).ok()) << c.value;
    EXPECT_EQ(text.view(), c.text) << c.value;
  }
  Text text;
  // An array has no text form, not even one with few cells, so the conversion fails instead of
  // giving an empty text.
  EXPECT_TRUE(Variant(SafeArray({{0, 1}})).ToText(&text).Is(code::kTypeMismatch));
}

// A value that does not fit fails with overflow and is not cut down: 40000 is above the 16-bit
// limit of 32767, and 1e300 is far above the largest single, about 3.4e38. Text that is no number
// is a type mismatch instead, and an empty value converts to zero.
TEST(VariantTest, ChangeType) {
  const struct {
    Variant from;
    VarType to;
    int32_t code;
    Variant expected;
  } cases[] = {
      {Variant(int32_t{7}), VarType::kInt16, code::kOk, Variant(int16_t{7})},
      {Variant(int32_t{40000}), VarType::kInt16, code::kOverflow, Variant()},
      {Variant(2.5), VarType::kInt32, code::kOk, Variant(int32_t{2})},  // half to even
      {Variant(3.5), VarType::kInt32, code::kOk, Variant(int32_t{4})},
      {Variant(u"12"), VarType::kInt16, code::kOk, Variant(int16_t{12})},
      {Variant(u"twelve"), VarType::kInt16, code::kTypeMismatch, Variant()},
      {Variant(), VarType::kInt32, code::kOk, Variant(int32_t{0})},
      {Variant(int16_t{0}), VarType::kBool, code::kOk, Variant(false)},
      {Variant(u"True"), VarType::kBool, code::kOk, Variant(true)},
      {Variant(int16_t{3}), VarType::kText, code::kOk, Variant(u"3")},
      {Variant(u"x"), VarType::kObject, code::kTypeMismatch, Variant()},
      {Variant(1e300), VarType::kSingle, code::kOverflow, Variant()},
  };
  for (const auto& c : cases) {
    Variant out;
    Status s = c.from.ChangeType(c.to, &out);
    EXPECT_EQ(s.code(), c.code) << c.from << " to " << com::VarTypeName(c.to);
    if (s.ok()) {
      EXPECT_EQ(out, c.expected) << c.from << " gave " << out;
    }
  }
}

TEST(VariantTest, CopiesAreValuesAndReferencesAreShared) {
  Variant array(SafeArray({{0, 1}}));
  Variant copy = array;
  com::Variant* cell;
  // `cell` points into the array held by `copy`, so the write that follows must not show in
  // `array`.
  ASSERT_TRUE(copy.array().At(0, &cell).ok());
  *cell = int16_t{1};
  EXPECT_NE(array, copy);  // deep copy

  Variant target(u"before");
  Variant ref = Variant::ByRef(target);
  Variant ref_of_ref = Variant::ByRef(ref);
  // Deref() reaches through both references, so the assignment replaces the value of `target`
  // itself and not the reference held in `ref`.
  ref_of_ref.Deref() = Variant(u"after");
  EXPECT_EQ(target, Variant(u"after"));
}

TEST(VariantTest, EveryKindCopiesMovesAndIsReleasedOnce) {
  // Taken before the block and compared after it, so that objects alive elsewhere do not disturb
  // the check.
  const std::size_t live = com::LiveObjectCount();
  {
    // A real counted object, so that a missed or doubled release shows in its reference count and
    // in the number of live objects.
    com::Ref<com::IUnknown> object =
        com::Make<com::VectorCollection, com::IUnknown>(std::vector<Variant>{});
    const Variant kinds[] = {Variant(),         Variant(int16_t{-3}), Variant(int32_t{70000}),
                             Variant(1.5f),     Variant(2.25),        Variant(true),
                             Variant(u"Pass"),  Variant(Text()),      Variant(object),
                             Variant(SafeArray({{0, 2}}))};
    for (const Variant& v : kinds) {
      Variant copy(v);
      EXPECT_EQ(copy, v) << v;
      Variant moved(std::move(copy));
      EXPECT_EQ(moved, v) << v;
      EXPECT_TRUE(copy.is_empty()) << v;  // NOLINT: moved from
      EXPECT_EQ(Variant(copy), Variant()) << v;  // and copies as empty
      Variant assigned(u"replaced");
      assigned = moved;
      EXPECT_EQ(assigned, v) << v;
      // The alias makes the next two lines a copy and a move of a variant onto itself. Its value
      // must survive both, so neither may release the old content before the new is secured.
      Variant& same = assigned;
      assigned = same;
      assigned = std::move(same);
      EXPECT_EQ(assigned, v) << v;
      assigned = std::move(moved);
      EXPECT_EQ(assigned, v) << v;
    }
    Variant holder(object);
    Variant taken(std::move(holder));
    EXPECT_TRUE(holder.is_empty());  // NOLINT: moved from
    // Only `object`, kinds[8] and `taken` hold it now.
    object->AddRef();
    // Release() returns the count left after it, so the AddRef() before it serves only to read the
    // count without changing it. Had the move from `holder` left a reference behind, or a copy in
    // the loop failed to let go, this would be above 3.
    EXPECT_EQ(object->Release(), 3u);
  }
  EXPECT_EQ(com::LiveObjectCount(), live);
  // The typed accessors do not convert: a 16-bit 1 is not readable as 32-bit, nor a text as an
  // object. ChangeType is the way to convert.
  EXPECT_THROW((void)Variant(int16_t{1}).int32(), std::bad_variant_access);
  EXPECT_THROW((void)Variant(u"1").object(), std::bad_variant_access);
}

TEST(SafeArrayTest, EveryIndexIsChecked) {
  SafeArray table({{0, 30}, {0, 30}});
  // Both ends of a bound belong to it, so 0 to 30 is 31 indices and the table has 31 * 31 = 961
  // cells.
  EXPECT_EQ(table.size(), 961u);
  com::Variant* cell = nullptr;
  EXPECT_TRUE(table.At(0, 0, &cell).ok());
  EXPECT_TRUE(table.At(30, 30, &cell).ok());
  // One step past each end in each dimension, then the extreme values, with the other index kept
  // valid so that a single bad one is enough to fail.
  const int32_t bad[][2] = {{31, 0}, {0, 31}, {-1, 0}, {0, -1}, {INT32_MIN, 0}, {0, INT32_MAX}};
  for (const auto& ij : bad) {
    EXPECT_TRUE(table.At(ij[0], ij[1], &cell).Is(code::kSubscriptOutOfRange))
        << ij[0] << "," << ij[1];
  }
  EXPECT_TRUE(table.At(3, &cell).Is(code::kSubscriptOutOfRange));  // wrong number of indices
  // CheckIndex takes the dimension, counted from zero, and then the index. A table of two
  // dimensions has no dimension 2; the cube further down does, and there index 1 passes and 2
  // fails.
  EXPECT_TRUE(table.CheckIndex(2, 0).Is(code::kSubscriptOutOfRange));

  SafeArray menu({{0, 1}});
  ASSERT_TRUE(menu.At(1, &cell).ok());
  *cell = Variant(u"Maintenance");
  const com::Variant* read;
  const SafeArray& view = menu;
  // Through a const array the cell comes back as a pointer to const, and the indices may be given
  // as a span.
  ASSERT_TRUE(view.At(std::span<const int32_t>({1}), &read).ok());
  EXPECT_EQ(*read, Variant(u"Maintenance"));
  EXPECT_TRUE(menu.At(2, &cell).Is(code::kSubscriptOutOfRange));

  // Cells are laid out so that different index pairs never share storage.
  SafeArray odd({{-2, 1}, {5, 7}});
  // The bounds make a grid of 4 by 3, and the two cells sit at offsets (0, 2) and (1, 0). With
  // rows laid end to end they are cells 2 and 3; a row length taken as 7 - 5 = 2 would put both in
  // cell 2.
  com::Variant *a, *b;
  ASSERT_TRUE(odd.At(-2, 7, &a).ok());
  ASSERT_TRUE(odd.At(-1, 5, &b).ok());
  EXPECT_NE(a, b);
  // A bound whose upper end lies two below its lower end is refused as an argument instead of
  // giving a negative number of cells.
  EXPECT_TRUE(SafeArray::Create(std::vector<Bound>{{3, 1}}, &odd).Is(code::kInvalidArgument));

  // Two indices fit only a table of two dimensions.
  EXPECT_TRUE(menu.At(0, 0, &cell).Is(code::kSubscriptOutOfRange));
  SafeArray cube({{0, 1}, {0, 1}, {0, 1}});
  EXPECT_TRUE(cube.At(0, 0, &cell).Is(code::kSubscriptOutOfRange));
  EXPECT_TRUE(cube.CheckIndex(2, 1).ok());
  EXPECT_TRUE(cube.CheckIndex(2, 2).Is(code::kSubscriptOutOfRange));
}

TEST(SafeArrayTest, CopiesAnswerAloneAndMovedFromArraysHaveNoCells) {
  SafeArray table({{1, 3}, {0, 4}});
  com::Variant* cell = nullptr;
  ASSERT_TRUE(table.At(3, 4, &cell).ok());
  *cell = int16_t{9};
  SafeArray copy = table;
  // From here `cell` points into the copy, so the 1 written below leaves the 9 in `table`, and the
  // two arrays differ.
  ASSERT_TRUE(copy.At(3, 4, &cell).ok());
  EXPECT_EQ(*cell, Variant(int16_t{9}));
  *cell = int16_t{1};
  // The copy took over the lower bound of 1 as well, so index 0 is outside it.
  EXPECT_TRUE(copy.At(0, 0, &cell).Is(code::kSubscriptOutOfRange));
  EXPECT_NE(copy, table);

  SafeArray moved = std::move(table);
  ASSERT_TRUE(moved.At(3, 4, &cell).ok());
  EXPECT_EQ(*cell, Variant(int16_t{9}));
  // With no dimensions left, any index is out of range, so a moved-from array fails cleanly when
  // used. Assigning to it, as below, makes it whole again.
  EXPECT_EQ(table.dims(), 0u);  // NOLINT: moved from
  EXPECT_TRUE(table.At(1, 0, &cell).Is(code::kSubscriptOutOfRange));
  table = moved;
  EXPECT_EQ(table, moved);
}

// The limit is that of the type given, not of the arithmetic: 32767 + 1 is computed without
// trouble as an int, but it does not fit 16 bits and must fail.
TEST(CheckedTest, SumsFailWithOverflowAtTheirTypesLimits) {
  int16_t s16;
  EXPECT_TRUE(com::CheckedAdd(int16_t{32766}, int16_t{1}, &s16).ok());
  EXPECT_EQ(s16, 32767);
  EXPECT_TRUE(com::CheckedAdd(int16_t{32767}, int16_t{1}, &s16).Is(code::kOverflow));
  int32_t s32;
  EXPECT_TRUE(com::CheckedAdd(INT32_MAX, 1, &s32).Is(code::kOverflow));
  EXPECT_TRUE(com::CheckedAdd(-1, 1, &s32).ok());
}

TEST(StatusTest, NamesMessagesAndForeignCodes) {
  EXPECT_TRUE(Status().ok());
  EXPECT_EQ(Status::TypeMismatch().name(), "type mismatch");
  EXPECT_EQ(Status::SubscriptOutOfRange("index 31").message(), "subscript out of range: index 31");
  // The hex literal is too large for a signed 32-bit integer, hence the cast, which makes it
  // negative. A code the model has no name for keeps its value and is named by its hex digits.
  Status foreign(static_cast<int32_t>(0x8004ABCD), "from the host");
  EXPECT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.code(), static_cast<int32_t>(0x8004ABCD));
  EXPECT_EQ(foreign.name(), "0x8004ABCD");
  Status copy = foreign;
  EXPECT_EQ(copy.detail(), "from the host");
}

// Distinct failures without end keep a bounded table of details: the newest
// thousands are read back exactly, an older one reads the generic detail and
// keeps its code.
TEST(StatusTest, FailureDetailsAreBoundedAndTheRecentOnesKept) {
  // The number makes each text new, since a repeated text would be the same entry and push nothing
  // out.
  const auto distinct = [](const char* what, std::size_t n) {
    return std::string("StatusTest ") + what + " " + std::to_string(n);
  };
  // The order matters: `forgotten` is made first, so it is the oldest entry of this test and
  // leaves before `survivor`.
  const Status forgotten = Status::HostFailure(distinct("forgotten", 0));
  const Status survivor = Status::HostFailure(distinct("survivor", 0));
  // Starting at 1 makes one detail fewer than the limit, so that with `survivor` the table is
  // exactly full. Were the limit 4, `survivor` and three more would fill it, and `forgotten` would
  // be the one pushed out.
  for (std::size_t n = 1; n < com::kKeptDetails; ++n) {
    (void)Status::Failed(distinct("passing", n));  // each made and dropped, as a caller would
  }
  EXPECT_EQ(survivor.detail(), distinct("survivor", 0));
  // The status is still alive here and yet its detail is gone: holding a status does not keep its
  // text in the table.
  EXPECT_EQ(forgotten.detail(), com::kDetailNoLongerKept);
  EXPECT_EQ(forgotten.message(), std::string("host failure: ") + com::kDetailNoLongerKept);
  EXPECT_TRUE(forgotten.Is(code::kHostFailure));
  for (std::size_t n = 0; n < 2 * com::kKeptDetails; ++n) (void)Status::Failed(distinct("more", n));
  EXPECT_EQ(survivor.detail(), com::kDetailNoLongerKept);
  EXPECT_EQ(com::KeptDetailsNow().texts, com::kKeptDetails);

  // The same text again is the same entry.
  const Status again = Status::Failed(distinct("more", 2 * com::kKeptDetails - 1));
  // The number used is the last one of the loop above, so its text is among the newest and still
  // kept when it is asked for again.
  EXPECT_EQ(com::KeptDetailsNow().texts, com::kKeptDetails);
  EXPECT_EQ(again.detail(), distinct("more", 2 * com::kKeptDetails - 1));

  // Large details give way by their bytes, the newest kept whole however large.
  const std::string mib(std::size_t{1} << 20, 'x');
  // The last letter differs each time, so these are six separate entries of one byte over a
  // mebibyte each, not one entry used again.
  for (char c : std::string("abcdef")) (void)Status::Failed(mib + c);
  EXPECT_LE(com::KeptDetailsNow().bytes, com::kKeptDetailBytes);
  // One byte more than the limit for all details together. Being the newest it is kept whole, and
  // every other entry has to go, which leaves a count of 1.
  const Status huge = Status::Failed(std::string(com::kKeptDetailBytes + 1, 'y'));
  EXPECT_EQ(huge.detail().size(), com::kKeptDetailBytes + 1);
  EXPECT_EQ(com::KeptDetailsNow().texts, 1u);
}

}  // namespace
