// The report run and its refresh: from the host's current group to a drawn
// chart.
//
// ShowGraph is the run that a menu click starts once the new view is in
// GraphControl(): it keeps the repository, sizes the table for the report
// kind ("Tests": 5 rows by 6 columns; any other kind 4 by 3), labels and
// zeroes it, tells the view the kind, walks the host's current group and
// has GraphControl() draw the table.
//
// RefreshGraph is the body of a view's "Update" (cmdUpdate_click): it zeroes
// the counts, walks the repository's current group as it is now, and draws
// again. In the view the latest menu click opened (the only one, with one
// view open) it does exactly that in the shared table, with the size and
// labels of the latest run. In an older view the pressed view is redrawn as
// its own report: sized for the kind its run prepared ("Tests" 5 by 6,
// anything else 4 by 3), labelled for it (a kind that is neither report has
// no labels: empty ones), counted for its GraphSource in a table of its own;
// the shared table, GraphRows and GraphColumns are left as the latest run
// left them, whatever happens. The kind its run prepared is the view's
// GraphSource, unless the run failed before the view drew: then GraphSource
// is empty, and the view is redrawn as it would be were it the latest, under
// its run's size and labels with nothing counted (IReportRunTarget,
// graph_view.h, keeps that kind for the views that offer it).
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
#include "graphdata/graph_view.h"

namespace graphdata {

// Both arguments by reference; neither is written.
com::Status ShowGraph(com::Ref<host::IRepository>& Repository, com::Text& Source);

// `pressed_view` is the view whose "Update" ran (empty: GraphControl()),
// `GraphSource` that view's own field, passed on by reference to the walk
// and the drawing.
com::Status RefreshGraph(const com::Ref<IUserControl1>& pressed_view,
                         com::Text& GraphSource);

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_GRAPH_RUN_H_
