/*
 * Talks to a PostgreSQL server through libpq without blocking: it opens connections, runs
 * statements, reads and writes rows in COPY's binary format, and turns failures into statuses a
 * user can act on. Open makes a connection, checks it and sets its limits; Run, Query, CopyOut and
 * CopyIn then send a command and read its results through NextResult and NextCopyData. Waits of
 * these commands go through Await, which watches the time, tells the user once about a long wait
 * and gives up at the limit. A connection that gave up or was lost counts as broken and is refused
 * until Reset. After a failure that leaves the connection whole, the remaining results are still
 * read, because libpq takes no new command before that.
 */
#include "kiv/store/postgres.h"

#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "kiv/store/libpq_on_demand.h"
#include "kiv/store/server_messages.h"

namespace kiv::store {
namespace {

constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";  // and its terminating zero: 11 bytes
// The signature, a flags word and the length of the header extension, four bytes each. The length
// thus sits at offset 15, where CopyOut reads it.
constexpr std::size_t kCopyHeader = 11 + 4 + 4;
// CopyIn hands its buffer to libpq once it holds this many bytes, so memory stays bounded however
// many rows there are.
constexpr std::size_t kCopyPiece = 1 << 20;

// Reads through unsigned char, since a plain char above 0x7F could be sign-extended and spoil the
// higher bytes. The bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

// Writes the lowest bytes of value, the most significant first: 258 in two bytes becomes 01 02.
// Bits above the requested width are dropped.
void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}

// libpq's messages end in a newline and spread over lines with tabs: one
// line reads better after a sentence.
std::string OneLine(std::string_view message) {
  std::string line;
  for (char c : message) {
    if (c == '\n' || c == '\t' || c == '\r') {
      // A run of breaks gives one space, and breaks at the start give none: "a\n\tb" becomes "a
      // b".
      if (!line.empty() && line.back() != ' ') line.push_back(' ');
    } else {
      line.push_back(c);
    }
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  // "FATAL:  x" says nothing a reader needs.
  for (std::size_t at; (at = line.find("FATAL:  ")) != std::string::npos;) line.erase(at, 8);
  for (std::size_t at; (at = line.find("ERROR:  ")) != std::string::npos;) line.erase(at, 8);
  return line;
}

bool Has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// SQLSTATEs of a connection that the server ended or lost: class 08
// (connection exception) and the shutdowns of class 57 (57P01, sent to a
// backend ended by pg_terminate_backend, 57P02, 57P03).
bool MeansLost(std::string_view state) {
  return state.starts_with("08") || state == "57P01" || state == "57P02" || state == "57P03";
}

}  // namespace

// Decodes the hex form in which the server writes bytea as text: \x4b69 becomes the two bytes
// "Ki". A value without the \x prefix is returned as it is.
std::string Unhex(std::string_view value) {
  std::string bytes;
  if (value.size() < 2 || value[0] != '\\' || value[1] != 'x') return std::string(value);
  // Digits sort before letters in ASCII, and | 0x20 turns an upper-case letter into its lower-case
  // one: 'B' becomes 'b', so 11. Characters are not checked, so the caller must pass hex digits.
  const auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  // Takes whole pairs: a single digit left at the end is not read.
  for (std::size_t k = 2; k + 1 < value.size(); k += 2) {
    bytes.push_back(static_cast<char>((digit(value[k]) << 4) | digit(value[k + 1])));
  }
  return bytes;
}

void PgResult::Clear::operator()(pg_result* r) const { PQclear(r); }

// An empty PgResult counts as having no rows, so a loop over rows() needs no check of its own. The
// accessors below do need a result, and a row less than rows().
int PgResult::rows() const { return result_ ? PQntuples(result_.get()) : 0; }

bool PgResult::IsNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

// The view points into the libpq result, so it must not outlive it. SQL NULL reads as an empty
// string here; IsNull tells the two apart.
std::string_view PgResult::Value(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

// Parses the text form of the value. NULL reads as empty text and so gives 0, like a real zero;
// ask IsNull first where that matters.
int64_t PgResult::Int(int row, int column) const {
  return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

// False for SQL NULL, which CopyOut stores as a view with a null pointer, and for a field that is
// not four bytes wide: a bigint column is refused and not cut short. In both cases value is left
// untouched.
bool CopyRow::Int32(int f, int32_t* value) const {
  const std::string_view b = Bytes(f);
  if (b.data() == nullptr || b.size() != 4) return false;
  *value = static_cast<int32_t>(BigEndian32(b.data()));
  return true;
}

// As Int32, for eight bytes, joined from two big-endian halves: 00 00 00 01 and 00 00 00 02 give
// 4294967298.
bool CopyRow::Int64(int f, int64_t* value) const {
  const std::string_view b = Bytes(f);
  if (b.data() == nullptr || b.size() != 8) return false;
  *value = static_cast<int64_t>((uint64_t{BigEndian32(b.data())} << 32) | BigEndian32(b.data() + 4));
  return true;
}

// A row is its field count in 16 bits, then its fields. The caller must append exactly that many
// fields afterwards; nothing here counts them, and the server would read the following bytes
// wrongly.
void CopyWriter::BeginRow(int16_t fields) { AppendBigEndian(buffer_, static_cast<uint16_t>(fields), 2); }
// A length of -1, with no bytes after it, is how the format marks NULL.
void CopyWriter::Null() { AppendBigEndian(buffer_, 0xFFFFFFFFu, 4); }
// The length comes first, then the value: 5 is sent as 00 00 00 04 00 00 00 05. The column must be
// a four-byte type, since binary COPY converts nothing.
void CopyWriter::Int32(int32_t value) {
  AppendBigEndian(buffer_, 4, 4);
  AppendBigEndian(buffer_, static_cast<uint32_t>(value), 4);
}
void CopyWriter::Int64(int64_t value) {
  AppendBigEndian(buffer_, 8, 4);
  AppendBigEndian(buffer_, static_cast<uint64_t>(value), 8);
}
// An empty view is sent with length 0, which is an empty value and not NULL.
void CopyWriter::Bytes(std::string_view bytes) {
  AppendBigEndian(buffer_, bytes.size(), 4);
  buffer_.append(bytes);
}

// Sorts a failed connection by the words of libpq's message. The kind of status tells the caller
// what helps: Failed for a user or password, FileNotFound for a missing database,
// ServerUnavailable for what may pass with time, InvalidArgument for an unknown host name. libpq's
// own words stay in brackets at the end.
com::Status ConnectionFailure(const std::string& shown, std::string_view libpq_message,
                              bool needs_password, const std::string& user,
                              const std::string& database) {
  const std::string said = OneLine(libpq_message);
  const std::string where_passwords =
      "~/.pgpass (or the file PGPASSFILE names), PGPASSWORD, or a service of the service file";
  if (needs_password || Has(said, "no password supplied")) {
    return com::Status::Failed(shown + ": the server asks for the password of user \"" + user +
                               "\" and none was found: put it in " + where_passwords + " (" +
                               said + ")");
  }
  // A missing role is worded like a missing database ("... does not exist"), so each test also
  // looks for the word before the quoted name.
  if (Has(said, "authentication failed") || Has(said, "pg_hba.conf") ||
      (Has(said, "role \"") && Has(said, "does not exist"))) {
    return com::Status::Failed(shown + ": the server refused user \"" + user +
                               "\"; check the user, and its password in " + where_passwords +
                               " (" + said + ")");
  }
  if (Has(said, "database \"") && Has(said, "does not exist")) {
    return com::Status::FileNotFound(shown + ": there is no database \"" + database +
                                     "\" on the server; create it (createdb " + database +
                                     ") or name another (" + said + ")");
  }
  if (Has(said, "too many clients") || Has(said, "too many connections") ||
      Has(said, "starting up") || Has(said, "shutting down") || Has(said, "in recovery mode")) {
    return com::Status::ServerUnavailable(shown + ": the server cannot take a connection now; "
                                                  "try again in a moment (" + said + ")");
  }
  // A name that resolves to nothing is the name's fault; a name service that
  // does not answer now is not.
  if (Has(said, "could not translate host name") && !Has(said, "Temporary failure")) {
    return com::Status::InvalidArgument(shown + ": the server's host name is not known; check "
                                                "the name (" + said + ")");
  }
  return com::Status::ServerUnavailable(shown + ": the PostgreSQL server cannot be reached; is "
                                                "it running, and is this its address? (" + said + ")");
}

PgConnection::PgConnection(pg_conn* connection, std::string conninfo, std::string shown)
    : connection_(connection), conninfo_(std::move(conninfo)), shown_(std::move(shown)) {}

PgConnection::~PgConnection() { PQfinish(connection_); }

com::Status PgConnection::Connect(const std::string& conninfo, const std::string& shown,
                                  std::unique_ptr<PgConnection>* out) {
  return Open(conninfo, shown, {}, out);
}

// Goes to the very server this connection reached. A conninfo that lists several hosts could
// otherwise lead to another one.
com::Status PgConnection::ConnectAnother(std::unique_ptr<PgConnection>* another) const {
  return Open(conninfo_, shown_, same_server_, another);
}

// Copies what libpq says about the live connection into settings that Open puts after the user's
// string. Empty answers are left out, so they do not override what the string says.
PgConnection::Settings PgConnection::SameServer() const {
  Settings pins;
  const char* host = PQhost(connection_);
  const char* port = PQport(connection_);
  const char* address = PQhostaddr(connection_);
  if (host && *host) pins.emplace_back("host", host);
  if (address && *address) pins.emplace_back("hostaddr", address);
  if (port && *port) pins.emplace_back("port", port);
  return pins;
}

com::Status PgConnection::Open(const std::string& conninfo, const std::string& shown,
                               const Settings& pinned, std::unique_ptr<PgConnection>* out) {
  // Cleared first, so that a failure on any path below leaves the caller without a connection.
  out->reset();
  // Without libpq every call below answers nothing, and no answer of a
  // server's.
  COM_RETURN_IF_ERROR(OpenLibpq());
  // Read before connecting, so that limits that cannot be read fail without touching the server.
  ServerWaits waits;
  COM_RETURN_IF_ERROR(ServerWaitsFromEnvironment(&waits));
  // Ours come before the user's string, which overrides them, except the
  // encoding: texts cross as UTF-8.
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  // A parameter given here would win over the environment variable, so the default of ten seconds
  // is passed only when the variable is unset.
  if (!std::getenv("PGCONNECT_TIMEOUT")) {
    keywords.push_back("connect_timeout");
    values.push_back("10");
  }
  // A server whose machine or network went away, noticed while a statement
  // waits (on TCP; a socket of this machine needs none).
  for (const auto& [keyword, value] : {std::pair{"keepalives", "1"}, std::pair{"keepalives_idle", "30"},
                                       std::pair{"keepalives_interval", "10"},
                                       std::pair{"keepalives_count", "3"}}) {
    keywords.push_back(keyword);
    values.push_back(value);
  }
  // Used by libpq only when neither the user's string nor PGAPPNAME names an application.
  keywords.push_back("fallback_application_name");
  values.push_back("kiv");
  // The final argument 1 of PQconnectdbParams lets this value be a whole connection string,
  // expanded at this place in the list. Later entries win over earlier ones, so what stands above
  // is a default and what follows, the encoding and the pins, is fixed.
  keywords.push_back("dbname");
  values.push_back(conninfo.c_str());
  keywords.push_back("client_encoding");
  values.push_back("UTF8");
  for (const auto& [keyword, value] : pinned) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  // libpq reads both arrays up to a null keyword. They hold bare pointers into conninfo and
  // pinned, which live until the call returns.
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  pg_conn* c = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (!c) return com::Status::OutOfMemory(shown + ": no memory for a connection");
  // Owned from here on, even when connecting failed, so that every return below closes it.
  std::unique_ptr<PgConnection> connection(new PgConnection(c, conninfo, shown));
  if (PQstatus(c) != CONNECTION_OK) {
    return ConnectionFailure(shown, PQerrorMessage(c), PQconnectionNeedsPassword(c) != 0,
                             PQuser(c) ? PQuser(c) : "", PQdb(c) ? PQdb(c) : "");
  }
  // libpq keeps this raw pointer. The object is on the heap, so handing the unique_ptr to the
  // caller does not change its address.
  PQsetNoticeReceiver(c, &PgConnection::Notice, connection.get());
  // Lets sends return when the socket is full, so that the waiting happens in Await, under its
  // limits.
  if (PQsetnonblocking(c, 1) != 0) {
    return com::Status::IoError(shown + ": the connection cannot be used without blocking (" +
                                OneLine(PQerrorMessage(c)) + ")");
  }
  const char* encoding = PQparameterStatus(c, "server_encoding");
  if (!encoding || std::strcmp(encoding, "UTF8") != 0) {
    return com::Status::InvalidData(
        shown + ": the database \"" + connection->database() + "\" keeps its texts in " +
        (encoding ? encoding : "an unknown encoding") +
        "; Kiv repositories need a UTF8 database (createdb -E UTF8 --template template0 NAME)");
  }
  // Set before ApplyWaits, whose own statement already waits under these limits.
  connection->waits_ = waits;
  COM_RETURN_IF_ERROR(connection->ApplyWaits());
  connection->same_server_ = connection->SameServer();
  *out = std::move(connection);
  return com::Status::Ok();
}

// These settings belong to the server's session and end with it, so Reset has to send them again.
com::Status PgConnection::ApplyWaits() { return Run(waits_.SettingsSql(), "setting its limits"); }

// libpq calls this while it reads from the server. The notice stays libpq's and must not be
// cleared here.
void PgConnection::Notice(void* connection, const pg_result* notice) {
  const auto* self = static_cast<const PgConnection*>(connection);
  const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY);
  const char* message = PQresultErrorField(notice, PG_DIAG_MESSAGE_PRIMARY);
  if (!message) return;
  TellServerMessage(self->shown_, std::string("the server says") +
                                      (severity ? " (" + std::string(severity) + ")" : "") + ": " +
                                      message);
}

// After Await gave up, libpq may still call the connection good although an answer is outstanding.
// The flag keeps the next command from taking that late answer for its own.
bool PgConnection::broken() const { return gave_up_ || PQstatus(connection_) != CONNECTION_OK; }

// Connects again with the same parameters. Any open transaction is gone, and session settings have
// to be made anew.
com::Status PgConnection::Reset() {
  PQreset(connection_);
  // Cleared before ApplyWaits, which would otherwise refuse to run on a broken connection.
  gave_up_ = false;
  if (PQstatus(connection_) != CONNECTION_OK) {
    return ConnectionFailure(shown_, PQerrorMessage(connection_),
                             PQconnectionNeedsPassword(connection_) != 0, user(), database());
  }
  if (PQsetnonblocking(connection_, 1) != 0) return Lost("connecting again");
  COM_RETURN_IF_ERROR(ApplyWaits());
  // Several hosts may have been named, so the new connection can be on another server than the old
  // one.
  same_server_ = SameServer();
  return com::Status::Ok();
}

// False also while a command runs and in a transaction that an error has already spoiled.
bool PgConnection::in_transaction() const {
  return PQtransactionStatus(connection_) == PQTRANS_INTRANS;
}

com::Status PgConnection::Lost(std::string_view doing) const {
  return com::Status::ServerUnavailable(shown_ + ": the connection to the server was lost while " +
                                        std::string(doing) + " (" +
                                        OneLine(PQerrorMessage(connection_)) +
                                        "); try again once the server is back");
}

// Builds the status for a failed command and remembers its SQLSTATE, empty when the server gave
// none. The result may be null, and then libpq's message for the connection is used. The result is
// not cleared here; that stays with the caller.
com::Status PgConnection::Failure(std::string_view doing, const pg_result* result) const {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  last_sqlstate_ = state ? state : "";
  if (broken() || (state && MeansLost(state))) return Lost(doing);
  const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string said = message ? message : OneLine(PQerrorMessage(connection_));
  // The server ended a wait of ours (server_waits.h).
  if (last_sqlstate_ == "55P03") {
    return com::Status::ServerUnavailable(
        shown_ + ": gave up " + std::string(doing) + " after " + Seconds(waits_.lock_seconds) +
        ": another session held a lock it needs all that time; try again once it is done (" +
        kLockTimeoutVariable + " sets how long to wait)");
  }
  // 57014 stands for every cancelled statement, so the message must tell the server's time limit
  // from a cancel request. This test has to come before the general one below.
  if (last_sqlstate_ == "57014" && Has(said, "statement timeout")) {
    return com::Status::ServerUnavailable(
        shown_ + ": the server gave up " + std::string(doing) + " after " +
        Seconds(waits_.statement_seconds) + ", the longest one statement may take (" +
        kStatementTimeoutVariable + " sets it)");
  }
  if (last_sqlstate_ == "57014") {
    return com::Status::ServerUnavailable(shown_ + ": the server cancelled its work while " +
                                          std::string(doing) + " (" + said + ")");
  }
  if (state) said += " [SQLSTATE " + std::string(state) + "]";
  return com::Status::IoError(shown_ + ": the server failed " + std::string(doing) + ": " + said);
}

// Asks over a second connection, because this one is busy with the statement that waits. If that
// fails, the notice is still given, without the lock.
void PgConnection::TellWait(std::string_view doing, double waited) const {
  // Whether a lock holds it up, and whose, as another connection sees it.
  std::string blockers;
  bool on_lock = false;
  std::unique_ptr<PgConnection> look;
  // Named apart, so that nobody takes it for the connection that waits.
  Settings pins = same_server_;
  pins.emplace_back("application_name", "kiv (looking at a wait)");
  if (Open(conninfo_, shown_, pins, &look).ok()) {
    PgResult seen;
    // In SQL, joining text with NULL gives NULL, so coalesce keeps a blocker whose user or
    // application is unknown in the list. A backend that waits for nothing yields NULL in the
    // first column, which reads as empty and so not as "t".
    if (look->Query("SELECT w.wait_event_type = 'Lock', (SELECT string_agg('process ' || b.pid || "
                    "coalesce(' of user \"' || b.usename || '\"', '') || coalesce(', application \"' "
                    "|| nullif(b.application_name, '') || '\"', ''), '; ' ORDER BY b.pid) FROM "
                    "pg_stat_activity b WHERE b.pid = ANY (pg_blocking_pids(w.pid))) FROM "
                    "pg_stat_activity w WHERE w.pid = $1",
                    {std::to_string(backend_pid())}, "looking at what it waits for", &seen)
            .ok() &&
        seen.rows() == 1) {
      on_lock = seen.Value(0, 0) == "t";
      blockers = std::string(seen.Value(0, 1));
    }
  }
  std::string text = "still waiting after " + Seconds(std::floor(waited)) + " while " +
                     std::string(doing);
  if (on_lock) {
    text += ": another session holds a lock it needs" + (blockers.empty() ? "" : " (" + blockers + ")") +
            "; " + (waits_.lock_seconds > 0 ? "giving up after " + Seconds(waits_.lock_seconds)
                                            : std::string("waiting for as long as it takes")) +
            " (" + kLockTimeoutVariable + ")";
  } else {
    text += ", for the server to answer; " +
            (waits_.answer_seconds() > 0
                 ? "giving up after " + Seconds(waits_.answer_seconds()) + " without an answer"
                 : std::string("waiting for as long as it takes")) +
            " (" + kStatementTimeoutVariable + ")";
  }
  TellServerMessage(shown_, text);
}

// Waits until the socket is ready for the events. The clock starts with each call, so the limit
// bounds one silence of the server and not a whole statement that keeps sending rows. Ok does not
// promise data: callers ask libpq again and loop.
com::Status PgConnection::Await(short events, std::string_view doing) {
  const int fd = PQsocket(connection_);
  if (fd < 0) return Lost(doing);
  using Clock = std::chrono::steady_clock;
  const Clock::time_point started = Clock::now();
  const double limit = waits_.answer_seconds();
  for (;;) {
    const double waited = std::chrono::duration<double>(Clock::now() - started).count();
    // Without a limit the wait is cut into hours; waking up merely starts another turn.
    double next = limit > 0 ? limit - waited : 3600;
    if (!told_) next = std::min(next, kWaitNoticeSeconds - waited);
    pollfd ready{fd, events, 0};
    // Rounded up, so that 0.0004 seconds left wait 1 ms and do not spin at 0. A negative timeout
    // would make poll wait for ever, hence the floor at zero.
    const int n = ::poll(&ready, 1, static_cast<int>(std::ceil(std::max(next, 0.0) * 1000)));
    // The next turn measures from the same start, so signals do not lengthen the wait.
    if (n < 0 && errno == EINTR) continue;
    if (n != 0) return com::Status::Ok();  // ready, or failed: libpq says which
    const double now = std::chrono::duration<double>(Clock::now() - started).count();
    if (!told_ && now >= kWaitNoticeSeconds) {
      // Each command clears this at its start, so the notice comes at most once for a command,
      // however many waits it has.
      told_ = true;
      TellWait(doing, now);
    }
    // now was read before TellWait, so time spent there counts from the next turn on, and that
    // turn polls the socket once more before judging the limit.
    if (limit > 0 && now >= limit) {
      gave_up_ = true;
      return com::Status::ServerUnavailable(
          shown_ + ": the server did not answer for " + Seconds(limit) + " while " +
          std::string(doing) + "; it may be stopped or cut off (" + kStatementTimeoutVariable +
          " sets how long to wait)");
    }
  }
}

// PQflush gives 0 when all is sent, 1 while data remain and -1 on failure.
com::Status PgConnection::Flush(std::string_view doing) {
  for (;;) {
    const int pending = PQflush(connection_);
    if (pending == 0) return com::Status::Ok();
    if (pending < 0) return Failure(doing, nullptr);
    COM_RETURN_IF_ERROR(Await(POLLIN | POLLOUT, doing));
    // What the server sent meanwhile is taken, so that it never waits to
    // send while this side waits to send.
    if (!PQconsumeInput(connection_)) return Failure(doing, nullptr);
  }
}

// Waits until PQgetResult can answer without blocking. Ok with a null result means that the
// command has no more results; any other result is the caller's to clear.
com::Status PgConnection::NextResult(std::string_view doing, pg_result** result) {
  *result = nullptr;
  while (PQisBusy(connection_)) {
    COM_RETURN_IF_ERROR(Await(POLLIN, doing));
    // A connection that broke leaves its failure to PQgetResult.
    if (!PQconsumeInput(connection_)) break;
  }
  *result = PQgetResult(connection_);
  return com::Status::Ok();
}

// Leaves libpq's codes in size: positive for a piece the caller must free with PQfreemem, -1 at
// the end of the rows, -2 on failure. The 0 for "nothing yet" is waited out here, and a failed
// read is turned into -2.
com::Status PgConnection::NextCopyData(std::string_view doing, char** buffer, int* size) {
  for (;;) {
    *size = PQgetCopyData(connection_, buffer, 1);
    if (*size != 0) return com::Status::Ok();
    COM_RETURN_IF_ERROR(Await(POLLIN, doing));
    if (!PQconsumeInput(connection_)) {
      *size = -2;
      return com::Status::Ok();
    }
  }
}

// Reads results up to the null that ends a command. An error already in first is kept, because
// what follows is often just its consequence.
void PgConnection::Drain(std::string_view doing, com::Status* first) {
  for (;;) {
    PGresult* r = nullptr;
    if (com::Status s = NextResult(doing, &r); !s.ok()) {
      if (first->ok()) *first = s;
      return;
    }
    if (!r) return;
    const ExecStatusType status = PQresultStatus(r);
    // The rows must be taken and freed, as libpq does not move on to the next result before the
    // COPY has ended.
    if (status == PGRES_COPY_OUT) {
      char* buffer = nullptr;
      int size = 0;
      while (NextCopyData(doing, &buffer, &size).ok() && size > 0) PQfreemem(buffer);
    } else if (status == PGRES_COPY_IN) {
      // Ending with a message makes the server fail the COPY, which otherwise would wait for rows.
      PQputCopyEnd(connection_, "abandoned");
      (void)Flush(doing);
    } else if (status == PGRES_FATAL_ERROR && first->ok()) {
      *first = Failure(doing, r);
    }
    PQclear(r);
    // Without this, a connection on which a wait was given up would be waited for again.
    if (broken()) return;
  }
}

// Rows of a COPY among the statements are read and dropped. Results gets one entry for each
// statement that returns a row set, even an empty one, and none for the others.
com::Status PgConnection::Run(const std::string& sql, std::string_view doing,
                              std::vector<PgResult>* results) {
  return CopyOut(sql, doing, [](std::size_t, const CopyRow&) { return com::Status::Ok(); },
                 results);
}

// Takes a single statement, since parameters need the extended protocol. Parameters go as text
// with types the server infers; none can be NULL, and a zero byte would end one early.
com::Status PgConnection::Query(const std::string& sql, const std::vector<std::string>& parameters,
                                std::string_view doing, PgResult* result) {
  told_ = false;
  if (broken()) return Lost(doing);
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  if (!PQsendQueryParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                         values.data(), nullptr, nullptr, 0)) {
    return Failure(doing, nullptr);
  }
  COM_RETURN_IF_ERROR(Flush(doing));
  PGresult* r = nullptr;
  COM_RETURN_IF_ERROR(NextResult(doing, &r));
  const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  com::Status failure;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    failure = Failure(doing, r);
    PQclear(r);
  } else if (result) {
    *result = PgResult(r);
  } else {
    PQclear(r);
  }
  // The end of the query's results, so that the connection is ready.
  if (r && !broken()) Drain(doing, &failure);
  return failure;
}

