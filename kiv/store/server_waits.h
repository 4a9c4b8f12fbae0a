// ServerWaits: how long a connection to a PostgreSQL server waits, and for
// what, before it gives up with a sentence.
//
// A server can keep a client waiting without a word: another session holds
// a lock the statement needs (an import while another writes the same
// repository), a statement runs for ever, or the server stops answering
// altogether (its process stopped, the network cut without a reset). Every
// wait of the store is bounded, by settings a team can change in the
// environment (seconds, decimals allowed; 0 waits for ever):
//
//   KIV_LOCK_TIMEOUT       (120) the longest wait for a lock another
//                          session holds: the server's lock_timeout
//   KIV_STATEMENT_TIMEOUT  (600) the longest one statement may run: the
//                          server's statement_timeout; and the client, for
//                          its part, gives up on a server that sends nothing
//                          at all for that long and a grace more (as long
//                          again, at most 10 s), so that the server's own
//                          cancellation, which says more, comes first
//
// On TCP the connection also asks for keepalives (after 30 s idle, every
// 10 s, 3 missed), so that a server whose machine or network went away is
// noticed while a statement waits; a repository's name may set libpq's
// keepalives settings otherwise. A wait of more than kWaitNoticeSeconds is
// told (server_messages.h), saying what is being waited for.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_WAITS_H_
#define TALLYSCOPE_KIV_STORE_SERVER_WAITS_H_

#include <string>

#include "com/status.h"

namespace kiv::store {

inline constexpr double kWaitNoticeSeconds = 3;

struct ServerWaits {
  double lock_seconds = 120;
  double statement_seconds = 600;

  // How long the client waits for any byte from the server; 0: for ever.
  double answer_seconds() const;
  // The SET statements that give a session these limits.
  std::string SettingsSql() const;
};

inline constexpr char kLockTimeoutVariable[] = "KIV_LOCK_TIMEOUT";
inline constexpr char kStatementTimeoutVariable[] = "KIV_STATEMENT_TIMEOUT";

// The limits the environment sets; InvalidArgument naming the variable for
// a value that is no number of seconds.
com::Status ServerWaitsFromEnvironment(ServerWaits* waits);

// "120 s", "0.5 s": a number of seconds as the messages say it.
std::string Seconds(double seconds);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_WAITS_H_
