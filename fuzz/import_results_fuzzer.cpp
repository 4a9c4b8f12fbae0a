// `kiv import`'s test results and records: the bytes as a JUnit XML file
// (FUZZ_IMPORT_CSV unset) or a CSV file, read into the changes they bring and
// merged into a small repository.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "kiv/import/changes.h"
#include "kiv/import/csv_records.h"
#include "kiv/import/junit_xml.h"
#include "kiv/model/model.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-results-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return folder;
}

// A repository with a group of each name the seeds use, for the merge.
std::unique_ptr<kiv::model::Model> Current() {
  kiv::model::ModelBuilder builder;
  const int32_t top = builder.AddGroup(-1, u"fuzz");
  builder.AddItem(builder.AddGroup(top, u"s"), u"t");
  builder.AddTest(1, u"Pass");
  builder.AddItem(top, u"t");
  builder.AddMaintenance(u"Defect", u"New");
  return builder.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = Folder() + "/fuzzed";
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  std::unique_ptr<kiv::import::InputFile> file;
  if (!kiv::import::InputFile::Open(path, &file).ok()) std::abort();
  kiv::import::ImportChanges changes;
  int32_t into = -1;
  if (!changes.Group(-1, u"fuzz", &into).ok()) std::abort();
  kiv::import::Progress progress;
  const com::Status read =
#ifdef FUZZ_IMPORT_CSV
      kiv::import::ReadCsvRecords(*file, into, progress, &changes);
#else
      kiv::import::ReadJUnitXml(*file, {into, 1}, progress, &changes);
#endif
  if (!read.ok()) return 0;
  const int64_t imported = changes.test_count() + changes.maintenance_count();
  static const std::unique_ptr<kiv::model::Model> current = Current();
  std::unique_ptr<kiv::model::Model> next;
  if (!std::move(changes).Apply(current.get(), &next).ok()) return 0;
  const kiv::model::TestRecords* tests = nullptr;
  const kiv::model::MaintenanceRecords* maintenance = nullptr;
  if (!next->Tests(&tests).ok() || !next->Maintenance(&maintenance).ok()) __builtin_trap();
  // Every imported record is in the repository made.
  if (static_cast<int64_t>(tests->kind.size() + maintenance->status.size()) < imported) {
    __builtin_trap();
  }
  return 0;
}
