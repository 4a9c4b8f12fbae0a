// The component's server module: the classes, type library and host add-in
// entries of the Tallyscope library, behind its four exports.
//
// Every object the component serves holds a com::ModuleLock on it, so the
// library is not unloaded while one lives.
#ifndef TALLYSCOPE_ADDIN_MODULE_H_
#define TALLYSCOPE_ADDIN_MODULE_H_

#include "com/server.h"

com::ServerModule& TallyscopeModule();

#endif  // TALLYSCOPE_ADDIN_MODULE_H_
