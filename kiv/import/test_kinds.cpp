/*
 * Turns a test kind's number into its name and a typed number or name back into the kind, both
 * from one table of names.
 */
#include "kiv/import/test_kinds.h"

#include <array>
#include <cctype>

namespace kiv::import {
namespace {

// The order is the numbering: the name at index k is kind k + 1. Names must be in lower case,
// because ParseTestKind lowers just the text it compares with them.
constexpr std::array<std::string_view, 5> kNames = {"unit", "integration", "system", "acceptance",
                                                    "scenario"};

}  // namespace

std::string_view TestKindName(int32_t kind) {
  return kind >= 1 && kind <= static_cast<int32_t>(kNames.size()) ? kNames[static_cast<std::size_t>(kind - 1)]
                                                                   : std::string_view();
}

bool ParseTestKind(std::string_view text, int32_t* kind) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  // One digit exactly, so "12" and "01" name no kind.
  if (text.size() == 1 && text[0] >= '1' && text[0] <= '5') {
    *kind = text[0] - '0';
    return true;
  }
  for (std::size_t k = 0; k < kNames.size(); ++k) {
    const std::string_view name = kNames[k];
    // Equal lengths keep `text[i]` in range below and stop "unit" from matching "units".
    if (name.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(text[i])) == name[i];
    }
    if (same) {
      *kind = static_cast<int32_t>(k + 1);
      return true;
    }
  }
  // `*kind` is left as the caller set it.
  return false;
}

}  // namespace kiv::import
