// ServerRepository: a repository in a PostgreSQL database (server_schema.h),
// behind the Repository interface (repository.h), named as server_name.h
// describes.
//
// Reading: see server_reader.h. Open keeps its snapshot for the model's
// life unless RepositoryOptions::read.hold_snapshot is false.
//
// Writing. A Write or an Update is one transaction: the repository's row is
// made if it is missing and locked (SELECT ... FOR UPDATE) before anything
// is read or removed, the old rows are deleted, the new ones copied in, and
// the generation raised; then COMMIT. A second writer of the same
// repository waits for the row lock and goes on after the first committed,
// seeing (for an Update) what the first wrote, so two writes at once both
// land, one after the other, and nothing is lost or doubled. Readers never
// wait: their snapshots see the rows as they were before the commit, whole,
// and a reader that starts after it sees the new ones, whole. A writer that
// fails or is cut off leaves nothing, since the server rolls back what was
// not committed. Writers of other repositories of the database do not wait
// for each other. The schema is created by the first write into a database
// (server_schema.h).
#ifndef TALLYSCOPE_KIV_STORE_SERVER_REPOSITORY_H_
#define TALLYSCOPE_KIV_STORE_SERVER_REPOSITORY_H_

#include <memory>
#include <string>

#include "kiv/store/repository.h"
#include "kiv/store/server_name.h"

namespace kiv::store {

// `name` as the user gave it, `parsed` its parts (ParseServerName).
std::unique_ptr<Repository> MakeServerRepository(const std::string& name, ServerName parsed,
                                                 const RepositoryOptions& options);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_REPOSITORY_H_
