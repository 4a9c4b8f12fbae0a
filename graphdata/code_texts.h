// The texts the graph table's code tables list (codes.h), in the order of
// their codes (the first is code 1). A record whose status, or maintenance
// record whose category, is none of its table's texts is counted but drawn
// in no cell; the host reads these lists to say so of the records it
// imports, so that there is one list of each, the component's.
#ifndef TALLYSCOPE_GRAPHDATA_CODE_TEXTS_H_
#define TALLYSCOPE_GRAPHDATA_CODE_TEXTS_H_

#include <string_view>

namespace graphdata {

inline constexpr std::u16string_view kTestStatusTexts[] = {u"Not Run",   u"Pass", u"Fail", u"Deferred",
                                                           u"Cancelled", u""};
// No empty text: an empty maintenance status is not listed.
inline constexpr std::u16string_view kMaintStatusTexts[] = {u"New", u"Verified", u"Complete"};
inline constexpr std::u16string_view kMaintTypeTexts[] = {u"Defect", u"Change", u"Issue", u"ToDo"};

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_CODE_TEXTS_H_
