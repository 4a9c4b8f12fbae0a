// The report run and its refresh: from the host's current group to a drawn
// chart.
//
// ShowGraph is the run that a menu click starts once the new view is in
// GraphControl(): it keeps the repository, sizes the table for the report
// kind ("Tests": 5 rows by 6 columns; any other kind 4 by 3), labels and
// zeroes it, walks the host's current group and has GraphControl() draw the
// table.
//
// RefreshGraph is the body of a view's "Update" (cmdUpdate_click): it zeroes
// the counts, walks the repository's current group as it is now, and draws
// again. With one view open it does exactly that, with the size and labels
// of the latest run, into that view. With several, the view whose button was
// pressed is redrawn with its own report kind: when its GraphSource is
// exactly "Tests" or "Maintenance", the size and labels are first set again
// for that kind (which changes nothing when it is the kind of the latest
// run); any other GraphSource (empty after a failed run, or a kind that
// counts nothing) keeps the size and labels of the latest run.
//
// Nothing is caught: a failure ends the run at once and what was done before
// it stays (GraphRepository, the size, labels, zeroed cells and the counts
// added so far). A run or refresh without a repository, a current group that
// is no object, and drawing with no view all end with code::kNoObject; a
// current group that is no RepoGroup with code::kTypeMismatch.
#ifndef TALLYSCOPE_GRAPHDATA_GRAPH_RUN_H_
#define TALLYSCOPE_GRAPHDATA_GRAPH_RUN_H_

#include "com/ref.h"
#include "com/status.h"
#include "com/text.h"
#include "host/repository.h"
#include "view/graph_view.h"

namespace graphdata {

// Both arguments by reference; neither is written.
com::Status ShowGraph(com::Ref<host::IRepository>& Repository, com::Text& Source);

// `pressed_view` is the view whose "Update" ran (empty: GraphControl()),
// `GraphSource` that view's own field, passed on by reference to the walk
// and the drawing.
com::Status RefreshGraph(const com::Ref<view::IUserControl1>& pressed_view,
                         com::Text& GraphSource);

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_GRAPH_RUN_H_
