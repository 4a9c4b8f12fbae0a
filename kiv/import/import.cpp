#include "kiv/import/import.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>
#include <utility>

#include "com/quoted_value.h"
#include "kiv/import/changes.h"
#include "kiv/import/csv_records.h"
#include "kiv/import/junit_xml.h"
#include "kiv/store/run_time.h"

namespace kiv::import {
namespace {

namespace fs = std::filesystem;

// The group results from `name` land below by default: the file's or the
// folder's own name without its extension.
std::u16string DefaultGroup(const std::string& name) {
  std::error_code ignored;
  fs::path path = fs::absolute(fs::path(name), ignored).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();
  std::string base = path.filename().string();
  if (fs::is_regular_file(path, ignored)) {
    const std::string stem = path.stem().string();
    if (!stem.empty()) base = stem;
  }
  if (base.empty() || base == "/") base = "results";
  return std::u16string(com::Text::FromUtf8(base).view());
}

using FileId = std::pair<dev_t, ino_t>;

bool FirstTime(const std::string& path, std::set<FileId>* seen) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // opening it will say why
  return seen->insert({st.st_dev, st.st_ino}).second;
}

com::Status AddFolder(const std::string& folder, std::set<FileId>* seen, Inputs* inputs) {
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (it->is_regular_file(ignored)) files.push_back(it->path().string());
  }
  if (error) {
    return com::Status::InvalidArgument(folder + ": cannot be read: " + error.message());
  }
  std::sort(files.begin(), files.end());
  const std::u16string group = DefaultGroup(folder);
  std::size_t found = 0;
  for (const std::string& path : files) {
    std::unique_ptr<InputFile> file;
    COM_RETURN_IF_ERROR(InputFile::Open(path, &file));
    bool holds_results = false;
    COM_RETURN_IF_ERROR(IsJUnitXml(*file, &holds_results));
    if (!holds_results) {
      if (inputs->left_out++ == 0) inputs->first_left_out = path;
      continue;
    }
    ++found;
    if (!FirstTime(path, seen)) continue;
    inputs->files.push_back({path, InputKind::kJUnitXml, group, file->size()});
  }
  if (found == 0) {
    return com::Status::InvalidArgument(folder + ": a folder without JUnit XML test results");
  }
  return com::Status::Ok();
}

}  // namespace

com::Status DetectInputKind(const std::string& path, InputKind* kind) {
  std::unique_ptr<InputFile> file;
  COM_RETURN_IF_ERROR(InputFile::Open(path, &file));
  // What cannot be read twice (looked at here, then read) is read as JSON,
  // in one go, as a repository always could be.
  if (!file->regular()) {
    *kind = InputKind::kJson;
    return com::Status::Ok();
  }
  Progress unwatched;
  std::string_view chunk;
  uint64_t before = 0;  // the bytes of the chunks before this one
  for (bool first = true;; first = false, before += chunk.size()) {
    COM_RETURN_IF_ERROR(file->Next(unwatched, &chunk));
    if (chunk.empty()) return com::Status::InvalidData(path + ": empty: no results or records");
    std::size_t at = 0;
    if (first) {
      // UTF-16, with its byte-order mark or without, is XML's alone.
      if (chunk.starts_with("\xFF\xFE") || chunk.starts_with("\xFE\xFF") ||
          chunk.starts_with(std::string_view("<\0", 2)) ||
          chunk.starts_with(std::string_view("\0<", 2))) {
        *kind = InputKind::kJUnitXml;
        return com::Status::Ok();
      }
      if (chunk.starts_with("\xEF\xBB\xBF")) at = 3;
    }
    while (at < chunk.size() && (chunk[at] == ' ' || chunk[at] == '\t' || chunk[at] == '\n' ||
                                 chunk[at] == '\r')) {
      ++at;
    }
    if (at == chunk.size()) continue;
    if (chunk[at] == '\0') {
      return com::Status::InvalidData(path + ": a NUL byte at byte " + std::to_string(before + at + 1) +
                                      ": not JUnit XML, CSV or JSON");
    }
    *kind = chunk[at] == '<' ? InputKind::kJUnitXml
            : chunk[at] == '{' ? InputKind::kJson
                               : InputKind::kCsv;
    return com::Status::Ok();
  }
}

