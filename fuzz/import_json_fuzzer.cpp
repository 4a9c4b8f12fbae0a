// `kiv import`'s input: a repository described in JSON.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "kiv/model/json.h"
#include "kiv/model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kiv::model::ParsedRepository parsed;
  if (!kiv::model::ParseRepositoryJsonText(text, {}, &parsed).ok()) return 0;
  // What was accepted can be written back out.
  nlohmann::json again;
  if (!kiv::model::RepositoryToJson(*parsed.model, &again).ok()) __builtin_trap();
  return 0;
}
