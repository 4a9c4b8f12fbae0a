// The count of the component's live objects, which keeps libtallyscope.so
// loaded while one of them lives.
//
// Every object the component serves (the add-in, each graph view) holds a
// com::ModuleLock on Objects() for as long as it lives, and so does each
// class factory of the server module (addin/module.h); DllCanUnloadNow
// answers from this count. The count is apart from the server module because
// the module lists the classes: the classes build on the count, the module
// on the classes.
#ifndef TALLYSCOPE_COMPONENT_OBJECTS_H_
#define TALLYSCOPE_COMPONENT_OBJECTS_H_

#include "com/server.h"

namespace component {

com::ObjectCount& Objects();

}  // namespace component

#endif  // TALLYSCOPE_COMPONENT_OBJECTS_H_
