// ReadTree: what opening a repository file reads at once, the repository
// row, the texts, the groups and the items, into the parts of a model; and
// the reads of the first three, which reading a file for an update shares.
//
// Each table is read in one pass in its stored order. Groups are read in
// table order (in order of position they would cost a lookup per row) and
// put in order of position afterwards; in files the store wrote, table order
// already is that order. The items of a large file are read in parts by id
// over helper connections while this thread reads the groups, and put
// together in id order. Records are left to FileRecords, on first use.
#ifndef TALLYSCOPE_KIV_STORE_TREE_READER_H_
#define TALLYSCOPE_KIV_STORE_TREE_READER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/model/model.h"
#include "kiv/store/file_records.h"
#include "kiv/store/id_map.h"
#include "kiv/store/read_connections.h"

namespace kiv::store {

struct Tree {
  model::Model::Parts parts;  // without records and without a source
  RecordIndex index;          // file_size is the caller's to set
};

// Reads the tree within a read of `connections` (ReadConnections::Read).
com::Status ReadTree(ReadConnections& connections, Tree* tree);

// What the repository row holds: its name and how many records of each
// kind it says it has (hints that size buffers, never trusted as counts).
struct RepositoryRow {
  com::Text name;
  int64_t test_hint = 0;
  int64_t maintenance_hint = 0;
};
com::Status ReadRepositoryRow(Database& db, RepositoryRow* row);

// The texts table of `db` appended to `texts`, with `ids` mapping each
// text's id to its index there (and `by_index`, when given, each index's
// id).
com::Status ReadTexts(Database& db, model::TextPool* texts, IdMap* ids,
                      std::vector<int64_t>* by_index = nullptr);

// The groups of `db` into parts.groups and parts.top_groups, each group's
// sub-groups in table order, with `ids` mapping their ids and `group_seq`
// their positions by index; OrderGroups (item_parts.h) then puts them in
// order of position.
com::Status ReadGroups(Database& db, model::Model::Parts& parts, IdMap* ids,
                       std::vector<int64_t>* group_seq, std::vector<int64_t>* by_index = nullptr);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_TREE_READER_H_
