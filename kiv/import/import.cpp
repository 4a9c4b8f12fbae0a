/*
 * Turns the names a caller gives into a list of inputs and merges what they hold into a repository
 * in one Update. FindInputs expands folders, drops files met before and tells each kind from the
 * first bytes; Import checks that list against the options, then has the CSV or JUnit reader add
 * every file to one ImportChanges, which is applied at the end. What cannot be reopened travels
 * between the two as an open handle and can be read through only once. Update may call its
 * callback again, so whatever the callback fills is rebuilt on each pass, and the per-name summary
 * is worked out only after Update has succeeded.
 */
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

// The group results from `name` land below by default: the folder that
// holds the file, so that a folder and its files named one by one land
// alike; standard input ("-") as a file of the current folder.
std::u16string DefaultGroup(const std::string& name) {
  // Errors are dropped because a path that cannot be resolved still ends in a usable name through
  // the fallback below. For "ci/out/a.xml" named in /work the path becomes /work/ci/out/a.xml and
  // the group "out".
  std::error_code ignored;
  fs::path path = name == "-" ? fs::current_path(ignored) / "-"
                              : fs::absolute(fs::path(name), ignored).lexically_normal();
  // A path that ends in a slash has no filename; without this step its own last folder would be
  // taken for the one that holds it.
  if (!path.has_filename()) path = path.parent_path();
  std::string base = path.parent_path().filename().string();
  // A file directly below the root has "/" as its parent, whose filename is empty.
  if (base.empty() || base == "/") base = "results";
  return std::u16string(com::Text::FromUtf8(base).view());
}

using FileId = std::pair<dev_t, ino_t>;

// A file's identity is its device and inode, and stat follows links, so two spellings of one file
// or a link to it give the same pair. What cannot be looked at counts as new and is not recorded.
bool FirstTime(const std::string& path, std::set<FileId>* seen) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;  // opening it will say why
  return seen->insert({st.st_dev, st.st_ino}).second;
}

// Adds the folder's JUnit XML files to `inputs`, all carrying the index `named` of the folder's
// own name. Each regular file is opened to look at its content, so one that cannot be read fails
// the whole folder, whatever it holds.
com::Status AddFolder(const std::string& folder, int32_t named, std::set<FileId>* seen, Inputs* inputs) {
  std::vector<std::string> files;
  std::error_code error;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, error);
  // A failure to open the folder or to step on within it leaves `error` set, which ends the loop
  // and is reported after it, so a listing cut short is not taken for a complete one.
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    // A link to a file counts as a regular file here, while links to folders are not entered under
    // the option `none`, so that a link back up the tree cannot make the walk endless.
    if (it->is_regular_file(ignored)) files.push_back(it->path().string());
  }
  if (error) {
    return com::Status::InvalidArgument(folder + ": cannot be read: " + error.message());
  }
  // The iterator gives entries in no specified order; sorting makes the order of merging, and the
  // first file left out, the same on each run.
  std::sort(files.begin(), files.end());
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
    // Counted before the check for duplicates: when "out/a.xml" and then "out" are named, the
    // folder adds no file but still counts as one with results.
    ++found;
    if (!FirstTime(path, seen)) continue;
    // No handle is kept: `file` closes at the end of this round and Import opens the path again,
    // so a large folder does not use up the descriptors.
    inputs->files.push_back({path, InputKind::kJUnitXml, DefaultGroup(path), file->size(), nullptr, named});
  }
  if (found == 0) {
    return com::Status::InvalidArgument(folder + ": a folder without JUnit XML test results");
  }
  return com::Status::Ok();
}

}  // namespace

