// The chart control's dispatch interface: the class name, the published
// member numbers, and the members of its sub-objects.
//
// The graph view calls the chart only by these numbers, late-bound, with the
// argument types and passing listed here; a chart control serves exactly
// these members under the class name kClassName.
#ifndef TALLYSCOPE_CHART_MEMBERS_H_
#define TALLYSCOPE_CHART_MEMBERS_H_

#include "com/dispatch.h"

namespace chart {

inline constexpr char16_t kClassName[] = u"MSChart20Lib.MSChart";

// Members of the chart itself.                      kind  arguments
inline constexpr com::DispId kChartKind = 3;      // put   Int32 by value, 0 to 9
inline constexpr com::DispId kColumnTotal = 5;    // put   Int16 by reference
inline constexpr com::DispId kRowTotal = 13;      // put   Int16 by reference
inline constexpr com::DispId kCursorColumn = 4;   // put   Int16 by reference, from 1
inline constexpr com::DispId kCursorRow = 12;     // put   Int16 by reference, from 1
inline constexpr com::DispId kCursorValue = 9;    // put   Text by value (a decimal count)
inline constexpr com::DispId kDisplaySwitch = 19; // put   Bool by value
inline constexpr com::DispId kHeadingObject = 26; // get   -> heading (title) object
inline constexpr com::DispId kPlotObject = 40;    // get   -> plot object
inline constexpr com::DispId kGridObject = 39;    // get   -> data-grid object
inline constexpr com::DispId kCopyPicture = 50;   // method, no arguments
inline constexpr com::DispId kCodedAction = 56;   // method: Int16 code by value, then four
                                                  //   Int16 by reference
inline constexpr com::DispId kClosingAction = 49; // method, no arguments

// Heading (title) object.
inline constexpr com::DispId kHeadingText = 1;        // put  Text by value
// Plot object.
inline constexpr com::DispId kAxisObject = 1;         // get  Int32 axis (0 or 1) by value,
                                                      //      optional Variant index -> axis
// Axis object.
inline constexpr com::DispId kAxisHeadingObject = 1;  // get  -> axis heading object
// Axis heading object.
inline constexpr com::DispId kAxisHeadingText = 1;    // put  Text by value
// Data-grid object.
inline constexpr com::DispId kRowLabel = 1;     // put  Int16 row from 1, Int16 label index (1),
                                                //      Text by value
inline constexpr com::DispId kColumnLabel = 2;  // put  Int16 column from 1, Int16 label index (1),
                                                //      Text by value

// Axis numbers for kAxisObject.
inline constexpr int32_t kCategoryAxis = 0;  // along which the rows stand
inline constexpr int32_t kValueAxis = 1;     // the counts

}  // namespace chart

#endif  // TALLYSCOPE_CHART_MEMBERS_H_
