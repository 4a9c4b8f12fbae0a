/*
 * Rewrites an XML file's bytes as they stream to a parser, so that forbidden control characters
 * become visible escapes, CDATA sections become plain text and comments lose their text. Read
 * pulls chunks through Refill; the first bytes are held until Decide picks rewriting or raw
 * passing, and Rewrite then sends plain stretches on whole and hands the bytes that matter to the
 * state machine in Byte. State and half-read tokens live in members, so a chunk may end anywhere.
 * Replacements that change a line's length are noted in `edits_`, from which Original turns a
 * place in the output back into one in the file, while Passed drops the notes no longer needed.
 */
#include "kiv/import/xml_stream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace kiv::import {
namespace {

// The characters XML 1.0 does not allow, of those below U+0080.
bool IsForbidden(unsigned c) { return c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D; }

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

std::string Lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The encoding an XML declaration ("<?xml ... ?>") names, lowered; "" for
// none.
std::string DeclaredEncoding(std::string_view declaration) {
  // From `<?xml version="1.0" encoding="ISO-8859-1"` this gives "iso-8859-1": it skips the 8
  // letters of "encoding", then blanks and "=", and takes what stands between the quotes.
  const std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return "";
  std::size_t i = at + 8;
  while (i < declaration.size() && (declaration[i] == ' ' || declaration[i] == '=' ||
                                    declaration[i] == '\t' || declaration[i] == '\r' ||
                                    declaration[i] == '\n')) {
    ++i;
  }
  // A malformed declaration gives "" as a missing one does, and AsciiCompatible reads that as
  // UTF-8.
  if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) return "";
  const char quote = declaration[i];
  const std::size_t end = declaration.find(quote, i + 1);
  if (end == std::string_view::npos) return "";
  return Lowered(declaration.substr(i + 1, end - i - 1));
}

// Whether each byte below 0x80 of `encoding` (lowered) is the ASCII
// character, and whether its characters are UTF-8 (else one byte each).
bool AsciiCompatible(const std::string& encoding, bool* utf8) {
  *utf8 = encoding.empty() || encoding == "utf-8" || encoding == "utf8" ||
          encoding == "us-ascii" || encoding == "ascii";
  if (*utf8) return true;
  // An encoding not matched here, such as Shift_JIS, is passed on raw, since a byte that looks
  // like "]" may be the second half of a character there.
  for (std::string_view prefix : {"iso-8859-", "iso8859-", "iso_8859-", "windows-125", "cp125"}) {
    if (encoding.starts_with(prefix)) return true;
  }
  return encoding == "latin1" || encoding == "iso-latin-1" || encoding == "latin-1";
}

}  // namespace

// Gives fewer than `room` bytes only at the end or on failure. A failure stays in `status_`, so 0
// can mean either, and every later call gives 0 too.
std::size_t XmlStream::Read(char* buffer, std::size_t room) {
  while (out_.size() - out_at_ < room && !ended_ && status_.ok()) {
    if (com::Status s = Refill(); !s.ok()) status_ = s;
  }
  if (!status_.ok()) return 0;
  const std::size_t n = std::min(room, out_.size() - out_at_);
  std::memcpy(buffer, out_.data() + out_at_, n);
  out_at_ += n;
  if (out_at_ == out_.size()) {
    out_.clear();
    out_at_ = 0;
  } else if (out_at_ > (std::size_t{1} << 16)) {
    // The consumed front is cut off only once it passes 64 KiB, so that small reads do not each
    // move the rest of the buffer.
    out_.erase(0, out_at_);
    out_at_ = 0;
  }
  return n;
}

com::Status XmlStream::Refill() {
  std::string_view chunk;
  COM_RETURN_IF_ERROR(file_.Next(progress_, &chunk));
  if (chunk.empty()) {
    // A file that ends while its start is still held, such as one of just "<?x", must be decided
    // now or its bytes would be lost. Flush comes after, because deciding can leave a token half
    // read.
    if (state_ == State::kStart) Decide(true);
    Flush();
    ended_ = true;
    return com::Status::Ok();
  }
  if (state_ == State::kStart) {
    // A declaration may be split between chunks, so the start is gathered until Decide has seen
    // enough.
    start_.append(chunk);
    Decide(false);
    return com::Status::Ok();
  }
  Rewrite(chunk);
  return com::Status::Ok();
}

