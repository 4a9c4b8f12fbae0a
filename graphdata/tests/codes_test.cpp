/*
 * Checks the three text-to-code functions through one table of cases, each naming the function to
 * call, its text and the code expected. A single loop runs them all, so a new listed text or near
 * miss needs only a new row. The functions share no state, and the order of the rows does not
 * matter.
 */
#include <gtest/gtest.h>

#include "graphdata/codes.h"

namespace {

using com::Text;

// The function is held as a plain pointer, so cases for all three tables fit one array and one
// loop.
struct CodeCase {
  // Names the code table in a failure message, since the pointer would not tell which one failed.
  const char* table;
  int16_t (*code_of)(const Text&);
  Text text;
  // The place of the text in its list, from 1; 0 is for a text the list lacks.
  int16_t code;
};

TEST(CodesTest, EveryRowNearMissesAndTheEmptyAndNullTexts) {
  using graphdata::MaintStatusCode;
  using graphdata::MaintTypeCode;
  using graphdata::TestStatusCode;
  // The empty and the null text part the tables: the test statuses list an empty text last, which
  // gives 6, while the two maintenance tables list none and give 0.
  const CodeCase cases[] = {
      {"test status", TestStatusCode, u"Not Run", 1},
      {"test status", TestStatusCode, u"Pass", 2},
      {"test status", TestStatusCode, u"Fail", 3},
      {"test status", TestStatusCode, u"Deferred", 4},
      {"test status", TestStatusCode, u"Cancelled", 5},
      {"test status", TestStatusCode, u"", 6},
      {"test status", TestStatusCode, Text(), 6},
      {"test status", TestStatusCode, u"Not run", 0},  // the label, not the status
      {"test status", TestStatusCode, u"Failed", 0},
      {"test status", TestStatusCode, u"Deffered", 0},
      {"test status", TestStatusCode, u"pass", 0},
      {"test status", TestStatusCode, u" Pass", 0},
      {"test status", TestStatusCode, u"Pass ", 0},
      {"test status", TestStatusCode, u" ", 0},
      // As long as a listed text and unlike it in the last character alone.
      {"test status", TestStatusCode, u"Pasx", 0},
      {"test status", TestStatusCode, u"Not Rux", 0},
      {"test status", TestStatusCode, u"Cancelleb", 0},
      {"maintenance status", MaintStatusCode, u"New", 1},
      {"maintenance status", MaintStatusCode, u"Verified", 2},
      {"maintenance status", MaintStatusCode, u"Complete", 3},
      {"maintenance status", MaintStatusCode, u"Complete ", 0},
      {"maintenance status", MaintStatusCode, u"Completed", 0},
      {"maintenance status", MaintStatusCode, u"new", 0},
      {"maintenance status", MaintStatusCode, u"Nex", 0},
      {"maintenance status", MaintStatusCode, u"", 0},
      {"maintenance status", MaintStatusCode, Text(), 0},
      {"maintenance type", MaintTypeCode, u"Defect", 1},
      {"maintenance type", MaintTypeCode, u"Change", 2},
      {"maintenance type", MaintTypeCode, u"Issue", 3},
      {"maintenance type", MaintTypeCode, u"ToDo", 4},
      {"maintenance type", MaintTypeCode, u"Todo", 0},
      {"maintenance type", MaintTypeCode, u"Tasks", 0},
      {"maintenance type", MaintTypeCode, u"Defects", 0},
      {"maintenance type", MaintTypeCode, u"ToDO", 0},
      {"maintenance type", MaintTypeCode, u"", 0},
      {"maintenance type", MaintTypeCode, Text(), 0},
  };
  for (const CodeCase& c : cases) {
    // EXPECT rather than ASSERT, so one wrong row does not hide those after it. A null text would
    // print like an empty one, hence the added mark.
    EXPECT_EQ(c.code_of(c.text), c.code)
        << c.table << " of \"" << c.text << "\"" << (c.text.is_null() ? " (null)" : "");
  }
}

}  // namespace
