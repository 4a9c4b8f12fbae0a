#include "kiv/store/repository.h"

#include <array>
#include <cctype>
#include <string_view>

#include "kiv/store/file_repository.h"

namespace kiv::store {
namespace {

enum class NameKind { kFile, kServer, kOtherUri, kEmpty };

// The keywords of libpq's key=value connection strings: a name starting
// with one of them and "=" is such a string.
constexpr std::array<std::string_view, 12> kServerKeywords = {
    "host", "hostaddr", "port", "dbname", "user", "password",
    "passfile", "service", "sslmode", "connect_timeout", "options", "application_name"};

bool StartsWithServerKeyword(std::string_view name) {
  for (std::string_view keyword : kServerKeywords) {
    if (!name.starts_with(keyword)) continue;
    std::string_view rest = name.substr(keyword.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (rest.starts_with('=')) return true;
  }
  return false;
}

// The scheme of a URI, "scheme://...", or "" when `name` is none.
std::string_view UriScheme(std::string_view name) {
  const std::size_t end = name.find("://");
  if (end == std::string_view::npos || end == 0) return {};
  const std::string_view scheme = name.substr(0, end);
  if (!std::isalpha(static_cast<unsigned char>(scheme.front()))) return {};
  for (char c : scheme) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return {};
  }
  return scheme;
}

// Where the kind of repository a name means is decided.
NameKind KindOf(std::string_view name) {
  if (name.empty()) return NameKind::kEmpty;
  const std::string_view scheme = UriScheme(name);
  if (scheme == "postgresql" || scheme == "postgres") return NameKind::kServer;
  if (!scheme.empty()) return NameKind::kOtherUri;
  if (StartsWithServerKeyword(name)) return NameKind::kServer;
  return NameKind::kFile;
}

}  // namespace

com::Status ResolveRepository(const std::string& name, const RepositoryOptions& options,
                              std::unique_ptr<Repository>* repository) {
  repository->reset();
  switch (KindOf(name)) {
    case NameKind::kFile:
      *repository = MakeFileRepository(name, options);
      return com::Status::Ok();
    case NameKind::kServer:
      // Not echoed: a connection string may hold a password.
      return com::Status::InvalidArgument(
          "a PostgreSQL connection names a server repository, which this kiv cannot open: "
          "it keeps repositories in files (name a file whose name reads like a connection "
          "with its folder, as in ./host=x.kiv)");
    case NameKind::kOtherUri:
      return com::Status::InvalidArgument(
          "a " + std::string(UriScheme(name)) +
          ":// URI names no repository: a repository is a file, named by its path");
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
  model->reset();
  std::unique_ptr<Repository> repository;
  COM_RETURN_IF_ERROR(ResolveRepository(name, &repository));
  return repository->Open(model);
}

}  // namespace kiv::store
