// The CUPS client library, opened when the print service is first asked
// rather than at the program's start (com/on_demand_library.h): a report
// written to files never prints, and libcups brings Avahi, GnuTLS and
// Kerberos libraries with it. cups_print_service.cpp calls libcups as its
// header declares; this file's source defines the functions it calls.
#ifndef TALLYSCOPE_PLATFORM_CUPS_ON_DEMAND_H_
#define TALLYSCOPE_PLATFORM_CUPS_ON_DEMAND_H_

#include <string>

namespace platform {

// Opens libcups; false, with *why naming the library and the loader's
// reason, when it cannot be loaded.
bool OpenCups(std::string* why);

}  // namespace platform

#endif  // TALLYSCOPE_PLATFORM_CUPS_ON_DEMAND_H_
