#include "graphdata/codes.h"

#include <span>
#include <string_view>

#include "graphdata/code_texts.h"

namespace graphdata {
namespace {

// A record's text is compared with each listed text by length first,
// without measuring the listed text for every record counted; a text's
// code is its place in the list, from 1.
int16_t Lookup(std::span<const std::u16string_view> table, const com::Text& text) {
  const std::size_t size = text.size();
  const char16_t* chars = text.data();
  for (std::size_t code = 0; code < table.size(); ++code) {
    const std::u16string_view row = table[code];
    if (row.size() != size) continue;
    std::size_t k = 0;
    while (k < size && row[k] == chars[k]) ++k;
    if (k == size) return static_cast<int16_t>(code + 1);
  }
  return 0;
}

}  // namespace

int16_t TestStatusCode(const com::Text& Status) { return Lookup(kTestStatusTexts, Status); }
int16_t MaintStatusCode(const com::Text& Status) { return Lookup(kMaintStatusTexts, Status); }
int16_t MaintTypeCode(const com::Text& Category) { return Lookup(kMaintTypeTexts, Category); }

}  // namespace graphdata