void XmlStream::Rewrite(std::string_view bytes) {
  // Most bytes are plain text or values, passed as they are: the stretches
  // between the bytes that matter in each state go in one piece.
  static const auto table = [](std::string_view special, bool forbidden) {
    // Marks the bytes that Byte must see in a state. A byte that Byte treats specially but that is
    // missing from its table would be passed on as plain text.
    std::array<bool, 256> t{};
    for (unsigned c = 0; c < 0x20; ++c) t[c] = forbidden && IsForbidden(c);
    for (char c : special) t[static_cast<unsigned char>(c)] = true;
    return t;
  };
  static const std::array<bool, 256> kText = table("<&", true);
  static const std::array<bool, 256> kQuotedSpecial = table("&\"'", true);
  static const std::array<bool, 256> kCDataSpecial = table("<&>]", true);
  static const std::array<bool, 256> kCommentSpecial = table("-\n\r", false);
  static const std::array<bool, 256> kTagSpecial = table("\"'>", false);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::array<bool, 256>* special = nullptr;
    switch (state_) {
      case State::kText: special = &kText; break;
      case State::kQuoted: special = &kQuotedSpecial; break;
      // While "]" characters are held back there is no skipping ahead: in "]a" the "a" would
      // otherwise be written before its "]". Dashes in a comment are held in the same way.
      case State::kCData: special = brackets_ == 0 ? &kCDataSpecial : nullptr; break;
      case State::kComment: special = dashes_ == 0 ? &kCommentSpecial : nullptr; break;
      case State::kTag: special = &kTagSpecial; break;
      // No state follows this one, so the rest of the chunk goes in one piece.
      case State::kRaw: {
        Pass(bytes.substr(at));
        return;
      }
      default: break;
    }
    if (special) {
      std::size_t end = at;
      while (end < bytes.size() && !(*special)[static_cast<unsigned char>(bytes[end])]) ++end;
      if (end > at) {
        if (state_ == State::kComment) {
          Drop(bytes.substr(at, end - at));
        } else {
          Pass(bytes.substr(at, end - at));
        }
        at = end;
        continue;
      }
    }
    Byte(bytes[at++]);
  }
}

// In UTF-8 the continuation bytes (10xxxxxx) are not counted: the two bytes of "é" are one
// character there, but two in a one-byte encoding.
int XmlStream::Chars(std::string_view bytes) const {
  if (!utf8_) return static_cast<int>(bytes.size());
  int chars = 0;
  for (char c : bytes) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars;
}

void XmlStream::Advance(std::string_view bytes, int* line, int* column) const {
  std::size_t last = std::string_view::npos;
  for (std::size_t at = bytes.find('\n'); at != std::string_view::npos; at = bytes.find('\n', at + 1)) {
    ++*line;
    last = at;
  }
  if (last != std::string_view::npos) {
    *column = 1;
    bytes.remove_prefix(last + 1);
  }
  *column += Chars(bytes);
}

// Both places move alike, so no edit is noted.
void XmlStream::Pass(std::string_view bytes) {
  Advance(bytes, &in_line_, &in_column_);
  Advance(bytes, &out_line_, &out_column_);
  out_.append(bytes);
}

// Takes a stretch of comment text without line breaks, which Rewrite's table guarantees: Replace
// moves the column only.
void XmlStream::Drop(std::string_view bytes) {
  Advance(bytes, &in_line_, &in_column_);
  Replace("", Chars(bytes));
}

