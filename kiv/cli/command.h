// The command line of kiv: `kiv COMMAND [ARGUMENTS] [OPTIONS]`.
//
// A command is a name, a summary, its usage, a description, its options and
// the function that runs it. The framework finds the command, parses its
// options (`--name VALUE`, `--name=VALUE`, flags; `--` ends them), checks
// the number of arguments, and answers `--help` for every command and
// `kiv --help` (or `kiv help [COMMAND]`) with the list of commands, and
// `kiv --version`; the run function gets the parsed Invocation and only
// does its work. Help is filled to the terminal's width (help_text.h); a
// mistyped command or option is answered with the nearest ones
// (suggestions.h).
//
// Output: results on stdout; every error on stderr as "kiv COMMAND: what".
// Exit status (kExit*), one scheme for every command, shown by `kiv --help`
// (ExitStatusHelp):
//   0  done;
//   1  the work failed: an output (a file, standard output) could not be
//      written whole, an add-in or the host failed, memory ran out, a server
//      was busy, gone or did not answer in time (com::code::kServerUnavailable,
//      whether the repository was being opened or read), the drawing library
//      a command that draws needs could not be opened (drawing_library.h);
//   2  the command line or an input it names cannot be used: an unknown
//      command or option, a missing or malformed argument, an input file
//      that is missing, unreadable, a folder, too large or not what it
//      should be (bad JSON, not a repository, damaged); an output that
//      exists and was not to be replaced, that names an input, or whose
//      folder does not exist (outputs are checked before any work);
//   3  a rule of `kiv check` does not hold: the work was done, and the
//      build it gates should fail (kExitRulesBroken; 1 and 2 keep their
//      meanings, so that a gate that could not look is told apart).
//
// Adding a command: a function returning its Command (declared in
// commands.h, defined in its own file), and one line in main.cpp's list,
// which is also the order `kiv --help` shows. kiv links no Qt library, so
// that a command that draws nothing starts without it; so:
//   - a command that draws nothing: that is all (its file uses no Qt);
//   - a command that draws (Qt: add-ins, views, charts, pictures, PDF): its
//     description as above, without Qt, with `.run = RunInDrawingLibrary`
//     (drawing_library.h), and its run function in a file of the drawing
//     library, declared in drawn_commands.h and named in kiv/drawing.cpp's
//     table, one line each.
// Help and "did you mean" read the descriptions only: they never open the
// drawing library (docs/architecture.md).
#ifndef TALLYSCOPE_KIV_CLI_COMMAND_H_
#define TALLYSCOPE_KIV_CLI_COMMAND_H_

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "com/status.h"

namespace kiv::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRulesBroken = 3;

// The scheme above as `kiv --help` ends, filled to `width` columns.
std::string ExitStatusHelp(std::size_t width);

struct Option {
  std::string_view name;   // "repo" for --repo
  std::string_view value;  // what the value is ("FILE"); empty for a flag
  std::string_view help;
  // May be given more than once (--status Fail --status Error), each value
  // kept; any other option given twice is refused.
  bool repeatable = false;
};

// A command's parsed arguments and options.
class Invocation {
 public:
  const std::vector<std::string>& arguments() const { return arguments_; }
  bool flag(std::string_view name) const { return options_.count(std::string(name)) != 0; }
  // The option's value, or null when it was not given.
  const std::string* value(std::string_view name) const;
  std::string value_or(std::string_view name, std::string_view fallback) const;
  // Every value of a repeatable option, in the order given (value() is the
  // last of them).
  std::vector<std::string> values(std::string_view name) const;

 private:
  friend class Parser;
  std::vector<std::string> arguments_;
  std::map<std::string, std::string, std::less<>> options_;
  std::map<std::string, std::vector<std::string>, std::less<>> repeated_;
};

struct Io {
  std::ostream& out;
  std::ostream& err;
};

struct Command {
  std::string_view name;
  std::string_view summary;      // one line, for `kiv --help`
  std::string_view usage;        // what follows "kiv NAME ": "JSON --repo FILE [--force]"
  std::string_view description;  // paragraphs for `kiv NAME --help` (help_text.h)
  std::vector<Option> options;   // --help is added to every command
  std::size_t min_arguments = 0;
  std::size_t max_arguments = 0;
  std::function<int(const Command& self, const Invocation& invocation, Io& io)> run;
  // One short command line that shows what the command is for, as its help
  // ends its description with it.
  std::string_view example;
};

