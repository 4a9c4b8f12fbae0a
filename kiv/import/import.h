// Import: test results and records from files, merged into a repository.
// `kiv import` and the desktop's File > Import results… both bring files in
// through here, so that they map and merge alike.
//
// What a file holds is told by its content, never by its name
// (DetectInputKind): JUnit XML (junit_xml.h, which states the mapping) or
// CSV records (csv_records.h); a JSON repository, which is imported whole
// rather than merged, is told apart for the caller to handle. A folder
// stands for the JUnit XML files below it, at any depth, in the order of
// their paths; its other files are left out (Surefire and Gradle keep text
// and binary files beside their XML). A file named twice, directly, by a
// link or in a folder, is read once.
//
// Where records land: below the group `into` names (made where missing)
// when given; otherwise JUnit XML lands below a top-level group named after
// the folder that holds the file (standard input as a file of the current
// folder), so that a folder and the same files named one by one put each
// test at the same path, and a CSV file's group paths start at the top. `replace` empties each group
// that results land below before they come in (for CSV, the `into` group,
// which it then needs).
//
// Merging (changes.h): the records of every item the files name are
// replaced by what the files give it, and everything else stays, so that
// importing each run of a test suite keeps the latest result of every test,
// and importing the same files again changes no record. The files are
// read inside the repository's Update: the repository is changed once, in
// one transaction, when all of them have been read, and not at all when
// one of them fails; readers see the old repository until then. Updating a file repository
// reads the files once; a server repository may have them read again when
// another writer came first.
//
// Runs: an import of test results (JUnit XML, CSV test records) is a run
// of the repository's history (kiv/store/history.h), written with the
// records in the same step: its time is `run_time` when given, else the
// earliest timestamp its files carry, else the moment of the import; its
// label `label`; its files the files read. What a file holds beyond the
// records (outcomes, durations, messages) goes with the run only.
#ifndef TALLYSCOPE_KIV_IMPORT_IMPORT_H_
#define TALLYSCOPE_KIV_IMPORT_IMPORT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "kiv/import/input_file.h"
#include "kiv/import/listed_texts.h"
#include "kiv/import/test_kinds.h"
#include "kiv/import/warnings.h"
#include "kiv/store/repository.h"

namespace kiv::import {

enum class InputKind { kJUnitXml, kCsv, kJson };

// What `file` holds, by its first character past a UTF-8 byte-order mark
// and white space (InputFile::Peek, so that the file is read on from there
// afterwards, a pipe too): "<" XML, "{" JSON, anything else CSV. UTF-16
// (with its byte-order mark or without) is XML when it starts with "<".
// Failures: those of reading, and InvalidData for an empty file, for one
// whose text starts with a NUL byte (a binary file), and for UTF-16 text
// that is not XML (CSV and JSON are UTF-8).
com::Status DetectInputKind(InputFile& file, InputKind* kind);
// The same for the file `path`, opened for it (InputFile::Open's failures).
com::Status DetectInputKind(const std::string& path, InputKind* kind);

struct Input {
  std::string path;  // as named; "-" for standard input
  InputKind kind = InputKind::kJUnitXml;
  // The top-level group that JUnit XML lands below when no group is named:
  // the folder that holds the file (the current folder for standard
  // input), so that a folder and its files named one by one land alike.
  std::u16string default_group;
  uint64_t size = 0;
  // What cannot be opened again (standard input, a pipe): open since its
  // start was looked at, and read on from there, once.
  std::shared_ptr<InputFile> open;
  // Which of the names it came from (Inputs::names): a folder's files
  // share their folder's.
  int32_t named = 0;
};

struct Inputs {
  std::vector<std::string> names;  // as given
  std::vector<Input> files;
  // Files in folders that hold no JUnit XML: how many, and the first.
  int64_t left_out = 0;
  std::string first_left_out;
};

// The files that `names` (files, folders, "-" for standard input) stand
// for, each with what it holds (DetectInputKind). Failures name the file
// or folder: FileNotFound, InvalidArgument (cannot be read), InvalidData
// (empty, binary, UTF-16 that is not XML), and InvalidArgument for a
// folder without JUnit XML.
com::Status FindInputs(const std::vector<std::string>& names, Inputs* inputs);

// The names of a group path ("Billing/CI"); InvalidArgument for an empty
// path or an empty name in it.
com::Status ParseGroupPath(std::string_view utf8, std::vector<std::u16string>* names);

// The longest label a run may have, in bytes of UTF-8.
inline constexpr std::size_t kMaxRunLabel = 1024;

struct ImportOptions {
  std::optional<std::vector<std::u16string>> into;  // a group path's names
  // The texts the reports draw, for the warnings of records that no chart
  // shows (listed_texts.h); none given, none said.
  const ListedTexts* listed = nullptr;
  int32_t kind = kUnitKind;  // of test results that do not say
  bool replace = false;
  Progress::Watcher watcher;  // told of the bytes read; may stop the import
  std::optional<int64_t> run_time;  // kiv/store/run_time.h
  std::string label;                // at most kMaxRunLabel bytes
};

// What one of the names (a file, a folder's files summed, standard input)
// brought.
struct InputSummary {
  std::string name;  // as given; "-" for standard input
  int64_t files = 0;
  // Test cases read (CSV: rows of test records), by outcome: passed
  // (a pass on a retry too), failed, error, not run (skipped, disabled, an
  // expected failure), other (a CSV status that is none of those).
  int64_t cases = 0;
  int64_t passed = 0;
  int64_t failed = 0;
  int64_t errors = 0;
  int64_t not_run = 0;
  int64_t other = 0;
  int64_t maintenance_records = 0;
  // The run's tests whose last case came from here, against each test's
  // latest result before the run: none (new), another status, the same.
  int64_t tests_new = 0;
  int64_t tests_changed = 0;
  int64_t tests_unchanged = 0;
  std::vector<Warning> warnings;  // by kind, with the first place of each
};

struct ImportSummary {
  std::vector<InputSummary> inputs;  // in the order of Inputs::names
  // What the files brought.
  int64_t files = 0;
  int64_t items = 0;
  int64_t test_records = 0;
  int64_t maintenance_records = 0;
  // The repository written.
  int64_t repository_groups = 0;
  int64_t repository_items = 0;
  int64_t repository_test_records = 0;
  int64_t repository_maintenance_records = 0;
  // The run written (0: none, as for records alone), and its time.
  int64_t run = 0;
  int64_t run_time = 0;
  int64_t run_results = 0;
  // The repository's format before, when the import wrote it in a newer
  // one (0 otherwise), and after.
  int32_t upgraded_from = 0;
  int32_t upgraded_to = 0;
  std::vector<Warning> warnings;  // of all the inputs, by kind
};

// Reads `inputs` and merges them into `repository` (see above). No JSON
// among them (InvalidArgument), `replace` for CSV only with `into`, and a
// label no longer than kMaxRunLabel.
// Failures: those of the readers and of the repository's Update.
com::Status Import(store::Repository& repository, const Inputs& inputs,
                   const ImportOptions& options, ImportSummary* summary);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_IMPORT_H_
