#include "kiv/cli/command.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>

namespace kiv::cli {
namespace {

constexpr Option kHelpOption = {"help", "", "show this help and exit"};

void PrintCommandHelp(const Command& command, std::ostream& out) {
  out << "usage: kiv " << command.name;
  if (!command.usage.empty()) out << ' ' << command.usage;
  out << "\n\n" << command.description << "\n\noptions:\n";
  std::vector<Option> options = command.options;
  options.push_back(kHelpOption);
  std::size_t width = 0;
  for (const Option& o : options) width = std::max(width, o.name.size() + o.value.size() + 1);
  for (const Option& o : options) {
    std::string left = "--" + std::string(o.name);
    if (!o.value.empty()) left += " " + std::string(o.value);
    out << "  " << left << std::string(width + 4 - left.size(), ' ') << o.help << '\n';
  }
}

void PrintOverview(const std::vector<Command>& commands, std::ostream& out) {
  out << "usage: kiv COMMAND [ARGUMENTS] [OPTIONS]\n\n"
         "kiv keeps repositories of items with their test and maintenance records,\n"
         "in groups, and runs the add-ins that report on them.\n\ncommands:\n";
  std::size_t width = 0;
  for (const Command& c : commands) width = std::max(width, c.name.size());
  for (const Command& c : commands) {
    out << "  " << c.name << std::string(width - c.name.size() + 3, ' ') << c.summary << '\n';
  }
  out << "\n'kiv COMMAND --help' tells more about each.\n";
}

const Command* FindCommand(const std::vector<Command>& commands, std::string_view name) {
  for (const Command& c : commands) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

}  // namespace

class Parser {
 public:
  // Fills *invocation, or answers the usage error's message.
  static std::string Parse(const Command& command, const std::vector<std::string>& words,
                           Invocation* invocation) {
    bool options_end = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (options_end || word == "-" || !word.starts_with("-")) {
        invocation->arguments_.push_back(word);
        continue;
      }
      if (word == "--") {
        options_end = true;
        continue;
      }
      if (!word.starts_with("--")) return "unknown option " + word;
      std::string name = word.substr(2);
      std::string value;
      bool inline_value = false;
      if (const std::size_t eq = name.find('='); eq != std::string::npos) {
        value = name.substr(eq + 1);
        name.resize(eq);
        inline_value = true;
      }
      const auto option = std::find_if(command.options.begin(), command.options.end(),
                                       [&](const Option& o) { return o.name == name; });
      if (option == command.options.end()) return "unknown option --" + name;
      if (invocation->options_.count(name)) return "--" + name + " given twice";
      if (option->value.empty()) {
        if (inline_value) return "--" + name + " takes no value";
      } else if (!inline_value) {
        if (i + 1 >= words.size()) return "--" + name + " needs a value (" + std::string(option->value) + ")";
        value = words[++i];
      }
      invocation->options_[name] = value;
    }
    const std::size_t n = invocation->arguments_.size();
    if (n < command.min_arguments) return "missing arguments";
    if (n > command.max_arguments) return "too many arguments (unexpected '" + invocation->arguments_[command.max_arguments] + "')";
    return {};
  }
};

const std::string* Invocation::value(std::string_view name) const {
  const auto it = options_.find(name);
  return it == options_.end() ? nullptr : &it->second;
}

std::string Invocation::value_or(std::string_view name, std::string_view fallback) const {
  const std::string* v = value(name);
  return v ? *v : std::string(fallback);
}

int UsageError(const Command& command, Io& io, std::string_view message) {
  io.err << "kiv " << command.name << ": " << message << "\nusage: kiv " << command.name;
  if (!command.usage.empty()) io.err << ' ' << command.usage;
  io.err << "  (see 'kiv " << command.name << " --help')\n";
  return kExitUsage;
}

int ExitStatusOf(const com::Status& failure) {
  if (failure.Is(com::code::kInvalidData) || failure.Is(com::code::kInvalidArgument) ||
      failure.Is(com::code::kFileNotFound)) {
    return kExitUsage;
  }
  return kExitFailure;
}

int Failure(const Command& command, Io& io, const com::Status& failure) {
  io.err << "kiv " << command.name << ": "
         << (failure.detail().empty() ? failure.message() : std::string(failure.detail())) << '\n';
  return ExitStatusOf(failure);
}

bool ParseInteger(std::string_view text, int64_t low, int64_t high, int64_t* value) {
  int64_t v = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return false;
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

namespace {

int RunCommandLine(const std::vector<Command>& commands, int argc, const char* const* argv,
                   std::ostream& out, std::ostream& err) {
  try {
    std::vector<std::string> words(argv + std::min(argc, 1), argv + argc);
    if (words.empty()) {
      err << "kiv: no command given\n";
      PrintOverview(commands, err);
      return kExitUsage;
    }
    const std::string name = words.front();
    words.erase(words.begin());
    if (name == "--help" || name == "-h" || name == "help") {
      if (!words.empty()) {
        const Command* c = FindCommand(commands, words.front());
        if (!c) {
          err << "kiv: no command '" << words.front() << "'\n";
          return kExitUsage;
        }
        PrintCommandHelp(*c, out);
        return kExitOk;
      }
      PrintOverview(commands, out);
      return kExitOk;
    }
    const Command* command = FindCommand(commands, name);
    if (!command) {
      err << "kiv: no command '" << name << "' (see 'kiv --help')\n";
      return kExitUsage;
    }
    Io io{out, err};
    // --help wins over everything else on the line.
    for (const std::string& w : words) {
      if (w == "--") break;
      if (w == "--help" || w == "-h") {
        PrintCommandHelp(*command, out);
        return kExitOk;
      }
    }
    Invocation invocation;
    if (std::string problem = Parser::Parse(*command, words, &invocation); !problem.empty()) {
      return UsageError(*command, io, problem);
    }
    return command->run(*command, invocation, io);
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
  if (!out) {
    const auto* file = dynamic_cast<const FileOutputBuffer*>(out.rdbuf());
    const int error = file ? file->error() : 0;
    err << "kiv: the output could not be written"
        << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    if (status == kExitOk) status = kExitFailure;
  }
  return status;
}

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
  while (error_ == 0 && next < end) {
    const ssize_t n = ::write(fd_, next, static_cast<std::size_t>(end - next));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error_ = errno;
    if (n > 0) next += n;
  }
  setp(buffer_, buffer_ + sizeof buffer_);
  return error_ == 0;
}

com::Status ReadInputFile(const std::string& path, std::string* text) {
  if (path == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return com::Status::Ok();
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
    return com::Status::FileNotFound(path + ": no such file");
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return com::Status::IoError(path + ": cannot be read: " + std::strerror(errno));
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) return com::Status::IoError(path + ": reading failed");
  return com::Status::Ok();
}

}  // namespace kiv::cli
