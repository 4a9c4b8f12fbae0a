// GraphData: the module of plain procedures and module state behind every
// report: the graph table and its sizes (module_state.h), labelling and
// clearing the table (graph_table.h), the status and type codes (codes.h),
// the walk over the host's repository (walk.h), the report kinds
// (report_kinds.h), and the report run and refresh (graph_run.h).
#ifndef TALLYSCOPE_GRAPHDATA_GRAPH_DATA_H_
#define TALLYSCOPE_GRAPHDATA_GRAPH_DATA_H_

#include "graphdata/codes.h"
#include "graphdata/graph_run.h"
#include "graphdata/graph_table.h"
#include "graphdata/module_state.h"
#include "graphdata/report_kinds.h"
#include "graphdata/walk.h"

#endif  // TALLYSCOPE_GRAPHDATA_GRAPH_DATA_H_