com::Status FindInputs(const std::vector<std::string>& names, Inputs* inputs) {
  *inputs = {};
  std::set<FileId> seen;
  for (const std::string& name : names) {
    std::error_code error;
    if (fs::is_directory(name, error)) {
      COM_RETURN_IF_ERROR(AddFolder(name, &seen, inputs));
      continue;
    }
    Input input;
    input.path = name;
    COM_RETURN_IF_ERROR(DetectInputKind(name, &input.kind));
    if (!FirstTime(name, &seen)) continue;
    struct stat st {};
    if (::stat(name.c_str(), &st) == 0) input.size = static_cast<uint64_t>(st.st_size);
    input.default_group = DefaultGroup(name);
    inputs->files.push_back(std::move(input));
  }
  return com::Status::Ok();
}

com::Status ParseGroupPath(std::string_view utf8, std::vector<std::u16string>* names) {
  names->clear();
  if (utf8.empty()) return com::Status::InvalidArgument("an empty group path");
  for (std::size_t at = 0;;) {
    const std::size_t slash = utf8.find('/', at);
    const std::string_view name =
        utf8.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (name.empty()) {
      return com::Status::InvalidArgument("the group path " + com::QuotedValue(utf8) +
                                          " has an empty name in it");
    }
    names->emplace_back(com::Text::FromUtf8(name).view());
    if (slash == std::string_view::npos) return com::Status::Ok();
    at = slash + 1;
  }
}

com::Status Import(store::Repository& repository, const Inputs& inputs,
                   const ImportOptions& options, ImportSummary* summary) {
  *summary = {};
  uint64_t total = 0;
  for (const Input& input : inputs.files) {
    if (input.kind == InputKind::kJson) {
      return com::Status::InvalidArgument(input.path +
                                          ": a JSON repository is imported whole, on its own");
    }
    if (input.kind == InputKind::kCsv && options.replace && !options.into) {
      return com::Status::InvalidArgument(
          input.path + ": CSV records name their groups from the top; replacing needs the group "
                       "they land below named");
    }
    total += input.size;
  }
  if (options.label.size() > kMaxRunLabel) {
    return com::Status::InvalidArgument("a run's label holds at most " + std::to_string(kMaxRunLabel) +
                                        " bytes; this one " + std::to_string(options.label.size()));
  }
  Progress progress(options.watcher, total);
  const int64_t moment = store::NowMicros();
  Warnings warnings;
  using Next = std::unique_ptr<store::Contents>;
  store::UpdateReport report;
  const com::Status updated = repository.Update([&](const store::Contents* current, Next* next) -> com::Status {
    progress.Restart();
    warnings.Clear();
    ImportChanges changes;
    changes.ReserveFor(total);
    int32_t into = -1;
    if (options.into) {
      for (const std::u16string& name : *options.into) {
        COM_RETURN_IF_ERROR(changes.Group(into, name, &into));
      }
      if (options.replace) changes.Replace(into);
    }
    for (const Input& input : inputs.files) {
      std::unique_ptr<InputFile> file;
      COM_RETURN_IF_ERROR(InputFile::Open(input.path, &file));
      if (input.kind == InputKind::kCsv) {
        COM_RETURN_IF_ERROR(ReadCsvRecords(*file, into, progress, &changes, &warnings));
        continue;
      }
      int32_t below = into;
      if (!options.into) {
        COM_RETURN_IF_ERROR(changes.Group(-1, input.default_group, &below));
        if (options.replace) changes.Replace(below);
      }
      COM_RETURN_IF_ERROR(ReadJUnitXml(*file, {below, options.kind, &warnings}, progress, &changes));
    }
    if (changes.has_run()) {
      store::NewRun& run = changes.run();
      run.time = options.run_time ? *options.run_time : changes.earliest_time().value_or(moment);
      run.imported = moment;
      run.label = options.label;
      run.files.clear();
      for (const Input& input : inputs.files) run.files.push_back(input.path);
      summary->run_time = run.time;
      summary->run_results = static_cast<int64_t>(run.size());
    }
    summary->files = static_cast<int64_t>(inputs.files.size());
    summary->items = changes.item_count();
    summary->test_records = changes.test_count();
    summary->maintenance_records = changes.maintenance_count();
    return std::move(changes).Apply(current, next);
  }, &report);
  COM_RETURN_IF_ERROR(updated);
  summary->repository_groups = report.groups;
  summary->repository_items = report.items;
  summary->repository_test_records = report.test_records;
  summary->repository_maintenance_records = report.maintenance_records;
  summary->run = report.run;
  summary->upgraded_from = report.upgraded_from;
  summary->upgraded_to = report.upgraded_to;
  summary->warnings = warnings.list();
  return com::Status::Ok();
}

}  // namespace kiv::import
