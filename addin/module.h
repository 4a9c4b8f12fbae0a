// The component's server module: the classes, type library and host add-in
// entries of the Tallyscope library, behind its four exports.
//
// The module makes every object the component serves and gives each its
// count of live objects to hold locked (com::ModuleLock), so the library is
// not unloaded while one lives. It builds on the add-in and the view, which
// build on nothing of it.
#ifndef TALLYSCOPE_ADDIN_MODULE_H_
#define TALLYSCOPE_ADDIN_MODULE_H_

#include "com/server.h"

com::ServerModule& TallyscopeModule();

#endif  // TALLYSCOPE_ADDIN_MODULE_H_
