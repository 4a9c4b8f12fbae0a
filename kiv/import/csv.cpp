/*
 * Turns CSV text, fed in pieces of any size, into records handed one by one to a callback. Feed
 * moves a state machine over the bytes: Append collects the open field, EndField checks it and
 * moves it to the open record, and EndRecord passes that record on. The state lives in members, so
 * a field, a CRLF or a byte-order mark may be split between two calls. Feed the text in order,
 * then call Finish once, which delivers a last record that no line break ends.
 */
#include "kiv/import/csv.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "com/utf8.h"

namespace kiv::import {
namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Where the run of LFs that starts at `at` ends, eight bytes at a time.
std::size_t EndOfNewlines(std::string_view bytes, std::size_t at) {
  // Eight equal bytes make the same number in either byte order, and memcpy reads them whatever
  // the pointer's alignment.
  constexpr uint64_t kEightNewlines = 0x0A0A0A0A0A0A0A0Aull;
  while (at + 8 <= bytes.size()) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    if (word != kEightNewlines) break;
    at += 8;
  }
  while (at < bytes.size() && bytes[at] == '\n') ++at;
  return at;
}

}  // namespace

com::Status CsvParser::Error(int64_t line, int64_t column, std::string_view what) {
  return com::Status::InvalidData("line " + std::to_string(line) + ", column " +
                                  std::to_string(column) + ": " + std::string(what));
}

com::Status CsvParser::Append(char c) {
  if (Beyond()) return com::Status::Ok();  // counted at its end, never kept
  if (field_.text.size() >= kMaxFieldBytes) {
    return Error(field_.line, field_.column, "a field longer than 16 MiB");
  }
  if (record_bytes_ >= kMaxRecordBytes) {
    return Error(field_.line, field_.column, "a record longer than 64 MiB");
  }
  field_.text.push_back(c);
  ++record_bytes_;
  return com::Status::Ok();
}

com::Status CsvParser::EndField() {
  if (Beyond()) {
    // Only the first surplus field's column is kept; the text of such fields is neither stored nor
    // checked for UTF-8.
    if (beyond_++ == 0) beyond_column_ = field_.column;
    field_ = {};
    return com::Status::Ok();
  }
  if (fields_.size() >= kMaxFields) {
    return Error(field_.line, field_.column,
                 "a record of more than " + std::to_string(kMaxFields) + " fields, the most one may hold");
  }
  const std::string& text = field_.text;
  // UTF-16 never needs more units than UTF-8 has bytes (a four-byte character becomes two units),
  // so this buffer is large enough. The decoded text is dropped; only the verdict counts.
  std::u16string scratch(text.size(), u'\0');
  if (com::utf8::DecodeStrict(text, scratch.data()) == com::utf8::kMalformed) {
    return Error(field_.line, field_.column, "a field that is not UTF-8");
  }
  fields_.push_back(std::move(field_));
  field_ = {};
  return com::Status::Ok();
}

com::Status CsvParser::EndRecord() {
  if (fields_.empty()) return com::Status::Ok();  // an empty line
  if (beyond_ > 0) {
    return Error(fields_.front().line, beyond_column_,
                 std::to_string(static_cast<int64_t>(fields_.size()) + beyond_) +
                     " fields where the header names " + std::to_string(*width_));
  }
  com::Status s = on_record_(fields_, fields_.front().line, column_ + 1);
  // Set after the header has been passed on, so the header itself is bound only by kMaxFields. It
  // is at least 1, because a record without fields has returned above.
  if (shape_ == Shape::kHeaderWidth && !width_) width_ = fields_.size();
  fields_.clear();
  record_bytes_ = 0;
  return s;
}

