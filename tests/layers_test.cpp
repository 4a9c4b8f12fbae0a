// The layers of the tree, as its includes show them: every folder includes
// only the folders below it (docs/architecture.md draws the picture), and the
// component's folders other than the view include no Qt.
//
// The check reads every source file of the tree, as the compiler would find
// its quoted includes (from the tree's top), so an arrow back up fails here
// whether or not anything links across it. A folder the table below does not
// know fails too: a new folder is placed in the layers when it is made.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Layer {
  std::string_view folder;                   // from the tree's top, without a slash at the end
  std::vector<std::string_view> may_include;  // besides itself
  bool qt = true;                             // whether it may include Qt
};

// The component (libtallyscope.so) bottom up, then the platform services
// and the host program. "tallyscope" is the generated version header.
const std::vector<Layer>& Layers() {
  static const std::vector<Layer> layers = {
      {"com", {}, false},
      {"host", {"com"}, false},
      {"chart", {"com"}, false},
      {"graphdata", {"com", "host", "chart"}, false},
      {"view", {"com", "host", "chart", "graphdata", "platform"}},
      {"addin", {"com", "host", "chart", "graphdata", "view", "platform"}, false},
      {"platform", {"com", "chart"}},
      // The host sees the component through the object model and the
      // registry alone; of its headers it takes the names and codes it shows
      // (graphdata), never the add-in or the view.
      {"kiv/model", {"com"}, false},
      {"kiv/store", {"com", "kiv/model"}, false},
      {"kiv/import", {"com", "kiv/model", "kiv/store"}, false},
      // The lists of tests take the add-in's codes and labels from its
      // statistics, to list what a chart's cell counts.
      {"kiv/history", {"com", "graphdata", "kiv/model", "kiv/store"}, false},
      {"kiv/hostobj", {"com", "host", "graphdata", "platform", "kiv/model"}},
      {"kiv/addins", {"com", "host"}},
      {"kiv/offscreen", {"com", "platform"}},
      {"kiv/scenario",
       {"com", "host", "platform", "kiv/model", "kiv/addins", "kiv/hostobj", "kiv/offscreen"}},
      {"kiv/cli",
       {"com", "host", "chart", "graphdata", "platform", "tallyscope", "kiv/model", "kiv/store",
        "kiv/import", "kiv/history", "kiv/hostobj", "kiv/addins", "kiv/offscreen", "kiv/scenario"}},
      {"kiv/desktop",
       {"com", "host", "chart", "graphdata", "platform", "tallyscope", "kiv/model", "kiv/store",
        "kiv/import", "kiv/history", "kiv/hostobj", "kiv/addins", "kiv/offscreen", "kiv/scenario",
        "kiv/cli"}},
      {"kiv",
       {"com", "host", "chart", "graphdata", "platform", "tallyscope", "kiv/model", "kiv/store",
        "kiv/import", "kiv/history", "kiv/hostobj", "kiv/addins", "kiv/offscreen", "kiv/scenario",
        "kiv/cli", "kiv/desktop"}},
      // Test doubles stand in for anything below them; tests, benchmarks and
      // fuzz targets sit on top of everything.
      {"testkit",
       {"com", "host", "chart", "graphdata", "view", "addin", "platform", "kiv/model", "kiv/store",
        "kiv/import", "kiv/history", "kiv/hostobj", "kiv/addins", "kiv/offscreen", "kiv/scenario",
        "kiv/cli", "kiv/desktop", "kiv"}},
      {"tests", {"*"}},
      {"bench", {"*"}},
      {"fuzz", {"*"}},
  };
  return layers;
}

bool Within(std::string_view path, std::string_view folder) {
  return path == folder || (path.starts_with(folder) && path.size() > folder.size() &&
                            path[folder.size()] == '/');
}

// The layer a file or an included path belongs to: the longest folder that
// holds it; null for none.
const Layer* LayerOf(std::string_view path) {
  const Layer* found = nullptr;
  for (const Layer& layer : Layers()) {
    if (Within(path, layer.folder) && (!found || layer.folder.size() > found->folder.size())) {
      found = &layer;
    }
  }
  return found;
}

bool IsTopFolder(std::string_view name) {
  return std::any_of(Layers().begin(), Layers().end(), [&](const Layer& layer) {
    return layer.folder.substr(0, layer.folder.find('/')) == name;
  });
}

// The tests of a folder ("view/tests/...") may include what the folder may,
// the folder itself and the test kit; the host's tests also the add-in's
// protocol, which their add-in of their own takes its members from.
bool Allows(const Layer& from, bool in_tests, const Layer& to) {
  if (&from == &to) return true;
  for (std::string_view allowed : from.may_include) {
    if (allowed == "*" || allowed == to.folder) return true;
  }
  if (!in_tests) return false;
  if (to.folder == "testkit") return true;
  return Within(from.folder, "kiv") && to.folder == "addin";
}

// The file an #include line names and how ('<' or '"'); false for any
// other line.
bool IncludeOf(std::string_view line, char* how, std::string* included) {
  const auto skip_blanks = [&] {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  };
  skip_blanks();
  if (!line.starts_with('#')) return false;
  line.remove_prefix(1);
  skip_blanks();
  if (!line.starts_with("include")) return false;
  line.remove_prefix(7);
  skip_blanks();
  if (line.empty() || (line.front() != '<' && line.front() != '"')) return false;
  *how = line.front();
  const std::size_t end = line.find(*how == '<' ? '>' : '"', 1);
  if (end == std::string_view::npos) return false;
  *included = line.substr(1, end - 1);
  return true;
}

