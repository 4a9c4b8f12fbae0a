// OnDemandLibrary: a shared library opened at its first use instead of at
// the program's start.
//
// Every library a program links is mapped and relocated, with all the
// libraries it links in turn, before main() runs, whether the run calls it
// or not. A client library that pulls in a tree of its own (libpq with TLS,
// Kerberos and LDAP, libcups with Avahi and GnuTLS) costs a report that never
// talks to a server or a printer several milliseconds of its start. Such a
// library is not linked; instead, one file of the code that calls it
// defines the few C functions it calls, each forwarding to the library's
// own, which is opened (dlopen) when the first of them is called:
//
//   #pragma GCC visibility push(hidden)  // the forwarders stay this program's
//   #include <zlib.h>
//   #pragma GCC visibility pop
//   com::OnDemandLibrary& Zlib() { static com::OnDemandLibrary l("libz.so.1"); return l; }
//   COM_ON_DEMAND(Zlib(), uLong, crc32, (uLong crc, const Bytef* buf, uInt len), (crc, buf, len))
//
// The header declares every function, so a forwarder whose parameters
// differ from the library's does not compile. Each forwarder also names its
// function to the library before main() runs, and Open() fails unless the
// library has every one of them (an older or newer version may lack one):
// once Open() has succeeded, every forwarder reaches the library's own
// function. Without the library a forwarder answers the zero of its type (a
// null pointer, 0) and does nothing else; that zero is no answer of the
// library's, so the code that calls a forwarder asks Open() first, and
// tells the user why when it fails, rather than reading the zero as "none"
// or "no".
#ifndef TALLYSCOPE_COM_ON_DEMAND_LIBRARY_H_
#define TALLYSCOPE_COM_ON_DEMAND_LIBRARY_H_

#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace com {

class OnDemandLibrary {
 public:
  // `soname` is the name the library is found by (its SONAME, "libpq.so.5").
  explicit OnDemandLibrary(const char* soname) : soname_(soname) {}
  OnDemandLibrary(const OnDemandLibrary&) = delete;
  OnDemandLibrary& operator=(const OnDemandLibrary&) = delete;

  // Opens the library, once; later calls answer as the first did. False
  // when it cannot be opened or lacks a function of those Require named,
  // and *why (when given) names the library and the loader's reason, or the
  // function. Safe from any thread.
  bool Open(std::string* why = nullptr);
  // Names a function the library must have for Open() to succeed; every
  // forwarder names its own (COM_ON_DEMAND), before the first Open().
  // Answers true, for the static it initialises.
  bool Require(const char* name);
  // The library's function `name`, or null when the library cannot be
  // opened or has no such function.
  void* Find(const char* name);

  const char* soname() const { return soname_; }

 private:
  const char* const soname_;
  std::vector<const char*> required_;
  std::once_flag once_;
  void* handle_ = nullptr;
  std::string failure_;
};

// The zero a forwarder answers with when its function cannot be had.
template <class R>
R NothingFrom() {
  if constexpr (!std::is_void_v<R>) return R{};
}

}  // namespace com

// Defines the C function `name`, of result type `result` and parameters
// `params` (in parentheses, named), as a call of `library`'s own with
// `args` (the names, in parentheses).
#define COM_ON_DEMAND(library, result, name, params, args)                          \
  [[maybe_unused]] static const bool com_on_demand_requires_##name =                \
      (library).Require(#name);                                                     \
  extern "C" result name params {                                                   \
    using Function = std::add_pointer_t<decltype(name)>;                            \
    static const Function function = reinterpret_cast<Function>((library).Find(#name)); \
    if (!function) return ::com::NothingFrom<result>();                             \
    return function args;                                                           \
  }

#endif  // TALLYSCOPE_COM_ON_DEMAND_LIBRARY_H_
