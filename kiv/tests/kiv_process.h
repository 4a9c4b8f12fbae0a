// KivProcess: the built kiv program run as a user runs it, in a folder and
// with a registry of the test's own, with the freshly built component
// registered there (by `kiv register` itself).
#ifndef TALLYSCOPE_KIV_TESTS_KIV_PROCESS_H_
#define TALLYSCOPE_KIV_TESTS_KIV_PROCESS_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace kiv::tests {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

inline std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string Quote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

class KivProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-process-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    registry_ = dir_ / "registry";
    std::filesystem::create_directory(dir_ / "runtime");
    std::filesystem::permissions(dir_ / "runtime", std::filesystem::perms::owner_all);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Registers the component library into this test's registry.
  void RegisterComponent() {
    const Result r = Kiv({"register", TALLYSCOPE_LIBRARY});
    ASSERT_EQ(r.status, 0) << r.err;
  }

  // How a run differs from the plain one.
  struct Shell {
    std::string limits;               // shell commands run first: "ulimit -f 8"
    std::string out = "out.txt";      // where standard output goes: "/dev/full"
    std::string input_command;        // standard input from a command: "yes"
    bool runtime_dir = true;          // false: XDG_RUNTIME_DIR is not set (before `limits`)
  };

  // Runs kiv in the test's folder with the test's registry; `input`, when
  // given, is written to a file and becomes standard input.
  Result Kiv(const std::vector<std::string>& args, const std::string& input = "") {
    return Kiv(args, input, Shell{});
  }
  Result Kiv(const std::vector<std::string>& args, const std::string& input, const Shell& shell) {
    // The child's environment is spelled out: Qt's runtime folder, and the
    // leak checker's suppressions of system libraries in sanitizer builds.
    std::string command = "cd " + Quote(dir_.string()) + " && rm -f out.txt && " +
                          (shell.runtime_dir ? "" : "unset XDG_RUNTIME_DIR && ") +
                          (shell.limits.empty() ? "" : shell.limits + " && ") +
                          (shell.input_command.empty() ? "" : shell.input_command + " | ") +
                          "KIV_REGISTRY=" + Quote(registry_.string()) +
                          (shell.runtime_dir ? " XDG_RUNTIME_DIR=" + Quote((dir_ / "runtime").string())
                                             : std::string()) +
                          " LSAN_OPTIONS=" + Quote("suppressions=" TALLYSCOPE_LSAN_SUPPRESSIONS) +
                          " " + Quote(KIV_BINARY);
    for (const std::string& a : args) command += " " + Quote(a);
    if (!input.empty()) {
      std::ofstream(dir_ / "in.txt") << input;
      command += " <in.txt";
    }
    command += " >" + shell.out + " 2>err.txt";
    // A subshell, so that limits stay with this run.
    const int raw = std::system(("(" + command + ")").c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    if (std::filesystem::exists(dir_ / "out.txt")) r.out = ReadFile(dir_ / "out.txt");
    r.err = ReadFile(dir_ / "err.txt");
    return r;
  }

  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories((dir_ / name).parent_path());
    std::ofstream(dir_ / name) << text;
  }

  std::filesystem::path dir_;
  std::filesystem::path registry_;
};

}  // namespace kiv::tests

#endif  // TALLYSCOPE_KIV_TESTS_KIV_PROCESS_H_
