// PgConnection: one connection to a PostgreSQL server through libpq, with
// every failure worded as a sentence for the person who named the
// repository.
//
// The store speaks to the server in three ways only: simple queries (one or
// more statements in one round trip, each statement's result taken in
// turn), queries with parameters, and binary COPY, which streams rows both
// ways without a result held in memory (a report reads millions of record
// rows). Nothing here knows the repository schema (server_schema.h).
//
// Failures start with `shown`, the repository's name as the user gave it
// (never holding a password: server_name.h refuses those), and say which of
// a few kinds of trouble it is, each asking the user for something else:
//   a host name that is not known  InvalidArgument   (the name)
//   the server cannot be reached   ServerUnavailable (is it running? the address?)
//   the server is busy             ServerUnavailable (too many clients, starting)
//   authentication refused         Failed            (user, password file)
//   the database does not exist    FileNotFound      (create it)
//   the connection was lost        ServerUnavailable (try again once it is back)
//   a wait ran out (server_waits.h) ServerUnavailable, saying what it waited for
//   anything else from the server  IoError, with the server's message
// A lost connection, and one whose answer the client gave up waiting for,
// is remembered (broken()) and taken up again by Reset().
//
// No call waits without bound: the connection talks to the server without
// blocking and waits on its socket itself, within the limits of
// server_waits.h, which it also sets for the server's session; a wait of
// more than a few seconds is told (server_messages.h), as is every notice
// the server sends.
//
// Not thread-safe; a connection may move between threads between calls.
#ifndef TALLYSCOPE_KIV_STORE_POSTGRES_H_
#define TALLYSCOPE_KIV_STORE_POSTGRES_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/status.h"
#include "kiv/store/server_waits.h"

struct pg_conn;
struct pg_result;

namespace kiv::store {

// A bytea's value in a text-format result ("\x" and hex digits) as its
// bytes; any other value as it is.
std::string Unhex(std::string_view value);

// One result of a query, owned.
class PgResult {
 public:
  PgResult() = default;
  explicit PgResult(pg_result* result) : result_(result) {}
  int rows() const;
  bool IsNull(int row, int column) const;
  // The value as text (the simple protocol's form); "" for NULL.
  std::string_view Value(int row, int column) const;
  int64_t Int(int row, int column) const;

 private:
  struct Clear {
    void operator()(pg_result* r) const;
  };
  std::unique_ptr<pg_result, Clear> result_;
};

// Reads the rows of a binary COPY: the fields of one row at a time.
class CopyRow {
 public:
  int fields() const { return static_cast<int>(fields_.size()); }
  bool IsNull(int f) const { return fields_[static_cast<std::size_t>(f)].data() == nullptr; }
  std::string_view Bytes(int f) const { return fields_[static_cast<std::size_t>(f)]; }
  // A 4-byte or 8-byte integer field; false when the field is not one.
  bool Int32(int f, int32_t* value) const;
  bool Int64(int f, int64_t* value) const;

 private:
  friend class PgConnection;
  std::vector<std::string_view> fields_;  // data() null for NULL
};

// Builds the rows of a binary COPY into buffers sent as they fill.
class CopyWriter {
 public:
  void BeginRow(int16_t fields);
  void Null();
  void Int32(int32_t value);
  void Int64(int64_t value);
  void Bytes(std::string_view bytes);
  std::size_t size() const { return buffer_.size(); }

 private:
  friend class PgConnection;
  std::string buffer_;
};

class PgConnection {
 public:
  // Connects with `conninfo` (libpq's key/value form, no password in it:
  // libpq finds that in the password file, PGPASSWORD or a service file).
  static com::Status Connect(const std::string& conninfo, const std::string& shown,
                             std::unique_ptr<PgConnection>* connection);
  ~PgConnection();
  PgConnection(const PgConnection&) = delete;
  PgConnection& operator=(const PgConnection&) = delete;

  const std::string& shown() const { return shown_; }
  // The connection was lost; the next call fails at once until Reset().
  bool broken() const;
  // Connects again, as Connect did.
  com::Status Reset();
  // Another connection to the server this one reached, with the same
  // settings: of a list of hosts, the one this connection is on, so that
  // both meet one server. Safe on any thread while this connection is busy
  // on another (it reads nothing that a call changes, bar Reset).
  com::Status ConnectAnother(std::unique_ptr<PgConnection>* another) const;
  // Within a transaction block (BEGIN without its COMMIT or ROLLBACK yet),
  // and not in a failed one.
  bool in_transaction() const;

