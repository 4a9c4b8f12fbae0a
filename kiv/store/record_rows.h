// RecordRow: a current record's row as the two stores read it for the
// lists of tests (current_records.h), before its texts and its group's
// path are looked up; and RecordRows, which turns such rows into what a
// History::RecordVisit is given.
//
// A file and a server read the rows their own way (a statement's columns,
// a binary COPY, in parts on helper connections) but name a row's texts by
// id and its item's group by id alike, so the turn from ids to texts and
// paths, and the checks that a row refers to what is there, are one piece
// of code for both.
#ifndef TALLYSCOPE_KIV_STORE_RECORD_ROWS_H_
#define TALLYSCOPE_KIV_STORE_RECORD_ROWS_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "com/status.h"
#include "com/text.h"
#include "kiv/store/group_tree.h"
#include "kiv/store/history.h"

namespace kiv::store {

struct RecordRow {
  int64_t item = 0;
  int64_t seq = 0;     // the record's place in its item, where a reader needs it
  int64_t kind = 0;    // a test record's kind, a maintenance record's category's text
  int64_t status = -1;  // a text's id, -1 for none
  int64_t group = 0;   // the item's group
  std::string name;    // the item's name, UTF-8
  bool has_test = false;
  bool has_result = false;
  int64_t case_id = 0, current_run = 0, latest_run = 0, last_pass_run = 0, fail_since_run = 0;
  int64_t run = 0, result_status = -1, result_kind = 0, outcome = 0, attempts = 0, detail = 0;
  std::optional<int64_t> duration;
};

class RecordRows {
 public:
  // The text of an id, null when the store has none of that id.
  using TextOf = std::function<const com::Text*(int64_t id)>;

  // Rows of test records when `tests`, else of maintenance records; paths
  // from `groups`; `shown` names the repository in a damage's sentence.
  // Each row is handed to `visit`, which must outlive this.
  RecordRows(bool tests, GroupTree& groups, std::string shown, TextOf text_of,
             const History::RecordVisit& visit);

  // Hands `row` on, or fails: a row that refers to a text that is not
  // there, or to an outcome kiv does not know, is damage.
  com::Status Deliver(const RecordRow& row);

  // How many rows were handed on.
  std::size_t delivered() const { return delivered_; }

 private:
  com::Status LookUp(int64_t id, com::Text* out) const;

  const bool tests_;
  GroupTree& groups_;  // it keeps the paths it has made
  const std::string shown_;
  const TextOf text_of_;
  const History::RecordVisit& visit_;
  std::size_t delivered_ = 0;
  // The path of the last row's group, since rows come item by item.
  int64_t group_of_path_ = -1;
  std::string group_path_;
  CurrentRecord record_;
  Case test_;
  Result result_;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_RECORD_ROWS_H_
