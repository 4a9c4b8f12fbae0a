/*
 * Turns result codes into readable text and keeps the process-wide table of failure details. A
 * failing Status with a detail passes it to KeepDetail, which returns a number; detail() and
 * message() later trade that number for the text through KeptDetail. Every access to the table
 * takes its mutex. Numbers rise by one per new text and are not reused, so a number below `first`
 * means that the text has been dropped.
 */
#include "com/status.h"

#include <cstdio>
#include <deque>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace com {
namespace {

const char* KnownName(int32_t c) {
  switch (c) {
    case code::kOk: return "ok";
    case code::kFalse: return "ok";
    case code::kTypeMismatch: return "type mismatch";
    case code::kSubscriptOutOfRange: return "subscript out of range";
    case code::kOverflow: return "overflow";
    case code::kDivisionByZero: return "division by zero";
    case code::kNoInterface: return "no such interface";
    case code::kUnknownName: return "unknown member name";
    case code::kMemberNotFound: return "member not found";
    case code::kBadArgumentCount: return "wrong number of arguments";
    case code::kBadArgumentType: return "wrong type of argument";
    case code::kNoObject: return "no object";
    case code::kClassNotRegistered: return "class not registered";
    case code::kLibraryMissing: return "library missing";
    case code::kExportMissing: return "export missing";
    case code::kHostFailure: return "host failure";
    case code::kCycle: return "cycle";
    case code::kFailed: return "failed";
    case code::kOutOfMemory: return "out of memory";
    case code::kInvalidArgument: return "invalid argument";
    case code::kFileNotFound: return "file not found";
    case code::kInvalidData: return "invalid data";
    case code::kIoError: return "i/o error";
    case code::kServerUnavailable: return "server unavailable";
    default: return nullptr;
  }
}

}  // namespace

namespace {

// The table of details. Statuses are made on any thread, and may still be
// read while the process exits: the table is never destroyed. A deque keeps
// its elements where they are as it grows at one end and shrinks at the
// other, so the index may point into them.
struct KeptDetails {
  std::mutex mutex;
  std::deque<std::string> texts;  // numbers first .. first + size - 1, oldest first
  // The keys are views into the strings of `texts`, so an entry must leave this index before its
  // string is destroyed.
  std::unordered_map<std::string_view, uint64_t> numbers;
  // Starts at 1 because a Status uses 0 for having no detail.
  uint64_t first = 1;
  std::size_t bytes = 0;
};

KeptDetails& Kept() {
  static KeptDetails* const kept = new KeptDetails;
  return *kept;
}

}  // namespace

uint64_t Status::KeepDetail(std::string_view detail) {
  KeptDetails& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  // A repeated text returns its existing number and keeps its place in the queue, so repetition
  // does not delay its removal.
  if (auto it = kept.numbers.find(detail); it != kept.numbers.end()) return it->second;
  const std::string& text = kept.texts.emplace_back(detail);
  kept.bytes += text.size();
  // With first = 5 and three texts after the append, the new one gets 5 + 3 - 1 = 7.
  const uint64_t number = kept.first + kept.texts.size() - 1;
  kept.numbers.emplace(text, number);
  // Stopping at one text keeps the newest even when it alone exceeds the byte limit, so the number
  // returned below is valid on return.
  while (kept.texts.size() > 1 &&
         (kept.texts.size() > kKeptDetails || kept.bytes > kKeptDetailBytes)) {
    kept.numbers.erase(kept.texts.front());
    kept.bytes -= kept.texts.front().size();
    kept.texts.pop_front();
    ++kept.first;
  }
  return number;
}

std::string Status::KeptDetail(uint64_t number) {
  KeptDetails& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  if (number < kept.first) return kDetailNoLongerKept;
  // Number 7 with first = 5 is texts[2]. The string is copied while the lock is held, since
  // another thread may drop the original right afterwards.
  return kept.texts[number - kept.first];
}

KeptDetailsSize KeptDetailsNow() {
  KeptDetails& kept = Kept();
  std::lock_guard<std::mutex> lock(kept.mutex);
  return {kept.texts.size(), kept.bytes};
}

std::string CodeName(int32_t c) {
  if (const char* known = KnownName(c)) return known;
  // Unnamed success codes, such as 5, also read "ok"; only unnamed failures are printed in
  // hexadecimal, as ten characters plus the terminator.
  if (c >= 0) return "ok";
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(c));
  return buffer;
}

std::string Status::name() const { return CodeName(code_); }

std::string Status::message() const {
  std::string text = name();
  if (detail_) {
    text += ": ";
    text += KeptDetail(detail_);
  }
  return text;
}

}  // namespace com
