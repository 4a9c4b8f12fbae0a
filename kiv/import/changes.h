// ImportChanges: what one import brings to a repository, and the repository
// it makes of the one there is.
//
// Readers (junit_xml.h, csv_records.h) add to it: groups by name below their
// parent, items by name in their group (asking for one that is there already
// gives it back), and records of items. Apply then builds the repository to
// write from the current one:
//
//   - the groups and items the changes name are found by name in the current
//     tree (the first of equal names, as a path finds them) or added after
//     the current ones, in the order the changes first named them;
//   - an item the changes give test records has exactly those test records
//     afterwards; one they give maintenance records has exactly those
//     maintenance records; its other kind of records stays as it was;
//   - a group marked replaced keeps its place but loses its current items and
//     groups: only what the changes bring is in it afterwards;
//   - everything else stays as it was, in its order.
//
// So applying the same changes again leaves the repository as it is: the
// records of every item they name are theirs, however often they come.
//
// An import of test results also brings a run (kiv/store/new_run.h): one
// result per item it names, with what the file says beyond the record
// (outcome, duration, messages). A second result for the same item, which
// a file may hold (the same case twice), takes the first one's place and
// counts as another attempt. Apply hands the run over with the repository
// it builds. The repository built records how it continues the current one
// (store::Origins); when the current repository is changed in place
// (Contents::changes_in_place), the records it keeps are left out of it,
// not read.
//
// What the changes bring is kept as a repository to be written
// (compact_repository.h), records in columns with each item's span: a first
// import, into no repository, hands it over as it is rather than copying
// it, so that importing a large file holds the repository it writes once,
// in about the room the file takes. A merge builds the new repository in the
// same shape.
//
// Names are taken as given; the readers see to "/" and to empty names.
// Not thread-safe.
#ifndef TALLYSCOPE_KIV_IMPORT_CHANGES_H_
#define TALLYSCOPE_KIV_IMPORT_CHANGES_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "com/status.h"
#include "kiv/store/compact_repository.h"
#include "kiv/model/json.h"
#include "kiv/model/model.h"
#include "kiv/store/contents.h"

namespace kiv::import {

class ImportChanges {
 public:
  // Groups nest at most this deep (a top-level group is level 1), as deep
  // as a repository written as JSON may.
  static constexpr int kMaxDepth = model::kMaxGroupDepth;

  ImportChanges();
  ~ImportChanges();
  ImportChanges(const ImportChanges&) = delete;
  ImportChanges& operator=(const ImportChanges&) = delete;

  // Makes room for what files of `bytes` in all can bring, so that the
  // largest parts are not copied as they grow: each such copy would hold
  // the part twice for a moment. The room is claimed from the system only
  // as it is used.
  void ReserveFor(uint64_t bytes);

  // The group named `name` below `parent` (-1: the top), added when the
  // changes have none yet. InvalidData when it would lie deeper than
  // kMaxDepth.
  com::Status Group(int32_t parent, std::u16string_view name, int32_t* group);
  // The item named `name` of `group`, added when the changes have none yet.
  // Past the most items or name characters a model holds, Apply fails.
  int32_t Item(int32_t group, std::u16string_view name);
  // Marks `group` as replaced (see above).
  void Replace(int32_t group);

  // The id of `text` among the changes' record texts.
  model::TextId Intern(std::u16string_view text);
  void AddTest(int32_t item, int32_t kind, model::TextId status);
  // The one test record `item` gets from these changes: a second call
  // replaces what the first gave (a test a file names twice).
  void SetTest(int32_t item, int32_t kind, model::TextId status);
  // The run these changes record: its time, label and files are the
  // import's to set; results come with AddResult.
  store::NewRun& run();
  bool has_run() const { return run_ != nullptr; }
  // The result of `item` in the run (see above), which ran `attempts`
  // times; `duration` in microseconds or store::kNoDuration. True when
  // the item had a result already, whose place it takes.
  bool AddResult(int32_t item, model::TextId status, int32_t kind, store::Outcome outcome,
                 int64_t duration, store::Detail detail, int32_t attempts = 1);
  // A time a file says it ran at (run_time.h); the earliest is kept.
  void SawTime(int64_t micros) {
    if (!earliest_ || micros < *earliest_) earliest_ = micros;
  }
  const std::optional<int64_t>& earliest_time() const { return earliest_; }
  void AddMaintenance(int32_t item, model::TextId category, model::TextId status);

  // What each input brought, counted as it is added: the input being read
  // is the one SetInput named last (0 before any).
  struct InputTally {
    int64_t cases = 0;  // results added: test cases, or CSV rows of test records
    int64_t passed = 0;
    int64_t failed = 0;
    int64_t errors = 0;
    int64_t not_run = 0;
    int64_t other = 0;  // a CSV status that is none of the three
    int64_t maintenance = 0;
  };
  void SetInput(int32_t input);
  const std::vector<InputTally>& input_tallies() const { return tallies_; }
  // By result of the run: the input its last case came from.
  const std::vector<int32_t>& result_inputs() const { return result_input_; }

  const com::Text& group_name(int32_t group) const;
  int32_t group_parent(int32_t group) const;
  int64_t test_count() const {
    return static_cast<int64_t>(built_.tests().kind.size() + late_tests_.size());
  }
  int64_t maintenance_count() const {
    return static_cast<int64_t>(built_.maintenance().status.size() + late_maintenance_.size());
  }
  int32_t item_count() const { return built_.item_count(); }

  // Builds in *next the repository that `current` (null: there is none)
  // becomes with these changes. Consumes the changes.
  com::Status Apply(const store::Contents* current, std::unique_ptr<store::Contents>* next) &&;
  // The same as a model, for callers that read the result as a host does.
  com::Status Apply(const model::Model* current, std::unique_ptr<model::Model>* next) &&;

 private:
  // A record that came for an item after records of other items: kept
  // aside and put with the item's others when the changes are applied.
  template <class First>
  struct LateRecord {
    int32_t item;
    First first;
    model::TextId status;
  };
  struct GroupKey {
    int32_t parent;
    std::u16string name;
    bool operator==(const GroupKey&) const = default;
  };
  struct GroupKeyHash {
    std::size_t operator()(const GroupKey& key) const;
  };

  std::size_t ItemHash(int32_t group, std::string_view name) const;
  void GrowItemTable();
  // Puts every late record with its item's others.
  void PlaceLateRecords();
  int32_t FindItem(int32_t group, std::string_view utf8_name) const;
  com::Status Merge(const store::Contents& current, std::unique_ptr<store::Contents>* next);

  store::CompactRepository built_;
  std::vector<LateRecord<int32_t>> late_tests_;
  std::vector<LateRecord<model::TextId>> late_maintenance_;
  std::vector<bool> replaced_;  // by group
  std::vector<int32_t> depth_;  // by group: 1 at the top
  std::unordered_map<GroupKey, int32_t, GroupKeyHash> groups_by_name_;
  // Items by (group, name): open addressing over item index + 1 (0: empty),
  // a few bytes per item where a map of strings would take tens.
  std::vector<uint32_t> item_table_;
  std::unordered_map<std::u16string, model::TextId> text_ids_;
  std::shared_ptr<store::NewRun> run_;
  std::optional<int64_t> earliest_;
  std::vector<int32_t> result_of_item_;  // by item: its result in run_, -1 for none
  int32_t input_ = 0;
  std::vector<InputTally> tallies_ = std::vector<InputTally>(1);
  std::vector<int32_t> result_input_;  // by result of run_
  std::string utf8_;  // the name being looked for
  bool too_large_ = false;  // more than a model holds: Apply fails
};

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_CHANGES_H_
