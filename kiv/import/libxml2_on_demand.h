// libxml2, opened when a JUnit XML file is first read rather than at the
// program's start (com/on_demand_library.h): most runs import nothing, and
// libxml2 brings ICU's libraries with it. junit_xml.cpp calls libxml2 as its
// headers declare; this file's source defines the functions it calls.
#ifndef TALLYSCOPE_KIV_IMPORT_LIBXML2_ON_DEMAND_H_
#define TALLYSCOPE_KIV_IMPORT_LIBXML2_ON_DEMAND_H_

#include "com/status.h"

namespace kiv::import {

// Opens libxml2; a failure names the library and why it cannot be loaded.
com::Status OpenLibxml2();

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_LIBXML2_ON_DEMAND_H_
