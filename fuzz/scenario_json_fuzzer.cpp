// `kiv run`'s input: a scripted session in JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiv/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  kiv::scenario::Scenario scenario;
  // A refusal is as good as a scenario: the parser must neither crash nor leak.
  (void)kiv::scenario::ParseScenarioText(
      std::string_view(reinterpret_cast<const char*>(data), size), &scenario);
  return 0;
}
