// FileLists: what lists of tests ask of a repository file's history
// (History::CurrentRecords and the calls beside it, history.h), answered
// on the history's connection, in its read transaction.
//
// A list of the failing tests of a million is one scan of the test records
// (the narrowest table, four small integers a row) in key order, each
// matching record then joined to its item, its test (by the test's item,
// which is indexed) and its current result (by key); a list below a group
// scans the stretches of item ids the group's subtree holds, which walk
// order keeps few (schema.h). The groups and the texts are read once and
// kept: they are few.
//
// The joins cost a page read or so each, and ten thousand failures of a
// million records are ten thousand pages all over the file. So a large
// list with a filter (the failing tests, a status, a kind) is read in
// parts by item id, each on a connection of its own and a thread of its
// own (as a report's records are, read_connections.h), and put together
// in order. A helper's part counts only when the helper opened the file
// the history did (the same device and inode) and reads it at the same
// generation (schema.h: raised by every write), so that every part is of
// one snapshot; any other part is read on the history's own connection.
// A list without a filter, or with a bound, is read on that connection
// alone and handed over as it is read, never held.
#ifndef TALLYSCOPE_KIV_STORE_FILE_LISTS_H_
#define TALLYSCOPE_KIV_STORE_FILE_LISTS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/status.h"
#include "kiv/store/file_identity.h"
#include "kiv/store/group_tree.h"
#include "kiv/store/history.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

class FileLists {
 public:
  // `db` is the history's, in its read transaction, and outlives this;
  // `keeps_runs` false for a format-1 file (no history tables); `identity`
  // the file's as `db` opened it (zero: read on `db` alone).
  FileLists(Database& db, bool keeps_runs, const FileIdentity& identity = {})
      : db_(db), keeps_runs_(keeps_runs), identity_(identity) {}

  com::Status CurrentRecords(const RecordQuery& query, RecordsAnswer* answer,
                             const History::RecordVisit& visit);
  com::Status CountRecords(RecordKind records, std::string_view group_path, bool* group_found,
                           std::vector<RecordCount>* counts);
  com::Status CasesById(const std::vector<int64_t>& ids,
                        const std::function<com::Status(const Case&)>& visit);
  com::Status FirstMessages(const std::vector<int64_t>& details,
                            const std::function<com::Status(int64_t, const Message&)>& visit);

 private:
  // Inclusive stretches of item ids.
  using Ranges = std::vector<std::pair<int64_t, int64_t>>;
  com::Status LoadGroups();
  com::Status LoadTexts();
  com::Status LoadScopes();
  // The items `group_path` (and `item_name`) covers as stretches of ids;
  // *found false when it names no group.
  com::Status ItemRanges(std::string_view group_path, const std::optional<std::string>& item_name,
                         bool* found, Ranges* ranges);
  // The ids of the texts equal to `texts`, and whether a missing text
  // matches too (the empty text is among them).
  void TextIds(const std::vector<com::Text>& texts, std::vector<int64_t>* ids, bool* null_too) const;
  const com::Text* Text(int64_t id) const;

  // The parts `ranges` is read in at once: one unless it is large.
  com::Status PartsOf(const Ranges& ranges, bool tests, std::vector<Ranges>* parts);

  Database& db_;
  const bool keeps_runs_;
  const FileIdentity identity_;
  bool groups_loaded_ = false;
  GroupTree groups_;
  bool texts_loaded_ = false;
  std::unordered_map<int64_t, com::Text> texts_;
  bool scopes_loaded_ = false;
  std::unordered_map<int64_t, std::string> scopes_;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_FILE_LISTS_H_
