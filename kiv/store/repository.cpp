/*
 * Sorts a repository name into file, server, other URI or empty, and turns the first two into a
 * Repository. Read makes that decision for both ResolveRepository and NamesFile, so the two agree
 * on every name. The OpenNamedRepository overloads resolve and open in one call.
 * Repository::Update over a model is built on the contents form: it wraps the model change in a
 * contents change and converts on either side of it.
 */
#include "kiv/store/repository.h"

#include <cctype>
#include <string_view>

#include "kiv/store/compact_repository.h"
#include "kiv/store/file_repository.h"
#include "kiv/store/server_name.h"
#include "kiv/store/server_repository.h"

namespace kiv::store {
namespace {

enum class NameKind { kFile, kServer, kOtherUri, kEmpty };

// The scheme of a URI, "scheme://...", or "" when `name` is none.
std::string_view UriScheme(std::string_view name) {
  const std::size_t end = name.find("://");
  // A name that starts with :// has an empty scheme and counts as none; this also keeps front()
  // below off an empty view.
  if (end == std::string_view::npos || end == 0) return {};
  const std::string_view scheme = name.substr(0, end);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return scheme;
}

// A name as it was read, once: what kind of repository it means and, for a
// server's, its parts or why it cannot be used.
struct ReadName {
  NameKind kind = NameKind::kFile;
  ServerName server;
  com::Status server_refused;
};

// Where the kind of repository a name means is decided.
ReadName Read(const std::string& name) {
  ReadName read;
  if (name.empty()) {
    read.kind = NameKind::kEmpty;
    return read;
  }
  ServerNameForm form;
  read.server_refused = ReadServerName(name, &form, &read.server);
  if (form != ServerNameForm::kNone) {
    read.kind = NameKind::kServer;
  } else if (!UriScheme(name).empty()) {
    read.kind = NameKind::kOtherUri;
  }
  return read;
}

}  // namespace

com::Status ResolveRepository(const std::string& name, const RepositoryOptions& options,
                              std::unique_ptr<Repository>* repository) {
  // Cleared first, so that a refusal leaves the caller with null.
  repository->reset();
  ReadName read = Read(name);
  switch (read.kind) {
    case NameKind::kFile:
      *repository = MakeFileRepository(name, options);
      return com::Status::Ok();
    case NameKind::kServer:
      // The refusal is kept until here so that Read can classify a name without failing.
      COM_RETURN_IF_ERROR(read.server_refused);
      *repository = MakeServerRepository(name, std::move(read.server), options);
      return com::Status::Ok();
    case NameKind::kOtherUri:
      return com::Status::InvalidArgument(
          "a " + std::string(UriScheme(name)) +
          ":// URI names no repository: a repository is a file, named by its path, or on a "
          "PostgreSQL server, named by a postgresql:// URI");
    case NameKind::kEmpty:
      break;
  }
  return com::Status::InvalidArgument("no repository named (an empty name)");
}

com::Status ResolveRepository(const std::string& name, std::unique_ptr<Repository>* repository) {
  return ResolveRepository(name, RepositoryOptions{}, repository);
}

com::Status OpenNamedRepository(const std::string& name,
                                std::shared_ptr<const model::Model>* model) {
  return OpenNamedRepository(name, RepositoryOptions{}, model);
}

com::Status OpenNamedRepository(const std::string& name, const RepositoryOptions& options,
                                std::shared_ptr<const model::Model>* model) {
  model->reset();
  std::unique_ptr<Repository> repository;
  COM_RETURN_IF_ERROR(ResolveRepository(name, options, &repository));
  return repository->Open(model);
}

com::Status Repository::Update(const Change& change) {
  return Update(ContentsChange(
      [&](const Contents* current, std::unique_ptr<Contents>* next) -> com::Status {
        next->reset();
        std::unique_ptr<CompactRepository> loaded;
        // Contents whose records are not in memory are loaded whole before ModelOf gets them.
        // loaded is declared outside this block because current points to it until the change has
        // run.
        if (current && !current->records_in_memory()) {
          COM_RETURN_IF_ERROR(LoadWhole(*current, &loaded));
          current = loaded.get();
        }
        const std::unique_ptr<model::Model> seen = current ? ModelOf(*current) : nullptr;
        std::unique_ptr<model::Model> built;
        COM_RETURN_IF_ERROR(change(seen.get(), &built));
        // No model built leaves *next null, which writes nothing.
        if (!built) return com::Status::Ok();
        return ContentsOf(std::move(built), next);
      }));
}

bool NamesFile(const std::string& name) { return Read(name).kind == NameKind::kFile; }

}  // namespace kiv::store
