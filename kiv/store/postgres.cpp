#include "kiv/store/postgres.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "kiv/store/libpq_on_demand.h"

namespace kiv::store {
namespace {

constexpr char kCopySignature[] = "PGCOPY\n\377\r\n";  // and its terminating zero: 11 bytes
constexpr std::size_t kCopyHeader = 11 + 4 + 4;
constexpr std::size_t kCopyPiece = 1 << 20;

uint32_t BigEndian32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t{u[0]} << 24) | (uint32_t{u[1]} << 16) | (uint32_t{u[2]} << 8) | uint32_t{u[3]};
}

void AppendBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int b = bytes - 1; b >= 0; --b) out.push_back(static_cast<char>((value >> (8 * b)) & 0xFF));
}

// libpq's messages end in a newline and spread over lines with tabs: one
// line reads better after a sentence.
std::string OneLine(std::string_view message) {
  std::string line;
  for (char c : message) {
    if (c == '\n' || c == '\t' || c == '\r') {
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

void PgResult::Clear::operator()(pg_result* r) const { PQclear(r); }

int PgResult::rows() const { return result_ ? PQntuples(result_.get()) : 0; }

bool PgResult::IsNull(int row, int column) const {
  return PQgetisnull(result_.get(), row, column) != 0;
}

std::string_view PgResult::Value(int row, int column) const {
  return {PQgetvalue(result_.get(), row, column),
          static_cast<std::size_t>(PQgetlength(result_.get(), row, column))};
}

int64_t PgResult::Int(int row, int column) const {
  return std::strtoll(PQgetvalue(result_.get(), row, column), nullptr, 10);
}

bool CopyRow::Int32(int f, int32_t* value) const {
  const std::string_view b = Bytes(f);
  if (b.data() == nullptr || b.size() != 4) return false;
  *value = static_cast<int32_t>(BigEndian32(b.data()));
  return true;
}

bool CopyRow::Int64(int f, int64_t* value) const {
  const std::string_view b = Bytes(f);
  if (b.data() == nullptr || b.size() != 8) return false;
  *value = static_cast<int64_t>((uint64_t{BigEndian32(b.data())} << 32) | BigEndian32(b.data() + 4));
  return true;
}

void CopyWriter::BeginRow(int16_t fields) { AppendBigEndian(buffer_, static_cast<uint16_t>(fields), 2); }
void CopyWriter::Null() { AppendBigEndian(buffer_, 0xFFFFFFFFu, 4); }
void CopyWriter::Int32(int32_t value) {
  AppendBigEndian(buffer_, 4, 4);
  AppendBigEndian(buffer_, static_cast<uint32_t>(value), 4);
}
void CopyWriter::Int64(int64_t value) {
  AppendBigEndian(buffer_, 8, 4);
  AppendBigEndian(buffer_, static_cast<uint64_t>(value), 8);
}
void CopyWriter::Bytes(std::string_view bytes) {
  AppendBigEndian(buffer_, bytes.size(), 4);
  buffer_.append(bytes);
}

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
  if (Has(said, "too many clients") || Has(said, "starting up") || Has(said, "shutting down") ||
      Has(said, "in recovery mode")) {
    return com::Status::IoError(shown + ": the server cannot take a connection now; try again "
                                        "in a moment (" + said + ")");
  }
  return com::Status::IoError(shown + ": the PostgreSQL server cannot be reached; is it "
                                      "running, and is this its address? (" + said + ")");
}

PgConnection::PgConnection(pg_conn* connection, std::string conninfo, std::string shown)
    : connection_(connection), conninfo_(std::move(conninfo)), shown_(std::move(shown)) {}

PgConnection::~PgConnection() { PQfinish(connection_); }

com::Status PgConnection::Connect(const std::string& conninfo, const std::string& shown,
                                  std::unique_ptr<PgConnection>* out) {
  return Open(conninfo, shown, {}, out);
}

com::Status PgConnection::ConnectAnother(std::unique_ptr<PgConnection>* another) const {
  return Open(conninfo_, shown_, same_server_, another);
}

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
  out->reset();
  // Without libpq every call below answers nothing, and no answer of a
  // server's.
  COM_RETURN_IF_ERROR(OpenLibpq());
  // Ours come before the user's string, which overrides them, except the
  // encoding: texts cross as UTF-8.
  std::vector<const char*> keywords;
  std::vector<const char*> values;
  if (!std::getenv("PGCONNECT_TIMEOUT")) {
    keywords.push_back("connect_timeout");
    values.push_back("10");
  }
  keywords.push_back("fallback_application_name");
  values.push_back("kiv");
  keywords.push_back("dbname");
  values.push_back(conninfo.c_str());
  keywords.push_back("client_encoding");
  values.push_back("UTF8");
  for (const auto& [keyword, value] : pinned) {
    keywords.push_back(keyword.c_str());
    values.push_back(value.c_str());
  }
  keywords.push_back(nullptr);
  values.push_back(nullptr);
  pg_conn* c = PQconnectdbParams(keywords.data(), values.data(), 1);
  if (!c) return com::Status::OutOfMemory(shown + ": no memory for a connection");
  std::unique_ptr<PgConnection> connection(new PgConnection(c, conninfo, shown));
  if (PQstatus(c) != CONNECTION_OK) {
    return ConnectionFailure(shown, PQerrorMessage(c), PQconnectionNeedsPassword(c) != 0,
                             PQuser(c) ? PQuser(c) : "", PQdb(c) ? PQdb(c) : "");
  }
  const char* encoding = PQparameterStatus(c, "server_encoding");
  if (!encoding || std::strcmp(encoding, "UTF8") != 0) {
    return com::Status::InvalidData(
        shown + ": the database \"" + connection->database() + "\" keeps its texts in " +
        (encoding ? encoding : "an unknown encoding") +
        "; Kiv repositories need a UTF8 database (createdb -E UTF8 --template template0 NAME)");
  }
  connection->same_server_ = connection->SameServer();
  *out = std::move(connection);
  return com::Status::Ok();
}

bool PgConnection::broken() const { return PQstatus(connection_) != CONNECTION_OK; }

com::Status PgConnection::Reset() {
  PQreset(connection_);
  if (PQstatus(connection_) != CONNECTION_OK) {
    return ConnectionFailure(shown_, PQerrorMessage(connection_),
                             PQconnectionNeedsPassword(connection_) != 0, user(), database());
  }
  same_server_ = SameServer();
  return com::Status::Ok();
}

bool PgConnection::in_transaction() const {
  return PQtransactionStatus(connection_) == PQTRANS_INTRANS;
}

com::Status PgConnection::Lost(std::string_view doing) const {
  return com::Status::IoError(shown_ + ": the connection to the server was lost while " +
                              std::string(doing) + " (" + OneLine(PQerrorMessage(connection_)) +
                              "); try again once the server is back");
}

com::Status PgConnection::Failure(std::string_view doing, const pg_result* result) const {
  const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
  last_sqlstate_ = state ? state : "";
  if (broken() || (state && MeansLost(state))) return Lost(doing);
  const char* message = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  std::string said = message ? message : OneLine(PQerrorMessage(connection_));
  if (state) said += " [SQLSTATE " + std::string(state) + "]";
  return com::Status::IoError(shown_ + ": the server failed " + std::string(doing) + ": " + said);
}

void PgConnection::Drain(std::string_view doing, com::Status* first) {
  while (PGresult* r = PQgetResult(connection_)) {
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COPY_OUT) {
      char* buffer = nullptr;
      while (PQgetCopyData(connection_, &buffer, 0) > 0) PQfreemem(buffer);
    } else if (status == PGRES_COPY_IN) {
      PQputCopyEnd(connection_, "abandoned");
    } else if (status == PGRES_FATAL_ERROR && first->ok()) {
      *first = Failure(doing, r);
    }
    PQclear(r);
    if (broken()) break;
  }
}

