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
// A record is checked as its fields arrive, never held whole first: a line
// of millions of short fields would take far more memory as fields than as
// text. No record holds more than kMaxFields fields or kMaxRecordBytes of
// text; and when the first record is a header (kHeaderWidth), the fields of
// a later record beyond the header's are counted, not kept, and the record
// fails at its end with the count.
//
// Errors are InvalidData "line L, column C: what"; lines and columns count
// from 1, columns in characters, both 64-bit (a file of billions of empty
// lines is still counted right). The caller puts the file's name in front.
#ifndef TALLYSCOPE_KIV_IMPORT_CSV_H_
#define TALLYSCOPE_KIV_IMPORT_CSV_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"

namespace kiv::import {

struct CsvField {
  std::string text;     // UTF-8, unquoted
  int64_t line = 0;     // where the field starts
  int64_t column = 0;
};

class CsvParser {
 public:
  // The longest field: far more than any name or status, small enough that
  // a stray quote, which runs the field on to the end, does not take the
  // file into memory.
  static constexpr std::size_t kMaxFieldBytes = std::size_t{16} << 20;
  // The most fields and text one record holds: a spreadsheet's widest
  // sheet, and four of the longest fields.
  static constexpr std::size_t kMaxFields = 16384;
  static constexpr std::size_t kMaxRecordBytes = 4 * kMaxFieldBytes;

  // What the first record is: a record like any other, or the header,
  // whose width no later record may pass.
  enum class Shape { kAnyWidth, kHeaderWidth };

  // Gets each record's fields and the place just past its last one (where
  // a missing field would be); a failure stops the parse and is returned by
  // Feed or Finish.
  using OnRecord = std::function<com::Status(const std::vector<CsvField>& fields, int64_t line,
                                             int64_t end_column)>;

  explicit CsvParser(OnRecord on_record, Shape shape = Shape::kAnyWidth)
      : on_record_(std::move(on_record)), shape_(shape) {}

  com::Status Feed(std::string_view bytes);
  // The end of the text: the last record, when no line break ends it.
  com::Status Finish();

  static com::Status Error(int64_t line, int64_t column, std::string_view what);

 private:
  enum class State { kFieldStart, kUnquoted, kQuoted, kQuoteInQuoted };

  com::Status EndField();
  com::Status EndRecord();
  com::Status Append(char c);
  // Whether the field being read lies beyond the header's width.
  bool Beyond() const { return width_ && fields_.size() >= *width_; }

  OnRecord on_record_;
  const Shape shape_;
  State state_ = State::kFieldStart;
  bool at_start_ = true;  // for the byte-order mark
  std::size_t bom_seen_ = 0;
  std::vector<CsvField> fields_;
  CsvField field_;
  std::size_t record_bytes_ = 0;  // of the fields kept
  std::optional<std::size_t> width_;  // the header's, once read
  int64_t beyond_ = 0;                // fields past it in this record
  int64_t beyond_column_ = 0;         // where the first of them starts
  bool after_cr_ = false;  // the last character was a CR
  int64_t line_ = 1;
  int64_t column_ = 0;  // of the last character read
  int64_t quote_line_ = 0;
  int64_t quote_column_ = 0;
};

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_CSV_H_
