// RecordTable and RecordColumns: the one description of the two record
// tables, from which both are read and written.
//
// Test records (kind, status) and maintenance records (category, status)
// are stored alike: a row per record keyed (item, seq), two value columns,
// texts by id. They differ only in their names and in the first value
// column, an integer kind or a text category. Reading, counting and
// writing take those differences from here, so that the two kinds are
// handled by one piece of code each.
#ifndef TALLYSCOPE_KIV_STORE_RECORD_TABLES_H_
#define TALLYSCOPE_KIV_STORE_RECORD_TABLES_H_

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "com/status.h"
#include "kiv/model/model.h"

namespace kiv::store {

struct RecordTable {
  const char* what;     // "test records", in messages
  const char* record;   // "test": "a test record of item 7"
  const char* first;    // the first value column: "kind" or "category"
  // The records of the items with ids in [?1, ?2] as (item, first, status),
  // in key order.
  const char* select_sql;
  // The lowest and the highest item id that has records of the kind.
  const char* extent_sql;
  // Where records go in, less their VALUES: (item, seq, first, status).
  const char* insert_into;
};

inline constexpr RecordTable kTestTable = {
    "test records",
    "test",
    "kind",
    "SELECT item, kind, status FROM tests WHERE item BETWEEN ?1 AND ?2 ORDER BY item, seq",
    "SELECT (SELECT min(item) FROM tests), (SELECT max(item) FROM tests)",
    "INSERT INTO tests (item, seq, kind, status)",
};

inline constexpr RecordTable kMaintenanceTable = {
    "maintenance records",
    "maintenance",
    "category",
    "SELECT item, category, status FROM maintenance WHERE item BETWEEN ?1 AND ?2 "
    "ORDER BY item, seq",
    "SELECT (SELECT min(item) FROM maintenance), (SELECT max(item) FROM maintenance)",
    "INSERT INTO maintenance (item, seq, category, status)",
};

// The model's columns for one kind of records: `First` is int32_t for an
// integer column (kind), model::TextId for a text column (category).
template <class Records>
struct RecordColumns;

template <>
struct RecordColumns<model::TestRecords> {
  static constexpr const RecordTable& kTable = kTestTable;
  using First = int32_t;
  static constexpr auto kFirst = &model::TestRecords::kind;
  static constexpr auto kStatus = &model::TestRecords::status;
};

template <>
struct RecordColumns<model::MaintenanceRecords> {
  static constexpr const RecordTable& kTable = kMaintenanceTable;
  using First = model::TextId;
  static constexpr auto kFirst = &model::MaintenanceRecords::category;
  static constexpr auto kStatus = &model::MaintenanceRecords::status;
};

template <class Records>
inline constexpr bool kFirstIsText =
    std::is_same_v<typename RecordColumns<Records>::First, model::TextId>;

// Appends the records that a load read in parts to `records`: each chunk
// holds its records' two columns (`first`, `status`) and, in order, how many
// of them each item (by index) has (`items`). Chunks come in item order, so
// appending them in turn gives every item one span. Fails, with `records`
// as it was, when the records would pass what a model can index; the
// message starts with `origin`.
template <class Records, class Chunk>
com::Status AppendChunks(const std::string& origin, const std::vector<Chunk>& chunks,
                         Records* records) {
  using Columns = RecordColumns<Records>;
  auto& first_column = records->*Columns::kFirst;
  auto& status_column = records->*Columns::kStatus;
  std::size_t total = status_column.size();
  for (const Chunk& chunk : chunks) total += chunk.status.size();
  if (total > std::numeric_limits<uint32_t>::max()) {
    return com::Status::OutOfMemory(origin + ": more " + Columns::kTable.what +
                                    " than this kiv can hold");
  }
  // Exactly the room for a first load; later loads grow by half, so that
  // loading group after group stays linear.
  if (total > status_column.capacity()) {
    const std::size_t room = std::max(total, status_column.capacity() + status_column.capacity() / 2);
    first_column.reserve(room);
    status_column.reserve(room);
  }
  auto at = static_cast<uint32_t>(status_column.size());
  for (const Chunk& chunk : chunks) {
    for (const auto& [index, count] : chunk.items) {
      model::Span& span = records->by_item[static_cast<std::size_t>(index)];
      span.begin = at;
      at += count;
      span.end = at;
    }
    first_column.insert(first_column.end(), chunk.first.begin(), chunk.first.end());
    status_column.insert(status_column.end(), chunk.status.begin(), chunk.status.end());
  }
  return com::Status::Ok();
}

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_RECORD_TABLES_H_