  // Runs `sql` (one or more statements) and returns the result of each
  // statement that returns rows, in order. `doing` says what for, in a
  // failure ("reading the repository").
  com::Status Run(const std::string& sql, std::string_view doing,
                  std::vector<PgResult>* results = nullptr);
  // One statement with text parameters $1, $2, ...
  com::Status Query(const std::string& sql, const std::vector<std::string>& parameters,
                    std::string_view doing, PgResult* result = nullptr);
  // Runs `statements`, each a COPY ... TO STDOUT (FORMAT binary) or a query
  // returning rows, in one round trip; `row` gets every COPY row, with the
  // index of its statement, and `results` the other statements' results.
  com::Status CopyOut(const std::string& statements, std::string_view doing,
                      const std::function<com::Status(std::size_t statement, const CopyRow&)>& row,
                      std::vector<PgResult>* results = nullptr);
  // Runs `copy` (COPY ... FROM STDIN (FORMAT binary)); `fill` is called to
  // write rows until it returns false, and what it wrote is sent in pieces.
  com::Status CopyIn(const std::string& copy, std::string_view doing,
                     const std::function<com::Status(CopyWriter& out, bool* more)>& fill);

  // A quoted SQL literal of `text` (a repository name, say).
  std::string Literal(std::string_view text) const;
  // For messages and Describe(): the database, the user and where the
  // server is, as libpq settled them; the server's version.
  std::string database() const;
  std::string user() const;
  std::string where() const;
  int server_version() const;
  int backend_pid() const;
  // The SQLSTATE of the last failure the server reported ("" for none).
  const std::string& last_sqlstate() const { return last_sqlstate_; }

 private:
  using Settings = std::vector<std::pair<std::string, std::string>>;
  PgConnection(pg_conn* connection, std::string conninfo, std::string shown);
  // Connect with `pinned` settings over those of `conninfo`.
  static com::Status Open(const std::string& conninfo, const std::string& shown,
                          const Settings& pinned, std::unique_ptr<PgConnection>* connection);
  // Gives the server's session the limits of waits_.
  com::Status ApplyWaits();
  // Waits until the socket is ready for `events` (POLLIN, POLLOUT), telling
  // of a long wait once per call of the public methods, and failing when
  // the server has sent nothing for waits_.answer_seconds().
  com::Status Await(short events, std::string_view doing);
  // Sends what libpq holds; the next result of the query, null after the
  // last.
  com::Status Flush(std::string_view doing);
  com::Status NextResult(std::string_view doing, pg_result** result);
  // A row of a COPY TO STDOUT (the size, or -1 at its end, -2 on failure).
  com::Status NextCopyData(std::string_view doing, char** buffer, int* size);
  // Tells how long the wait has lasted and what it waits for.
  void TellWait(std::string_view doing, double waited) const;
  static void Notice(void* connection, const pg_result* notice);
  // The settings that pin another connection to the server this one is on.
  Settings SameServer() const;
  // The failure of the last call that failed on this connection, or that
  // `result` holds.
  com::Status Failure(std::string_view doing, const pg_result* result) const;
  com::Status Lost(std::string_view doing) const;
  // Takes every result left of a query, so that the connection is ready for
  // the next; the first failure among them is kept in *first.
  void Drain(std::string_view doing, com::Status* first);

  pg_conn* connection_;
  std::string conninfo_;
  std::string shown_;
  Settings same_server_;  // what pins another connection to this one's server
  ServerWaits waits_;
  bool gave_up_ = false;  // waiting for an answer: the connection is unusable
  bool told_ = false;     // of the wait in the present call
  mutable std::string last_sqlstate_;
};

// The failure of a connection attempt of `connection` as a sentence (see
// the top): exported for tests of the wording.
com::Status ConnectionFailure(const std::string& shown, std::string_view libpq_message,
                              bool needs_password, const std::string& user,
                              const std::string& database);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_POSTGRES_H_
