/*
 * Picks the one line that stands for a result's message and gathers such lines for many results at
 * once. MessageLine tries the message's texts in turn, and FirstLine finds the first line in each
 * that is not blank.
 */
#include "kiv/history/message_line.h"

#include <string_view>

namespace kiv::history {
namespace {

// The first line of `text` that holds more than blanks, trimmed.
std::string FirstLine(std::string_view text) {
  // The carriage return is among the blanks, so lines ended by CR LF come out without it.
  constexpr std::string_view kBlanks = " \t\r\f\v";
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    const std::size_t first = line.find_first_not_of(kBlanks);
    if (first != std::string_view::npos) {
      line.remove_prefix(first);
      // The line holds a non-blank here, so find_last_not_of cannot come back with npos.
      line.remove_suffix(line.size() - line.find_last_not_of(kBlanks) - 1);
      return std::string(line);
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return "";
}

}  // namespace

std::string MessageLine(const store::Message& message) {
  for (const std::optional<store::LongText>* text : {&message.message, &message.trace, &message.type}) {
    if (*text) {
      std::string line = FirstLine((*text)->text);
      if (!line.empty()) return line;
    }
  }
  return "";
}

com::Status MessageLines(store::History& history, const std::vector<int64_t>& details,
                         std::unordered_map<int64_t, std::string>* lines) {
  std::vector<int64_t> wanted;
  wanted.reserve(details.size());
  for (int64_t d : details) {
    // Lines already in the map are not read again, so a caller can pass the same map for several
    // batches.
    if (d != 0 && !lines->count(d)) wanted.push_back(d);
  }
  if (wanted.empty()) return com::Status::Ok();
  return history.FirstMessages(wanted, [&](int64_t detail, const store::Message& message) {
    (*lines)[detail] = MessageLine(message);
    return com::Status::Ok();
  });
}

}  // namespace kiv::history
