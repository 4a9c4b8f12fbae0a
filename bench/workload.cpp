/*
 * Builds the input of a benchmark size and holds the counting loops run over it. A size and seed
 * become a generated repository file, which Workload::Open loads; Build then lays out the records
 * below the first top-level group as a flat array and an in-memory host, and points a session at
 * the same group. CountFloor and CountFloorCells count the flat array, while WalkCurrentGroup
 * counts through a repository's objects into a table such as TestsTable makes. CountsOf turns that
 * table back into integers of the same layout as CountFloor's.
 */
#include "bench/workload.h"

#include <sys/stat.h>

#include <utility>

#include "com/checked.h"
#include "com/collection.h"
#include "graphdata/graph_table.h"
#include "graphdata/codes.h"
#include "graphdata/module_state.h"
#include "graphdata/report_kinds.h"
#include "graphdata/walk.h"
#include "kiv/store/repository.h"

namespace bench {
namespace {

// Bumped whenever OptionsFor changes what a size and seed generate.
constexpr int kShapeVersion = 1;

// The groups below `top` (itself first) in the order a walk meets them: a
// group, then each sub-group's subtree in turn.
std::vector<int32_t> PreOrder(const kiv::model::Model& model, int32_t top) {
  std::vector<int32_t> order;
  std::vector<int32_t> stack = {top};
  while (!stack.empty()) {
    const int32_t g = stack.back();
    stack.pop_back();
    order.push_back(g);
    const std::vector<int32_t>& subs = model.group(g).groups;
    // Pushed in reverse so that the first sub-group is popped next. With 0 holding 1 and 2, and 1
    // holding 3, the order is 0, 1, 3, 2.
    stack.insert(stack.end(), subs.rbegin(), subs.rend());
  }
  return order;
}

}  // namespace

kiv::model::GeneratorOptions OptionsFor(int64_t tests, uint64_t seed) {
  kiv::model::GeneratorOptions options = kiv::model::LargeOptions(tests, seed);
  // Set after LargeOptions so that this fixed number replaces whatever it chose for the size.
  options.products = kProducts;
  return options;
}

com::Status EnsureRepositoryFile(const std::string& folder, int64_t tests, uint64_t seed,
                                 std::string* file, bool* generated) {
  *generated = false;
  *file = folder + "/tests-" + std::to_string(tests) + "-seed-" + std::to_string(seed) + "-shape-" +
          std::to_string(kShapeVersion) + ".kivrepo";
  struct stat st {};
  // The name alone decides a hit; the content is not looked at. That is why the shape version is
  // part of the name: without it a file of an older shape would be reused.
  if (::stat(file->c_str(), &st) == 0) return com::Status::Ok();
  ::mkdir(folder.c_str(), 0777);
  const std::unique_ptr<kiv::model::Model> model =
      kiv::model::GenerateRepository(OptionsFor(tests, seed));
  std::unique_ptr<kiv::store::Repository> repository;
  COM_RETURN_IF_ERROR(kiv::store::ResolveRepository(*file, &repository));
  COM_RETURN_IF_ERROR(repository->Write(*model, {}));
  *generated = true;
  return com::Status::Ok();
}

bool CountFloor(const std::vector<FloorRecord>& records, Counts* counts) {
  for (const FloorRecord& r : records) {
    const int16_t column = graphdata::TestStatusCode(r.status);
    const uint32_t row = static_cast<uint32_t>(r.kind) + 1;
    // Kind 29 fills the last row, 30; kind 30 would give 31, past the end of the array. Records
    // counted before a refused one stay in *counts.
    if (row > 30) [[unlikely]] return false;
    ++(*counts)[row][column + 1];
  }
  return true;
}

com::Status CountFloorCells(const std::vector<FloorRecord>& records, com::SafeArray& table) {
  const com::Variant one(int16_t{1});
  for (const FloorRecord& r : records) {
    const int16_t column = graphdata::TestStatusCode(r.status);
    int32_t row = 0;
    COM_RETURN_IF_ERROR(com::CheckedAdd(r.kind, 1, &row));
    com::Variant* cell = nullptr;
    COM_RETURN_IF_ERROR(table.At(row, column + 1, &cell));
    COM_RETURN_IF_ERROR(com::Add(*cell, one, cell));
  }
  return com::Status::Ok();
}

com::SafeArray TestsTable() {
  graphdata::GraphRows() = 5;
  graphdata::GraphColumns() = 6;
  // Bounds are inclusive, so this is 31 by 31, the size of Counts.
  com::SafeArray table({{0, 30}, {0, 30}});
  // Neither fails on a table of these bounds (graph_table.h).
  (void)graphdata::LabelGraphArr(graphdata::kTestsReport, table);
  (void)graphdata::ClearGraphArr(table);
  return table;
}

com::Status WalkCurrentGroup(const com::Ref<host::IRepository>& repository,
                             com::SafeArray& table) {
  // Without this a second walk into the same table would add to the first one's counts.
  COM_RETURN_IF_ERROR(graphdata::ClearGraphArr(table));
  com::Ref<com::IUnknown> current;
  COM_RETURN_IF_ERROR(repository->CurrentGroup(&current));
  com::Ref<host::IRepoGroup> group;
  COM_RETURN_IF_ERROR(com::Cast(current, &group, "current group"));
  return graphdata::WalkGroup(group, table, graphdata::kTestsReport);
}

Counts CountsOf(const com::SafeArray& table) {
  Counts counts{};
  // Starts at 1 because row 0 and column 0 hold no counts; they stay zero in the result.
  for (int32_t i = 1; i <= 30; ++i) {
    for (int32_t j = 1; j <= 30; ++j) {
      const com::Variant* cell = nullptr;
      if (!table.At(i, j, &cell).ok()) continue;
      switch (cell->type()) {
        case com::VarType::kInt16: counts[i][j] = cell->int16(); break;
        case com::VarType::kInt32: counts[i][j] = cell->int32(); break;
        case com::VarType::kDouble: counts[i][j] = static_cast<int64_t>(cell->dbl()); break;
        default: break;
      }
    }
  }
  return counts;
}

com::Status Workload::Open(const std::string& file, int64_t tests,
                           std::unique_ptr<Workload>* out) {
  std::unique_ptr<Workload> w(new Workload);
  w->file_ = file;
  w->tests_ = tests;
  COM_RETURN_IF_ERROR(kiv::store::OpenNamedRepository(file, &w->model_));
  // Checked before front(), which is undefined on an empty vector.
  if (w->model_->top_groups().empty()) return com::Status::InvalidData(file + ": no groups");
  w->group_ = w->model_->top_groups().front();
  // Build reads model_ and group_, so both are set by now. *out is assigned only once it succeeds.
  COM_RETURN_IF_ERROR(w->Build());
  *out = std::move(w);
  return com::Status::Ok();
}

Workload::~Workload() = default;

com::Status Workload::Build() {
  const kiv::model::Model& model = *model_;
  memory_host_ = std::make_unique<testkit::MemoryHost>();
  testkit::MemoryHost& host = *memory_host_;
  // Maps a group's number in the model to its id in the memory host; entries outside the subtree
  // are never filled in.
  std::vector<testkit::GroupId> in_host(static_cast<std::size_t>(model.group_count()));
  for (int32_t g : PreOrder(model, group_)) {
    const kiv::model::Model::Group& group = model.group(g);
    const std::string name = group.name.ToUtf8();
    // PreOrder puts a parent before its sub-groups, so the parent's id is already stored here. The
    // top group is made without a parent, even if the model gives it one.
    const testkit::GroupId id = g == group_ ? host.Group(name)
                                            : host.Group(in_host[static_cast<std::size_t>(group.parent)], name);
    in_host[static_cast<std::size_t>(g)] = id;
    for (int32_t i : group.items) {
      const kiv::model::TestRecords* records = nullptr;
      COM_RETURN_IF_ERROR(model.TestsOf(i, &records));
      const testkit::ItemId item = host.Item(id, com::Text(model.item_name(i)).ToUtf8());
      const kiv::model::Span span = records->by_item[static_cast<std::size_t>(i)];
      // The span is half-open: 4 to 7 covers records 4, 5 and 6, and equal ends leave an item
      // without tests.
      for (uint32_t r = span.begin; r < span.end; ++r) {
        const com::Text& status = model.texts()[records->status[r]];
        // Filling both from one loop keeps the flat array and the host on the same records in the
        // same order.
        floor_.push_back({status, records->kind[r]});
        host.AddTest(item, records->kind[r], status);
      }
    }
  }
  host.SetCurrentGroup(in_host[static_cast<std::size_t>(group_)]);
  session_ = std::make_unique<kiv::hostobj::HostSession>(model_);
  session_->SelectGroupIndex(group_);
  return com::Status::Ok();
}

}  // namespace bench
