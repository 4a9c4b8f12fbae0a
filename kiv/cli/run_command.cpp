// run: a scripted session (kiv/scenario) and its transcript.
#include <nlohmann/json.hpp>
#include <string>

#include "com/registry.h"
#include "kiv/addins/addins.h"
#include "kiv/cli/drawn_commands.h"
#include "kiv/offscreen/offscreen.h"
#include "kiv/scenario/runner.h"
#include "kiv/scenario/scenario.h"
#include "kiv/store/repository.h"

namespace kiv::cli {

// Prepares the scenario, the add-in and the optional stored repository before any step runs, so
// that a failure among them leaves no partial transcript.
int RunRun(const Command& self, const Invocation& in, Io& io) {
  // Indexing is valid because RunCommand sets min_arguments to 1.
  const std::string& file = in.arguments()[0];
  std::string problem;
  const std::string* repo = NamedRepository(in, 1, &problem);
  // REPO is optional, so null is an error only if one was named.
  if (!repo && (in.value("repo") || in.arguments().size() > 1)) {
    return UsageError(self, io, problem);
  }
  nlohmann::json document;
  if (com::Status s = ReadJsonFile(file, &document); !s.ok()) return InputFailure(self, io, s);
  scenario::Scenario scenario;
  if (com::Status s = scenario::ParseScenario(document, &scenario); !s.ok()) {
    return Failure(self, io, com::Status::InvalidData(file + ": " + std::string(s.detail())));
  }

  const std::string registry_path = com::Registry::DefaultPath();
  com::Registry registry;
  if (com::Status s = com::Registry::Load(registry_path, &registry); !s.ok()) {
    io.err << "kiv run: " << s.message() << '\n';
    return kExitFailure;
  }
  const std::vector<std::string> listed = registry.AddIns(addins::kHostName);
  if (listed.empty()) {
    io.err << "kiv run: no add-in is registered for Kiv in " << registry_path
           << "; register one with 'kiv register LIBRARY'\n";
    return kExitFailure;
  }
  // Stays null without REPO; the scenario's own repository is then used.
  std::shared_ptr<const model::Model> stored;
  if (repo) {
    if (com::Status s = store::OpenNamedRepository(*repo, &stored); !s.ok()) {
      return Failure(self, io, s);
    }
  }
  // Declared before the add-in, so it is destroyed after it and outlasts it.
  offscreen::HeadlessApplication app;
  addins::AddIn addin;
  // With several add-ins registered, the first listed is used, as the help says.
  if (com::Status s = addins::AddIn::Create(listed.front(), &addin); !s.ok()) {
    io.err << "kiv run: " << addins::AddInFailure{listed.front(), "create", s}.message() << '\n';
    return kExitFailure;
  }
  const com::Status s = scenario::RunScenario(std::move(scenario), addin, io.out, stored);
  // Invalid data here is blamed on the scenario, so its file name goes in front; other failures
  // pass unchanged.
  if (s.Is(com::code::kInvalidData)) {
    return Failure(self, io, com::Status::InvalidData(file + ": " + std::string(s.detail())));
  }
  if (!s.ok()) return Failure(self, io, s);
  return kExitOk;
}

}  // namespace kiv::cli
