/*
 * Builds test rows from one of two sources, the current records or the results of one run, and
 * fills in the message lines last, with one lookup for the whole list. For the records the store
 * is handed the filters and the limit; for a run they are applied here, as its results are read
 * and joined to their cases. With no runs at all the messages are skipped.
 */
#include "kiv/history/test_list.h"

#include <algorithm>
#include <unordered_map>

#include "kiv/history/message_line.h"

namespace kiv::history {
namespace {

// The status a failed test has: what the store counts as failed
// (store::VerdictOf) and the add-in in its "Failed" column.
constexpr char16_t kFailStatus[] = u"Fail";

// An empty list lets anything through, and both lists must agree: statuses {Fail} with no kinds
// takes a failed result of any kind.
bool Matches(const std::vector<com::Text>& statuses, const std::vector<int32_t>& kinds,
             const com::Text& status, int32_t kind) {
  if (!statuses.empty() &&
      std::none_of(statuses.begin(), statuses.end(),
                   [&](const com::Text& s) { return s.view() == status.view(); })) {
    return false;
  }
  return kinds.empty() || std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// Copies what comes from the result in either listing. Status and kind are left to the caller,
// because a current record's row takes them from the record.
void TakeResult(const store::Result& r, TestRow* row) {
  row->has_result = true;
  row->run = r.run;
  row->outcome = r.outcome;
  row->duration = r.duration;
  row->attempts = r.attempts;
  row->detail = r.detail;
}

com::Status FillMessages(Lists& lists, std::vector<TestRow>* rows) {
  std::vector<int64_t> details;
  // Rows without a result pass 0 here; a detail for which no line is found leaves the message
  // empty.
  for (const TestRow& row : *rows) details.push_back(row.detail);
  std::unordered_map<int64_t, std::string> lines;
  COM_RETURN_IF_ERROR(MessageLines(lists.history(), details, &lines));
  for (TestRow& row : *rows) {
    if (const auto it = lines.find(row.detail); it != lines.end()) row.message = it->second;
  }
  return com::Status::Ok();
}

com::Status ListCurrent(Lists& lists, const TestQuery& query, const std::vector<com::Text>& statuses,
                        TestList* list) {
  bool has_runs = false;
  COM_RETURN_IF_ERROR(lists.HasRuns(&has_runs));
  store::RecordQuery records;
  records.group_path = query.group;
  records.statuses = statuses;
  records.kinds = query.kinds;
  records.most = query.most;
  records.with_history = has_runs;
  store::RecordsAnswer answer;
  COM_RETURN_IF_ERROR(lists.history().CurrentRecords(
      records, &answer,
      [&](const store::CurrentRecord& record, const store::Case* test, const store::Result* result) {
        TestRow row;
        row.path = record.path;
        row.status = record.status;
        row.kind = record.kind;
        // Test and result may each be null, as for a record the history does not know; the row
        // then keeps its defaults.
        if (test) {
          row.fail_since = test->fail_since_run;
          row.last_pass = test->last_pass_run;
        }
        if (result) TakeResult(*result, &row);
        list->rows.push_back(std::move(row));
        return com::Status::Ok();
      }));
  list->group_found = answer.group_found;
  list->total = answer.total;
  if (!has_runs) {
    list->from_records = true;
    list->note = lists.NoRunsSentence("no test has a duration, a message or a run it fails since; these are its current records");
    return com::Status::Ok();
  }
  return FillMessages(lists, &list->rows);
}

com::Status ListRun(Lists& lists, const TestQuery& query, const std::vector<com::Text>& statuses,
                    TestList* list) {
  const store::Run* run = nullptr;
  COM_RETURN_IF_ERROR(lists.FindRun(*query.run, &run));
  // A run that is not there is an error, while an unknown group is an answer with group_found
  // false.
  if (!run) {
    return com::Status::InvalidArgument(lists.repository() + ": no run " + std::to_string(*query.run));
  }
  COM_RETURN_IF_ERROR(lists.GroupKnown(query.group, &list->group_found));
  if (!list->group_found) return com::Status::Ok();
  std::vector<store::Result> results;
  COM_RETURN_IF_ERROR(lists.history().ResultsOfRun(run->number, [&](const store::Result& r) {
    if (Matches(statuses, query.kinds, r.status, r.kind)) results.push_back(r);
    return com::Status::Ok();
  }));
  std::vector<int64_t> ids;
  ids.reserve(results.size());
  for (const store::Result& r : results) ids.push_back(r.case_id);
  std::unordered_map<int64_t, store::Case> cases;
  COM_RETURN_IF_ERROR(lists.history().CasesById(ids, [&](const store::Case& c) {
    // Results whose case lies outside the group get no entry here and are passed over below,
    // before they count.
    if (Below(c.path, query.group)) cases.emplace(c.id, c);
    return com::Status::Ok();
  }));
  // Walks the results, not the map, to keep the order the store gave them in.
  for (const store::Result& r : results) {
    const auto it = cases.find(r.case_id);
    if (it == cases.end()) continue;
    // Counted before the limit: 5 matching results with most = 2 give total 5 and 2 rows.
    ++list->total;
    if (list->rows.size() >= query.most) continue;
    TestRow row;
    row.path = it->second.path;
    row.status = r.status;
    row.kind = r.kind;
    row.in_tree = it->second.in_tree;
    TakeResult(r, &row);
    list->rows.push_back(std::move(row));
  }
  return FillMessages(lists, &list->rows);
}

}  // namespace

com::Status ListTests(Lists& lists, const TestQuery& query, TestList* list) {
  *list = {};
  std::vector<com::Text> statuses = query.statuses;
  // Adds to the statuses asked for, so Pass together with failed lists both.
  if (query.failed) statuses.emplace_back(kFailStatus);
  return query.run ? ListRun(lists, query, statuses, list) : ListCurrent(lists, query, statuses, list);
}

}  // namespace kiv::history
