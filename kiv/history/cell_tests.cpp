/*
 * Maps a cell of a report's table to the records counted in it, for the tests and maintenance
 * reports only. CellOfLabels finds a cell's row and column from its labels, and ListCellTests
 * takes a cell and gives its total and its rows. The listing works in two passes: the counts yield
 * the total and the status and category texts that fall in the cell, and these texts then narrow
 * the reading of the records. Message lines are added last, in one lookup for all rows.
 */
#include "kiv/history/cell_tests.h"

#include <algorithm>
#include <unordered_map>

#include "com/safe_array.h"
#include "graphdata/codes.h"
#include "graphdata/graph_table.h"
#include "graphdata/report_kinds.h"
#include "kiv/history/message_line.h"

namespace kiv::history {
namespace {

constexpr int32_t kTableUpper = 30;  // the graph table's indices run 0 to 30

bool IsTests(const com::Text& report) { return report == com::Text(graphdata::kTestsReport); }
bool IsMaintenance(const com::Text& report) { return report == com::Text(graphdata::kMaintenanceReport); }

// Several counts can share a status or category, so the filter lists are kept free of repeats.
void AddOnce(std::vector<com::Text>* texts, const com::Text& text) {
  if (std::none_of(texts->begin(), texts->end(), [&](const com::Text& t) { return t.view() == text.view(); })) {
    texts->push_back(text);
  }
}

}  // namespace

bool CellOfLabels(const com::Text& report, const com::Text& row_label, const com::Text& column_label,
                  Cell* cell) {
  if (!IsTests(report) && !IsMaintenance(report)) return false;
  com::SafeArray table{{0, kTableUpper}, {0, kTableUpper}};
  if (!graphdata::LabelGraphArr(report, table).ok()) return false;
  // An entry that is absent or not a text matches no label.
  const auto label = [&](int32_t i, int32_t j, const com::Text& wanted) {
    const com::Variant* v = table.Find(i, j);
    return v && v->type() == com::VarType::kText && v->text().view() == wanted.view();
  };
  std::optional<int32_t> row, column;
  // Row labels stand in column 0 and column labels in row 0, both from index 1. Labels found at
  // (3, 0) and (0, 2) give the cell {3, 2}; of equal labels the first one counts.
  for (int32_t k = 1; k <= kTableUpper && !row; ++k) {
    if (label(k, 0, row_label)) row = k;
  }
  for (int32_t s = 1; s <= kTableUpper && !column; ++s) {
    if (label(0, s, column_label)) column = s;
  }
  // Both labels must be found; otherwise *cell is left as the caller had it.
  if (!row || !column) return false;
  *cell = {*row, *column};
  return true;
}

// An unknown report or group is an answer, not an error: the status is Ok and known_report or
// group_found tells the caller.
com::Status ListCellTests(Lists& lists, const CellQuery& query, CellTests* cell) {
  *cell = {};
  const bool tests = IsTests(query.report);
  if (!tests && !IsMaintenance(query.report)) {
    cell->known_report = false;
    return com::Status::Ok();
  }
  const store::RecordKind kind = tests ? store::RecordKind::kTests : store::RecordKind::kMaintenance;
  // The texts below the group that the add-in's codes put in the cell.
  std::vector<store::RecordCount> counts;
  COM_RETURN_IF_ERROR(lists.history().CountRecords(kind, query.group, &cell->group_found, &counts));
  if (!cell->group_found) return com::Status::Ok();
  store::RecordQuery records;
  records.records = kind;
  records.group_path = query.group;
  records.most = query.most;
  for (const store::RecordCount& c : counts) {
    // For tests the kind is itself the row number, while a maintenance category has to be turned
    // into a code first.
    const int32_t row = tests ? c.kind : graphdata::MaintTypeCode(c.category);
    const int32_t column = tests ? graphdata::TestStatusCode(c.status) : graphdata::MaintStatusCode(c.status);
    if (row != query.cell.row || column != query.cell.column) continue;
    // The counts are the chart's own, whatever part of the list is read.
    cell->total += c.records;
    AddOnce(&records.statuses, c.status);
    if (!tests) AddOnce(&records.categories, c.category);
  }
  // A limit of 0 asks for the total alone. Without a matching status no count fell in the cell, so
  // there is nothing to read.
  if (records.statuses.empty() || query.most == 0) return com::Status::Ok();
  if (tests) records.kinds = {query.cell.row};
  bool has_runs = false;
  COM_RETURN_IF_ERROR(lists.HasRuns(&has_runs));
  records.with_history = has_runs;
  store::RecordsAnswer answer;
  std::vector<int64_t> details;
  COM_RETURN_IF_ERROR(lists.history().CurrentRecords(
      records, &answer,
      [&](const store::CurrentRecord& r, const store::Case*, const store::Result* result) {
        // The codes decide, as they do for the add-in; the filters above
        // only spare reading the records of other cells.
        const int32_t row = tests ? r.kind : graphdata::MaintTypeCode(r.category);
        const int32_t column = tests ? graphdata::TestStatusCode(r.status) : graphdata::MaintStatusCode(r.status);
        if (row != query.cell.row || column != query.cell.column) return com::Status::Ok();
        CellRow out;
        out.path = r.path;
        out.status = r.status;
        out.kind = r.kind;
        out.category = r.category;
        // A record may come without a result; its row is still listed, but has_result is not set.
        if (result) {
          out.has_result = true;
          out.duration = result->duration;
          out.outcome = result->outcome;
          out.detail = result->detail;
          // The ids are gathered here so that the message lines can be fetched together after the
          // reading ends.
          details.push_back(result->detail);
        }
        cell->rows.push_back(std::move(out));
        return com::Status::Ok();
      }));
  std::unordered_map<int64_t, std::string> lines;
  COM_RETURN_IF_ERROR(MessageLines(lists.history(), details, &lines));
  for (CellRow& row : cell->rows) {
    // A row whose detail has no line in the map keeps its message unset.
    if (const auto it = lines.find(row.detail); it != lines.end()) row.message = it->second;
  }
  return com::Status::Ok();
}

}  // namespace kiv::history
