// import and demo: the commands that write repositories.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/cli/commands.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/model/generator.h"
#include "kiv/model/json.h"
#include "kiv/model/model.h"
#include "kiv/store/repository.h"

namespace kiv::cli {
namespace {

constexpr int64_t kMaxGeneratedRecords = 1'000'000'000;

com::Status Records(const model::Model& model, const model::TestRecords** tests,
                    const model::MaintenanceRecords** maintenance) {
  COM_RETURN_IF_ERROR(model.Tests(tests));
  return model.Maintenance(maintenance);
}

std::string Describe(const model::Model& model, const model::TestRecords& tests,
                     const model::MaintenanceRecords& maintenance) {
  std::ostringstream out;
  out << Counted(model.group_count(), "group") << ", " << Counted(model.item_count(), "item")
      << ", " << Counted(static_cast<int64_t>(tests.kind.size()), "test record") << ", "
      << Counted(static_cast<int64_t>(maintenance.status.size()), "maintenance record");
  return out.str();
}

int Write(const Command& self, Io& io, const model::Model& model, const std::string& file,
          bool force) {
  std::unique_ptr<store::Repository> repository;
  com::Status s = store::ResolveRepository(file, &repository);
  if (!s.ok()) return Failure(self, io, s);
  s = repository->Write(model, {.overwrite = force});
  if (s.Is(com::code::kInvalidArgument)) {
    return Failure(self, io, com::Status::InvalidArgument(std::string(s.detail()) +
                                                          " (--force replaces it)"));
  }
  if (!s.ok()) return Failure(self, io, s);
  const model::TestRecords* tests = nullptr;
  const model::MaintenanceRecords* maintenance = nullptr;
  if (!(s = Records(model, &tests, &maintenance)).ok()) return Failure(self, io, s);
  io.out << "wrote " << file << ": " << Describe(model, *tests, *maintenance) << '\n';
  return kExitOk;
}

int RunImport(const Command& self, const Invocation& in, Io& io) {
  const std::string* repo = in.value("repo");
  if (!repo) return UsageError(self, io, "--repo FILE is required");
  const std::string& json_file = in.arguments()[0];
  if (json_file != "-" && SameFile(json_file, *repo)) {
    return UsageError(self, io, "--repo " + *repo + " is the JSON file " + json_file +
                                    " being imported");
  }
  nlohmann::json document;
  if (com::Status s = ReadJsonFile(json_file, &document); !s.ok()) {
    return InputFailure(self, io, s);
  }
  model::ParsedRepository parsed;
  if (com::Status s = model::ParseRepositoryJson(document, {}, &parsed); !s.ok()) {
    return Failure(self, io, com::Status::InvalidData(json_file + ": " + std::string(s.detail())));
  }
  return Write(self, io, *parsed.model, *repo, in.flag("force"));
}

int RunDemo(const Command& self, const Invocation& in, Io& io) {
  int64_t seed = 1;
  if (const std::string* s = in.value("seed"); s && !ParseInteger(*s, 0, INT64_MAX, &seed)) {
    return UsageError(self, io, "--seed takes a whole number from 0");
  }
  model::GeneratorOptions options = model::DemoOptions(static_cast<uint64_t>(seed));
  if (const std::string* r = in.value("records")) {
    int64_t records = 0;
    if (!ParseInteger(*r, 1, kMaxGeneratedRecords, &records)) {
      return UsageError(self, io, "--records takes a whole number from 1 to " +
                                      std::to_string(kMaxGeneratedRecords));
    }
    options = model::LargeOptions(records, static_cast<uint64_t>(seed));
  }
  std::string problem;
  const std::string* repo = NamedRepository(in, 0, &problem);
  if (!repo && !in.arguments().empty()) return UsageError(self, io, problem);
  const std::unique_ptr<model::Model> model = model::GenerateRepository(options);
  return Write(self, io, *model, repo ? *repo : std::string("demo.kiv"), in.flag("force"));
}

}  // namespace

static_assert(model::kMaxGroupDepth == 1000 && kMaxJsonInputBytes == std::size_t{256} << 20,
              "ImportCommand's help names both limits");

Command ImportCommand() {
  return {
      .name = "import",
      .summary = "create a repository file from a JSON description",
      .usage = "JSON --repo FILE [--force]",
      .description =
          "Reads the repository described in the JSON file JSON ('-' reads standard\n"
          "input) and writes it to the repository file FILE. The JSON shape:\n"
          "\n"
          "  { \"name\": TEXT or null,\n"
          "    \"groups\": [ { \"name\": TEXT, \"items\": [ITEM, ...], \"groups\": [GROUP, ...] } ] }\n"
          "  ITEM = { \"name\": TEXT,\n"
          "           \"tests\": [ { \"kind\": INTEGER, \"status\": TEXT or null }, ... ],\n"
          "           \"maintenance\": [ { \"category\": TEXT or null, \"status\": TEXT or null } ] }\n"
          "\n"
          "Lists may be left out. Names may not contain '/', and sibling groups (or the\n"
          "items of one group) need distinct names, so that a path such as\n"
          "\"Billing/Web UI/Login\" names one thing. An error names the faulty field,\n"
          "as in groups[0].items[2].tests[1].kind. Groups nest at most 1000 levels\n"
          "deep, and JSON holds at most 256 MiB. FILE is written whole or not at all,\n"
          "and an existing FILE is only replaced with --force.\n"
          "\n"
          "FILE may name a repository on a PostgreSQL server instead, by a connection\n"
          "URI, postgresql://[USER@]HOST[:PORT]/DATABASE?repository=NAME, or libpq's\n"
          "key=value form with repository=NAME; one database holds many repositories.\n"
          "The first import creates the tables (in the schema kiv). Passwords come from\n"
          "~/.pgpass, PGPASSFILE, PGPASSWORD or a service file, never from the name.\n"
          "The import is one transaction: readers see the old repository or the new.\n"
          "\n"
          "Unlike the commands that only name a repository, import takes it by --repo\n"
          "alone: its argument is the file it reads.",
      .options = {{"repo", "FILE", "the repository file to write"},
                  {"force", "", "replace FILE if it exists"}},
      .min_arguments = 1,
      .max_arguments = 1,
      .run = RunImport,
  };
}

Command DemoCommand() {
  return {
      .name = "demo",
      .summary = "create a sample repository file",
      .usage = "[REPO] [--force] [--records N] [--seed S]",
      .description =
          "Writes a sample repository to REPO (demo.kiv by default; it may also be\n"
          "named by --repo): products, components and areas with a few hundred items\n"
          "and thousands of test and maintenance records of every kind, category and\n"
          "status, including empty, missing and unlisted ones. With --records, a large\n"
          "repository of N test records and as many maintenance records instead, about\n"
          "thirty per item, for measuring. The same seed gives the same repository. REPO\n"
          "may be a PostgreSQL connection, as for import.",
      .options = {{"repo", "REPO", "the repository to write (instead of the argument REPO)"},
                  {"force", "", "replace REPO if it exists"},
                  {"records", "N", "generate N test and N maintenance records"},
                  {"seed", "S", "the seed of the sample (default 1)"}},
      .max_arguments = 1,
      .run = RunDemo,
  };
}

}  // namespace kiv::cli
