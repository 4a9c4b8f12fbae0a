/*
 * Lets the store call libpq by its usual function names while the library itself is loaded at run
 * time. OpenLibpq loads it and reports a failure as a Status; the forwarders at the end each hand
 * their arguments to the function of the same name through the one library object that Libpq()
 * returns. The libpq header is included with hidden visibility, which its declarations pass on to
 * the definitions here: they stay out of the program's dynamic symbols, so calls made inside the
 * loaded library cannot bind to them.
 */
#include "kiv/store/libpq_on_demand.h"

#include <string>

#include "com/on_demand_library.h"

// The forwarders below belong to this program alone.
#pragma GCC visibility push(hidden)
#include <libpq-fe.h>
#pragma GCC visibility pop

namespace kiv::store {
namespace {

// The one library object behind OpenLibpq and the forwarders, so that what the first opens is what
// the others use. As a function's static it is constructed at the first call, not at program
// start, and C++ makes that construction happen once even when several threads arrive together. It
// sits in the unnamed namespace, and the using declaration further down makes it reachable from
// the forwarders, which are defined at global scope because libpq declares its functions there.
com::OnDemandLibrary& Libpq() {
  // The name carries the library's ABI number, which is what a client installation provides; the
  // plain libpq.so usually comes with the development package only.
  static com::OnDemandLibrary library("libpq.so.5");
  return library;
}

}  // namespace

// Call this before the first libpq function: the forwarders keep libpq's own return types and so
// have no Status to answer with, which makes this the place where a library that cannot be loaded
// becomes an error the caller can show. The reason goes from Open into `why` and ends the message.
com::Status OpenLibpq() {
  std::string why;
  if (Libpq().Open(&why)) return com::Status::Ok();
  return com::Status::LibraryMissing(
      "a PostgreSQL server cannot be reached without its client library: " + why);
}

}  // namespace kiv::store

using kiv::store::Libpq;

// clang-format off
COM_ON_DEMAND(Libpq(), int, PQbackendPID, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), void, PQclear, (PGresult* res), (res))
COM_ON_DEMAND(Libpq(), PQconninfoOption*, PQconndefaults, (void), ())
COM_ON_DEMAND(Libpq(), int, PQconsumeInput, (PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), PGconn*, PQconnectdbParams,
              (const char* const* keywords, const char* const* values, int expand_dbname),
              (keywords, values, expand_dbname))
COM_ON_DEMAND(Libpq(), int, PQconnectionNeedsPassword, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), void, PQconninfoFree, (PQconninfoOption* connOptions), (connOptions))
COM_ON_DEMAND(Libpq(), PQconninfoOption*, PQconninfoParse, (const char* conninfo, char** errmsg),
              (conninfo, errmsg))
COM_ON_DEMAND(Libpq(), char*, PQdb, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), char*, PQerrorMessage, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), char*, PQescapeLiteral, (PGconn* conn, const char* str, size_t len),
              (conn, str, len))
COM_ON_DEMAND(Libpq(), void, PQfinish, (PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), int, PQflush, (PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), void, PQfreemem, (void* ptr), (ptr))
COM_ON_DEMAND(Libpq(), int, PQgetCopyData, (PGconn* conn, char** buffer, int async),
              (conn, buffer, async))
COM_ON_DEMAND(Libpq(), PGresult*, PQgetResult, (PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), int, PQgetisnull, (const PGresult* res, int tup_num, int field_num),
              (res, tup_num, field_num))
COM_ON_DEMAND(Libpq(), int, PQgetlength, (const PGresult* res, int tup_num, int field_num),
              (res, tup_num, field_num))
COM_ON_DEMAND(Libpq(), char*, PQgetvalue, (const PGresult* res, int tup_num, int field_num),
              (res, tup_num, field_num))
COM_ON_DEMAND(Libpq(), char*, PQhost, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), char*, PQhostaddr, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), int, PQisBusy, (PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), int, PQntuples, (const PGresult* res), (res))
COM_ON_DEMAND(Libpq(), const char*, PQparameterStatus, (const PGconn* conn, const char* paramName),
              (conn, paramName))
COM_ON_DEMAND(Libpq(), char*, PQport, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), int, PQputCopyData, (PGconn* conn, const char* buffer, int nbytes),
              (conn, buffer, nbytes))
COM_ON_DEMAND(Libpq(), int, PQputCopyEnd, (PGconn* conn, const char* errormsg), (conn, errormsg))
COM_ON_DEMAND(Libpq(), void, PQreset, (PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), char*, PQresultErrorField, (const PGresult* res, int fieldcode),
              (res, fieldcode))
COM_ON_DEMAND(Libpq(), ExecStatusType, PQresultStatus, (const PGresult* res), (res))
COM_ON_DEMAND(Libpq(), int, PQsendQuery, (PGconn* conn, const char* query), (conn, query))
COM_ON_DEMAND(Libpq(), int, PQsendQueryParams,
              (PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
               const char* const* paramValues, const int* paramLengths, const int* paramFormats,
               int resultFormat),
              (conn, command, nParams, paramTypes, paramValues, paramLengths, paramFormats,
               resultFormat))
COM_ON_DEMAND(Libpq(), int, PQserverVersion, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), PQnoticeReceiver, PQsetNoticeReceiver,
              (PGconn* conn, PQnoticeReceiver proc, void* arg), (conn, proc, arg))
COM_ON_DEMAND(Libpq(), int, PQsetnonblocking, (PGconn* conn, int arg), (conn, arg))
COM_ON_DEMAND(Libpq(), int, PQsocket, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), ConnStatusType, PQstatus, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), PGTransactionStatusType, PQtransactionStatus, (const PGconn* conn), (conn))
COM_ON_DEMAND(Libpq(), char*, PQuser, (const PGconn* conn), (conn))
// clang-format on
