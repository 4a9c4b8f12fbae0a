// Guard: the wall that keeps C++ exceptions inside a component.
//
// Every entry point another module can call (an interface method, a
// late-bound Invoke, a library export) runs its body under Guard, which turns
// an escaping exception into a failure status: std::bad_alloc into
// OutOfMemory, anything else into Failed with the exception's message.
#ifndef TALLYSCOPE_COM_GUARD_H_
#define TALLYSCOPE_COM_GUARD_H_

#include <exception>
#include <new>

#include "com/status.h"

namespace com {

template <class Body>
Status Guard(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return Status::OutOfMemory();
  } catch (const std::exception& e) {
    return Status::Failed(e.what());
  } catch (...) {
    return Status::Failed("unexpected exception");
  }
}

}  // namespace com

#endif  // TALLYSCOPE_COM_GUARD_H_
