#include "com/object.h"

#include <atomic>

namespace com {
namespace {
// Objects belong to one thread (the host's interface thread), but tests and
// benchmarks may build objects on others; the tally alone is shared.
std::atomic<std::size_t> live_objects{0};
}  // namespace

std::size_t LiveObjectCount() { return live_objects.load(std::memory_order_relaxed); }

namespace detail {
void ObjectCreated() { live_objects.fetch_add(1, std::memory_order_relaxed); }
void ObjectDestroyed() { live_objects.fetch_sub(1, std::memory_order_relaxed); }
}  // namespace detail

}  // namespace com
