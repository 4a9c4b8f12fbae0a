// Labelling and clearing the graph table for a report.
//
// A report run labels the table for its kind and zeroes the count cells of
// its size; the refresh zeroes without labelling. Labels are written into
// row 0 (column codes 1 to 6) and column 0 (row codes 1 to 5); counts are
// kept one index further on, so row 1 and column 1 hold the counts of code 0
// and are zeroed but never drawn.
//
// Both work on the caller's table in place. Every cell access checks both
// indices against the table's bounds; the loop limits of the clearing are
// signed 16-bit sums that fail with Overflow when they leave that range.
#ifndef TALLYSCOPE_GRAPHDATA_GRAPH_TABLE_H_
#define TALLYSCOPE_GRAPHDATA_GRAPH_TABLE_H_

#include "com/safe_array.h"
#include "com/status.h"
#include "com/text.h"

namespace graphdata {

// Writes the eleven labels of report kind "Tests" or "Maintenance" (the
// exact, case-sensitive text) into (0, 1) to (0, 6), then (1, 0) to (5, 0).
// Any other kind writes nothing. Counts are not touched.
com::Status LabelGraphArr(const com::Text& Source, com::SafeArray& GraphArr);

// Sets rows 1 to GraphRows() + 2 by columns 1 to GraphColumns() + 2 (rows
// outer) to the 16-bit integer 0. The row limit is worked out once, the
// column limit at the start of each row. Cells written before a failure keep
// their 0.
com::Status ClearGraphArr(com::SafeArray& GraphArr);

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_GRAPH_TABLE_H_
