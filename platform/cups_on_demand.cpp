#include "platform/cups_on_demand.h"

#include "com/on_demand_library.h"

// The forwarders below stay inside this library: the header would export
// them, and a libcups loaded by someone else must bind to its own.
#include <cups/versioning.h>
#undef _CUPS_PUBLIC
#define _CUPS_PUBLIC
#pragma GCC visibility push(hidden)
#include <cups/cups.h>
#pragma GCC visibility pop

namespace platform {
namespace {

com::OnDemandLibrary& Cups() {
  static com::OnDemandLibrary library("libcups.so.2");
  return library;
}

}  // namespace

bool OpenCups(std::string* why) { return Cups().Open(why); }

}  // namespace platform

using platform::Cups;

// clang-format off
COM_ON_DEMAND(Cups(), void, cupsFreeDests, (int num_dests, cups_dest_t* dests), (num_dests, dests))
COM_ON_DEMAND(Cups(), int, cupsGetDests2, (http_t* http, cups_dest_t** dests), (http, dests))
COM_ON_DEMAND(Cups(), const char*, cupsGetOption,
              (const char* name, int num_options, cups_option_t* options),
              (name, num_options, options))
COM_ON_DEMAND(Cups(), ipp_status_t, cupsLastError, (void), ())
COM_ON_DEMAND(Cups(), const char*, cupsLastErrorString, (void), ())
COM_ON_DEMAND(Cups(), int, cupsPrintFile2,
              (http_t* http, const char* name, const char* filename, const char* title,
               int num_options, cups_option_t* options),
              (http, name, filename, title, num_options, options))
// clang-format on
