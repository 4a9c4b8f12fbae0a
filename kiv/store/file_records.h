// FileRecords: the records of an opened repository file, read when the
// model first asks for them (model.h's RecordSource).
//
// A group's items, as the store numbers them, have consecutive ids, so the
// records below any group are one key range of each record table: one range
// scan, no sort, no join. Items numbered otherwise (a file edited by hand)
// cost one scan per run of consecutive ids. A load of many items is read in
// parts at once (read_connections.h); the parts are appended in id order,
// so the columns come out as one scan would leave them.
#ifndef TALLYSCOPE_KIV_STORE_FILE_RECORDS_H_
#define TALLYSCOPE_KIV_STORE_FILE_RECORDS_H_

#include <cstdint>
#include <memory>

#include "kiv/model/model.h"
#include "kiv/store/id_map.h"
#include "kiv/store/read_connections.h"

namespace kiv::store {

// What reading records needs to know of the tree read at the opening.
struct RecordIndex {
  uint64_t file_size = 0;
  IdList item_ids;   // by item index
  IdMap item_index;  // item id to index
  IdMap text_ids;    // text id to TextId
  // Records of each kind as written in the repository row: they only size
  // memory, within what the file can hold.
  int64_t test_hint = 0;
  int64_t maintenance_hint = 0;
};

std::unique_ptr<model::RecordSource> MakeFileRecords(std::unique_ptr<ReadConnections> connections,
                                                     RecordIndex index);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_FILE_RECORDS_H_
