// import, demo and info: the commands that write and describe repository
// files.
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

struct Totals {
  int64_t groups = 0;
  int64_t items = 0;
  int64_t tests = 0;
  int64_t maintenance = 0;
  int depth = 0;
};

// Counts below group `g` (itself included), without recursion: trees may be
// deep.
Totals Below(const model::Model& model, int32_t g, const std::vector<uint32_t>& tests,
             const std::vector<uint32_t>& maintenance) {
  Totals t;
  std::vector<std::pair<int32_t, int>> stack = {{g, 1}};
  while (!stack.empty()) {
    const auto [at, depth] = stack.back();
    stack.pop_back();
    ++t.groups;
    t.depth = std::max(t.depth, depth);
    const model::Model::Group& group = model.group(at);
    for (int32_t i : group.items) {
      ++t.items;
      t.tests += tests[static_cast<std::size_t>(i)];
      t.maintenance += maintenance[static_cast<std::size_t>(i)];
    }
    for (int32_t sub : group.groups) stack.push_back({sub, depth + 1});
  }
  return t;
}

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
  const std::unique_ptr<model::Model> model = model::GenerateRepository(options);
  return Write(self, io, *model, in.value_or("repo", "demo.kiv"), in.flag("force"));
}

int RunInfo(const Command& self, const Invocation& in, Io& io) {
  const std::string* repo = in.value("repo");
  if (!repo) return UsageError(self, io, "--repo FILE is required");
  std::unique_ptr<store::Repository> repository;
  std::shared_ptr<const model::Model> model;
  if (com::Status s = store::ResolveRepository(*repo, &repository); !s.ok()) {
    return InputFailure(self, io, s);
  }
  if (com::Status s = repository->Open(&model); !s.ok()) return InputFailure(self, io, s);
  // Counted in the file's tables: describing a repository loads none of
  // its records.
  std::vector<uint32_t> tests;
  std::vector<uint32_t> maintenance;
  if (com::Status s = model->CountRecords(&tests, &maintenance); !s.ok()) {
    return Failure(self, io, s);
  }
  Totals all;
  std::vector<std::pair<int32_t, Totals>> tops;
  for (int32_t g : model->top_groups()) {
    const Totals t = Below(*model, g, tests, maintenance);
    tops.push_back({g, t});
    all.groups += t.groups;
    all.items += t.items;
    all.tests += t.tests;
    all.maintenance += t.maintenance;
    all.depth = std::max(all.depth, t.depth);
  }
  std::ostream& out = io.out;
  out << (store::NamesFile(*repo) ? "file:                 " : "repository:           ")
      << repository->Describe() << '\n'
      << "name:                 "
      << (model->name().is_null() ? std::string("(none)") : ForTerminal(model->name().ToUtf8()))
      << '\n'
      << "groups:               " << model->group_count() << " (" << model->top_groups().size()
      << " at the top, " << all.depth << (all.depth == 1 ? " level" : " levels") << ")\n"
      << "items:                " << model->item_count() << '\n'
      << "test records:         " << all.tests << '\n'
      << "maintenance records:  " << all.maintenance << '\n'
      << "distinct texts:       " << model->texts().size() - 1 << '\n';
  if (!tops.empty()) {
    // Widths in characters, not bytes, so that names beyond ASCII line up.
    const auto width = [](const std::string& utf8) {
      std::size_t n = 0;
      for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
      return n;
    };
    std::size_t name_width = std::string("top-level group").size();
    const auto shown_name = [&](int32_t g) { return ForTerminal(model->group(g).name.ToUtf8()); };
    for (const auto& [g, t] : tops) name_width = std::max(name_width, width(shown_name(g)));
    const auto row = [&](const std::string& name, const std::string& groups, const std::string& items,
                         const std::string& tests, const std::string& maintenance) {
      const auto right = [](const std::string& text, std::size_t w) {
        return std::string(w > text.size() ? w - text.size() : 0, ' ') + text;
      };
      out << "  " << name << std::string(name_width - width(name), ' ') << right(groups, 8)
          << right(items, 9) << right(tests, 14) << right(maintenance, 21) << '\n';
    };
    out << '\n';
    row("top-level group", "groups", "items", "test records", "maintenance records");
    for (const auto& [g, t] : tops) {
      row(shown_name(g), std::to_string(t.groups), std::to_string(t.items),
          std::to_string(t.tests), std::to_string(t.maintenance));
    }
  }
  return kExitOk;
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
          "The import is one transaction: readers see the old repository or the new.",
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
      .usage = "[--repo FILE] [--force] [--records N] [--seed S]",
      .description =
          "Writes a sample repository to FILE (demo.kiv by default): products,\n"
          "components and areas with a few hundred items and thousands of test and\n"
          "maintenance records of every kind, category and status, including empty,\n"
          "missing and unlisted ones. With --records, a large repository of N test\n"
          "records and as many maintenance records instead, about thirty per item,\n"
          "for measuring. The same seed gives the same repository. FILE may be a\n"
          "PostgreSQL connection, as for import.",
      .options = {{"repo", "FILE", "the repository file to write (default demo.kiv)"},
                  {"force", "", "replace FILE if it exists"},
                  {"records", "N", "generate N test and N maintenance records"},
                  {"seed", "S", "the seed of the sample (default 1)"}},
      .run = RunDemo,
  };
}

Command InfoCommand() {
  return {
      .name = "info",
      .summary = "describe a repository file",
      .usage = "--repo FILE",
      .description =
          "Reads the repository file FILE and tells its name and how many groups,\n"
          "items and records it holds, in all and below each top-level group.\n"
          "The file is only read. FILE may be a PostgreSQL connection, as for import.",
      .options = {{"repo", "FILE", "the repository file to read"}},
      .run = RunInfo,
  };
}

}  // namespace kiv::cli
