// What a PostgreSQL server says aside, and how long the store has waited
// for it, told to whoever runs the program.
//
// A server sends notices beside its results (a trigger's RAISE WARNING, a
// NOTICE of its own); libpq's default prints them to standard error as they
// came, control characters and all, so that a notice can clear or retitle
// the user's terminal. The store hands them here instead, with the store's
// own word that a wait goes on (server_waits.h), as one line of text each;
// the program's sink shows them escaped as every other text (the command
// line: kiv/cli/terminal_text.h). Without a sink they are dropped.
//
// Connections run on several threads at once (a report reads in parts):
// the sink is called from any of them, one call at a time.
#ifndef TALLYSCOPE_KIV_STORE_SERVER_MESSAGES_H_
#define TALLYSCOPE_KIV_STORE_SERVER_MESSAGES_H_

#include <functional>
#include <string>

namespace kiv::store {

// Gets the repository's name as the user gave it and what is said, as it
// came (not escaped).
using ServerMessageSink = std::function<void(const std::string& repository, const std::string& text)>;

// Replaces the sink; an empty one drops what is said. Not to be called
// while connections are at work.
void SetServerMessageSink(ServerMessageSink sink);

// Tells the sink, if there is one.
void TellServerMessage(const std::string& repository, const std::string& text);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_SERVER_MESSAGES_H_
