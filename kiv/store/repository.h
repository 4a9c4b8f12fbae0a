// Repository: a repository as the program names it, whatever keeps it.
//
// A user names a repository (--repo, `kiv open`, the desktop's Open dialog)
// by a text. ResolveRepository is the one place where that text is told
// apart: a PostgreSQL connection (a postgresql:// or postgres:// URI, or
// libpq's key=value form starting with one of its keywords, such as host=
// or dbname=), with the parameter repository=NAME, names a repository in
// that database (server_repository.h, server_name.h); any other URI
// (scheme://...) is refused; everything else names a repository file
// (store.h) by its path. Everything past that choice goes through this
// interface, so that commands and windows work alike over any kind of
// repository.
//
// A path is a path and nothing else: "file:x.kiv" and ":memory:" are files
// of those names, never a URI or a special database. A file whose name
// would read as a URI or a server connection is named with its folder in
// front: "./host=x.kiv".
//
// What each operation promises:
//   Open     the repository as it is now, for reading: a model whose tree is
//            read at once and whose records are read when first asked for.
//            A reader never waits for a writer, and never sees half of a
//            write: it keeps reading the repository it opened, and one
//            changed in place by another program under it is refused at
//            the next read rather than mixed.
//   Write    the whole repository becomes `model`: created when missing,
//            replaced when asked to. Readers see the old repository or the
//            new one, whole; a failure leaves the old one.
//   Update   read, change, write, as one step: `change` gets the repository
//            as it is (null when there is none) and builds the one to take
//            its place. No other Update or Write of the repository comes in
//            between, so two updates at once never lose either; readers see
//            the old repository until the new one is in place, and then all
//            of it. A change may see and build the repository as a model
//            or as contents (contents.h): an import reads and builds the
//            whole repository in a shape smaller than a model's. A change
//            that brings a run of test results (Contents::run) writes it
//            with the rest, in the same step. A repository of an older
//            format is written in the current one (the report says so);
//            one that fails to be written stays as it was, in its format.
//   OpenHistory  the runs and results the repository keeps (history.h), in
//            one snapshot for the history's life.
//   Prune    removes old runs (history.h's PruneRequest), as one write.
// Failures name the repository as the user gave it and say what is wrong;
// a server's failures (unreachable, authentication, no such database, a
// connection lost) are sentences too, and the program stays usable after
// them: the next try connects again.
#ifndef TALLYSCOPE_KIV_STORE_REPOSITORY_H_
#define TALLYSCOPE_KIV_STORE_REPOSITORY_H_

#include <functional>
#include <memory>
#include <string>

#include "com/status.h"
#include "kiv/model/model.h"
#include "kiv/store/contents.h"
#include "kiv/store/history.h"
#include "kiv/store/options.h"

namespace kiv::store {

struct RepositoryOptions {
  ReadOptions read;
};

// What an update did beyond the change it was asked for.
struct UpdateReport {
  // The repository's format before and after, when the update wrote it in
  // a newer one (both 0 otherwise): a file's format, or a server's schema
  // version.
  int32_t upgraded_from = 0;
  int32_t upgraded_to = 0;
  // What the repository holds once written (all 0 when nothing was).
  int64_t groups = 0;
  int64_t items = 0;
  int64_t test_records = 0;
  int64_t maintenance_records = 0;
  // The number of the run it wrote (history.h), 0 for none.
  int64_t run = 0;
};

class Repository {
 public:
  // Builds the repository to take the place of `current` (null: there is
  // none yet) in *next; leaving *next null writes nothing. Called once for a
  // file; a server may call it again when another writer came first, so it
  // must do nothing but build.
  using Change = std::function<com::Status(const model::Model* current,
                                           std::unique_ptr<model::Model>* next)>;
  // The same over contents (contents.h): what an update that reads and
  // writes the whole repository takes, without a model of it in between.
  using ContentsChange = std::function<com::Status(const Contents* current,
                                                   std::unique_ptr<Contents>* next)>;

  virtual ~Repository() = default;

  // The name as the user gave it.
  virtual const std::string& name() const = 0;
  // The repository for people: its name and what it is ("demo.kiv (18432
  // bytes, repository format 1)").
  virtual std::string Describe() const = 0;

  // Failures: FileNotFound (no such repository), InvalidData (not a
  // repository, damaged, newer format), IoError, OutOfMemory.
  virtual com::Status Open(std::shared_ptr<const model::Model>* model) = 0;
  // Loads whatever records `model` has not loaded yet and writes it whole.
  virtual com::Status Write(const model::Model& model, const WriteOptions& options) = 0;
  com::Status Update(const Change& change);
  com::Status Update(const ContentsChange& change) { return Update(change, nullptr); }
  // `report`, when given, is told what else the update did.
  virtual com::Status Update(const ContentsChange& change, UpdateReport* report) = 0;

  // Failures: those of Open; FileNotFound when there is no repository.
  virtual com::Status OpenHistory(std::unique_ptr<History>* history) = 0;
  // InvalidArgument for a request that removes every run or a date in the
  // future, or that names neither; the summary says what went.
  virtual com::Status Prune(const PruneRequest& request, PruneSummary* summary) = 0;
};

// The repository `name` names. InvalidArgument for an empty name, a URI of
// another scheme, and a server connection that holds a password or names no
// repository, saying which it is (a refused connection string is not
// repeated: it may hold a password).
com::Status ResolveRepository(const std::string& name, const RepositoryOptions& options,
                              std::unique_ptr<Repository>* repository);
com::Status ResolveRepository(const std::string& name, std::unique_ptr<Repository>* repository);

// Resolves `name` and opens it for reading, in one call.
com::Status OpenNamedRepository(const std::string& name, std::shared_ptr<const model::Model>* model);
com::Status OpenNamedRepository(const std::string& name, const RepositoryOptions& options,
                                std::shared_ptr<const model::Model>* model);

// Whether `name` names a repository file (rather than a server's, or
// nothing at all), for callers that look at files before opening them.
bool NamesFile(const std::string& name);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_REPOSITORY_H_
