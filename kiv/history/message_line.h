// The one line of a result's message that a list shows beside the test:
// what a person reads first to tell one failure from another.
//
// It is a line of the result's first message (its first <failure>,
// <error>, or skip's reason, in the file's order): the first line of the
// message attribute, else of the element's text (the trace, which some
// tools write the message into), else of its type ("java.lang.
// AssertionError"). Blanks at either end go; a line of blanks alone is
// passed over.
#ifndef TALLYSCOPE_KIV_HISTORY_MESSAGE_LINE_H_
#define TALLYSCOPE_KIV_HISTORY_MESSAGE_LINE_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "com/status.h"
#include "kiv/store/history.h"

namespace kiv::history {

// The line of `message`; "" when it has no text at all.
std::string MessageLine(const store::Message& message);

// The lines of the results' details `details` (Result::detail; 0 is none
// and is passed over), read in one go, by detail.
com::Status MessageLines(store::History& history, const std::vector<int64_t>& details,
                         std::unordered_map<int64_t, std::string>* lines);

}  // namespace kiv::history

#endif  // TALLYSCOPE_KIV_HISTORY_MESSAGE_LINE_H_
