// Status: the outcome of every call in the object model.
//
// A Status is a 32-bit result code in the style of an HRESULT: zero or
// positive is success, negative is failure. A few failures that the object
// model and its clients raise themselves have a name and a message; any other
// code (one a host or a control returned) is kept unchanged and named by its
// hexadecimal value, so it can be passed on to whoever called.
//
// A failure may carry a detail text saying which thing was wrong ("class not
// registered: MSChart20Lib.MSChart"). The detail never changes what the code
// means; callers decide by code, people read the message.
//
// A Status is a code and a number, copied as plain bytes with nothing to
// destroy, so that it travels back from a call in registers: every call
// returns one, and a walk over a repository makes millions of calls. For
// that, the detail texts live in one table of the process, each distinct
// text once, shared by every status that carries it, and the status holds
// the text's number in the table. The table is bounded: it keeps the last
// kKeptDetails distinct texts, as many of them as fit in kKeptDetailBytes
// (the newest always), and a status whose text has gone since reads the
// generic kDetailNoLongerKept in its place, with its code unchanged. So a
// program that runs for days and fails a million times keeps a few
// megabytes of details, and a failure's detail survives thousands of other
// failures, far more than any caller holds on to. Success costs nothing
// beyond the code.
//
//   com::Status s = chart->Invoke(...);
//   if (!s.ok()) return s;               // or: COM_RETURN_IF_ERROR(...)
#ifndef TALLYSCOPE_COM_STATUS_H_
#define TALLYSCOPE_COM_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace com {

// How many distinct detail texts, and how many bytes of them, the process
// keeps at most (see above); and what a status whose text went reads.
inline constexpr std::size_t kKeptDetails = 4096;
inline constexpr std::size_t kKeptDetailBytes = std::size_t{4} << 20;
inline constexpr char kDetailNoLongerKept[] =
    "(the detail of this failure is no longer kept: thousands of other failures came after it)";

// Result codes with a meaning of their own. The values are those a COM
// platform uses for the same failures, so codes read the same everywhere.
namespace code {
inline constexpr int32_t kOk = 0;
inline constexpr int32_t kFalse = 1;  // success, with "nothing more" meaning
inline constexpr int32_t kTypeMismatch = static_cast<int32_t>(0x80020005);
inline constexpr int32_t kSubscriptOutOfRange = static_cast<int32_t>(0x8002000B);
inline constexpr int32_t kOverflow = static_cast<int32_t>(0x8002000A);
inline constexpr int32_t kDivisionByZero = static_cast<int32_t>(0x80020012);
inline constexpr int32_t kNoInterface = static_cast<int32_t>(0x80004002);
inline constexpr int32_t kUnknownName = static_cast<int32_t>(0x80020006);
inline constexpr int32_t kMemberNotFound = static_cast<int32_t>(0x80020003);
inline constexpr int32_t kBadArgumentCount = static_cast<int32_t>(0x8002000E);
inline constexpr int32_t kBadArgumentType = static_cast<int32_t>(0x80020008);
inline constexpr int32_t kNoObject = static_cast<int32_t>(0x800A005B);
inline constexpr int32_t kClassNotRegistered = static_cast<int32_t>(0x80040154);
inline constexpr int32_t kLibraryMissing = static_cast<int32_t>(0x8007007E);
inline constexpr int32_t kExportMissing = static_cast<int32_t>(0x8007007F);
inline constexpr int32_t kHostFailure = static_cast<int32_t>(0x80040201);
inline constexpr int32_t kCycle = static_cast<int32_t>(0x80040202);
inline constexpr int32_t kFailed = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kOutOfMemory = static_cast<int32_t>(0x8007000E);
inline constexpr int32_t kInvalidArgument = static_cast<int32_t>(0x80070057);
inline constexpr int32_t kFileNotFound = static_cast<int32_t>(0x80070002);
inline constexpr int32_t kInvalidData = static_cast<int32_t>(0x8007000D);
inline constexpr int32_t kIoError = static_cast<int32_t>(0x8007001D);
// A server that is busy, gone or not answering: the work failed, and may
// work later; the request itself was fine.
inline constexpr int32_t kServerUnavailable = static_cast<int32_t>(0x800706BA);
}  // namespace code

class [[nodiscard]] Status {
 public:
  // Success.
  Status() noexcept = default;
  // Any code; a negative one is a failure. The detail is only kept for
  // failures.
  explicit Status(int32_t code, std::string_view detail = {})
      : code_(code), detail_(code < 0 && !detail.empty() ? KeepDetail(detail) : 0) {}

