#include "com/status.h"

#include <cstdio>
#include <mutex>
#include <unordered_set>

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

const std::string* Status::KeepDetail(std::string_view detail) {
  // Statuses are made on any thread, and may still be read while the
  // process exits: the texts are never destroyed. A set's elements keep
  // their address when it grows.
  struct Kept {
    std::mutex mutex;
    std::unordered_set<std::string> texts;
  };
  static Kept* const kept = new Kept;
  std::lock_guard<std::mutex> lock(kept->mutex);
  return &*kept->texts.emplace(detail).first;
}

std::string CodeName(int32_t c) {
  if (const char* known = KnownName(c)) return known;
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
    text += *detail_;
  }
  return text;
}

}  // namespace com