com::Status PgConnection::Run(const std::string& sql, std::string_view doing,
                              std::vector<PgResult>* results) {
  return CopyOut(sql, doing, [](std::size_t, const CopyRow&) { return com::Status::Ok(); },
                 results);
}

com::Status PgConnection::Query(const std::string& sql, const std::vector<std::string>& parameters,
                                std::string_view doing, PgResult* result) {
  if (broken()) return Lost(doing);
  std::vector<const char*> values;
  for (const std::string& p : parameters) values.push_back(p.c_str());
  PGresult* r = PQexecParams(connection_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                             values.data(), nullptr, nullptr, 0);
  const ExecStatusType status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
  if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
    com::Status s = Failure(doing, r);
    PQclear(r);
    return s;
  }
  if (result) {
    *result = PgResult(r);
  } else {
    PQclear(r);
  }
  return com::Status::Ok();
}

com::Status PgConnection::CopyOut(
    const std::string& statements, std::string_view doing,
    const std::function<com::Status(std::size_t statement, const CopyRow&)>& row,
    std::vector<PgResult>* results) {
  if (results) results->clear();
  if (broken()) return Lost(doing);
  if (!PQsendQuery(connection_, statements.c_str())) return Failure(doing, nullptr);
  com::Status failure;
  std::size_t statement = 0;
  CopyRow fields;
  while (PGresult* r = PQgetResult(connection_)) {
    const ExecStatusType status = PQresultStatus(r);
    if (status == PGRES_COPY_OUT) {
      PQclear(r);
      bool header = false;
      char* buffer = nullptr;
      int size = 0;
      bool malformed = false;
      while ((size = PQgetCopyData(connection_, &buffer, 0)) > 0) {
        std::string_view data(buffer, static_cast<std::size_t>(size));
        if (!header) {
          if (data.size() < kCopyHeader || std::memcmp(data.data(), kCopySignature, 11) != 0) {
            malformed = true;
          } else {
            const std::size_t extension = BigEndian32(data.data() + 15);
            data.remove_prefix(std::min(data.size(), kCopyHeader + extension));
          }
          header = true;
        }
        // One row per piece, or the trailer (a field count of -1).
        while (!malformed && failure.ok() && data.size() >= 2) {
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
      PQputCopyEnd(connection_, "not expected");
    } else if (failure.ok()) {
      failure = Failure(doing, r);
    }
    PQclear(r);
    if (broken()) break;
  }
  if (failure.ok() && broken()) failure = Lost(doing);
  return failure;
}

com::Status PgConnection::CopyIn(const std::string& copy, std::string_view doing,
                                 const std::function<com::Status(CopyWriter& out, bool* more)>& fill) {
  if (broken()) return Lost(doing);
  PGresult* started = PQexec(connection_, copy.c_str());
  if (!started || PQresultStatus(started) != PGRES_COPY_IN) {
    com::Status s = Failure(doing, started);
    PQclear(started);
    com::Status rest;
    Drain(doing, &rest);
    return s;
  }
  PQclear(started);
  CopyWriter out;
  out.buffer_.reserve(kCopyPiece + 4096);
  out.buffer_.append(kCopySignature, 11);
  AppendBigEndian(out.buffer_, 0, 4);
  AppendBigEndian(out.buffer_, 0, 4);
  com::Status failure;
  const auto send = [&] {
    if (failure.ok() &&
        PQputCopyData(connection_, out.buffer_.data(), static_cast<int>(out.buffer_.size())) != 1) {
      failure = Failure(doing, nullptr);
    }
    out.buffer_.clear();
  };
  for (bool more = true; more && failure.ok();) {
    failure = fill(out, &more);
    if (out.buffer_.size() >= kCopyPiece) send();
  }
  if (failure.ok()) {
    AppendBigEndian(out.buffer_, 0xFFFF, 2);
    send();
  }
  if (PQputCopyEnd(connection_, failure.ok() ? nullptr : "the rows could not be made") != 1 &&
      failure.ok()) {
    failure = Failure(doing, nullptr);
  }
  Drain(doing, &failure);
  return failure;
}

std::string PgConnection::Literal(std::string_view text) const {
  char* quoted = PQescapeLiteral(connection_, text.data(), text.size());
  if (!quoted) return "NULL";
  std::string literal(quoted);
  PQfreemem(quoted);
  return literal;
}

std::string PgConnection::database() const { return PQdb(connection_) ? PQdb(connection_) : ""; }
std::string PgConnection::user() const { return PQuser(connection_) ? PQuser(connection_) : ""; }

std::string PgConnection::where() const {
  const char* host = PQhost(connection_);
  const char* port = PQport(connection_);
  std::string at = host && *host ? host : "the local socket";
  if (host && *host == '/') at = "the socket folder " + at;
  if (port && *port) at += " port " + std::string(port);
  return at;
}

int PgConnection::server_version() const { return PQserverVersion(connection_); }
int PgConnection::backend_pid() const { return PQbackendPID(connection_); }

}  // namespace kiv::store
