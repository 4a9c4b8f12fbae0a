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
// A password is refused in the name, in either form, however its parameter
// is spelled: names end up in shell histories, process lists and messages.
// libpq finds passwords where they belong, in ~/.pgpass (or the file
// PGPASSFILE names), PGPASSWORD or a service file, and the refusal says so.
// Refusals never repeat the name.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_NAME_H_
#define TALLYSCOPE_KIV_STORE_SERVER_NAME_H_

#include <string>

#include "com/status.h"

namespace kiv::store {

struct ServerName {
  std::string conninfo;    // the connection for libpq, without `repository`
  std::string repository;  // the repository's name in the database
};

// How a repository's name is written, as far as a server is concerned.
enum class ServerNameForm {
  kNone,      // not as a server connection: a file's path, or another URI
  kUri,       // a postgresql:// or postgres:// URI
  kKeyValue,  // libpq's key=value form, starting with one of its keywords
              // (or `repository`)
};

// Reads `name` once, from its start: *form says whether it is written as a
// server connection, and when it is, the status says whether it can be used
// and *out holds its parts. Refused with InvalidArgument when it holds a
// password (a parameter spelled "password" in any case or percent-escaped),
// names no repository (or an empty one, or twice), or is no connection
// libpq reads; with LibraryMissing when libpq, which reads it, cannot be
// loaded. Which words are libpq's keywords only libpq can say: without it,
// any name that begins as key=value would (a lowercase word and "=") is
// taken for a server's and refused, never for a file of that name.
com::Status ReadServerName(const std::string& name, ServerNameForm* form, ServerName* out);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_NAME_H_