com::Status DetectInputKind(InputFile& file, InputKind* kind) {
  std::string_view start;
  COM_RETURN_IF_ERROR(file.Peek(&start));
  const std::string& path = file.path();
  if (start.empty()) return com::Status::InvalidData(path + ": empty: no results or records");
  // UTF-16, with its byte-order mark or without, is XML's alone: CSV and
  // JSON are UTF-8.
  const bool little = start.starts_with("\xFF\xFE") || start.starts_with(std::string_view("<\0", 2));
  // The explicit lengths matter: a view made from the literal alone ends at its first NUL, so this
  // one would be empty, and every text starts with an empty view.
  const bool big = start.starts_with("\xFE\xFF") || start.starts_with(std::string_view("\0<", 2));
  if (little || big) {
    for (std::size_t at = start.starts_with("\xFF\xFE") || start.starts_with("\xFE\xFF") ? 2 : 0;
         at + 1 < start.size(); at += 2) {
      // Puts one UTF-16 unit together, low byte first in the expression: the bytes 3C 00 when
      // little and 00 3C when big both give 0x3C, "<".
      const auto unit = static_cast<unsigned>(static_cast<unsigned char>(start[at + (little ? 0 : 1)])) |
                        static_cast<unsigned>(static_cast<unsigned char>(start[at + (little ? 1 : 0)])) << 8;
      if (unit == ' ' || unit == '\t' || unit == '\n' || unit == '\r') continue;
      if (unit != '<') {
        return com::Status::InvalidData(path + ": UTF-16 text that is not XML: CSV records (and a "
                                               "JSON repository) must be UTF-8");
      }
      break;
    }
    // XML, or too short to be anything: libxml2 says which.
    *kind = InputKind::kJUnitXml;
    return com::Status::Ok();
  }
  std::size_t at = start.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < start.size() &&
         (start[at] == ' ' || start[at] == '\t' || start[at] == '\n' || start[at] == '\r')) {
    ++at;
  }
  if (at == start.size()) {
    // Peek stops at its limit or at the end of the file. A start this long may have more text
    // after it, so it is not called empty.
    if (start.size() >= InputFile::kMostPeeked) {
      return com::Status::InvalidData(path + ": nothing but blanks in its first " +
                                      std::to_string(InputFile::kMostPeeked >> 20) +
                                      " MiB: not JUnit XML, CSV or JSON");
    }
    return com::Status::InvalidData(path + ": empty: no results or records");
  }
  if (start[at] == '\0') {
    return com::Status::InvalidData(path + ": a NUL byte at byte " + std::to_string(at + 1) +
                                    ": not JUnit XML, CSV or JSON");
  }
  // Text of one byte per character followed by NUL bytes: UTF-16 without
  // a byte-order mark.
  if (at + 1 < start.size() && start[at + 1] == '\0') {
    // Text such as "a" NUL "b" NUL ends here; the same form starting with "<" was taken as XML
    // above.
    return com::Status::InvalidData(path + ": UTF-16 text that is not XML: CSV records (and a "
                                           "JSON repository) must be UTF-8");
  }
  *kind = start[at] == '<' ? InputKind::kJUnitXml
          : start[at] == '{' ? InputKind::kJson
                             : InputKind::kCsv;
  return com::Status::Ok();
}

com::Status DetectInputKind(const std::string& path, InputKind* kind) {
  std::unique_ptr<InputFile> file;
  COM_RETURN_IF_ERROR(InputFile::Open(path, &file));
  return DetectInputKind(*file, kind);
}

com::Status FindInputs(const std::vector<std::string>& names, Inputs* inputs) {
  *inputs = {};
  inputs->names = names;
  std::set<FileId> seen;
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    std::error_code error;
    // "-" is tested first, so it means standard input even where a folder has that name. When
    // is_directory fails it gives false, and Open below reports the reason.
    if (name != "-" && fs::is_directory(name, error)) {
      COM_RETURN_IF_ERROR(AddFolder(name, static_cast<int32_t>(n), &seen, inputs));
      continue;
    }
    Input input;
    input.path = name;
    input.named = static_cast<int32_t>(n);
    std::unique_ptr<InputFile> file;
    COM_RETURN_IF_ERROR(name == "-" ? InputFile::OpenStandardInput(&file)
                                    : InputFile::Open(name, &file));
    COM_RETURN_IF_ERROR(DetectInputKind(*file, &input.kind));
    input.default_group = DefaultGroup(name);
    // Standard input takes this branch even when redirected from a file, since OpenStandardInput
    // marks it as not regular. The size stays 0, so such an input adds nothing to the total for
    // progress.
    if (!file->regular()) {
      // Read on from what was looked at, once.
      input.open = std::move(file);
      inputs->files.push_back(std::move(input));
      continue;
    }
    // A duplicate has been opened and its kind told by now, and is then dropped; the file stays
    // with the name that brought it first.
    if (!FirstTime(name, &seen)) continue;
    input.size = file->size();
    inputs->files.push_back(std::move(input));
  }
  return com::Status::Ok();
}

