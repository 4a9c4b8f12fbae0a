// The scenarios kept beside the tests (KIV_SCENARIOS: NAME.json, and what
// `kiv run` prints for it in NAME.expected), for the tests that run every
// one of them over each kind of repository.
#ifndef TALLYSCOPE_KIV_TESTS_SCENARIO_FILES_H_
#define TALLYSCOPE_KIV_TESTS_SCENARIO_FILES_H_

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::tests {

// The names of the scenarios, without their suffix, sorted.
inline std::vector<std::string> ScenarioNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(KIV_SCENARIOS)) {
    if (entry.path().extension() == ".json") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A run's output (or an expected one) as its lines.
inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace kiv::tests

#endif  // TALLYSCOPE_KIV_TESTS_SCENARIO_FILES_H_
