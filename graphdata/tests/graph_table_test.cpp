/*
 * Checks labelling and clearing cell by cell on the module's shared table, with the bounds 0 to 30
 * in both directions. Labelling tests compare the table with a copy taken before the call, which
 * also reveals writes outside the expected cells. Clearing tests set GraphRows() and
 * GraphColumns() directly, since the cleared region depends on them, and count the cells that hold
 * 0 afterwards.
 */
#include <gtest/gtest.h>

#include "com/safe_array.h"
#include "graphdata/graph_table.h"
#include "graphdata/module_state.h"
#include "graphdata/tests/module_fixture.h"

namespace graphdata_test {
namespace {

using com::Text;
using com::Variant;
using graphdata::ClearGraphArr;
using graphdata::GraphArr;
using graphdata::GraphColumns;
using graphdata::GraphRows;
using graphdata::LabelGraphArr;

struct LabelCell {
  int32_t i, j;
  const char16_t* text;
};

// Written out here instead of shared with the code under test, so that a label changed there fails
// the test.
constexpr LabelCell kTestsLabels[] = {
    {0, 1, u"Not run"},  {0, 2, u"Pass"},        {0, 3, u"Failed"},  {0, 4, u"Deffered"},
    {0, 5, u"Cancelled"}, {0, 6, u" "},          {1, 0, u"Unit"},    {2, 0, u"Integration"},
    {3, 0, u"System"},   {4, 0, u"Acceptance"},  {5, 0, u"Scenario"},
};
constexpr LabelCell kMaintenanceLabels[] = {
    {0, 1, u"New"},     {0, 2, u"Verified"}, {0, 3, u"Complete"}, {0, 4, u""},
    {0, 5, u""},        {0, 6, u""},         {1, 0, u"Defects"},  {2, 0, u"Changes"},
    {3, 0, u"Issues"},  {4, 0, u"Tasks"},    {5, 0, u" "},
};

using GraphTableTest = ModuleTest;

// "Tests" goes first so that a label it leaves behind would be noticed. Columns 4 to 6 of row 0
// end up holding empty texts, which still differ from the empty cells of a new table.
TEST_F(GraphTableTest, TestsThenMaintenanceLeavesOnlyMaintenanceLabels) {
  SetCell(2, 3, int16_t{7});  // a count, which labelling leaves alone
  const com::SafeArray loaded = GraphArr();

  ASSERT_TRUE(LabelGraphArr(u"Tests", GraphArr()).ok());
  for (const LabelCell& c : kTestsLabels) {
    EXPECT_EQ(Cell(c.i, c.j), Variant(Text(c.text))) << "(" << c.i << ", " << c.j << ")";
  }
  ASSERT_TRUE(LabelGraphArr(u"Maintenance", GraphArr()).ok());
  for (const LabelCell& c : kMaintenanceLabels) {
    EXPECT_EQ(Cell(c.i, c.j), Variant(Text(c.text))) << "(" << c.i << ", " << c.j << ")";
  }
  // Exactly the eleven label cells differ from the table as loaded.
  EXPECT_EQ(Changed(loaded, GraphArr()),
            (std::vector<std::string>{"(0, 1)", "(0, 2)", "(0, 3)", "(0, 4)", "(0, 5)", "(0, 6)",
                                      "(1, 0)", "(2, 0)", "(3, 0)", "(4, 0)", "(5, 0)"}));
  EXPECT_TRUE(Cell(0, 0).is_empty());
}

// Each kind is tried on a new table, where a written blank would show, and on a labelled one,
// where an erased label would.
TEST_F(GraphTableTest, AnyOtherKindWritesNothing) {
  for (const Text& kind : {Text(u"tests"), Text(u"Tests "), Text(u" Tests"), Text(u"TESTS"),
                           Text(u"maintenance"), Text(u"Maintenance "), Text(u"Graphs"),
                           Text(u""), Text()}) {
    graphdata::ResetGraphData();
    const com::SafeArray loaded = GraphArr();
    ASSERT_TRUE(LabelGraphArr(kind, GraphArr()).ok());
    EXPECT_EQ(GraphArr(), loaded) << "\"" << kind << "\" on a new table";

    ASSERT_TRUE(LabelGraphArr(u"Maintenance", GraphArr()).ok());
    const com::SafeArray labelled = GraphArr();
    ASSERT_TRUE(LabelGraphArr(kind, GraphArr()).ok());
    EXPECT_EQ(GraphArr(), labelled) << "\"" << kind << "\" after a Maintenance labelling";
  }
}

TEST_F(GraphTableTest, ClearingZeroesExactlyTheRegionOfTheSize) {
  const struct {
    int16_t rows, columns;
    // The region is (rows + 2) by (columns + 2): 7 times 8 is 56, and 6 times 5 is 30.
    int zeroed;
  } cases[] = {{5, 6, 56}, {4, 3, 30}};
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    // Filled with a text first, so that a cell the clearing did not reach can be told from a
    // zeroed one.
    for (int32_t i = 0; i <= 30; ++i) {
      for (int32_t j = 0; j <= 30; ++j) SetCell(i, j, Text(u"x"));
    }
    GraphRows() = c.rows;
    GraphColumns() = c.columns;
    ASSERT_TRUE(ClearGraphArr(GraphArr()).ok());

    int zeroed = 0;
    for (int32_t i = 0; i <= 30; ++i) {
      for (int32_t j = 0; j <= 30; ++j) {
        const bool inside = i >= 1 && i <= c.rows + 2 && j >= 1 && j <= c.columns + 2;
        const Variant cell = Cell(i, j);
        if (cell == Variant(int16_t{0})) ++zeroed;
        EXPECT_EQ(cell, inside ? Variant(int16_t{0}) : Variant(Text(u"x")))
            << c.rows << " by " << c.columns << ": (" << i << ", " << j << ")";
      }
    }
    EXPECT_EQ(zeroed, c.zeroed) << c.rows << " by " << c.columns;
  }
}

// Limits past the table fail only when the first bad cell is reached, so the cells before it stay
// zeroed. Limits past 32767 fail in the sum itself: 32766 + 2 does not fit. A size of -2 gives the
// limit 0, so the loop does not run and the call succeeds.
TEST_F(GraphTableTest, ClearingLimitsAreCheckedSixteenBitSums) {
  const struct {
    int16_t rows, columns;
    int32_t code;
    int zeroed;  // cells set to 0 before the end
  } cases[] = {
      {29, 3, com::code::kSubscriptOutOfRange, 30 * 5},  // rows 1 to 30, then row 31
      {3, 29, com::code::kSubscriptOutOfRange, 30},      // row 1, columns 1 to 30
      {32766, 3, com::code::kOverflow, 0},                // the row limit itself
      {4, 32766, com::code::kOverflow, 0},                // the column limit of row 1
      {-2, 3, com::code::kOk, 0},
      {4, -2, com::code::kOk, 0},
  };
  for (const auto& c : cases) {
    graphdata::ResetGraphData();
    GraphRows() = c.rows;
    GraphColumns() = c.columns;
    EXPECT_EQ(ClearGraphArr(GraphArr()).code(), c.code) << c.rows << " by " << c.columns;
    int zeroed = 0;
    for (int32_t i = 0; i <= 30; ++i) {
      // Cells of a new table are empty, which does not compare equal to the integer 0, so only
      // cells that were written are counted.
      for (int32_t j = 0; j <= 30; ++j) zeroed += Cell(i, j) == Variant(int16_t{0});
    }
    EXPECT_EQ(zeroed, c.zeroed) << c.rows << " by " << c.columns;
  }
}

}  // namespace
}  // namespace graphdata_test