// Runs one or more statements and hands each COPY row to the callback. The fields are views into
// libpq's buffer, valid during the call. In "SET ...; COPY ...", SET is statement 0 and the rows
// arrive with statement 1, because the count rises when a statement ends. Once the callback fails
// it is not called again, but the rest is still read so that the connection stays usable.
com::Status PgConnection::CopyOut(
    const std::string& statements, std::string_view doing,
    const std::function<com::Status(std::size_t statement, const CopyRow&)>& row,
    std::vector<PgResult>* results) {
  told_ = false;
  if (results) results->clear();
  if (broken()) return Lost(doing);
  if (!PQsendQuery(connection_, statements.c_str())) return Failure(doing, nullptr);
  COM_RETURN_IF_ERROR(Flush(doing));
  com::Status failure;
  std::size_t statement = 0;
  CopyRow fields;
  for (;;) {
    PGresult* r = nullptr;
    if (com::Status s = NextResult(doing, &r); !s.ok()) return s;
    if (!r) break;
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COPY_OUT) {
      PQclear(r);
      bool header = false;
      char* buffer = nullptr;
      int size = 0;
      bool malformed = false;
      for (;;) {
        if (com::Status s = NextCopyData(doing, &buffer, &size); !s.ok()) return s;
        if (size <= 0) break;
        std::string_view data(buffer, static_cast<std::size_t>(size));
        // The header opens the first piece. Whatever follows it in the same piece is read as rows
        // by the loop below.
        if (!header) {
          if (data.size() < kCopyHeader || std::memcmp(data.data(), kCopySignature, 11) != 0) {
            malformed = true;
          } else {
            // Without an extension 19 bytes are dropped. The minimum keeps a length larger than
            // the piece from reaching past its end.
            const std::size_t extension = BigEndian32(data.data() + 15);
            data.remove_prefix(std::min(data.size(), kCopyHeader + extension));
          }
          header = true;
        }
        // One row per piece, or the trailer (a field count of -1).
        while (!malformed && failure.ok() && data.size() >= 2) {
          // Joined as unsigned bytes and then narrowed: 00 03 gives 3, FF FF gives -1.
          const auto count = static_cast<int16_t>((static_cast<unsigned char>(data[0]) << 8) |
                                                  static_cast<unsigned char>(data[1]));
          data.remove_prefix(2);
          if (count < 0) {
            data = {};
            break;
          }
          fields.fields_.clear();
          for (int16_t f = 0; f < count && !malformed; ++f) {
            if (data.size() < 4) {
              malformed = true;
              break;
            }
            const auto length = static_cast<int32_t>(BigEndian32(data.data()));
            data.remove_prefix(4);
            if (length < 0) {
              // A view with a null pointer means NULL; an empty value below keeps a pointer into
              // the piece, so the two stay distinct.
              fields.fields_.emplace_back();
            } else if (static_cast<std::size_t>(length) > data.size()) {
              malformed = true;
            } else {
              fields.fields_.emplace_back(data.data(), static_cast<std::size_t>(length));
              data.remove_prefix(static_cast<std::size_t>(length));
            }
          }
          if (!malformed) failure = row(statement, fields);
        }
        PQfreemem(buffer);
      }
      // Reported after the last piece, so that the COPY has been read to its end by then.
      if (malformed && failure.ok()) {
        failure = com::Status::IoError(shown_ + ": the server's rows could not be read while " +
                                       std::string(doing));
      }
      if (size == -2 && failure.ok()) failure = Failure(doing, nullptr);
      // The COPY's own result follows its rows.
      continue;
    }
    if (status == PGRES_TUPLES_OK) {
      if (results) results->emplace_back(r);
      else PQclear(r);
      // Counts statements, while results holds row sets alone, so the two indexes can differ.
      ++statement;
      continue;
    }
    if (status == PGRES_COMMAND_OK) {
      // The end of a COPY, or a statement without rows.
      ++statement;
      PQclear(r);
      continue;
    }
    if (status == PGRES_COPY_IN) {
      // The server's error for this COPY arrives as the next result and becomes the failure.
      PQputCopyEnd(connection_, "not expected");
      (void)Flush(doing);
    } else if (failure.ok()) {
      failure = Failure(doing, r);
    }
    PQclear(r);
    if (broken()) break;
  }
  // The results can run out because the connection broke, without any result that says so.
  if (failure.ok() && broken()) failure = Lost(doing);
  return failure;
}

