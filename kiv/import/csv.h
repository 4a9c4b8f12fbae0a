// CsvParser: the records of a CSV text (RFC 4180) as it is read, piece by
// piece, with the place of every field.
//
// Fields are separated by "," and records by a line break (CRLF, LF or a
// lone CR). A field that starts with a double quote is quoted: it ends at
// the next quote that is not doubled, holds line breaks and commas as
// text, and "" in it is one quote. A quote anywhere else, or anything but
// "," or a line break after a closing quote, is an error, as is a quoted
// field that the text ends in. A UTF-8 byte-order mark at the start is
// skipped, and empty lines are no records. Fields must be UTF-8 without
// NUL characters.
//
// Debian's CSV libraries were weighed for this: libcsv (C, unchanged since
// 2013) tells nothing of where a field lies, and fccp fixes the number of
// columns when it is compiled; both matter for the messages here.
//
// Errors are InvalidData "line L, column C: what"; lines and columns count
// from 1, columns in characters. The caller puts the file's name in front.
#ifndef TALLYSCOPE_KIV_IMPORT_CSV_H_
#define TALLYSCOPE_KIV_IMPORT_CSV_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"

namespace kiv::import {

struct CsvField {
  std::string text;  // UTF-8, unquoted
  int line = 0;      // where the field starts
  int column = 0;
};

class CsvParser {
 public:
  // The longest field: far more than any name or status, small enough that
  // a stray quote, which runs the field on to the end, does not take the
  // file into memory.
  static constexpr std::size_t kMaxFieldBytes = std::size_t{16} << 20;

  // Gets each record's fields and the place just past its last one (where
  // a missing field would be); a failure stops the parse and is returned by
  // Feed or Finish.
  using OnRecord = std::function<com::Status(const std::vector<CsvField>& fields, int line,
                                             int end_column)>;

  explicit CsvParser(OnRecord on_record) : on_record_(std::move(on_record)) {}

  com::Status Feed(std::string_view bytes);
  // The end of the text: the last record, when no line break ends it.
  com::Status Finish();

  static com::Status Error(int line, int column, std::string_view what);

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };

  com::Status EndField();
  com::Status EndRecord();
  com::Status Append(char c);

  OnRecord on_record_;
  State state_ = State::kFieldStart;
  bool at_start_ = true;  // for the byte-order mark
  std::size_t bom_seen_ = 0;
  std::vector<CsvField> fields_;
  CsvField field_;
  bool after_cr_ = false;  // the last character was a CR
  int line_ = 1;
  int column_ = 0;  // of the last character read
  int quote_line_ = 0;
  int quote_column_ = 0;
};

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_CSV_H_
