// The component's server module: the classes, type library and host add-in
// entries of the Tallyscope library, behind its four exports.
//
// It counts the component's live objects with component::Objects()
// (component/objects.h), which every object the component serves holds
// locked, so the library is not unloaded while one lives.
#ifndef TALLYSCOPE_ADDIN_MODULE_H_
#define TALLYSCOPE_ADDIN_MODULE_H_

#include "com/server.h"

com::ServerModule& TallyscopeModule();

#endif  // TALLYSCOPE_ADDIN_MODULE_H_
