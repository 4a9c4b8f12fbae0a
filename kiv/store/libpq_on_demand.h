// The PostgreSQL client library, opened when a server repository is first
// named rather than at the program's start (com/on_demand_library.h): most
// runs read files, and libpq brings TLS, Kerberos and LDAP libraries with it.
// The store calls libpq's functions as declared in libpq-fe.h; this file's
// source defines the ones it calls.
#ifndef TALLYSCOPE_KIV_STORE_LIBPQ_ON_DEMAND_H_
#define TALLYSCOPE_KIV_STORE_LIBPQ_ON_DEMAND_H_

#include "com/status.h"

namespace kiv::store {

// Opens libpq; a failure names the library and why it cannot be loaded.
com::Status OpenLibpq();

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_LIBPQ_ON_DEMAND_H_
