// ServerName: the name of a repository on a PostgreSQL server, taken apart
// into the connection and the repository.
//
// A server repository is named by a libpq connection in either of its two
// forms, with one parameter of ours, `repository`, which names the
// repository among the many one database may hold:
//
//   postgresql://[user@]host[:port]/database?repository=NAME[&sslmode=...]
//   host=... dbname=... repository=NAME [sslmode=...]
//
// libpq does not know `repository`, so it is taken out before the rest goes
// to libpq; everything else (sslmode, service, options, ...) passes through
// as written, and whatever the name leaves out comes from libpq's
// environment (PGHOST, PGUSER, PGDATABASE, PGSERVICE, ...).
//
// A password is refused in the name, in either form: names end up in shell
// histories, process lists and messages. libpq finds passwords where they
// belong, in ~/.pgpass (or the file PGPASSFILE names), PGPASSWORD or a
// service file, and the refusal says so. Refusals never repeat the name.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_NAME_H_
#define TALLYSCOPE_KIV_STORE_SERVER_NAME_H_

#include <string>
#include <string_view>

#include "com/status.h"

namespace kiv::store {

struct ServerName {
  std::string conninfo;    // the connection for libpq, without `repository`
  std::string repository;  // the repository's name in the database
};

// Whether `name` is written as a server connection: a postgresql:// or
// postgres:// URI, or key=value text that starts with one of libpq's
// keywords (or `repository`).
bool IsServerName(std::string_view name);

// Takes `name` apart; InvalidArgument when it holds a password, names no
// repository (or an empty one, or twice), or is no connection libpq reads.
com::Status ParseServerName(const std::string& name, ServerName* out);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_NAME_H_
