#include "kiv/store/server_messages.h"

#include <mutex>
#include <utility>

namespace kiv::store {
namespace {

struct Sink {
  std::mutex mutex;
  ServerMessageSink tell;
};

Sink& TheSink() {
  // Never destroyed: a connection closed at exit may still say something.
  static Sink* const sink = new Sink;
  return *sink;
}

}  // namespace

void SetServerMessageSink(ServerMessageSink sink) {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.tell = std::move(sink);
}

void TellServerMessage(const std::string& repository, const std::string& text) {
  Sink& s = TheSink();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.tell) s.tell(repository, text);
}

}  // namespace kiv::store
