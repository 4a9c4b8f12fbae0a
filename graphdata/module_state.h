// The module state of GraphData: the one graph table and what the latest
// report run left for the refresh.
//
// There is one set of these for the whole component, shared by every graph
// view. They are made when the component loads (the table 31 by 31 empty
// cells, both indices 0 to 30; the sizes 0; both references empty) and live
// until it unloads. Nothing clears GraphRepository or GraphControl: each keeps
// its object alive until the next run or click stores another one.
//
// Everything runs on the host's user-interface thread, one call at a time;
// the state takes no locks.
//
// Names. The component keeps the names it was published with: GraphArr and
// the other module variables, UserControl1 and MSChart1, cmdUpdate_click and
// the other handlers, Kiv_MenuClick, and PascalCase parameters (Source,
// Repository). Hosts and scripts reach them late-bound, by these very names,
// and the code reads against the component's documents name for name. The
// host program and the platform, which publish nothing by name, follow the
// house style.
//
//   graphdata::GraphRows() = 5;
//   COM_RETURN_IF_ERROR(graphdata::LabelGraphArr(Source, graphdata::GraphArr()));
#ifndef TALLYSCOPE_GRAPHDATA_MODULE_STATE_H_
#define TALLYSCOPE_GRAPHDATA_MODULE_STATE_H_

#include <cstdint>

#include "com/ref.h"
#include "com/safe_array.h"
#include "host/repository.h"
#include "graphdata/graph_view.h"

namespace graphdata {

// Labels in row 0 and column 0, the count of row code k and column code s in
// cell (k + 1, s + 1).
com::SafeArray& GraphArr();
// Chart rows and columns of the latest report run.
int16_t& GraphRows();
int16_t& GraphColumns();
// The host's repository of the latest run; the refresh asks it for the
// current group.
com::Ref<host::IRepository>& GraphRepository();
// The graph view opened by the latest menu click.
com::Ref<IUserControl1>& GraphControl();

// Puts the state back as it was at load, releasing both references. For the
// component's unload and for tests; never called while a run is under way.
void ResetGraphData();

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_MODULE_STATE_H_
