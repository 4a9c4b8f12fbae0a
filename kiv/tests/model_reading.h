// What tests of repositories read back from a model they were given: its
// whole content as JSON, to compare two models, and the test records below
// a group, loaded the way a report loads them, to see that loads work.
#ifndef TALLYSCOPE_KIV_TESTS_MODEL_READING_H_
#define TALLYSCOPE_KIV_TESTS_MODEL_READING_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "com/status.h"
#include "kiv/model/json.h"
#include "kiv/model/model.h"

namespace kiv::tests {

// The model as its JSON, or the reason it cannot be written in parentheses,
// so that a comparison that fails shows why.
inline std::string JsonOf(const model::Model& model) {
  nlohmann::json json;
  const com::Status s = model::RepositoryToJson(model, &json);
  return s.ok() ? json.dump() : "(" + s.message() + ")";
}

// How many test records the items below `group` have, loading them for
// `group`; -1 with `*status` set when a load fails.
inline int TestsBelow(const model::Model& model, int32_t group, com::Status* status) {
  const model::TestRecords* records = nullptr;
  int count = 0;
  std::vector<int32_t> stack = {group};
  while (!stack.empty()) {
    const model::Model::Group& g = model.group(stack.back());
    stack.pop_back();
    for (int32_t i : g.items) {
      *status = model.TestsOf(i, &records, group);
      if (!status->ok()) return -1;
      count += static_cast<int>(records->by_item[static_cast<std::size_t>(i)].size());
    }
    stack.insert(stack.end(), g.groups.begin(), g.groups.end());
  }
  return count;
}

}  // namespace kiv::tests

#endif  // TALLYSCOPE_KIV_TESTS_MODEL_READING_H_
