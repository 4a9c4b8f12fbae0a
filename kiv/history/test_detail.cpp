/*
 * Puts together what is known of one test from two sources: the current records, looked up by
 * group and item name, and the history, looked up by the whole path. Either may know the test
 * without the other.
 */
#include "kiv/history/test_detail.h"

#include <algorithm>
#include <unordered_map>

namespace kiv::history {

com::Status ShowTest(Lists& lists, std::string_view path, std::size_t runs, TestDetail* detail) {
  *detail = {};
  detail->path = std::string(path);
  // The last slash parts item from group: "a/b/c" gives group "a/b" and item "c". For a path
  // without a slash no records are looked up.
  const std::size_t slash = path.rfind('/');
  if (slash != std::string_view::npos) {
    store::RecordQuery query;
    query.group_path = std::string(path.substr(0, slash));
    query.item_name = std::string(path.substr(slash + 1));
    query.with_history = false;
    store::RecordsAnswer answer;
    COM_RETURN_IF_ERROR(lists.history().CurrentRecords(
        query, &answer, [&](const store::CurrentRecord& r, const store::Case*, const store::Result*) {
          detail->records.push_back({r.kind, r.status});
          return com::Status::Ok();
        }));
  }
  COM_RETURN_IF_ERROR(lists.history().FindCase(path, &detail->test));
  detail->found = detail->test.has_value() || !detail->records.empty();
  bool has_runs = false;
  COM_RETURN_IF_ERROR(lists.HasRuns(&has_runs));
  if (!has_runs) {
    detail->note = lists.NoRunsSentence("the test has no results kept; these are its current records");
    return com::Status::Ok();
  }
  if (!detail->test) {
    // A path neither source knows leaves found false and gets no note; that is no error.
    if (detail->found) {
      detail->note = "The runs kept have no result of " + detail->path +
                     ": its records come from an import that kept no runs.";
    }
    return com::Status::Ok();
  }
  std::vector<store::Result> results;
  // At least one result is asked for even when runs is 0, since latest is taken from the first;
  // the resize at the end cuts the list back.
  COM_RETURN_IF_ERROR(lists.history().ResultsOfCase(detail->test->id, std::max<std::size_t>(runs, 1), &results));
  const std::vector<store::Run>* all = nullptr;
  COM_RETURN_IF_ERROR(lists.Runs(&all));
  std::unordered_map<int64_t, const store::Run*> by_number;
  for (const store::Run& r : *all) by_number[r.number] = &r;
  for (const store::Result& r : results) {
    TestResultLine line;
    if (const auto it = by_number.find(r.run); it != by_number.end()) line.run = *it->second;
    // Set on its own so that the line keeps its run number when the run is not in the list.
    line.run.number = r.run;
    line.status = r.status;
    line.kind = r.kind;
    line.outcome = r.outcome;
    line.duration = r.duration;
    line.attempts = r.attempts;
    line.detail = r.detail;
    detail->results.push_back(std::move(line));
  }
  if (!detail->results.empty()) {
    detail->latest = detail->results.front();
    // 0 means the result has no detail to read.
    if (detail->latest->detail != 0) {
      COM_RETURN_IF_ERROR(lists.history().DetailOf(detail->latest->detail, &detail->detail));
    }
  }
  if (detail->results.size() > runs) detail->results.resize(runs);
  return com::Status::Ok();
}

}  // namespace kiv::history