// Standard output as the commands write it: buffered here, written with
// write(2), and the first failed write kept, so that the end of Main can
// tell whether every byte arrived and why not. Output after a failed write
// is dropped and the stream using the buffer goes bad.
class FileOutputBuffer final : public std::streambuf {
 public:
  explicit FileOutputBuffer(int fd) : fd_(fd) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~FileOutputBuffer() override { Drain(); }
  FileOutputBuffer(const FileOutputBuffer&) = delete;
  FileOutputBuffer& operator=(const FileOutputBuffer&) = delete;

  // errno of the first write that failed; 0 while none has.
  int error() const { return error_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override { return Drain() ? 0 : -1; }

 private:
  bool Drain();

  int fd_;
  int error_ = 0;
  char buffer_[1 << 16];
};

// Runs the command line `argv` (argv[0] is the program) against `commands`.
// Returns the exit status; never throws. At the end `out` is flushed, and
// output that did not all arrive fails the command (exit status 1) with a
// message on `err`; the reason is named when `out` writes through a
// FileOutputBuffer.
int Main(const std::vector<Command>& commands, int argc, const char* const* argv,
         std::ostream& out, std::ostream& err);

// Runs `command` over its parsed `invocation` as Main does: what a server
// says aside goes to io.err as the command's own lines. The drawing library
// runs its commands through its own copy of this (drawing_library.h).
int RunParsed(const Command& command, const Invocation& invocation, Io& io);

// The repository named on the command line: the argument at `index` or
// the value of --repo, whichever was given. Null when neither or both
// were, with *problem saying so for UsageError.
const std::string* NamedRepository(const Invocation& invocation, std::size_t index,
                                   std::string* problem);

// For run functions: prints the error and returns kExitUsage.
int UsageError(const Command& command, Io& io, std::string_view message);
// Prints the failure's detail (its message when it has none) and returns
// the exit status for it: 2 for InvalidData, InvalidArgument and
// FileNotFound, 1 otherwise.
int Failure(const Command& command, Io& io, const com::Status& failure);
int ExitStatusOf(const com::Status& failure);
// The same for a failure to read an input the command line names: 2
// whatever the cause (a file that cannot be read cannot be used), except 1
// for memory running out and for a server that is busy or gone.
int InputFailure(const Command& command, Io& io, const com::Status& failure);

// "1 group", "2 groups", "0 groups": `n` and the noun, in the plural
// (with an "s") unless `n` is 1.
std::string Counted(int64_t n, std::string_view noun);

// A decimal integer within [low, high], the whole text.
bool ParseInteger(std::string_view text, int64_t low, int64_t high, int64_t* value);

// Whether the paths `a` and `b` name one file: for files that exist, the
// same device and inode (through symbolic and hard links alike); otherwise
// the same absolute path once links and "." and ".." are resolved.
bool SameFile(const std::string& a, const std::string& b);

// The most a JSON input (import, run) may hold: far more than any repository
// or scenario written by hand, and bounding what reading one may cost.
inline constexpr std::size_t kMaxJsonInputBytes = std::size_t{256} << 20;  // 256 MiB

// Reads the JSON document in the file `path` ("-": standard input), parsing
// as it reads: a wrong first byte stops it there, and endless input stops at
// kMaxJsonInputBytes. Failures name the path: FileNotFound; InvalidArgument
// for a folder, a file that cannot be read, or one larger than the limit;
// InvalidData for what is not JSON (json_fields.h; a NUL byte included).
com::Status ReadJsonFile(const std::string& path, nlohmann::json* out,
                         std::size_t limit = kMaxJsonInputBytes);

// The same for a text that `next` hands over piece by piece (an empty
// piece at its end; its failures stop the reading and are answered), named
// `name` in failures.
using JsonPieces = std::function<com::Status(std::string_view* piece)>;
com::Status ReadJson(const std::string& name, const JsonPieces& next, nlohmann::json* out,
                     std::size_t limit = kMaxJsonInputBytes);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_COMMAND_H_
