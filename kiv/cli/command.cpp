/*
 * Turns a command line into one command's run and an exit status. Main calls RunCommandLine, which
 * answers help and version requests itself and otherwise finds the command, has Parser fill an
 * Invocation and passes it to RunParsed. The command reads its options from the Invocation, and
 * the functions that report a failure also return the exit status to pass on. Main flushes last,
 * so that lost output can still change a success into a failure. The rest serves the commands:
 * strict numbers, a test whether two paths mean one file, and JSON input read in pieces up to a
 * limit.
 */
#include "kiv/cli/command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <vector>

#include "com/write_target.h"
#include "kiv/cli/help_text.h"
#include "kiv/cli/suggestions.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/model/json_fields.h"
#include "kiv/store/server_messages.h"
#include "tallyscope/version.h"

namespace kiv::cli {

namespace {

// The scheme of command.h, as `kiv --help` ends.
constexpr std::pair<std::string_view, std::string_view> kExitStatuses[] = {
    {"0", "done"},
    {"1",
     "the work failed: an output (a file, standard output) could not be written whole, an "
     "add-in or the host failed, memory ran out, a server was busy, gone or did not answer "
     "in time"},
    {"2",
     "the command line or an input it names cannot be used: an unknown command or option, a "
     "missing or malformed argument, an input file that is missing, unreadable, a folder, too "
     "large or not what it should be; an output that exists and was not to be replaced, that "
     "names an input, or whose folder does not exist"},
    {"3", "kiv check: a rule does not hold (the build it gates should fail)"},
};

// Added to each command's options for the help text only. Parser does not know it, because
// RunCommandLine looks for --help before it parses.
constexpr Option kHelpOption = {"help", "", "show this help and exit"};

// A usage line is broken between its parts, never inside "[--group PATH]":
// the blanks inside brackets become a character that filling keeps, and
// blanks again after it.
constexpr char kKeptBlank = '\x1f';

// In "REPO [--group PATH]" the blank after REPO stays a place to break and the one after --group
// does not. Each blank is replaced by a single character, so widths counted while filling stay
// right.
std::string KeepBracketsWhole(std::string_view usage) {
  std::string text(usage);
  int depth = 0;
  for (char& c : text) {
    depth += c == '[' ? 1 : c == ']' ? -1 : 0;
    if (c == ' ' && depth > 0) c = kKeptBlank;
  }
  return text;
}

// Must run after the filling, or the blanks inside brackets would be places to break again.
std::string RestoreBlanks(std::string text) {
  std::replace(text.begin(), text.end(), kKeptBlank, ' ');
  return text;
}

// The column where an option's help begins: after the longest option, but
// never so far right that the help has no room; a longer option has its
// help on the next line.
std::size_t OptionsColumn(const std::vector<Option>& options, std::size_t width) {
  std::size_t longest = 0;
  for (const Option& o : options) {
    // The width of the term as PrintCommandHelp writes it: "--group PATH" is 2 + 5 + 1 + 4 = 12.
    longest = std::max(longest, 2 + o.name.size() + (o.value.empty() ? 0 : 1 + o.value.size()));
  }
  // Two columns of indent and four of gap are added, so a longest term of 12 puts the help at
  // column 18. The limit is a third of the width but at least 16: at width 80 it is 26, at width
  // 30 it is 16.
  return std::min(2 + longest + 4, std::max<std::size_t>(width / 3, 16));
}

void PrintCommandHelp(const Command& command, std::ostream& out, std::size_t width) {
  const std::string usage = "usage: kiv " + std::string(command.name);
  out << RestoreBlanks(
             HangingItem(usage, KeepBracketsWhole(command.usage), 0, usage.size() + 1, width, 1))
      << '\n'
      << FillParagraphs(command.description, width);
  if (!command.example.empty()) out << "\nexample:\n  " << command.example << '\n';
  out << "\noptions:\n";
  // A copy, since the help option is appended and the command itself is const.
  std::vector<Option> options = command.options;
  options.push_back(kHelpOption);
  const std::size_t column = OptionsColumn(options, width);
  for (const Option& o : options) {
    std::string term = "--" + std::string(o.name);
    if (!o.value.empty()) term += " " + std::string(o.value);
    const std::string help = std::string(o.help) + (o.repeatable ? " (may be given more than once)" : "");
    out << HangingItem(term, help, 2, column, width);
  }
}

void PrintOverview(const std::vector<Command>& commands, std::ostream& out, std::size_t width) {
  out << "usage: kiv COMMAND [ARGUMENTS] [OPTIONS]\n"
         "       kiv --help | --version\n\n"
      << FillParagraphs(
             "kiv keeps repositories of items with their test and maintenance records, in "
             "groups, and runs the add-ins that report on them.",
             width)
      << "\ncommands:\n";
  // The summaries line up two columns of indent, the longest name and a gap of three from the
  // left.
  std::size_t longest = 0;
  for (const Command& c : commands) longest = std::max(longest, c.name.size());
  for (const Command& c : commands) out << HangingItem(c.name, c.summary, 2, 2 + longest + 3, width);
  out << "\n" << FillParagraphs("'kiv COMMAND --help' tells more about each.", width) << '\n'
      << ExitStatusHelp(width);
}

// Exact names only; near misses are left to NoCommand. The pointer leads into `commands` and lasts
// as long as that vector does.
const Command* FindCommand(const std::vector<Command>& commands, std::string_view name) {
  for (const Command& c : commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

std::string Apostrophed(std::string_view name) { return "'" + ForTerminal(name) + "'"; }

// While it lives, the store's server messages go to `err`.
class ServerMessagesTo {
 public:
  ServerMessagesTo(const Command& command, std::ostream& err) {
    // The sink keeps a reference to `err` but its own copy of the name. Each message is flushed at
    // once, so that it can be seen while the command is still waiting for the server.
    store::SetServerMessageSink([name = std::string(command.name), &err](
                                    const std::string& repository, const std::string& text) {
      err << "kiv " << name << ": " << MessageForTerminal(repository + ": " + text) << '\n'
          << std::flush;
    });
  }
  // Clears the sink before `err` can go away, also when the command throws.
  ~ServerMessagesTo() { store::SetServerMessageSink(nullptr); }
  // A copy would clear the sink when it is destroyed, while the first object still needs it.
  ServerMessagesTo(const ServerMessagesTo&) = delete;
  ServerMessagesTo& operator=(const ServerMessagesTo&) = delete;
};

// "no command 'reprot'; did you mean 'report'?"
std::string NoCommand(const std::vector<Command>& commands, const std::string& name) {
  std::vector<std::string> names;
  for (const Command& c : commands) names.emplace_back(c.name);
  return "no command " + Apostrophed(name) + DidYouMean(NearestMatches(name, names), Apostrophed);
}

}  // namespace

int RunParsed(const Command& command, const Invocation& invocation, Io& io) {
  // What a server says aside, and how long a wait lasts, as the command's
  // own lines, escaped as every other text.
  const ServerMessagesTo messages(command, io.err);
  // `messages` is destroyed only after the command has returned its status, so the sink covers the
  // whole run.
  return command.run(command, invocation, io);
}

std::string ExitStatusHelp(std::size_t width) {
  std::string text = "exit status:\n";
  // Column 5 is the indent of 2, a status of one digit and a gap of 2.
  for (const auto& [status, meaning] : kExitStatuses) text += HangingItem(status, meaning, 2, 5, width);
  return text;
}

// Reads the words once from left to right and writes straight into the Invocation. An empty answer
// means success; after any other, the Invocation may be filled in part and is not to be run.
class Parser {
 public:
  // Fills *invocation, or answers the usage error's message.
  static std::string Parse(const Command& command, const std::vector<std::string>& words,
                           Invocation* invocation) {
    bool options_end = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      // A lone "-" is an argument, which ReadJsonFile takes as standard input. After "--" every
      // word is an argument, even one that looks like an option.
      if (options_end || word == "-" || !word.starts_with("-")) {
        invocation->arguments_.push_back(word);
        continue;
      }
      if (word == "--") {
        options_end = true;
        continue;
      }
      // There are no short options here, so an argument such as "-5" has to come after "--".
      if (!word.starts_with("--")) return "unknown option " + word;
      std::string name = word.substr(2);
      std::string value;
      bool inline_value = false;
      // Split at the first "=" only: "--group=a=b" gives the value "a=b". "--group=" gives an
      // empty value and still counts as inline, so the next word is not taken for it.
      if (const std::size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inline_value = true;
      }
      const auto option = std::find_if(command.options.begin(), command.options.end(),
                                       [&](const Option& o) { return o.name == name; });
      if (option == command.options.end()) {
        std::vector<std::string> names;
        for (const Option& o : command.options) names.push_back("--" + std::string(o.name));
        return "unknown option --" + name +
               DidYouMean(NearestMatches("--" + name, names), [](std::string_view n) {
                 return std::string(n);
               });
      }
      // Tested before the value is stored, so a second use is refused instead of quietly replacing
      // the first.
      if (invocation->options_.count(name) && !option->repeatable) return "--" + name + " given twice";
      if (option->value.empty()) {
        if (inline_value) return "--" + name + " takes no value";
      } else if (!inline_value) {
        if (i + 1 >= words.size()) return "--" + name + " needs a value (" + std::string(option->value) + ")";
        // The next word is the value whatever it looks like: in "--max-failed --no-new-failures"
        // the second word becomes the value of the first, and it is the command that then finds it
        // is no number. The step of `i` keeps the word from being read again as an option or
        // argument.
        value = words[++i];
      }
      // A repeatable option keeps all its values here, in the order given, while options_ holds
      // the last one. That entry is what value() finds.
      if (option->repeatable) invocation->repeated_[name].push_back(value);
      invocation->options_[name] = value;
    }
    // Counted only after all words are read, so a wrong option is reported before a wrong number
    // of arguments. The argument at index max_arguments is the first one too many.
    const std::size_t n = invocation->arguments_.size();
    if (n < command.min_arguments) return "missing arguments";
    if (n > command.max_arguments) return "too many arguments (unexpected '" + invocation->arguments_[command.max_arguments] + "')";
    return {};
  }
};

// Null means the option was not given; a flag that was given answers an empty text. The pointer
// leads into the Invocation and must not outlive it.
const std::string* Invocation::value(std::string_view name) const {
  const auto it = options_.find(name);
  return it == options_.end() ? nullptr : &it->second;
}

// Gives one form for both kinds of option: all values of a repeatable one, a list of one for a
// single one, an empty list when it was not given.
std::vector<std::string> Invocation::values(std::string_view name) const {
  const auto it = repeated_.find(name);
  if (it != repeated_.end()) return it->second;
  const std::string* v = value(name);
  return v ? std::vector<std::string>{*v} : std::vector<std::string>{};
}

std::string Invocation::value_or(std::string_view name, std::string_view fallback) const {
  const std::string* v = value(name);
  return v ? *v : std::string(fallback);
}

// Answers a pointer into the Invocation, or null with *problem set. Naming the repository in both
// ways is refused even when the two texts are equal, so neither silently wins.
const std::string* NamedRepository(const Invocation& invocation, std::size_t index,
                                   std::string* problem) {
  const std::string* option = invocation.value("repo");
  const std::string* argument =
      index < invocation.arguments().size() ? &invocation.arguments()[index] : nullptr;
  if (option && argument) {
    *problem = "the repository is named twice, as " + *argument + " and by --repo " + *option +
               "; name it once";
    return nullptr;
  }
  if (!option && !argument) *problem = "no repository named (REPO, or --repo REPO)";
  return option ? option : argument;
}

// Returns the status so that a command can end with "return UsageError(...)".
int UsageError(const Command& command, Io& io, std::string_view message) {
  io.err << "kiv " << command.name << ": " << MessageForTerminal(message) << "\nusage: kiv "
         << command.name;
  if (!command.usage.empty()) io.err << ' ' << command.usage;
  io.err << "  (see 'kiv " << command.name << " --help')\n";
  return kExitUsage;
}

// These three codes blame what the user named; every other code counts as work that failed.
int ExitStatusOf(const com::Status& failure) {
  if (failure.Is(com::code::kInvalidData) || failure.Is(com::code::kInvalidArgument) ||
      failure.Is(com::code::kFileNotFound)) {
    return kExitUsage;
  }
  return kExitFailure;
}

int Failure(const Command& command, Io& io, const com::Status& failure) {
  // The detail is preferred, and the status's general message stands in when there is none.
  io.err << "kiv " << command.name << ": "
         << MessageForTerminal(failure.detail().empty() ? failure.message()
                                                        : std::string(failure.detail()))
         << '\n';
  return ExitStatusOf(failure);
}

// For a failure to open or read what the command line names. It prints as Failure does but drops
// the status Failure returns, since here every code except the two below means an unusable input.
int InputFailure(const Command& command, Io& io, const com::Status& failure) {
  Failure(command, io, failure);
  // A server that is busy or gone fails the work; it may be there later.
  return failure.Is(com::code::kOutOfMemory) || failure.Is(com::code::kServerUnavailable)
             ? kExitFailure
             : kExitUsage;
}

// Adds only an "s", so it suits nouns with a regular plural: "0 tests", "1 test", "2 tests".
std::string Counted(int64_t n, std::string_view noun) {
  return std::to_string(n) + " " + std::string(noun) + (n == 1 ? "" : "s");
}

// Both bounds are allowed values. *value is written only on success, so a caller's default, such
// as the -1 of the check command, survives a refusal.
bool ParseInteger(std::string_view text, int64_t low, int64_t high, int64_t* value) {
  int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  // std::from_chars skips no blanks, takes no "+" and reports a number too large for int64_t. It
  // stops quietly at the first other character, so the comparison of `end` is what refuses "12x".
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

namespace {

int RunCommandLine(const std::vector<Command>& commands, int argc, const char* const* argv,
                   std::ostream& out, std::ostream& err) {
  const std::size_t out_width = HelpWidth(STDOUT_FILENO);
  try {
    // With argc 0 there is no program name to skip; std::min then makes an empty range instead of
    // one that starts behind its end.
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (words.empty()) {
      err << "kiv: no command given\n";
      PrintOverview(commands, err, HelpWidth(STDERR_FILENO));
      return kExitUsage;
    }
    // A copy, because the erase below moves the other words down.
    const std::string name = words.front();
    words.erase(words.begin());
    if (name == "--version") {
      out << "kiv " << tallyscope::kVersion << '\n';
      return kExitOk;
    }
    if (name == "--help" || name == "-h" || name == "help") {
      // "kiv help check" prints the same as "kiv check --help"; words after the command's name are
      // ignored.
      if (!words.empty()) {
        const Command* c = FindCommand(commands, words.front());
        if (!c) {
          err << "kiv: " << NoCommand(commands, words.front()) << '\n';
          return kExitUsage;
        }
        PrintCommandHelp(*c, out, out_width);
        return kExitOk;
      }
      PrintOverview(commands, out, out_width);
      return kExitOk;
    }
    const Command* command = FindCommand(commands, name);
    if (!command) {
      err << "kiv: " << NoCommand(commands, name) << " (see 'kiv --help')\n";
      return kExitUsage;
    }
    Io io{out, err};
    // --help wins over everything else on the line.
    for (const std::string& w : words) {
      // Behind "--" a "--help" is an ordinary argument and must reach the command.
      if (w == "--") break;
      if (w == "--help" || w == "-h") {
        PrintCommandHelp(*command, out, out_width);
        return kExitOk;
      }
    }
    Invocation invocation;
    if (std::string problem = Parser::Parse(*command, words, &invocation); !problem.empty()) {
      return UsageError(*command, io, problem);
    }
    // The command runs inside the try block, so what it throws ends as a message and kExitFailure.
    // std::bad_alloc is caught first because it is a std::exception too.
    return RunParsed(*command, invocation, io);
  } catch (const std::bad_alloc&) {
    err << "kiv: out of memory\n";
  } catch (const std::exception& e) {
    err << "kiv: " << e.what() << '\n';
  }
  return kExitFailure;
}

}  // namespace

int Main(const std::vector<Command>& commands, int argc, const char* const* argv,
         std::ostream& out, std::ostream& err) {
  int status = RunCommandLine(commands, argc, argv, out, err);
  // Output that did not reach its destination (a full disk, a file size
  // limit, a closed pipe) fails the command, whatever it did besides.
  out.flush();
  // A stream stays failed once a write has failed, so this one test after the flush also finds
  // errors from much earlier.
  if (!out) {
    // Only a FileOutputBuffer keeps the errno of its failed write; with another buffer the message
    // names no reason.
    const auto* file = dynamic_cast<const FileOutputBuffer*>(out.rdbuf());
    const int error = file ? file->error() : 0;
    err << "kiv: the output could not be written"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    // A status that already tells of a failure, such as a broken rule's, is kept.
    if (status == kExitOk) status = kExitFailure;
  }
  return status;
}

// The stream calls this when the buffer is full. Drain empties it, so there is room to store `c`
// afterwards; an eof as `c` asks only for the emptying, and not_eof reports that as success.
FileOutputBuffer::int_type FileOutputBuffer::overflow(int_type c) {
  if (!Drain()) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

bool FileOutputBuffer::Drain() {
  const char* next = pbase();
  const char* const end = pptr();
  // write() may take only part of the bytes, so the loop goes on from where it stopped, and a call
  // interrupted by a signal is made again. After the first real error error_ stays set, and later
  // calls write nothing.
  while (error_ == 0 && next < end) {
    const ssize_t n = ::write(fd_, next, static_cast<std::size_t>(end - next));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    if (n > 0) next += n;
  }
  // Empties the buffer even after an error: what could not be written is dropped, and the false
  // below tells the stream.
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_ == 0;
}

bool SameFile(const std::string& a, const std::string& b) {
  // Followed by hand, so that a link that leads nowhere yet is the file it
  // will make.
  com::WriteTarget ta, tb;
  // A path whose target cannot be found counts as a different file.
  if (!com::FindWriteTarget(a, &ta).ok() || !com::FindWriteTarget(b, &tb).ok()) return false;
  struct stat sa {}, sb {};
  const bool a_exists = ::stat(ta.path.c_str(), &sa) == 0;
  const bool b_exists = ::stat(tb.path.c_str(), &sb) == 0;
  // Device and inode also match for two hard links to one file, whose paths differ.
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  // One file cannot both exist and not exist, so these are two files.
  if (a_exists != b_exists) return false;
  std::error_code ea, eb;
  // Neither exists yet, so only the paths can be compared. weakly_canonical resolves the part that
  // exists and tidies the rest, so "out.json" and "./sub/../out.json" match when sub is a plain
  // folder.
  const std::filesystem::path ra =
      std::filesystem::weakly_canonical(std::filesystem::absolute(ta.path, ea), ea);
  const std::filesystem::path rb =
      std::filesystem::weakly_canonical(std::filesystem::absolute(tb.path, eb), eb);
  return !ea && !eb && ra == rb;
}

namespace {

// Whole MiB are shown as such: 2097152 gives "2 MiB", while 1500000 gives "1500000 bytes".
std::string SizeText(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// A text read a piece at a time, no further than the limit; why it stopped
// early is kept for the caller.
class PieceSource final : public model::json_fields::JsonSource {
 public:
  // Keeps references to the name and the reader, so both must outlive the source, as they do in
  // ReadJson.
  PieceSource(const std::string& name, const JsonPieces& next, std::size_t limit)
      : name_(name), next_(next), limit_(limit) {}

  // An empty piece ends the text for the parser. After a failure each further call answers empty
  // again without calling the reader.
  std::string_view Next() override {
    if (!failure_.ok()) return {};
    std::string_view piece;
    if (com::Status s = next_(&piece); !s.ok()) {
      failure_ = s;
      return {};
    }
    // JSON has no place for a NUL byte, and the parser would take one for
    // the end of its input.
    if (const std::size_t nul = piece.find('\0'); nul != piece.npos) {
      // read_ counts the bytes of earlier pieces and `nul` starts from 0, so a NUL at the start of
      // the second piece, after 65536 bytes, is reported at byte 65537.
      failure_ = com::Status::InvalidData(name_ + ": not JSON: a NUL byte at byte " +
                                          std::to_string(read_ + nul + 1));
      return {};
    }
    read_ += piece.size();
    // An input of exactly the limit passes. The piece that goes beyond it is held back whole, so
    // the parser never gets more than limit_ bytes.
    if (read_ > limit_) {
      failure_ = com::Status::InvalidArgument(name_ + ": larger than " + SizeText(limit_) +
                                              ", the most a JSON input may hold");
      return {};
    }
    return piece;
  }
  const com::Status& failure() const { return failure_; }

 private:
  const std::string& name_;
  const JsonPieces& next_;
  const std::size_t limit_;
  std::size_t read_ = 0;
  com::Status failure_;
};

}  // namespace

com::Status ReadJson(const std::string& name, const JsonPieces& next, nlohmann::json* out,
                     std::size_t limit) {
  PieceSource source(name, next, limit);
  com::Status s = model::json_fields::Parse(source, out);
  // Why the text ended early says more than the parse error it caused.
  if (!source.failure().ok()) return source.failure();
  // Whatever code the parser gave, the caller gets InvalidData, which ExitStatusOf turns into the
  // usage status.
  if (!s.ok()) return com::Status::InvalidData(name + ": " + std::string(s.detail()));
  return com::Status::Ok();
}

// Opens the path, or takes standard input for "-", and feeds ReadJson from it, so memory for the
// raw text stays at one buffer.
com::Status ReadJsonFile(const std::string& path, nlohmann::json* out, std::size_t limit) {
  const std::string name = path == "-" ? std::string("standard input") : path;
  int fd = STDIN_FILENO;
  if (path != "-") {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT) return com::Status::FileNotFound(path + ": no such file");
      return com::Status::InvalidArgument(path + ": cannot be read: " + std::strerror(errno));
    }
  }
  struct stat st {};
  com::Status s;
  // open() succeeds on a folder when only reading is asked for; without this test the first read
  // would fail with a less clear message.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    s = com::Status::InvalidArgument(name + ": a folder, not a JSON file");
  } else {
    // Every piece is a view into this one buffer of 65536 bytes and is overwritten by the next
    // read, so it must be used up before the next is asked for. At the end of the file read()
    // gives 0, which makes the empty piece that ends the text.
    std::vector<char> buffer(std::size_t{1} << 16);
    const JsonPieces next = [&](std::string_view* piece) {
      for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          return com::Status::InvalidArgument(name + ": cannot be read: " + std::strerror(errno));
        }
        *piece = std::string_view(buffer.data(), static_cast<std::size_t>(n));
        return com::Status::Ok();
      }
    };
    s = ReadJson(name, next, out, limit);
  }
  // Reached after success and failure alike, as the errors above are kept in `s` instead of
  // returned at once. Standard input was not opened here and stays open.
  if (fd != STDIN_FILENO) ::close(fd);
  return s;
}

}  // namespace kiv::cli
