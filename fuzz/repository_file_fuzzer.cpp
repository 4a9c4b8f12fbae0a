// A repository file: the bytes written to a file of their own and opened as
// `kiv info` and `kiv report` open one, then read through, its runs too, as
// `kiv runs` reads them. The log SQLite keeps beside a file in WAL mode goes
// with each file, as it would belong to another.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kiv/model/model.h"
#include "kiv/store/history.h"
#include "kiv/store/repository.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-repository-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/fuzzed.kiv";
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::shared_ptr<const kiv::model::Model> model;
  if (!kiv::store::OpenNamedRepository(path, &model).ok()) return 0;
  std::vector<uint32_t> tests, maintenance;
  // A damaged file may fail any read: each must fail cleanly, whatever it answers.
  (void)model->CountRecords(&tests, &maintenance);
  const kiv::model::TestRecords* test_records = nullptr;
  const kiv::model::MaintenanceRecords* maintenance_records = nullptr;
  (void)model->Tests(&test_records);
  (void)model->Maintenance(&maintenance_records);
  for (int32_t g : model->top_groups()) (void)model->GroupPath(g);
  model.reset();
  std::unique_ptr<kiv::store::Repository> repository;
  std::unique_ptr<kiv::store::History> history;
  if (!kiv::store::ResolveRepository(path, &repository).ok() || !repository->OpenHistory(&history).ok()) {
    return 0;
  }
  std::vector<kiv::store::RunTally> runs;
  (void)history->Runs("", &runs);
  for (const kiv::store::RunTally& run : runs) {
    (void)history->ResultsOfRun(run.run.number, [&](const kiv::store::Result& result) {
      kiv::store::Detail detail;
      if (result.detail != 0) (void)history->DetailOf(result.detail, &detail);
      return com::Status::Ok();
    });
  }
  (void)history->Cases([&](const kiv::store::Case& c) {
    std::vector<kiv::store::Result> results;
    (void)history->ResultsOfCase(c.id, 3, &results);
    std::optional<kiv::store::Case> found;
    (void)history->FindCase(c.path, &found);
    return com::Status::Ok();
  });
  return 0;
}
