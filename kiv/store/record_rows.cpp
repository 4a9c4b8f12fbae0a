/*
 * Fills one record from a row of ids, looking up its texts and its group's path, and passes it to
 * the visitor unless a check fails first. The record, test and result are members reused from row
 * to row, so a visitor must copy what it wants to keep past the call.
 */
#include "kiv/store/record_rows.h"

#include <utility>

#include "kiv/store/errors.h"

namespace kiv::store {

RecordRows::RecordRows(bool tests, GroupTree& groups, std::string shown, TextOf text_of,
                       const History::RecordVisit& visit)
    : tests_(tests), groups_(groups), shown_(std::move(shown)), text_of_(std::move(text_of)), visit_(visit) {}

com::Status RecordRows::LookUp(int64_t id, com::Text* out) const {
  *out = com::Text();
  // The text was emptied above, so a negative id leaves none instead of the previous row's.
  if (id < 0) return com::Status::Ok();
  const com::Text* t = text_of_(id);
  if (!t) return Damaged(shown_, "a record refers to a text that is not there");
  *out = *t;
  return com::Status::Ok();
}

com::Status RecordRows::Deliver(const RecordRow& r) {
  record_.item = r.item;
  // Groups 5, 5, 7 in turn ask for two paths, not three.
  if (r.group != group_of_path_) {
    group_of_path_ = r.group;
    group_path_ = groups_.PathOf(r.group);
  }
  record_.path = group_path_;
  record_.path += '/';
  record_.path += r.name;
  COM_RETURN_IF_ERROR(LookUp(r.status, &record_.status));
  if (tests_) {
    record_.kind = static_cast<int32_t>(r.kind);
  } else {
    COM_RETURN_IF_ERROR(LookUp(r.kind, &record_.category));
  }
  if (r.has_test) {
    test_.id = r.case_id;
    test_.path = record_.path;
    test_.in_tree = true;
    test_.current_run = r.current_run;
    test_.latest_run = r.latest_run;
    test_.last_pass_run = r.last_pass_run;
    test_.fail_since_run = r.fail_since_run;
  }
  if (r.has_result) {
    // Checked before the cast below, so no number outside the enum's range reaches a visitor.
    if (r.outcome < 0 || r.outcome > kLastOutcome) {
      return Damaged(shown_, "a result has an outcome kiv does not know");
    }
    result_.run = r.run;
    result_.case_id = r.case_id;
    COM_RETURN_IF_ERROR(LookUp(r.result_status, &result_.status));
    result_.kind = static_cast<int32_t>(r.result_kind);
    result_.outcome = static_cast<Outcome>(r.outcome);
    result_.duration = r.duration;
    result_.attempts = static_cast<int32_t>(r.attempts);
    result_.detail = r.detail;
  }
  // Counted before the visit, so a row whose visit fails still counts, while a damaged one does
  // not.
  ++delivered_;
  return visit_(record_, r.has_test ? &test_ : nullptr, r.has_result ? &result_ : nullptr);
}

}  // namespace kiv::store
