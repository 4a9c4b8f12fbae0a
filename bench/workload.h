// Workload: one benchmark size: its generated repository file and what the
// in-process benchmarks walk, built once and shared by every figure of that
// size.
//
// Repository files are generated from a size and a seed and cached in a
// folder under the build tree, named by both (and by the shape's version, so
// a change of shape makes new files); a rerun finds them and starts at once.
// The shape is the generator's large repository (about thirty records of
// each kind per item, products > components > areas > iterations, every
// listed status and some empty, missing and unlisted ones) with a fixed
// number of products, so that the product a report covers holds the same
// share of the records at every size and sizes compare.
//
// Every figure of a size covers the same records: those below the first
// top-level group, the group a report starts from when the user chose none.
// The floor is the add-in's work on them without any object in between: a
// contiguous array of (status, kind), the status code looked up with the
// add-in's own TestStatusCode and counted into a table of integers. The
// in-memory test host (testkit::MemoryHost) holds the same subtree; the
// SQLite-backed host is the host program's session over the file, opened
// once with the group's records loaded.
#ifndef TALLYSCOPE_BENCH_WORKLOAD_H_
#define TALLYSCOPE_BENCH_WORKLOAD_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/ref.h"
#include "com/safe_array.h"
#include "com/status.h"
#include "com/text.h"
#include "host/repository.h"
#include "kiv/hostobj/session.h"
#include "kiv/model/generator.h"
#include "kiv/model/model.h"
#include "testkit/memory_host.h"

namespace bench {

inline constexpr int32_t kProducts = 8;

kiv::model::GeneratorOptions OptionsFor(int64_t tests, uint64_t seed);

// The cached file of `tests` test records (and as many maintenance records)
// from `seed`, generated into `folder` when it is not there yet.
com::Status EnsureRepositoryFile(const std::string& folder, int64_t tests, uint64_t seed,
                                 std::string* file, bool* generated);

// Counts by cell (first index row, second column), as GraphArr holds them.
using Counts = std::array<std::array<int64_t, 31>, 31>;

struct FloorRecord {
  com::Text status;
  int32_t kind;
};

// The floor's loop; adds into *counts. Fails (returns false) on a kind the
// table has no row for, which the generated records never have.
bool CountFloor(const std::vector<FloorRecord>& records, Counts* counts);
// The same loop counting into the cells of a graph table, by the variant
// addition the add-in counts with: the floor of the add-in's arithmetic
// without its host calls.
com::Status CountFloorCells(const std::vector<FloorRecord>& records, com::SafeArray& table);

// One walk as a report's refresh makes it: zero the table, ask the
// repository for its current group, WalkGroup over it for "Tests".
com::Status WalkCurrentGroup(const com::Ref<host::IRepository>& repository,
                             com::SafeArray& table);
// The count cells of a walked table; cells that hold no number count 0.
Counts CountsOf(const com::SafeArray& table);
// A table labelled and zeroed for a "Tests" report.
com::SafeArray TestsTable();

class Workload {
 public:
  static com::Status Open(const std::string& file, int64_t tests,
                          std::unique_ptr<Workload>* out);
  ~Workload();

  const std::string& file() const { return file_; }
  int64_t tests() const { return tests_; }  // test records in the repository
  const kiv::model::Model& model() const { return *model_; }
  const std::shared_ptr<const kiv::model::Model>& shared_model() const { return model_; }
  int32_t group() const { return group_; }
  com::Text group_name() const { return model_->group(group_).name; }
  // Test records below the group: what every figure of this size counts.
  int64_t records() const { return static_cast<int64_t>(floor_.size()); }

  const std::vector<FloorRecord>& floor() const { return floor_; }
  // The subtree in the in-memory test host, its current group the top.
  testkit::MemoryHost& memory_host() { return *memory_host_; }
  // The host program's session over the file, current group set.
  kiv::hostobj::HostSession& session() { return *session_; }

 private:
  Workload() = default;
  com::Status Build();

  std::string file_;
  int64_t tests_ = 0;
  std::shared_ptr<const kiv::model::Model> model_;
  int32_t group_ = -1;
  std::vector<FloorRecord> floor_;
  std::unique_ptr<testkit::MemoryHost> memory_host_;
  std::unique_ptr<kiv::hostobj::HostSession> session_;
};

}  // namespace bench

#endif  // TALLYSCOPE_BENCH_WORKLOAD_H_
