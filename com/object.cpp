#include "com/object.h"

#include <atomic>
#include <cstdint>

namespace com {
namespace {

// Objects belong to one thread (the host's interface thread), but tests and
// benchmarks may build objects on others. Each thread counts the objects
// it makes and ends in a slot of its own, which only it writes, so that
// neither costs a locked instruction; the tally adds the slots up. An object
// may end on another thread than the one that made it, so a slot's count
// may stay owed after its thread ended: slots are never freed.
struct Slot {
  std::atomic<int64_t> count{0};
  Slot* next = nullptr;
};

std::atomic<Slot*> slots{nullptr};

[[gnu::cold, gnu::noinline]] Slot* NewSlot() {
  auto* slot = new Slot;
  slot->next = slots.load(std::memory_order_relaxed);
  while (!slots.compare_exchange_weak(slot->next, slot, std::memory_order_release,
                                      std::memory_order_relaxed)) {
  }
  return slot;
}

// Read from the thread's own storage directly rather than asked of the
// loader: this library is loaded with the program (or early with its first
// component), when a word of static thread storage is always to be had.
[[gnu::tls_model("initial-exec")]] thread_local Slot* my_slot = nullptr;

void Add(int64_t n) {
  Slot* slot = my_slot;
  if (!slot) [[unlikely]] slot = my_slot = NewSlot();
  slot->count.store(slot->count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

}  // namespace

std::size_t LiveObjectCount() {
  int64_t live = 0;
  for (Slot* slot = slots.load(std::memory_order_acquire); slot; slot = slot->next) {
    live += slot->count.load(std::memory_order_relaxed);
  }
  return static_cast<std::size_t>(live);
}

namespace detail {
void ObjectCreated() { Add(1); }
void ObjectDestroyed() { Add(-1); }
}  // namespace detail

}  // namespace com