// Calls fill at least once, until it clears more or fails; each call may append any number of
// whole rows. The server keeps either all rows or none.
com::Status PgConnection::CopyIn(const std::string& copy, std::string_view doing,
                                 const std::function<com::Status(CopyWriter& out, bool* more)>& fill) {
  told_ = false;
  if (broken()) return Lost(doing);
  if (!PQsendQuery(connection_, copy.c_str())) return Failure(doing, nullptr);
  COM_RETURN_IF_ERROR(Flush(doing));
  PGresult* started = nullptr;
  COM_RETURN_IF_ERROR(NextResult(doing, &started));
  if (!started || PQresultStatus(started) != PGRES_COPY_IN) {
    com::Status s = Failure(doing, started);
    PQclear(started);
    if (started) Drain(doing, &s);
    return s;
  }
  PQclear(started);
  CopyWriter out;
  // The extra room is for rows that carry the buffer past the piece size before it is sent.
  out.buffer_.reserve(kCopyPiece + 4096);
  // Signature, no flags and no extension: the 19 bytes of kCopyHeader.
  out.buffer_.append(kCopySignature, 11);
  AppendBigEndian(out.buffer_, 0, 4);
  AppendBigEndian(out.buffer_, 0, 4);
  com::Status failure;
  // PQputCopyData gives 1 when it has copied the data, 0 when its queue is full and -1 on failure.
  // On 0 the queue is flushed and the same data offered again. After an earlier failure nothing is
  // sent, but the buffer is still emptied.
  const auto send = [&] {
    while (failure.ok()) {
      const int queued =
          PQputCopyData(connection_, out.buffer_.data(), static_cast<int>(out.buffer_.size()));
      if (queued == 1) break;
      if (queued < 0) {
        failure = Failure(doing, nullptr);
      } else if (com::Status s = Flush(doing); !s.ok()) {
        failure = s;
      }
    }
    out.buffer_.clear();
  };
  for (bool more = true; more && failure.ok();) {
    failure = fill(out, &more);
    if (out.buffer_.size() >= kCopyPiece) send();
  }
  if (failure.ok()) {
    // A field count of -1 is the trailer. It also sends what the last calls of fill left below the
    // piece size.
    AppendBigEndian(out.buffer_, 0xFFFF, 2);
    send();
  }
  if (broken()) return failure.ok() ? Lost(doing) : failure;
  int ended = 0;
  // A message instead of null makes the server fail the COPY, so rows already sent are discarded.
  while ((ended = PQputCopyEnd(connection_, failure.ok() ? nullptr : "the rows could not be made")) == 0) {
    if (com::Status s = Flush(doing); !s.ok()) return failure.ok() ? s : failure;
  }
  if (ended < 0 && failure.ok()) failure = Failure(doing, nullptr);
  if (com::Status s = Flush(doing); !s.ok() && failure.ok()) failure = s;
  // The server's verdict on the rows, such as a violated constraint, arrives here. When fill
  // failed, its status is kept over the error that ending the COPY caused.
  Drain(doing, &failure);
  return failure;
}

