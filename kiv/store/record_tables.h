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

#include <cstdint>
#include <type_traits>
#include <vector>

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

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_RECORD_TABLES_H_
