/*
 * Keeps the single shared object count, constructed on first use.
 */
#include "component/objects.h"

namespace component {

com::ObjectCount& Objects() {
  static com::ObjectCount count;
  return count;
}

}  // namespace component