// The text comes back with its quotes, ready to stand in a statement. libpq escapes by the
// connection's encoding and settings, so use it on this connection.
std::string PgConnection::Literal(std::string_view text) const {
  char* quoted = PQescapeLiteral(connection_, text.data(), text.size());
  if (!quoted) return "NULL";
  std::string literal(quoted);
  PQfreemem(quoted);
  return literal;
}

std::string PgConnection::database() const { return PQdb(connection_) ? PQdb(connection_) : ""; }
std::string PgConnection::user() const { return PQuser(connection_) ? PQuser(connection_) : ""; }

// A host that starts with a slash is the folder of a Unix socket: "/run/postgresql" with port 5432
// reads "the socket folder /run/postgresql port 5432".
std::string PgConnection::where() const {
  const char* host = PQhost(connection_);
  const char* port = PQport(connection_);
  std::string at = host && *host ? host : "the local socket";
  if (host && *host == '/') at = "the socket folder " + at;
  if (port && *port) at += " port " + std::string(port);
  return at;
}

// One number, such as 160004 for 16.4, so versions compare with plain integer comparison.
int PgConnection::server_version() const { return PQserverVersion(connection_); }
// Changes with Reset, which gets a new backend, so it should not be kept across one.
int PgConnection::backend_pid() const { return PQbackendPID(connection_); }

}  // namespace kiv::store
