/*
 * Starts the running executable again as `kiv report` and turns the files it leaves behind into a
 * PageChart. DrawReportForPage makes a scratch folder, has RunChild start the child and wait for
 * it, and then lets the exit status decide what is read: the error file after a failure, the SVG
 * and the JSON table after success. Everything is read into strings before the function returns,
 * because the folder goes with its ScratchFolder object.
 */
#include "kiv/cli/page_reports.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include <nlohmann/json.hpp>

#include "kiv/hostobj/report_coverage.h"

extern char** environ;

namespace kiv::cli {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string. Callers rely on that: an empty table
// fails to parse and an empty error file gets FirstErrorLine's stock sentence.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder of this run's own, removed with it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::error_code error;
    std::string pattern = (fs::temp_directory_path(error) / "kiv-html-XXXXXX").string();
    if (error) pattern = "/tmp/kiv-html-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real name only afterwards. On
    // failure path_ stays empty, which the caller must test and which keeps the destructor from
    // removing anything.
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Runs `argv` with its standard output discarded and its standard error
// into `err`; its exit status, or -1 when it could not run.
int RunChild(const std::vector<std::string>& argv, const fs::path& err, std::string* why) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> args;
  // The pointers lead into `argv`'s own strings, which must outlive the spawn; the list has to end
  // in a null pointer.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  // /proc/self/exe is this very binary, whatever $PATH would find for "kiv". posix_spawn returns
  // its error number instead of setting errno, hence strerror(spawned) below.
  const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *why = std::string("kiv report cannot be started: ") + std::strerror(spawned);
    return -1;
  }
  int status = 0;
  // A signal handled during the wait interrupts it with EINTR, and the child is then still to be
  // waited for.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      *why = std::string("kiv report cannot be waited for: ") + std::strerror(errno);
      return -1;
    }
  }
  // A child ended by a signal has no exit status, so it counts as -1 and the caller shows *why
  // instead of the error file.
  if (!WIFEXITED(status)) {
    *why = "kiv report ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
  }
  return WEXITSTATUS(status);
}

std::string FirstErrorLine(const std::string& err) {
  std::string line = err.substr(0, err.find('\n'));
  // The prefix is 12 characters long; the page needs only what follows it.
  if (line.starts_with("kiv report: ")) line = line.substr(12);
  return line.empty() ? "kiv report failed and said nothing" : line;
}

}  // namespace

PageChart DrawReportForPage(const std::string& kind, const std::string& repository, const std::string& group) {
  PageChart chart;
  chart.title = kind;
  ScratchFolder scratch;
  if (scratch.path().empty()) {
    chart.error = "no temporary folder for its pictures: " + std::string(std::strerror(errno));
    return chart;
  }
  const fs::path svg = scratch.path() / "chart.svg";
  const fs::path json = scratch.path() / "chart.json";
  const fs::path err = scratch.path() / "err.txt";
  std::string why;
  const int status = RunChild({"kiv", "report", kind, "--repo", repository, "--group", group.empty() ? "/" : group,
                               "--svg", svg.string(), "--json", json.string()},
                              err, &why);
  if (status != 0) {
    chart.error = status < 0 ? why : FirstErrorLine(ReadAll(err));
    return chart;
  }
  chart.svg = InlineSvg(ReadAll(svg));
  // With exceptions turned off, text that is not JSON comes back as a discarded value, tested
  // next.
  const nlohmann::json table = nlohmann::json::parse(ReadAll(json), nullptr, false);
  if (table.is_discarded() || !table.is_object()) {
    chart.error = "its table could not be read";
    return chart;
  }
  // A missing key or a value of the wrong type throws and ends in the catch below. The fields
  // filled by then stay, so a chart with `error` set may hold part of a table.
  try {
    chart.title = table.value("title", kind);
    chart.row_heading = table.at("axis_titles").at(0).get<std::string>();
    chart.rows = table.at("rows").get<std::vector<std::string>>();
    chart.columns = table.at("columns").get<std::vector<std::string>>();
    for (const auto& row : table.at("values")) {
      std::vector<std::optional<double>> values;
      // A value that is no number, such as null, becomes an empty optional, so the row keeps its
      // length and its columns stay aligned.
      for (const auto& v : row) values.push_back(v.is_number() ? std::optional<double>(v.get<double>()) : std::nullopt);
      chart.values.push_back(std::move(values));
    }
    // The records object is optional: without it the chart has no note and no error. Once present,
    // it must hold both counts.
    if (const auto records = table.find("records"); records != table.end() && records->is_object()) {
      hostobj::ReportCoverage coverage;
      coverage.tests = kind == "Tests";
      coverage.below = records->at("below_group").get<int64_t>();
      coverage.shown = records->at("shown").get<int64_t>();
      chart.note = hostobj::DescribeCoverage(coverage, group.empty() ? "the whole repository" : group);
    }
  } catch (const nlohmann::json::exception& e) {
    chart.error = std::string("its table could not be read: ") + e.what();
  }
  return chart;
}

}  // namespace kiv::cli