// Returns with the state still kStart when more bytes are needed; Refill then calls it again with
// a longer start.
void XmlStream::Decide(bool at_end) {
  const std::string_view bytes = start_;
  // Two-byte and four-byte encodings, with a byte-order mark or without
  // one (a NUL among the first bytes), and EBCDIC's "<?xm".
  const bool wide = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF") ||
                    std::string_view(bytes.substr(0, 4)).find('\0') != std::string_view::npos ||
                    bytes.starts_with("\x4C\x6F\xA7\x94");
  bool rewrite = !wide;
  if (rewrite) {
    std::string_view text = bytes;
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A start shorter than "<?xml" that could still become it has to wait; "<tes" is settled at
    // once.
    if (text.size() < 5 && !at_end && std::string_view("<?xml").starts_with(text)) return;
    if (text.starts_with("<?xml")) {
      const std::size_t end = text.find("?>");
      if (end == std::string_view::npos) {
        // A declaration longer than any is not read: what follows is
        // passed on as it is, for libxml2 to judge.
        if (!at_end && text.size() < 4096) return;
        rewrite = false;
      } else {
        rewrite = AsciiCompatible(DeclaredEncoding(text.substr(0, end)), &utf8_);
      }
    }
  }
  const std::string held = std::move(start_);
  start_.clear();
  // Set before the held bytes go through Rewrite, which works by the state.
  state_ = rewrite ? State::kText : State::kRaw;
  Rewrite(held);
}

