// XmlStream: the bytes of a JUnit XML file as libxml2 is given them, made
// fit for reading in one pass and in bounded memory.
//
// Test tools write two things into their XML that other readers trip on,
// and this is the one place that sees to both, as the bytes stream by:
//
//   - Characters that XML 1.0 forbids (C0 control characters other than
//     tab, line feed and carriage return: ANSI colour escapes in a test's
//     output, a stray NUL), raw or as character references (&#27;), in text
//     and in attribute values. libxml2 refuses the whole file for one; here
//     each is written as the four characters "\x1B" instead, and counted,
//     so that the file imports and the text shows where they were.
//   - Large CDATA sections and comments (a CI log of hundreds of MB in one
//     <system-out>). libxml2 gathers either whole before it hands it over,
//     and its push parser looks for the end again with every chunk, which
//     costs time in the square of the section's size. A CDATA section is
//     written as the same text escaped (`<` as &lt;, `&` as &amp;, `>` as
//     &gt;, `]` as &#93;), which libxml2 hands over in small pieces, and a
//     comment as an empty one that keeps its line breaks.
//
// Whatever else the bytes hold passes as it is, so that libxml2 still
// refuses what is not well-formed. Only text in an encoding whose bytes
// below 0x80 are ASCII (UTF-8, US-ASCII, ISO-8859-*, windows-125*, which
// is what the tools write) is rewritten; a file that declares another
// encoding (UTF-16, ISO-2022-JP, whose escapes are ESC bytes, Shift_JIS
// ...) or that starts as UTF-16 or UTF-32 passes untouched, and from a
// document type declaration on (which the reader refuses) nothing is
// changed either.
//
// Where a rewrite changed a line's length, the places libxml2 reports are
// moved back to the file's own (Original), so that an error still names
// the line and column of the file. The changes are kept only for the lines
// the parser has not passed yet (Passed).
#ifndef TALLYSCOPE_KIV_IMPORT_XML_STREAM_H_
#define TALLYSCOPE_KIV_IMPORT_XML_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "com/status.h"
#include "kiv/import/input_file.h"

namespace kiv::import {

class XmlStream {
 public:
  XmlStream(InputFile& file, Progress& progress) : file_(file), progress_(progress) {}

  // Up to `room` bytes of the rewritten text into `buffer`: 0 at the end.
  // A failure of the file (a read, a stopped import) is kept for status().
  std::size_t Read(char* buffer, std::size_t room);
  const com::Status& status() const { return status_; }
  // Every byte of the file read and handed over.
  bool exhausted() const { return ended_ && out_at_ == out_.size(); }

  // The file's own line and column of the place libxml2 reports as
  // `line`, `column` (in characters) of the text it was given.
  void Original(int line, int column, int* file_line, int* file_column) const;
  // The parser has got to `line`, `column`: no earlier place is asked for
  // again.
  void Passed(int line, int column);

  // The forbidden characters met so far, and where the first was.
  int64_t forbidden() const { return forbidden_; }
  int first_forbidden_line() const { return first_forbidden_line_; }
  int first_forbidden_column() const { return first_forbidden_column_; }

 private:
  enum class State {
    kStart,      // the first bytes, until the encoding is known
    kText,       // character data
    kMarkup,     // just after "<"
    kBang,       // after "<!": a comment, a CDATA section or a declaration
    kComment,
    kCData,
    kTag,        // in a start or an end tag, outside quotes
    kQuoted,     // in an attribute's value
    kReference,  // after "&" in text or a value
    kInstruction,  // in "<?...?>"
    kRaw,        // as it is, to the end
  };
  // A stretch of a line that reads differently than the file wrote it:
  // `out_chars` characters from column `out_column` of what libxml2 reads
  // stand for `in_chars` of the file.
  struct Edit {
    int line;
    int out_column;
    int out_chars;
    int in_chars;
  };

  com::Status Refill();
  void Rewrite(std::string_view bytes);
  void Byte(char c);
  // Bytes that go as they are; bytes of a comment, which go.
  void Pass(std::string_view bytes);
  void Drop(std::string_view bytes);
  int Chars(std::string_view bytes) const;
  void Advance(std::string_view bytes, int* line, int* column) const;
  // Writes `c` as the file has it; writes `out` (ASCII, no line break) for
  // `in_chars` characters of the file.
  void Emit(char c);
  void Replace(std::string_view out, int in_chars);
  // The encoding is known once the declaration, if any, has come.
  void Decide(bool at_end);
  // Writes what is held at the file's end.
  void Flush();
  void Forbidden(unsigned value, int in_chars, int line, int column);
  // The reference gathered since "&" is done (or is none): written as an
  // escape when it names a forbidden character, else as it came.
  // A reference begins at the current byte, in text or in an attribute's
  // value (`after`, the state it ends in).
  void BeginReference(State after);
  void EndReference();
  void Count(char c, int* line, int* column) const;

  InputFile& file_;
  Progress& progress_;
  com::Status status_;
  bool ended_ = false;
  std::string out_;          // rewritten, not yet read
  std::size_t out_at_ = 0;
  State state_ = State::kStart;
  State after_reference_ = State::kText;
  std::string start_;        // the first bytes, held while kStart
  std::string reference_;    // "&#..." gathered in text or a value
  char quote_ = '"';
  std::string markup_;       // "<" and "<!...", while it is told apart
  int dashes_ = 0;           // in a comment: the "-" just seen
  int brackets_ = 0;         // in a CDATA section: the "]" just seen
  bool question_ = false;    // in an instruction: the last byte was "?"
  int reference_line_ = 0;   // where the reference being gathered began
  int reference_column_ = 0;
  int byte_line_ = 0;        // where the byte being rewritten lies
  int byte_column_ = 0;
  bool utf8_ = true;         // characters are UTF-8 (else one byte each)
  // Where the next byte of the file, and of what libxml2 reads, lies.
  int in_line_ = 1;
  int in_column_ = 1;
  int out_line_ = 1;
  int out_column_ = 1;
  std::deque<Edit> edits_;
  // The edits Passed let go of, summed, on the line it was at.
  int passed_line_ = 0;
  int passed_delta_ = 0;
  int64_t forbidden_ = 0;
  int first_forbidden_line_ = 0;
  int first_forbidden_column_ = 0;
};

}  // namespace kiv::import

#endif  // TALLYSCOPE_KIV_IMPORT_XML_STREAM_H_
