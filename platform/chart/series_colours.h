// SeriesColour: the colour of a chart's series (a column; a slice of a pie).
//
// Readers of test and maintenance reports know what colours mean: green is
// good, red is bad, grey did not happen. A series whose label is one of the
// well-known status texts gets the colour of its meaning, wherever its
// column stands; any other label gets the palette's colour for its place,
// so charts of other data look as they always did. Labels are matched
// without regard to case or the blanks around them; a label of blanks only
// (a status that was left empty) is a meaning of its own, the empty label
// is not.
//
//   pass, passed, complete, completed, done         green
//   fail, failed, error                             red
//   not run, skipped                                light grey
//   deferred (also spelt "deffered"), blocked,
//   verified, in progress                           amber
//   cancelled, canceled                             dark grey
//   new, open                                       blue
//   blanks only                                     purple
//
// Those colours are for statuses only. A ring's slices are the table's
// rows, most often test kinds or maintenance types, which are neither good
// nor bad: a slice takes its place's colour from the palette less the
// colours of passing, failing and not running (a "System" slice drawn red
// reads as a failure), unless its label is a status itself.
#ifndef TALLYSCOPE_PLATFORM_CHART_SERIES_COLOURS_H_
#define TALLYSCOPE_PLATFORM_CHART_SERIES_COLOURS_H_

#include <QColor>

#include "com/text.h"

namespace platform::chart {

// The palette's colour for place `index` (from 0), ten colours round.
QColor PaletteColour(int index);

// The colour of the series labelled `label` at place `index`.
QColor SeriesColour(const com::Text& label, int index);

// The colour of the ring's slice labelled `label` at place `index`.
QColor SliceColour(const com::Text& label, int index);

}  // namespace platform::chart

#endif  // TALLYSCOPE_PLATFORM_CHART_SERIES_COLOURS_H_
