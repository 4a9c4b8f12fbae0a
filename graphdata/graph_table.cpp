/*
 * Works on whatever table the caller passes in, but takes the extent to clear from the module's
 * GraphRows() and GraphColumns(), so the size has to be set before clearing. Both report kinds
 * label the same eleven cells from one constant list, so labelling for one kind replaces each
 * label of the other. The first failing cell access or sum ends the work and its status is
 * returned.
 */
#include "graphdata/graph_table.h"

#include <cstdint>

#include "com/checked.h"
#include "graphdata/module_state.h"
#include "graphdata/report_kinds.h"

namespace graphdata {
namespace {

struct LabelCell {
  int32_t row;
  int32_t column;
  const char16_t* tests;
  const char16_t* maintenance;
};

// In the order they are written. "Deffered" is the label the chart has
// always shown for a deferred test; the single blanks label codes without a
// name of their own.
constexpr LabelCell kLabels[] = {
    {0, 1, u"Not run", u"New"},
    {0, 2, u"Pass", u"Verified"},
    {0, 3, u"Failed", u"Complete"},
    {0, 4, u"Deffered", u""},
    {0, 5, u"Cancelled", u""},
    {0, 6, u" ", u""},
    {1, 0, u"Unit", u"Defects"},
    {2, 0, u"Integration", u"Changes"},
    {3, 0, u"System", u"Issues"},
    {4, 0, u"Acceptance", u"Tasks"},
    {5, 0, u"Scenario", u" "},
};

// A blank label is written as an empty text and not skipped; that is what removes "Deffered" when
// "Maintenance" follows "Tests".
com::Status WriteLabels(bool tests, com::SafeArray& GraphArr) {
  for (const LabelCell& label : kLabels) {
    com::Variant* cell;
    COM_RETURN_IF_ERROR(GraphArr.At(label.row, label.column, &cell));
    *cell = com::Text(tests ? label.tests : label.maintenance);
  }
  return com::Status::Ok();
}

}  // namespace

com::Status LabelGraphArr(const com::Text& Source, com::SafeArray& GraphArr) {
  if (Source == kTestsReport) return WriteLabels(true, GraphArr);
  if (Source == kMaintenanceReport) return WriteLabels(false, GraphArr);
  return com::Status::Ok();
}

com::Status ClearGraphArr(com::SafeArray& GraphArr) {
  int16_t last_row = 0;
  // 5 rows give the limit 7. 32766 rows overflow here, before a cell is touched.
  COM_RETURN_IF_ERROR(com::CheckedAdd(GraphRows(), int16_t{2}, &last_row));
  for (int16_t i = 1; i <= last_row;) {
    int16_t last_column = 0;
    COM_RETURN_IF_ERROR(com::CheckedAdd(GraphColumns(), int16_t{2}, &last_column));
    for (int16_t j = 1; j <= last_column;) {
      com::Variant* cell;
      COM_RETURN_IF_ERROR(GraphArr.At(i, j, &cell));
      *cell = int16_t{0};
      COM_RETURN_IF_ERROR(com::CheckedAdd(j, int16_t{1}, &j));
    }
    COM_RETURN_IF_ERROR(com::CheckedAdd(i, int16_t{1}, &i));
  }
  return com::Status::Ok();
}

}  // namespace graphdata
