// Test and maintenance records from CSV, as issue trackers and spreadsheets
// export them, read into ImportChanges.
//
// The first row names the columns, in any order and any case: "group",
// "item", "status", and "kind" for test records or "category" for
// maintenance records (one of the two). Other columns are left alone, so a
// tracker's whole export can be read. Each further row is one record of
// the item named by its group and item fields:
//
//   group     the group's path from `into` (the top of the repository when
//             `into` is -1), its names separated by "/"; groups are made
//             where missing. Empty with `into` given: the item lies in it.
//   item      the item's name, without "/"
//   kind      a number 1 to 5 or a kind's name (test_kinds.h)
//   category  the text as it is ("Defect", "Change", ...)
//   status    the text as it is ("Pass", "New", ...); empty is the empty text
//
// Several rows of one item give it several records, in their order.
//
// Test records are also results of the import's run (changes.h), one per
// item (the last row's, its rows counted as attempts), with two optional
// columns: "duration", seconds as a plain decimal (durations.h; one that
// cannot be read is a warning, and the record is kept without it), and
// "message", a text kept up to 64 KiB. A file of maintenance records has
// no run.
//
// With `listed`, a status or category that the report of its records does
// not list is named in a warning once the file is read ("unlisted
// status ..."): how many records carry it, where the first is, and the
// listed text nearest to it (listed_texts.h).
//
// Every failure is InvalidData "FILE: line L, column C: FIELD: what" (or
// without the field for the file's shape): a header that names no such
// columns, a row with too few or too many fields, an empty name, a kind that
// is none; and the CSV errors of csv.h.
#ifndef TALLYSCOPE_KIV_IMPORT_CSV_RECORDS_H_
#define TALLYSCOPE_KIV_IMPORT_CSV_RECORDS_H_

#include <cstdint>

#include "com/status.h"
#include "kiv/import/changes.h"
#include "kiv/import/input_file.h"
#include "kiv/import/listed_texts.h"
#include "kiv/import/warnings.h"

namespace kiv::import {

com::Status ReadCsvRecords(InputFile& file, int32_t into, Progress& progress,
                           ImportChanges* changes, Warnings* warnings = nullptr,
                           const ListedTexts* listed = nullptr);

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_CSV_RECORDS_H_
