/*
 * Lets code call libxml2 by its usual function names while the library is opened at run time. One
 * shared library object names the file to load, OpenLibxml2 opens it and reports failure as a
 * Status, and the forwarders at the end define each listed libxml2 function in terms of that
 * object. A libxml2 function newly called elsewhere in the program needs its own entry here, with
 * the signature its header declares.
 */
#include "kiv/import/libxml2_on_demand.h"

#include <string>

#include "com/on_demand_library.h"

// The forwarders below belong to this program alone.
#pragma GCC visibility push(hidden)
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#pragma GCC visibility pop

namespace kiv::import {
namespace {

// A function-local static is built on the first call, so nothing is set up at program start, and
// OpenLibxml2 and the forwarders share one object.
com::OnDemandLibrary& Libxml2() {
  static com::OnDemandLibrary library("libxml2.so.2");
  return library;
}

}  // namespace

com::Status OpenLibxml2() {
  std::string why;
  if (Libxml2().Open(&why)) return com::Status::Ok();
  return com::Status::LibraryMissing("JUnit XML cannot be read without libxml2: " + why);
}

}  // namespace kiv::import

using kiv::import::Libxml2;

// clang-format off
COM_ON_DEMAND(Libxml2(), xmlParserCtxtPtr, xmlCreateIOParserCtxt,
              (xmlSAXHandlerPtr sax, void* user_data, xmlInputReadCallback ioread,
               xmlInputCloseCallback ioclose, void* ioctx, xmlCharEncoding enc),
              (sax, user_data, ioread, ioclose, ioctx, enc))
COM_ON_DEMAND(Libxml2(), int, xmlCtxtUseOptions, (xmlParserCtxtPtr ctxt, int options),
              (ctxt, options))
COM_ON_DEMAND(Libxml2(), void, xmlFreeParserCtxt, (xmlParserCtxtPtr ctxt), (ctxt))
COM_ON_DEMAND(Libxml2(), void, xmlInitParser, (void), ())
COM_ON_DEMAND(Libxml2(), int, xmlParseDocument, (xmlParserCtxtPtr ctxt), (ctxt))
COM_ON_DEMAND(Libxml2(), void, xmlSetStructuredErrorFunc, (void* ctx, xmlStructuredErrorFunc handler),
              (ctx, handler))

COM_ON_DEMAND(Libxml2(), int, xmlSAX2GetColumnNumber, (void* ctx), (ctx))
COM_ON_DEMAND(Libxml2(), int, xmlSAX2GetLineNumber, (void* ctx), (ctx))
COM_ON_DEMAND(Libxml2(), void, xmlStopParser, (xmlParserCtxtPtr ctxt), (ctxt))
// clang-format on