// What is wrong with the includes of the file at `path` (from the tree's
// top) whose text is `text`, one line each.
std::vector<std::string> Violations(const std::string& path, const std::string& text) {
  std::vector<std::string> found;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const Layer* from = LayerOf(folder);
  if (!from) return {path + ": no layer holds the folder " + folder};
  const bool in_tests = folder.find("/tests") != std::string::npos || Within(folder, "tests");
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    char how = 0;
    std::string included;
    if (!IncludeOf(line, &how, &included)) continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (how == '<') {
      if (!from->qt && included.starts_with("Q")) {
        found.push_back(where + std::string(from->folder) + " includes <" + included + ">, but keeps free of Qt");
      }
      continue;
    }
    const std::size_t first = included.find('/');
    // A name without a folder is found beside the file.
    if (first == std::string::npos || !IsTopFolder(included.substr(0, first))) continue;
    const Layer* to = LayerOf(included);
    if (!to || !Allows(*from, in_tests, *to)) {
      found.push_back(where + std::string(from->folder) + (in_tests ? " (its tests)" : "") + " includes " +
                      included + ", which is not below it");
    }
  }
  return found;
}

bool IsSource(const fs::path& file) {
  static const std::set<std::string> kSuffixes = {".h", ".cpp", ".c", ".cc"};
  return kSuffixes.count(file.extension().string()) != 0;
}

TEST(LayersTest, EveryIncludeOfTheTreeRunsDown) {
  const fs::path root = TALLYSCOPE_SOURCE_DIR;
  std::vector<std::string> violations;
  int files = 0;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const std::string relative = fs::relative(it->path(), root).generic_string();
    if (it->is_directory()) {
      // Builds, the repository's own metadata and anything hidden are no source.
      const std::string name = it->path().filename().string();
      if (name.starts_with(".") || name.starts_with("build")) it.disable_recursion_pending();
      continue;
    }
    if (!it->is_regular_file() || !IsSource(it->path()) || relative.find('/') == std::string::npos) {
      continue;
    }
    std::ifstream in(it->path());
    std::stringstream text;
    text << in.rdbuf();
    ++files;
    for (std::string& v : Violations(relative, text.str())) violations.push_back(std::move(v));
  }
  EXPECT_GT(files, 300) << "the tree was not found at " << root;
  EXPECT_THAT(violations, ::testing::IsEmpty());
}

struct Case {
  const char* name;
  const char* path;
  const char* include;
  bool allowed;
};

class LayerRuleTest : public ::testing::TestWithParam<Case> {};

TEST_P(LayerRuleTest, AllowsWhatLiesBelowAndNothingElse) {
  const Case& c = GetParam();
  const std::vector<std::string> found = Violations(c.path, std::string("#include ") + c.include + "\n");
  EXPECT_EQ(found.empty(), c.allowed) << (found.empty() ? std::string("allowed") : found[0]);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LayerRuleTest,
    ::testing::Values(
        Case{"StatisticsIncludeTheHost", "graphdata/walk.cpp", "\"host/repository.h\"", true},
        Case{"StatisticsIncludeNoView", "graphdata/graph_run.h", "\"view/user_control.h\"", false},
        Case{"ViewIncludesTheStatistics", "view/user_control.cpp", "\"graphdata/graph_run.h\"", true},
        Case{"ViewIncludesNoAddIn", "view/user_control.cpp", "\"addin/kivaddin.h\"", false},
        Case{"ObjectModelIncludesNothingAbove", "com/status.cpp", "\"host/repository.h\"", false},
        Case{"SameFolder", "chart/members.h", "\"chart/design_size.h\"", true},
        Case{"NameBesideTheFile", "com/status.cpp", "\"status.h\"", true},
        Case{"PlatformIncludesNoView", "platform/chart/chart_build.cpp", "\"view/graph_view.h\"", false},
        Case{"StoreIncludesNoImport", "kiv/store/writer.cpp", "\"kiv/import/importer.h\"", false},
        Case{"HostIncludesNoAddIn", "kiv/cli/report_command.cpp", "\"addin/kivaddin.h\"", false},
        Case{"HostTestsTakeTheAddInProtocol", "kiv/tests/addins_test.cpp", "\"addin/kivaddin.h\"", true},
        Case{"TestsTakeTheTestKit", "graphdata/tests/walk_test.cpp", "\"testkit/memory_host.h\"", true},
        Case{"CodeTakesNoTestKit", "graphdata/walk.cpp", "\"testkit/memory_host.h\"", false},
        Case{"TestsOfAFolderStayBelowIt", "view/tests/view_test.cpp", "\"addin/kivaddin.h\"", false},
        Case{"ViewUsesQt", "view/user_control.cpp", "<QWidget>", true},
        Case{"StatisticsKeepFreeOfQt", "graphdata/walk.cpp", "<QString>", false},
        Case{"UnknownFolder", "nowhere/x.cpp", "\"com/status.h\"", false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
