#include "graphdata/codes.h"

#include <span>

namespace graphdata {
namespace {

struct CodeRow {
  const char16_t* text;
  int16_t code;
};

constexpr CodeRow kTestStatus[] = {
    {u"Not Run", 1}, {u"Pass", 2}, {u"Fail", 3}, {u"Deferred", 4}, {u"Cancelled", 5}, {u"", 6},
};
// No row for the empty text: an empty maintenance status is not listed.
constexpr CodeRow kMaintStatus[] = {{u"New", 1}, {u"Verified", 2}, {u"Complete", 3}};
constexpr CodeRow kMaintType[] = {{u"Defect", 1}, {u"Change", 2}, {u"Issue", 3}, {u"ToDo", 4}};

int16_t Lookup(std::span<const CodeRow> table, const com::Text& text) {
  for (const CodeRow& row : table) {
    if (text == row.text) return row.code;
  }
  return 0;
}

}  // namespace

int16_t TestStatusCode(const com::Text& Status) { return Lookup(kTestStatus, Status); }
int16_t MaintStatusCode(const com::Text& Status) { return Lookup(kMaintStatus, Status); }
int16_t MaintTypeCode(const com::Text& Category) { return Lookup(kMaintType, Category); }

}  // namespace graphdata
