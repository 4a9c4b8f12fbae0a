/*
 * Formats a Guid as braced text and ends the process when Parse meets a malformed one at run time.
 */
#include "com/guid.h"

#include <cstdio>
#include <cstdlib>

namespace com {

std::string Guid::ToString() const {
  // The text takes 38 characters plus the terminator.
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%04X-%012llX}",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xFFFF),
                static_cast<unsigned>(high & 0xFFFF), static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
  return buffer;
}

void Guid::MalformedGuid() { std::abort(); }

}  // namespace com
