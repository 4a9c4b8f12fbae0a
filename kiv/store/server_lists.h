// ServerLists: what lists of tests ask of a server repository's history
// (History::CurrentRecords and the calls beside it, history.h), answered
// on the history's connection, in its REPEATABLE READ transaction.
//
// The same answers as a file's (file_lists.h), read the same way: the
// groups and texts once, a group's items as stretches of ids, the records
// joined on the server to their items, tests and current results, and
// handed over as one binary COPY, so that a list of a million records is
// one round trip and never a result set of a million rows held at once.
// A list with a filter is cut into parts by item id, each read by a
// backend of its own in the history's snapshot (server_parts.h), as a
// report's records are: its joins are index lookups a few microseconds
// each, which one backend would make one after the other.
// Every value the statements carry is an id or a number kiv made; texts
// the user gave (a group's path, a status) are turned into ids first.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_LISTS_H_
#define TALLYSCOPE_KIV_STORE_SERVER_LISTS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "com/status.h"
#include "kiv/store/group_tree.h"
#include "kiv/store/history.h"
#include "kiv/store/postgres.h"
#include "kiv/store/server_parts.h"

namespace kiv::store {

class ServerLists {
 public:
  // `connection` is the history's, in its read transaction, and outlives
  // this; `id` the repository's; `keeps_runs` false for schema version 1.
  ServerLists(PgConnection& connection, int64_t id, bool keeps_runs)
      : c_(connection), key_(std::to_string(id)), keeps_runs_(keeps_runs) {}

  com::Status CurrentRecords(const RecordQuery& query, RecordsAnswer* answer,
                             const History::RecordVisit& visit);
  com::Status CountRecords(RecordKind records, std::string_view group_path, bool* group_found,
                           std::vector<RecordCount>* counts);
  com::Status CasesById(const std::vector<int64_t>& ids,
                        const std::function<com::Status(const Case&)>& visit);
  com::Status FirstMessages(const std::vector<int64_t>& details,
                            const std::function<com::Status(int64_t, const Message&)>& visit);

 private:
  using Ranges = std::vector<std::pair<int64_t, int64_t>>;
  com::Status LoadGroups();
  com::Status LoadTexts();
  com::Status ItemRanges(std::string_view group_path, const std::optional<std::string>& item_name,
                         bool* found, Ranges* ranges);
  // "t.item BETWEEN 1 AND 9 OR ..." for `column`; "TRUE" for the whole.
  static std::string RangeCondition(const char* column, const Ranges& ranges);
  void TextIds(const std::vector<com::Text>& texts, std::vector<int64_t>* ids, bool* null_too) const;
  com::Status TextOf(const CopyRow& row, int field, com::Text* text) const;

  // The parts `ranges` is read in, with the history's snapshot shared with
  // helpers the first time: one part unless it is large and helpers can
  // be had.
  com::Status PartsOf(const Ranges& ranges, bool tests, std::vector<Ranges>* parts);
  // The helpers, with the history's snapshot shared (once).
  com::Status EnsureParts();

  PgConnection& c_;
  const std::string key_;
  const bool keeps_runs_;
  std::unique_ptr<ServerParts> parts_;  // made when first wanted
  bool groups_loaded_ = false;
  GroupTree groups_;
  bool texts_loaded_ = false;
  std::unordered_map<int64_t, com::Text> texts_;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_LISTS_H_