void XmlStream::Count(char c, int* line, int* column) const {
  if (c == '\n') {
    ++*line;
    *column = 1;
  } else if (!utf8_ || (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
    ++*column;
  }
}

void XmlStream::Emit(char c) {
  out_.push_back(c);
  Count(c, &out_line_, &out_column_);
}

// `out` must be ASCII without line breaks, as its size is taken for its width and the line stays
// as it is. `in_chars` is how many file characters it stands for. An edit is noted only if the two
// differ, and one that touches the last edit is merged into it, so a long dropped comment line
// costs a single entry.
void XmlStream::Replace(std::string_view out, int in_chars) {
  const int out_chars = static_cast<int>(out.size());
  if (out_chars != in_chars) {
    if (!edits_.empty() && edits_.back().line == out_line_ &&
        edits_.back().out_column + edits_.back().out_chars == out_column_) {
      edits_.back().out_chars += out_chars;
      edits_.back().in_chars += in_chars;
    } else {
      edits_.push_back({out_line_, out_column_, out_chars, in_chars});
    }
  }
  out_.append(out);
  out_column_ += out_chars;
}

// Writes the four characters of the escape: 0x1B becomes "\x1B", from the hex digits 1 and B.
// `in_chars` is 1 for a raw byte and the whole reference's length for a reference, 6 for "&#x1B;".
// Just the first place is kept, with a count of all.
void XmlStream::Forbidden(unsigned value, int in_chars, int line, int column) {
  if (forbidden_++ == 0) {
    first_forbidden_line_ = line;
    first_forbidden_column_ = column;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const char escape[4] = {'\\', 'x', kHex[(value >> 4) & 0xF], kHex[value & 0xF]};
  Replace(std::string_view(escape, 4), in_chars);
}

// The place of the "&" is saved because the verdict falls only at the ";", when `byte_line_` and
// `byte_column_` have moved on.
void XmlStream::BeginReference(State after) {
  reference_ = "&";
  reference_line_ = byte_line_;
  reference_column_ = byte_column_;
  after_reference_ = after;
  state_ = State::kReference;
}

void XmlStream::EndReference() {
  // "&#" digits ";" or "&#x" hex digits ";": anything else is written as
  // it came, for libxml2 to read or refuse.
  const std::string_view ref = reference_;
  unsigned value = 0;
  bool numeric = ref.size() >= 4 && ref[1] == '#' && ref.back() == ';';
  if (numeric) {
    const bool hex = ref[2] == 'x';
    // Cuts off the "&#" or "&#x" and the ";": "&#x1B;" leaves "1B" and "&#27;" leaves "27". "&#x;"
    // leaves nothing and is no number.
    const std::string_view digits = ref.substr(hex ? 3 : 2, ref.size() - (hex ? 4 : 3));
    numeric = !digits.empty();
    for (char c : digits) {
      if (hex ? !IsHex(c) : !std::isdigit(static_cast<unsigned char>(c))) {
        numeric = false;
        break;
      }
      const unsigned d = std::isdigit(static_cast<unsigned char>(c))
                             ? static_cast<unsigned>(c - '0')
                             : static_cast<unsigned>(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
      value = value * (hex ? 16 : 10) + d;
      // Nothing in the loop sets `numeric` back to true, so a value that wraps on later digits
      // cannot pass for a small one.
      if (value > 0x10FFFF) numeric = false;
    }
  }
  // "&#27;" is 0x1B and is escaped; "&#10;", a line feed, is allowed and stays a reference.
  if (numeric && IsForbidden(value)) {
    Forbidden(value, static_cast<int>(ref.size()), reference_line_, reference_column_);
  } else {
    for (char c : ref) Emit(c);
  }
  reference_.clear();
}

// Takes one byte through the state machine. Its own place is saved before the input place moves
// past it, and that move happens once, outside the loop. A case that returns has consumed the
// byte; one that continues has changed the state and has the same byte read again there.
void XmlStream::Byte(char c) {
  const auto u = static_cast<unsigned char>(c);
  byte_line_ = in_line_;
  byte_column_ = in_column_;
  Count(c, &in_line_, &in_column_);
  for (;;) {
    switch (state_) {
      case State::kStart:
      case State::kRaw:
        Emit(c);
        return;
      case State::kText:
        if (c == '<') {
          // The "<" is held back, since it must not be written if it turns out to open a CDATA
          // section.
          markup_ = "<";
          state_ = State::kMarkup;
        } else if (c == '&') {
          BeginReference(State::kText);
        } else if (IsForbidden(u)) {
          Forbidden(u, 1, byte_line_, byte_column_);
        } else {
          Emit(c);
        }
        return;
      case State::kReference:
        if (c == ';') {
          reference_.push_back(c);
          EndReference();
          state_ = after_reference_;
          return;
        }
        // Bounds what is held to 12 characters. "&amp;" stops at the "m", which is neither a hex
        // digit, "#" nor "x", so "&a" is written and the "m" goes on as text.
        if (reference_.size() < 12 && (c == '#' || c == 'x' || IsHex(c))) {
          reference_.push_back(c);
          return;
        }
        // No character reference: what was gathered goes as it came, and
        // this byte is read again where the reference began.
        for (char r : reference_) Emit(r);
        reference_.clear();
        state_ = after_reference_;
        // Reading the byte again matters when it is special itself: the second "&" in "&a&#27;"
        // starts a reference of its own.
        continue;
      case State::kMarkup:
        if (c == '!') {
          markup_.push_back(c);
          state_ = State::kBang;
          return;
        }
        for (char m : markup_) Emit(m);
        markup_.clear();
        if (c == '?') {
          Emit(c);
          // The "?" that opens the instruction does not count towards its end, so "<?>" is not yet
          // closed.
          question_ = false;
          state_ = State::kInstruction;
          return;
        }
        // The byte after "<" belongs to the tag and is read again there; it may already be the ">"
        // that ends it.
        state_ = State::kTag;
        continue;
      case State::kBang: {
        markup_.push_back(c);
        static constexpr std::string_view kComment = "<!--";
        static constexpr std::string_view kCData = "<![CDATA[";
        if (markup_ == kComment) {
          for (char m : markup_) Emit(m);
          markup_.clear();
          dashes_ = 0;
          state_ = State::kComment;
        } else if (markup_ == kCData) {
          // The nine characters of the opening vanish from the output but are noted as an edit, so
          // later columns on the line can still be traced to the file.
          Replace("", static_cast<int>(kCData.size()));
          markup_.clear();
          brackets_ = 0;
          state_ = State::kCData;
        } else if (!kComment.starts_with(markup_) && !kCData.starts_with(markup_)) {
          // A document type or another declaration, or no markup at all:
          // nothing from here on is changed.
          for (char m : markup_) Emit(m);
          markup_.clear();
          state_ = State::kRaw;
        }
        return;
      }
      case State::kComment:
        // Dashes are held until the next byte shows whether they end the comment. In "--->" three
        // are held, one is dropped and "-->" is written.
        if (c == '-') {
          ++dashes_;
          return;
        }
        if (c == '>' && dashes_ >= 2) {
          Replace("", dashes_ - 2);
          Emit('-');
          Emit('-');
          Emit('>');
          dashes_ = 0;
          state_ = State::kText;
          return;
        }
        Replace("", dashes_);
        dashes_ = 0;
        // A comment's text is no one's: only its line breaks stay, so that
        // lines are counted as the file has them.
        if (c == '\n' || c == '\r') {
          Emit(c);
        } else {
          // A UTF-8 continuation byte stands for no character of its own, so it adds nothing to
          // the column.
          Replace("", !utf8_ || (u & 0xC0) != 0x80 ? 1 : 0);
        }
        return;
      case State::kCData:
        if (c == ']') {
          ++brackets_;
          return;
        }
        if (c == '>' && brackets_ >= 2) {
          // The last two brackets belong to the "]]>" that ends the section; those before them are
          // text. "]]]>" writes one "&#93;" and drops three characters.
          for (int k = 2; k < brackets_; ++k) Replace("&#93;", 1);
          Replace("", 3);
          brackets_ = 0;
          state_ = State::kText;
          return;
        }
        // A "]" is written as a reference, so that the text never holds
        // "]]>", which only CDATA may end with.
        for (; brackets_ > 0; --brackets_) Replace("&#93;", 1);
        // The section's markers are gone, so these characters must be escaped or the parser would
        // take them for markup.
        if (c == '<') {
          Replace("&lt;", 1);
        } else if (c == '&') {
          Replace("&amp;", 1);
        } else if (c == '>') {
          Replace("&gt;", 1);
        } else if (IsForbidden(u)) {
          Forbidden(u, 1, byte_line_, byte_column_);
        } else {
          Emit(c);
        }
        return;
      case State::kTag:
        Emit(c);
        // Quotes are followed so that a ">" inside an attribute's value does not end the tag.
        if (c == '"' || c == '\'') {
          quote_ = c;
          state_ = State::kQuoted;
        } else if (c == '>') {
          state_ = State::kText;
        }
        return;
      case State::kQuoted:
        // Only the quote that opened the value closes it; the other kind is written as part of the
        // value.
        if (c == quote_) {
          Emit(c);
          state_ = State::kTag;
        } else if (c == '&') {
          BeginReference(State::kQuoted);
        } else if (IsForbidden(u)) {
          Forbidden(u, 1, byte_line_, byte_column_);
        } else {
          Emit(c);
        }
        return;
      case State::kInstruction:
        Emit(c);
        if (c == '>' && question_) state_ = State::kText;
        // Set after the test above, so that it tells of the previous byte: only a "?" directly
        // before ">" ends the instruction.
        question_ = c == '?';
        return;
    }
  }
}

void XmlStream::Flush() {
  // What the file ends in the middle of goes as it came; libxml2 says it
  // is cut short.
  for (char m : markup_) Emit(m);
  markup_.clear();
  for (char r : reference_) Emit(r);
  reference_.clear();
  for (; dashes_ > 0; --dashes_) Emit('-');
  // The section's opening was not written, so its held brackets go out as references, as they do
  // in Byte.
  for (; brackets_ > 0; --brackets_) Replace("&#93;", 1);
}

// Edits leave line breaks alone, so the line is the same in both and only the column is shifted,
// by the edits before it on that line. For "<![CDATA[a" at the start of a line, the output has "a"
// in column 1; the edit there has width 0 for 9 file characters, which gives file column 10.
void XmlStream::Original(int line, int column, int* file_line, int* file_column) const {
  *file_line = line;
  // What Passed has already dropped from this line still shifts its later columns.
  int delta = line == passed_line_ ? passed_delta_ : 0;
  for (const Edit& e : edits_) {
    if (e.line < line) continue;
    if (e.line > line) break;
    if (e.out_column + e.out_chars <= column) {
      delta += e.in_chars - e.out_chars;
    } else {
      // A place inside a replacement has no counterpart in the file and falls back to the
      // replacement's start: column 7 within an "&lt;" written at column 5 counts as 5.
      if (e.out_column <= column) column = e.out_column;
      break;
    }
  }
  *file_column = column + delta;
}

// Drops the edits that end at or before this place, which keeps `edits_` short on long files.
// Afterwards Original is right only for this place and later ones, so places must be passed in
// rising order.
void XmlStream::Passed(int line, int column) {
  while (!edits_.empty()) {
    const Edit& e = edits_.front();
    if (e.line > line || (e.line == line && e.out_column + e.out_chars > column)) break;
    if (e.line == line) {
      // The sum belongs to one line and starts at 0 when an edit of another line is dropped.
      if (passed_line_ != line) {
        passed_line_ = line;
        passed_delta_ = 0;
      }
      passed_delta_ += e.in_chars - e.out_chars;
    }
    edits_.pop_front();
  }
}

}  // namespace kiv::import
