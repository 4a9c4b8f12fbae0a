// Current records: the records of a repository's tree as they are now, each
// test record with what the history knows of its test, read in the
// history's snapshot (history.h: History::CurrentRecords).
//
// The lists of tests (kiv/history) start from what the add-in counts: the
// records below a group, one per record, in the order of the repository's
// items. So a list of the failing tests has exactly as many rows as the
// chart's "Failed" column counts, and a repository that keeps no runs
// (kiv demo, a JSON import, a format-1 file) answers from its records
// alone. A test record whose item the history knows (a test of an import
// of results) comes with its test's state (Case: since when it fails, when
// it last passed) and its current result: the result of the run its
// records are from, with the duration, the outcome and the detail.
//
// Why the store answers this in one read rather than a list joining a
// model with the history: a record is found by its status without an
// index (none is kept, an import must not pay for one), so the cheapest
// way to the failing tests of a million is one scan of the record table,
// each failing record then joined to its test by the test's item, and
// that join is the store's to make. Reading the tree as a model first
// would cost what the whole scan costs several times over.
#ifndef TALLYSCOPE_KIV_STORE_CURRENT_RECORDS_H_
#define TALLYSCOPE_KIV_STORE_CURRENT_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "com/text.h"

namespace kiv::store {

enum class RecordKind { kTests, kMaintenance };

// Which records a list wants. Each filter is "any" when empty.
struct RecordQuery {
  RecordKind records = RecordKind::kTests;
  // The group whose records are wanted (its own items' and those of every
  // group below it), by its names from the top joined by "/", each name
  // the first group of that name in order, as Model::FindGroup finds it;
  // "" for the whole repository.
  std::string group_path;
  // Given: only the records of the group's own items of this name (an
  // item's path is its group's path, "/" and its name).
  std::optional<std::string> item_name;
  // Exact texts; the empty text matches a record without a status (or
  // category) too, as the add-in counts a missing text as the empty one.
  std::vector<com::Text> statuses;
  std::vector<int32_t> kinds;          // test records
  std::vector<com::Text> categories;  // maintenance records
  // Visit at most this many; the answer's total counts every match. 0
  // asks only whether the group is there (and counts nothing).
  std::size_t most = std::numeric_limits<std::size_t>::max();
  // Test records: join each to its test and current result. Without, the
  // records alone are read, which costs less.
  bool with_history = true;
};

// One record, in the order of the repository's items (the tree's walk
// order for items numbered in it, schema.h), then of the item's records.
// A test record whose test the history knows comes with the test (its
// path the item's) and its current result, beside it (history.h).
struct CurrentRecord {
  int64_t item = 0;  // the store's id of its item: records of one item share it
  std::string path;  // its item's path, as UTF-8
  int32_t kind = 0;          // a test record's
  com::Text category;        // a maintenance record's
  com::Text status;
};

struct RecordsAnswer {
  bool group_found = true;  // false: group_path names no group; nothing was visited
  int64_t total = 0;        // records that match, visited or not
};

// How many records below a group have each kind (or category) and status.
struct RecordCount {
  int32_t kind = 0;
  com::Text category;
  com::Text status;
  int64_t records = 0;
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_CURRENT_RECORDS_H_
