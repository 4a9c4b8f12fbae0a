#include "graphdata/codes.h"

#include <span>
#include <string_view>

namespace graphdata {
namespace {

// Views rather than pointers: a record's text is compared with each row by
// length first, without measuring the row's text for every record counted.
struct CodeRow {
  std::u16string_view text;
  int16_t code;
};

constexpr CodeRow kTestStatus[] = {
    {u"Not Run", 1}, {u"Pass", 2}, {u"Fail", 3}, {u"Deferred", 4}, {u"Cancelled", 5}, {u"", 6},
};
// No row for the empty text: an empty maintenance status is not listed.
constexpr CodeRow kMaintStatus[] = {{u"New", 1}, {u"Verified", 2}, {u"Complete", 3}};
constexpr CodeRow kMaintType[] = {{u"Defect", 1}, {u"Change", 2}, {u"Issue", 3}, {u"ToDo", 4}};

int16_t Lookup(std::span<const CodeRow> table, const com::Text& text) {
  const std::size_t size = text.size();
  const char16_t* chars = text.data();
  for (const CodeRow& row : table) {
    if (row.text.size() != size) continue;
    std::size_t k = 0;
    while (k < size && row.text[k] == chars[k]) ++k;
    if (k == size) return row.code;
  }
  return 0;
}

}  // namespace

int16_t TestStatusCode(const com::Text& Status) { return Lookup(kTestStatus, Status); }
int16_t MaintStatusCode(const com::Text& Status) { return Lookup(kMaintStatus, Status); }
int16_t MaintTypeCode(const com::Text& Category) { return Lookup(kMaintType, Category); }

}  // namespace graphdata