com::Status CsvParser::Feed(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (at_start_) {
      if (c == kByteOrderMark[bom_seen_]) {
        if (++bom_seen_ == 3) at_start_ = false;
        continue;
      }
      // Not a mark after all: what was taken for one is text.
      at_start_ = false;
      const std::size_t seen = bom_seen_;
      bom_seen_ = 0;
      // The matched bytes go through Feed again as ordinary text, with at_start_ already false so
      // that they are not tested for a mark a second time. Then c itself is handled below.
      COM_RETURN_IF_ERROR(Feed(std::string_view(kByteOrderMark, seen)));
    }
    if (c == '\n' && !after_cr_ && state_ == State::kFieldStart && fields_.empty()) {
      // A run of empty lines, as long files of them have, counted at once.
      const std::size_t end = EndOfNewlines(bytes, i);
      line_ += static_cast<int64_t>(end - i);
      column_ = 0;
      // The loop's ++i then lands on end: three LFs from index 5 give end 8 and i 7.
      i = end - 1;
      continue;
    }
    if (c == '\n' && after_cr_) {
      // The LF of a CRLF: the CR ended the line (or, quoted, was kept).
      after_cr_ = false;
      // The CR has already counted the line, so a CRLF inside quotes adds two bytes of text but
      // only one to line_.
      if (state_ == State::kQuoted) COM_RETURN_IF_ERROR(Append(c));
      continue;
    }
    after_cr_ = c == '\r';
    if (c == '\0') return Error(line_, column_ + 1, "a NUL character, which no text holds");
    const bool line_break = c == '\n' || c == '\r';
    // Bytes of the form 10xxxxxx continue a UTF-8 character and do not count, so a two-byte letter
    // takes one column.
    if (!line_break && (static_cast<unsigned char>(c) & 0xC0) != 0x80) ++column_;
    switch (state_) {
      case State::kFieldStart:
        field_.line = line_;
        // A line break does not advance column_, so an empty field before one is placed a column
        // further: when a line is "a," the second field starts at column 3.
        field_.column = line_break ? column_ + 1 : column_;
        if (c == '"') {
          quote_line_ = line_;
          quote_column_ = column_;
          state_ = State::kQuoted;
        } else if (c == ',') {
          COM_RETURN_IF_ERROR(EndField());
        } else if (line_break) {
          // A line that ends after a comma ends with an empty field.
          if (!fields_.empty()) COM_RETURN_IF_ERROR(EndField());
          COM_RETURN_IF_ERROR(EndRecord());
        } else {
          COM_RETURN_IF_ERROR(Append(c));
          state_ = State::kUnquoted;
        }
        break;
      case State::kUnquoted:
        if (c == ',') {
          COM_RETURN_IF_ERROR(EndField());
          state_ = State::kFieldStart;
        } else if (line_break) {
          COM_RETURN_IF_ERROR(EndField());
          COM_RETURN_IF_ERROR(EndRecord());
          state_ = State::kFieldStart;
        } else if (c == '"') {
          return Error(line_, column_,
                       "a quote inside a field that does not start with one (a field with "
                       "quotes is quoted whole, each of its quotes doubled)");
        } else {
          COM_RETURN_IF_ERROR(Append(c));
        }
        break;
      case State::kQuoted:
        if (c == '"') {
          // Whether this quote closes the field or is the first of a doubled pair shows only at
          // the next character, which may come in a later Feed.
          state_ = State::kQuoteInQuoted;
        } else {
          COM_RETURN_IF_ERROR(Append(c));
        }
        break;
      case State::kQuoteInQuoted:
        if (c == '"') {
          COM_RETURN_IF_ERROR(Append('"'));
          state_ = State::kQuoted;
        } else if (c == ',') {
          COM_RETURN_IF_ERROR(EndField());
          state_ = State::kFieldStart;
        } else if (line_break) {
          COM_RETURN_IF_ERROR(EndField());
          COM_RETURN_IF_ERROR(EndRecord());
          state_ = State::kFieldStart;
        } else {
          return Error(line_, column_,
                       "text after the closing quote of a field (a comma or the end of the "
                       "line must follow it; a quote in a field is doubled)");
        }
        break;
    }
    if (line_break) {
      ++line_;
      column_ = 0;
    }
  }
  return com::Status::Ok();
}

com::Status CsvParser::Finish() {
  if (at_start_ && bom_seen_ > 0) {
    at_start_ = false;
    const std::size_t seen = bom_seen_;
    bom_seen_ = 0;
    COM_RETURN_IF_ERROR(Feed(std::string_view(kByteOrderMark, seen)));
  }
  switch (state_) {
    case State::kQuoted:
      return Error(quote_line_, quote_column_,
                   "a quoted field that is not closed: the file ends inside it");
    case State::kUnquoted:
    case State::kQuoteInQuoted:
      COM_RETURN_IF_ERROR(EndField());
      break;
    case State::kFieldStart:
      // The text ended right after a comma, so one more, empty field is due. Feed sets a field's
      // place only when a character arrives, hence it is set here.
      if (!fields_.empty()) {
        field_.line = line_;
        field_.column = column_ + 1;
        COM_RETURN_IF_ERROR(EndField());
      }
      break;
  }
  state_ = State::kFieldStart;
  return EndRecord();
}

}  // namespace kiv::import