  static Status Ok() { return Status(); }
  static Status TypeMismatch(std::string_view detail = {}) {
    return Status(code::kTypeMismatch, detail);
  }
  static Status SubscriptOutOfRange(std::string_view detail = {}) {
    return Status(code::kSubscriptOutOfRange, detail);
  }
  static Status Overflow(std::string_view detail = {}) {
    return Status(code::kOverflow, detail);
  }
  static Status DivisionByZero(std::string_view detail = {}) {
    return Status(code::kDivisionByZero, detail);
  }
  static Status NoInterface(std::string_view detail = {}) {
    return Status(code::kNoInterface, detail);
  }
  static Status UnknownName(std::string_view detail = {}) {
    return Status(code::kUnknownName, detail);
  }
  static Status MemberNotFound(std::string_view detail = {}) {
    return Status(code::kMemberNotFound, detail);
  }
  static Status BadArgumentCount(std::string_view detail = {}) {
    return Status(code::kBadArgumentCount, detail);
  }
  static Status BadArgumentType(std::string_view detail = {}) {
    return Status(code::kBadArgumentType, detail);
  }
  static Status NoObject(std::string_view detail = {}) {
    return Status(code::kNoObject, detail);
  }
  static Status ClassNotRegistered(std::string_view detail = {}) {
    return Status(code::kClassNotRegistered, detail);
  }
  static Status LibraryMissing(std::string_view detail = {}) {
    return Status(code::kLibraryMissing, detail);
  }
  static Status ExportMissing(std::string_view detail = {}) {
    return Status(code::kExportMissing, detail);
  }
  static Status HostFailure(std::string_view detail = {}) {
    return Status(code::kHostFailure, detail);
  }
  static Status Cycle(std::string_view detail = {}) { return Status(code::kCycle, detail); }
  static Status Failed(std::string_view detail = {}) { return Status(code::kFailed, detail); }
  static Status OutOfMemory(std::string_view detail = {}) {
    return Status(code::kOutOfMemory, detail);
  }
  static Status InvalidArgument(std::string_view detail = {}) {
    return Status(code::kInvalidArgument, detail);
  }
  static Status FileNotFound(std::string_view detail = {}) {
    return Status(code::kFileNotFound, detail);
  }
  static Status InvalidData(std::string_view detail = {}) {
    return Status(code::kInvalidData, detail);
  }
  static Status IoError(std::string_view detail = {}) {
    return Status(code::kIoError, detail);
  }
  static Status ServerUnavailable(std::string_view detail = {}) {
    return Status(code::kServerUnavailable, detail);
  }

  bool ok() const { return code_ >= 0; }
  int32_t code() const { return code_; }
  bool Is(int32_t code) const { return code_ == code; }

  // Short name of the code: "type mismatch", "overflow", ...; "ok" for
  // success; "0x8004ABCD" for a code without a name of its own.
  std::string name() const;
  // The detail given when the status was made (kDetailNoLongerKept if it has
  // gone since), or "".
  std::string detail() const { return detail_ ? KeptDetail(detail_) : std::string(); }
  // What a person reads: "<name>: <detail>", or the name alone.
  std::string message() const;

  friend bool operator==(const Status& a, const Status& b) { return a.code_ == b.code_; }

 private:
  // The number of the table's copy of `detail`, made on its first use.
  static uint64_t KeepDetail(std::string_view detail);
  static std::string KeptDetail(uint64_t number);

  int32_t code_ = code::kOk;
  uint64_t detail_ = 0;  // the detail's number in the table (from 1); 0 for none
};

static_assert(std::is_trivially_copyable_v<Status> && std::is_trivially_destructible_v<Status>,
              "a Status must pass in registers");

// Name of a code, as Status::name() gives it.
std::string CodeName(int32_t code);

// What the table of details holds now: texts and their bytes. For tests and
// diagnostics.
struct KeptDetailsSize {
  std::size_t texts = 0;
  std::size_t bytes = 0;
};
KeptDetailsSize KeptDetailsNow();

}  // namespace com

// Ends the calling function with the failure of `expr`, if it failed.
#define COM_RETURN_IF_ERROR(expr)                            \
  do {                                                       \
    ::com::Status com_status_ = (expr);                      \
    if (!com_status_.ok()) [[unlikely]] return com_status_;  \
  } while (false)

#endif  // TALLYSCOPE_COM_STATUS_H_