com::Status ParseGroupPath(std::string_view utf8, std::vector<std::u16string>* names) {
  names->clear();
  if (utf8.empty()) return com::Status::InvalidArgument("an empty group path");
  // Each round takes the name up to the next slash. "Billing/CI" gives "Billing", goes on at 8 and
  // ends with "CI"; "Billing/" finds an empty name at 8 and fails, with "Billing" left in `names`.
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
  // These checks come before Update, so refused inputs or options leave the repository untouched.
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
  // Taken once, outside the callback, so that a repeated pass writes the same moment.
  const int64_t moment = store::NowMicros();
  // At least one slot, so that inputs without names still have a place for their warnings.
  const std::size_t named = std::max<std::size_t>(inputs.names.size(), 1);
  std::vector<Warnings> warnings(named);  // by name
  std::vector<ImportChanges::InputTally> tallies;
  std::vector<int32_t> result_inputs;
  // Declared out here because the run holds a pointer to it and it is read after Update has
  // returned.
  std::vector<store::TestChange> test_changes;
  using Next = std::unique_ptr<store::Contents>;
  store::UpdateReport report;
  int passes = 0;
  const com::Status updated = repository.Update([&](const store::Contents* current, Next* next) -> com::Status {
    progress.Restart();
    ++passes;
    for (Warnings& w : warnings) w.Clear();
    ImportChanges changes;
    changes.ReserveFor(total);
    int32_t into = -1;
    if (options.into) {
      // Walks down from -1, the top: for "Billing/CI" the first call gives the index of "Billing",
      // the second that of "CI" below it.
      for (const std::u16string& name : *options.into) {
        COM_RETURN_IF_ERROR(changes.Group(into, name, &into));
      }
      if (options.replace) changes.Replace(into);
    }
    for (const Input& input : inputs.files) {
      std::unique_ptr<InputFile> opened;
      InputFile* file = input.open.get();
      if (!file) {
        COM_RETURN_IF_ERROR(InputFile::Open(input.path, &opened));
        file = opened.get();
      } else if (passes > 1) {
        // The first pass has moved this handle on, and reading would go on from where that pass
        // stopped instead of from the start.
        return com::Status::Failed(file->path() +
                                   ": read already, and it cannot be read again for the "
                                   "repository that another import changed meanwhile; import "
                                   "it again");
      }
      // A negative index becomes a huge unsigned number in the cast, so this one comparison sends
      // whatever is out of range to slot 0.
      const auto n = static_cast<std::size_t>(input.named) < named ? static_cast<std::size_t>(input.named) : 0;
      changes.SetInput(static_cast<int32_t>(n));
      if (input.kind == InputKind::kCsv) {
        COM_RETURN_IF_ERROR(
            ReadCsvRecords(*file, into, progress, &changes, &warnings[n], options.listed));
        continue;
      }
      int32_t below = into;
      if (!options.into) {
        COM_RETURN_IF_ERROR(changes.Group(-1, input.default_group, &below));
        if (options.replace) changes.Replace(below);
      }
      COM_RETURN_IF_ERROR(ReadJUnitXml(*file, {below, options.kind, &warnings[n]}, progress, &changes));
    }
    if (changes.has_run()) {
      store::NewRun& run = changes.run();
      run.time = options.run_time ? *options.run_time : changes.earliest_time().value_or(moment);
      run.imported = moment;
      run.label = options.label;
      run.files.clear();
      for (const Input& input : inputs.files) {
        // Standard input is listed under its handle's path, "standard input", not as "-".
        run.files.push_back(input.open ? input.open->path() : input.path);
      }
      summary->run_time = run.time;
      summary->run_results = static_cast<int64_t>(run.size());
      test_changes.clear();
      run.changes = &test_changes;
    }
    // Copied out before Apply, which takes `changes` over by move. A later pass overwrites these
    // values.
    tallies = changes.input_tallies();
    result_inputs = changes.result_inputs();
    summary->files = static_cast<int64_t>(inputs.files.size());
    summary->items = changes.item_count();
    summary->test_records = changes.test_count();
    summary->maintenance_records = changes.maintenance_count();
    return std::move(changes).Apply(current, next);
  }, &report);
  // On failure the summary may already hold counts of a pass, so it means something only with an
  // Ok status.
  COM_RETURN_IF_ERROR(updated);
  summary->repository_groups = report.groups;
  summary->repository_items = report.items;
  summary->repository_test_records = report.test_records;
  summary->repository_maintenance_records = report.maintenance_records;
  summary->run = report.run;
  summary->upgraded_from = report.upgraded_from;
  summary->upgraded_to = report.upgraded_to;
  // Each name's own: what its files brought, and its tests against their
  // history.
  tallies.resize(named);
  // May be shorter than `named`, which is at least 1; the loop below goes by this size and so
  // stays within `tallies` and `warnings`.
  summary->inputs.resize(inputs.names.size());
  Warnings all;
  for (std::size_t n = 0; n < summary->inputs.size(); ++n) {
    InputSummary& in = summary->inputs[n];
    in.name = inputs.names[n];
    const ImportChanges::InputTally& t = tallies[n];
    in.cases = t.cases;
    in.passed = t.passed;
    in.failed = t.failed;
    in.errors = t.errors;
    in.not_run = t.not_run;
    in.other = t.other;
    in.maintenance_records = t.maintenance;
    in.warnings = warnings[n].list();
  }
  for (const Input& input : inputs.files) {
    if (static_cast<std::size_t>(input.named) < summary->inputs.size()) {
      ++summary->inputs[static_cast<std::size_t>(input.named)].files;
    }
  }
  // The two lists run in parallel, one entry per result of the run: kNew at k with
  // result_inputs[k] = 1 adds one to tests_new of the second name. Without a run `test_changes` is
  // empty and nothing is counted.
  for (std::size_t k = 0; k < test_changes.size() && k < result_inputs.size(); ++k) {
    const auto n = static_cast<std::size_t>(result_inputs[k]);
    if (n >= summary->inputs.size()) continue;
    InputSummary& in = summary->inputs[n];
    switch (test_changes[k]) {
      case store::TestChange::kNew: ++in.tests_new; break;
      case store::TestChange::kChanged: ++in.tests_changed; break;
      case store::TestChange::kUnchanged: ++in.tests_unchanged; break;
    }
  }
  // Goes over the slots rather than the names, so that warnings of inputs without names are kept
  // too.
  for (const Warnings& w : warnings) {
    for (const Warning& one : w.list()) all.Add(one.kind, one.first, one.count);
  }
  summary->warnings = all.list();
  return com::Status::Ok();
}

}  // namespace kiv::import
