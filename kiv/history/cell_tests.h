// The tests a chart's cell counts: the records of the view's report kind
// below the group it counted whose kind (or category) and status the
// add-in puts in that cell. What the window's drill-down lists when a bar,
// a slice, a point or a table cell is clicked.
//
// The add-in places a record by its codes (graphdata/codes.h): a test
// record in row Kind and column TestStatusCode(Status), a maintenance
// record in row MaintTypeCode(Category) and column MaintStatusCode(Status);
// the chart draws code k's row as its row k and code s's column as its
// column s, under the labels the add-in writes for them (graph_table.h).
// The lookup uses those very functions and labels, so that it lists what
// the add-in counted, record for record: a cell's total is its count in
// the chart, and the totals of every drawn cell add up to what the chart
// shows (report_coverage.h), the records it leaves out being in no cell.
//
// It reads the repository as it is now; a view drawn before the repository
// changed counts what was there then, until its Update.
#ifndef TALLYSCOPE_KIV_HISTORY_CELL_TESTS_H_
#define TALLYSCOPE_KIV_HISTORY_CELL_TESTS_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/history/lists.h"

namespace kiv::history {

// A cell by its codes: row code (a test record's kind, a maintenance
// record's type code) and column code (its status code); codes from 1 are
// drawn, 0 is counted but never drawn.
struct Cell {
  int32_t row = 0;
  int32_t column = 0;
};

// The cell of the report `report` ("Tests" or "Maintenance", graphdata/
// report_kinds.h) that the chart labels `row_label` and `column_label`;
// false for a report the host does not know or labels that are none of
// its rows and columns.
bool CellOfLabels(const com::Text& report, const com::Text& row_label, const com::Text& column_label,
                  Cell* cell);

struct CellQuery {
  com::Text report;   // "Tests" or "Maintenance"
  std::string group;  // the group the view counted; "" for the whole repository
  Cell cell;
  std::size_t most = std::numeric_limits<std::size_t>::max();
};

struct CellRow {
  std::string path;
  com::Text status;
  int32_t kind = 0;    // a test record's
  com::Text category;  // a maintenance record's
  // A test record's current result, when the history has one.
  bool has_result = false;
  std::optional<int64_t> duration;  // microseconds
  store::Outcome outcome = store::Outcome::kNone;
  std::string message;  // message_line.h
  int64_t detail = 0;
};

struct CellTests {
  bool known_report = true;  // false: a report of neither kind, which counts nothing
  bool group_found = true;
  std::vector<CellRow> rows;  // at most `most`, in the repository's order
  int64_t total = 0;          // the records the cell counts
};

com::Status ListCellTests(Lists& lists, const CellQuery& query, CellTests* cell);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_CELL_TESTS_H_
