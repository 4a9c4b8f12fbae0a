// RunScenario: a scenario (scenario.h) carried out in a real host session,
// without a screen, and the transcript of what happened.
//
// The host is the real one: a HostSession over the scenario's repository
// with its selection and faults, views in HeadlessViews windows, the add-in
// given (the first one the registry lists, for `kiv run`), and whatever the
// add-in and its views create through the object model (the real graph view
// and chart). The session's own services are in place while it runs:
// message boxes are recorded and answered with OK, failed event handlers are
// recorded, and the printer is the desktop printer writing PDFs into a
// temporary folder (removed afterwards), watched so that the transcript can
// tell what reached it.
//
// The transcript has one JSON object per step, one per line, written as each
// step ends, with its keys in this order:
//
//   step        the step's number, from 1
//   do          the step's name
//   status      "ok", or the failure's name (com::Status::name(): "host
//               failure", "type mismatch", ...): of the add-in's entry point
//               for connect, menu_items and click; of the event handler as
//               it reached the event-failure sink for update, change_chart,
//               print and resize; "ok" for the others
//   result      connect and menu_items only: null for an empty variant (and
//               for a call that failed), a string for a text, {"lbound": L,
//               "items": [...]} for an array
//   messages    [{"text", "style"}, ...] boxes shown during the step; left out
//               when none
//   opened      [{"view", "title", "class"}, ...] views opened during the step;
//               left out when none
//   printed     print only, when anything reached the printer:
//               {"picture": [PW, PH], "area_width": W, "drawn": [LEFT, TOP,
//               WIDTH, HEIGHT] or null, "ended": true or false}
//   host_calls  {OP: COUNT, ...} the eleven host operations made during the
//               step, in the order of host/repository.h, zero counts left out
//   view        inspect only: {"chart": {...}, "layout": {...}}
//
// "printed": picture is the picture handed to the printer (the clipboard's,
// when nothing was drawn), in its own HIMETRIC units; area_width the last
// drawing-area width read (null when none was); drawn the rectangle of the
// drawing, in the printer's twips; ended whether the document was ended and
// went out. "view": the chart as IChartSnapshot gives it (values as numbers,
// null where never set; null texts as null) and the child controls'
// geometry in twips as IContainer gives it, MSChart1, cmdUpdate, Chart2d,
// cmdPrint first and any others after them. Whole numbers are written
// without a fraction; single-precision values with the fewest digits that
// read back to the same single.
//
// Resizing converts twips to pixels at the view widget's logical dpi,
// rounding to the nearest pixel.
//
// A step that names a view which is not open (or which has no such button)
// ends the run with InvalidData ("steps[2].view: no view 2 is open") after
// the lines of the steps before it. Needs a QApplication.
#ifndef TALLYSCOPE_KIV_SCENARIO_RUNNER_H_
#define TALLYSCOPE_KIV_SCENARIO_RUNNER_H_

#include <iosfwd>
#include <memory>

#include "com/status.h"
#include "kiv/addins/addins.h"
#include "kiv/scenario/scenario.h"

namespace kiv::scenario {

// `repository`, when given, is the session's repository in place of the
// scenario's own, with the selection and the steps' paths found in it anew
// (as `kiv run --repo` runs a scenario over a stored repository).
com::Status RunScenario(Scenario scenario, const addins::AddIn& addin, std::ostream& transcript,
                        std::shared_ptr<const model::Model> repository = nullptr);

}  // namespace kiv::scenario

#endif  // TALLYSCOPE_KIV_SCENARIO_RUNNER_H_
