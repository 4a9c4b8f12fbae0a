// The text-to-code tables that place a host record in the graph table.
//
// A status code is a record's column code, a type code its row code; test
// records take their numeric Kind as the row code instead. Each function
// compares its argument, exactly and case-sensitively over the whole text,
// with the texts of its table in order and gives the code of the first equal
// one; a text the table does not list gives 0, which is counted (in index 1)
// but never drawn. A null text is the empty text. None of them can fail.
//
//   TestStatusCode:  "Not Run" 1, "Pass" 2, "Fail" 3, "Deferred" 4,
//                    "Cancelled" 5, "" 6
//   MaintStatusCode: "New" 1, "Verified" 2, "Complete" 3
//   MaintTypeCode:   "Defect" 1, "Change" 2, "Issue" 3, "ToDo" 4
//
// The lists themselves are code_texts.h's, which the host reads too.
#ifndef TALLYSCOPE_GRAPHDATA_CODES_H_
#define TALLYSCOPE_GRAPHDATA_CODES_H_

#include <cstdint>

#include "com/text.h"

namespace graphdata {

int16_t TestStatusCode(const com::Text& Status);
int16_t MaintStatusCode(const com::Text& Status);
int16_t MaintTypeCode(const com::Text& Category);

}  // namespace graphdata

#endif  // TALLYSCOPE_GRAPHDATA_CODES_H_
