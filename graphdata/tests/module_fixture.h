// A fixture for tests of the GraphData module: every test starts and ends
// with the module state as the component loads it, and reads cells as
// values.
#ifndef TALLYSCOPE_GRAPHDATA_TESTS_MODULE_FIXTURE_H_
#define TALLYSCOPE_GRAPHDATA_TESTS_MODULE_FIXTURE_H_

#include <gtest/gtest.h>

#include "com/safe_array.h"
#include "com/variant.h"
#include "graphdata/module_state.h"

namespace graphdata_test {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override { graphdata::ResetGraphData(); }
  void TearDown() override { graphdata::ResetGraphData(); }

  // Cell (i, j) of the module's table.
  static com::Variant Cell(int32_t i, int32_t j) {
    const com::Variant* cell = nullptr;
    const com::SafeArray& table = graphdata::GraphArr();
    if (!table.At(i, j, &cell).ok()) {
      ADD_FAILURE() << "no cell (" << i << ", " << j << ")";
      return com::Variant();
    }
    return *cell;
  }
  static void SetCell(int32_t i, int32_t j, com::Variant value) {
    com::Variant* cell = nullptr;
    ASSERT_TRUE(graphdata::GraphArr().At(i, j, &cell).ok());
    *cell = std::move(value);
  }
  // The cells in which `after` differs from `before`, as "(i, j)".
  static std::vector<std::string> Changed(const com::SafeArray& before,
                                          const com::SafeArray& after) {
    std::vector<std::string> changed;
    for (int32_t i = 0; i <= 30; ++i) {
      for (int32_t j = 0; j <= 30; ++j) {
        const com::Variant *a = nullptr, *b = nullptr;
        if (!before.At(i, j, &a).ok() || !after.At(i, j, &b).ok() || !(*a == *b)) {
          changed.push_back("(" + std::to_string(i) + ", " + std::to_string(j) + ")");
        }
      }
    }
    return changed;
  }
};

}  // namespace graphdata_test

#endif  // TALLYSCOPE_GRAPHDATA_TESTS_MODULE_FIXTURE_H_
