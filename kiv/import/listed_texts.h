// ListedTexts: the statuses and categories the reports draw, so that an
// import can say which of the records it brings no chart will show.
//
// A report counts every record of its kind below its group but draws only
// the texts its table lists (kiv/hostobj/report_coverage.h): a CSV file of
// a tracker's export that writes "Defects" for "Defect" or "Open" for
// "New" imports records that are counted into no cell anyone sees. The
// host knows the lists (they are the component's) and hands them to the
// import; the import names each text that is not listed, with how many
// records carry it and the listed text nearest to it (Nearest).
#ifndef TALLYSCOPE_KIV_IMPORT_LISTED_TEXTS_H_
#define TALLYSCOPE_KIV_IMPORT_LISTED_TEXTS_H_

#include <string>
#include <string_view>
#include <vector>

namespace kiv::import {

struct ListedTexts {
  std::vector<std::u16string> test_statuses;         // what the Tests report lists
  std::vector<std::u16string> maintenance_statuses;  // what the Maintenance report lists
  std::vector<std::u16string> categories;
};

// The text of `listed` nearest to `text`: one equal but for letter case
// and blanks around it first, then one that begins the other, then the
// fewest edits (a character added, dropped or changed, letter case aside);
// ties keep the list's order. `listed` must not be empty.
const std::u16string& Nearest(std::u16string_view text, const std::vector<std::u16string>& listed);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_LISTED_TEXTS_H_
