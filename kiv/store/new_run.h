// NewRun: the run an import of test results adds to a repository, as the
// import hands it to the store with the repository it builds (contents.h).
//
// A result belongs to an item of those contents (by index) and names its
// status by the contents' text ids, so that the store writes it beside the
// item's records in the same transaction. Results are kept in columns, a
// few dozen bytes each, because an import may read millions of cases; the
// details, which most passing tests have none of, are kept apart and named
// by index (0: none).
#ifndef TALLYSCOPE_KIV_STORE_NEW_RUN_H_
#define TALLYSCOPE_KIV_STORE_NEW_RUN_H_

#include <cstdint>
#include <string>
#include <vector>

#include "kiv/model/model.h"
#include "kiv/store/history.h"

namespace kiv::store {

inline constexpr int64_t kNoDuration = -1;

struct NewRun {
  int64_t time = 0;      // run_time.h
  int64_t imported = 0;  // when the import began
  std::string label;
  std::vector<std::string> files;

  // One result per item, in the order they were added.
  std::vector<int32_t> item;
  std::vector<model::TextId> status;
  std::vector<int32_t> kind;
  std::vector<uint8_t> outcome;   // Outcome
  std::vector<int64_t> duration;  // microseconds; kNoDuration: none
  std::vector<int32_t> attempts;
  std::vector<uint32_t> detail;  // into details, 0: none
  std::vector<Detail> details = std::vector<Detail>(1);  // [0] is unused

  std::size_t size() const { return item.size(); }
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_NEW_RUN_H_
