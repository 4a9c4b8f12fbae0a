#include "kiv/import/junit_xml.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "com/quoted_value.h"
#include "com/utf8.h"
#include "kiv/import/case_outcome.h"
#include "kiv/import/durations.h"
#include "kiv/import/libxml2_on_demand.h"
#include "kiv/import/xml_stream.h"
#include "kiv/store/run_time.h"

namespace kiv::import {
namespace {

// Takes the place of "/" inside a name, since "/" separates the names of a group path.
constexpr char16_t kDivisionSlash = u'\u2215';

std::string_view Chars(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a byte above 0x7F can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// An attribute's value as libxml2 hands it over, into *value. Without
// entity substitution it writes every "&" of the document's text as
// "&#38;", so that is the one thing to undo.
void AttributeValue(const xmlChar* begin, const xmlChar* end, std::string* value) {
  // The value is not NUL-terminated in the parser's buffer; its end is known from `end` alone.
  const std::string_view raw(reinterpret_cast<const char*>(begin),
                             static_cast<std::size_t>(end - begin));
  value->clear();
  for (std::size_t at = 0;;) {
    const std::size_t amp = raw.find("&#38;", at);
    if (amp == std::string_view::npos) {
      value->append(raw.substr(at));
      return;
    }
    value->append(raw.substr(at, amp - at)).push_back('&');
    // Goes on after the five characters just undone, so nothing is undone twice: "&#38;#38;"
    // becomes "&#38;" and stays so.
    at = amp + 5;
  }
}

// Well-formed UTF-8 (libxml2 checks it) as UTF-16, into *out.
void Utf16(std::string_view utf8, std::u16string* out) {
  // UTF-16 needs at most as many units as UTF-8 has bytes (four bytes make two units), so this is
  // room enough, cut to the real length below.
  out->resize(utf8.size());
  const std::size_t units = com::utf8::DecodeStrict(utf8, out->data());
  if (units == com::utf8::kMalformed) {
    out->assign(com::Text::FromUtf8(utf8).view());
  } else {
    out->resize(units);
  }
}

// A name as a level or an item may carry it, into *out.
void LevelName(std::string_view utf8, std::u16string* out) {
  Utf16(utf8, out);
  for (char16_t& c : *out) {
    if (c == u'/') c = kDivisionSlash;
  }
}

bool HoldsSpace(std::string_view text) {
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') return true;
  }
  return false;
}

// A class name's levels (junit_xml.h).
std::vector<std::string_view> ClassLevels(std::string_view name) {
  // The separator is the most telling one present: "a.b::C" gives "a.b" and "C",
  // "src/cart.test.js" gives "src" and "cart.test.js", and "a.b.C" gives three levels. Empty parts
  // are dropped, so "a..b" gives "a" and "b".
  std::string_view separator = ".";
  if (name.find("::") != std::string_view::npos) {
    separator = "::";
  } else if (name.find('/') != std::string_view::npos) {
    separator = "/";
  }
  std::vector<std::string_view> levels;
  for (std::size_t at = 0;;) {
    const std::size_t end = name.find(separator, at);
    const std::string_view part = name.substr(at, end == std::string_view::npos ? name.npos : end - at);
    if (!part.empty()) levels.push_back(part);
    if (end == std::string_view::npos) return levels;
    at = end + separator.size();
  }
}

// Whether a class name stands for its suite: it is the suite's name, or the
// name of a class inside it (Surefire writes a nested class's cases, as
// "Outer$Inner", in the outer class's suite).
bool RepeatsSuite(std::string_view class_name, std::string_view suite) {
  if (suite.empty() || !class_name.starts_with(suite)) return false;
  if (class_name.size() == suite.size()) return true;
  // The suite's name must end where a word ends. For the suite "Cart", the class "Cart$Inner"
  // matches, while "CartTest" and "Cart_2" do not. A byte from 0x80 up is taken for part of a
  // longer word.
  const auto next = static_cast<unsigned char>(class_name[suite.size()]);
  return !std::isalnum(next) && next != '_' && next < 0x80;
}

std::string Quoted(std::string_view text) { return com::QuotedValue(text); }

// A long text of a file, kept up to store::kMaxLongText bytes as it comes
// in pieces, cut at the start of a character, with the bytes left out
// counted.
class BoundedText {
 public:
  void Start() {
    text_.clear();
    cut_ = 0;
    any_ = false;
  }
  void Append(std::string_view piece) {
    any_ = true;
    if (cut_ > 0) {
      cut_ += static_cast<int64_t>(piece.size());
      return;
    }
    const std::size_t room = store::kMaxLongText - text_.size();
    if (piece.size() <= room) {
      text_.append(piece);
      return;
    }
    std::size_t taken = room;
    while (taken > 0 && (static_cast<unsigned char>(piece[taken]) & 0xC0) == 0x80) --taken;
    text_.append(piece.substr(0, taken));
    cut_ = static_cast<int64_t>(piece.size() - taken);
  }
  // The text, or none when nothing came.
  std::optional<store::LongText> Take() {
    if (!any_) return std::nullopt;
    any_ = false;
    return store::LongText{std::move(text_), cut_};
  }
  bool empty() const { return !any_ || (text_.empty() && cut_ == 0); }
  // Nothing, or only white space, came.
  bool blank() const {
    return empty() || (cut_ == 0 && text_.find_first_not_of(" \t\r\n") == std::string::npos);
  }

 private:
  std::string text_;
  int64_t cut_ = 0;
  bool any_ = false;
};

// An attribute's value (AttributeValue), kept as a long text: libxml2
// holds the whole of a long value already, so it is read in place rather
// than copied first.
std::optional<store::LongText> BoundedValue(const xmlChar* begin, const xmlChar* end) {
  const std::string_view raw(reinterpret_cast<const char*>(begin),
                             static_cast<std::size_t>(end - begin));
  BoundedText bounded;
  bounded.Start();
  for (std::size_t at = 0;;) {
    const std::size_t amp = raw.find("&#38;", at);
    if (amp == std::string_view::npos) {
      bounded.Append(raw.substr(at));
      return bounded.Take();
    }
    bounded.Append(raw.substr(at, amp - at));
    bounded.Append("&");
    at = amp + 5;
  }
}

enum class Element {
  kSuites,      // <testsuites>
  kSuite,       // <testsuite>
  kCase,        // <testcase>
  kProperties,  // <properties> of a suite or a case
  kProperty,    // <property> in one
  kMessage,     // <failure>, <error>, <skipped>, ... of a case
  kTrace,       // <stackTrace> in one (Surefire's reruns)
  kOutput,      // <system-out> or <system-err> of a case
  kIgnored,     // anything else, and everything inside it
};

// An element on the stack. Its place is kept because messages about it may come long after the
// parser has moved on.
struct Open {
  Element element;
  int line;
  int column;
  // A view, so it must be of a string literal, as in the calls of Push; the parser's own names
  // need not last as long as the element is open.
  std::string_view tag;  // for messages: the element as written
};

// How many cases a suite holds of each kind its attributes count.
struct SuiteCounts {
  int64_t tests = 0;
  int64_t failures = 0;  // with a <failure> (or status="fail")
  int64_t errors = 0;    // with an <error>
  int64_t skipped = 0;   // not run, disabled ones too
  int64_t disabled = 0;
};

struct DeclaredCounts {
  std::optional<int64_t> tests, failures, errors, skipped, disabled;
};

// A <testsuites> or <testsuite> being read.
struct Suite {
  std::string name;          // "" for <testsuites> and for a suite without one
  std::optional<int32_t> kind;
  // Its counts as it says them, and as its cases have them: all below it,
  // and its own cases with each suite in it as one (Node's test runner
  // counts so). Catch2 counts assertions instead, and is not compared.
  DeclaredCounts declared;
  SuiteCounts all;
  SuiteCounts direct;
  bool counts_assertions = false;
  bool had_case = false;     // a case below it has been read
  // Its group (-1 until first needed).
  int32_t group = -1;
  // The group of the class name last read in it: the cases of a class come
  // together.
  std::string last_class;
  int32_t last_class_group = -1;
};

// A <testcase> being read.
struct Case {
  std::string name;
  std::string class_name;
  bool has_name = false;
  CaseSigns signs;
  std::optional<int32_t> kind;
  int64_t duration = store::kNoDuration;
  store::Detail detail;
};

class Reader {
 public:
  Reader(const std::string& path, const ResultsPlacement& placement, ImportChanges* changes,
         bool root_only)
      : path_(path), placement_(placement), changes_(changes), root_only_(root_only) {
    // There are no changes when just the root is looked at. Otherwise the three statuses are
    // interned once here rather than for each test.
    if (changes_) {
      pass_ = changes_->Intern(kPassStatus);
      fail_ = changes_->Intern(kFailStatus);
      not_run_ = changes_->Intern(kNotRunStatus);
    }
  }

  com::Status Read(InputFile& file, Progress& progress) {
    COM_RETURN_IF_ERROR(OpenLibxml2());
    // libxml2's global state, made once before any thread parses.
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &Reader::OnStart;
    sax.endElementNs = &Reader::OnEnd;
    sax.characters = &Reader::OnCharacters;
    sax.internalSubset = &Reader::OnDocumentType;
    sax.externalSubset = &Reader::OnDocumentType;
    sax.entityDecl = &Reader::OnEntityDeclaration;
    sax.serror = &Reader::OnError;
    XmlStream stream(file, progress);
    stream_ = &stream;
    // What libxml2 reports without a parser at hand (a text that its
    // encoding cannot convert, a read that failed) comes here too, on this
    // thread, rather than to the terminal.
    xmlSetStructuredErrorFunc(this, &Reader::OnError);
    // A pull parser over the file: it reads as it goes and scans each byte
    // once, where a push parser looks for the end of an open CDATA section,
    // comment or attribute again with every chunk.
    ctxt_ = xmlCreateIOParserCtxt(&sax, this, &Reader::OnRead, nullptr, this,
                                  XML_CHAR_ENCODING_NONE);
    com::Status s;
    if (!ctxt_) {
      s = !stream.status().ok() ? stream.status()
          : stopped_            ? status_
                                : com::Status::OutOfMemory(path_ + ": no memory to read it");
    } else {
      // No network, CDATA as text. HUGE lifts the size limits on one text
      // node and one attribute (a test's message may be tens of MB); the
      // entity limits it also lifts cannot matter, as no document type,
      // and so no entity, is ever read.
      xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOCDATA | XML_PARSE_HUGE);
      xmlParseDocument(ctxt_);
      s = Finish(stream);
      xmlFreeParserCtxt(ctxt_);
      ctxt_ = nullptr;
    }
    xmlSetStructuredErrorFunc(nullptr, nullptr);
    stream_ = nullptr;
    return s;
  }

  bool saw_results_root() const { return saw_results_root_; }
  void set_warnings(Warnings* warnings) { warnings_ = warnings; }

 private:
  com::Status Finish(const XmlStream& stream) {
    // A read that failed, or an import stopped, is what went wrong, whatever
    // libxml2 made of the text ending there.
    if (!stream.status().ok()) return stream.status();
    if (stopped_) return status_;
    if (!saw_root_) return Error(1, 1, "no XML element in it: no test results");
    if (stream.forbidden() > 0 && warnings_) {
      // One warning for the file, the count in its words.
      warnings_->Add("control characters",
                     path_ + ": line " + std::to_string(stream.first_forbidden_line()) +
                         ", column " + std::to_string(stream.first_forbidden_column()) + ": " +
                         std::to_string(stream.forbidden()) +
                         (stream.forbidden() == 1 ? " character" : " characters") +
                         " that XML 1.0 does not allow (control characters such as ESC), "
                         "shown escaped as \\x1B and the like");
    }
    return status_;
  }

  static int OnRead(void* self, char* buffer, int room) {
    Reader& r = Of(self);
    if (r.stopped_) return 0;
    if (r.ctxt_ && r.ctxt_->input) r.stream_->Passed(r.ctxt_->input->line, r.ctxt_->input->col);
    const std::size_t n = r.stream_->Read(buffer, static_cast<std::size_t>(room));
    if (!r.stream_->status().ok()) return -1;
    return static_cast<int>(n);
  }

  com::Status Error(int line, int column, const std::string& what) const {
    return com::Status::InvalidData(path_ + ": line " + std::to_string(line) + ", column " +
                                    std::to_string(column) + ": " + what);
  }

  // The parser's place now, as the file's line and column.
  void Here(int* line, int* column) const {
    *line = 1;
    *column = 1;
    if (!ctxt_ || !ctxt_->input) return;
    stream_->Original(xmlSAX2GetLineNumber(ctxt_), xmlSAX2GetColumnNumber(ctxt_), line, column);
  }

  // Stops the parser with a failure at its current place.
  void Fail(const std::string& what) {
    int line = 0, column = 0;
    Here(&line, &column);
    Stop(Error(line, column, what));
  }
  void Fail(const com::Status& s) { Fail(std::string(s.detail())); }
  // From a SAX callback, where libxml2 lets the parser be stopped.
  void Stop(com::Status s) {
    if (stopped_) return;
    Keep(std::move(s));
    if (ctxt_) xmlStopParser(ctxt_);
  }
  // From an error callback, which may come while libxml2 is amid its own
  // work (switching encodings, growing its input) and must not be pulled
  // from under it: the parse ends as the next read finds no more text.
  void Keep(com::Status s) {
    if (stopped_) return;
    stopped_ = true;
    status_ = std::move(s);
  }

  static Reader& Of(void* self) { return *static_cast<Reader*>(self); }

  static void OnDocumentType(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    Of(self).Fail("a document type declaration (<!DOCTYPE>): test results have none, and it is "
                  "not read");
  }
  static void OnEntityDeclaration(void* self, const xmlChar*, int, const xmlChar*, const xmlChar*,
                                  xmlChar*) {
    Of(self).Fail("an entity declaration: test results have none, and it is not read");
  }

  static void OnError(void* self, xmlErrorPtr error) {
    Reader& r = Of(self);
    if (!error || error->level < XML_ERR_ERROR || r.stopped_) return;
    // libxml2's words, on one line.
    std::string message;
    for (const char* c = error->message ? error->message : "not well-formed"; *c; ++c) {
      if (*c == '\n') {
        if (c[1] != '\0') message += "; ";
      } else {
        message.push_back(*c);
      }
    }
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) {
      message.pop_back();
    }
    int line = 0, column = 0;
    if (error->domain == XML_FROM_PARSER && error->line > 0) {
      r.stream_->Original(error->line, error->int2, &line, &column);
    } else {
      r.Here(&line, &column);
    }
    if (error->domain == XML_FROM_I18N || error->domain == XML_FROM_IO) {
      // libxml2 converts text ahead of where it reads, so the place is
      // where the reading got; the bytes it names are further on.
      r.Keep(r.Error(line, column,
                     "the text further on is not in the encoding the file declares: " + message));
      return;
    }
    // The end of the text reached with elements open: the file stops short
    // of what it opened (a tag that closes the wrong one is no such end).
    const bool at_end = r.stream_->exhausted() && r.ctxt_ && r.ctxt_->input &&
                        r.ctxt_->input->cur >= r.ctxt_->input->end &&
                        error->code != XML_ERR_TAG_NAME_MISMATCH;
    if (at_end && !r.saw_root_) {
      r.Keep(r.Error(line, column,
                     "not well-formed XML: the file ends without a root element (it is cut "
                     "short, or not XML)"));
      return;
    }
    if (at_end && !r.open_.empty()) {
      const Open& outer = r.open_.front();
      r.Keep(r.Error(line, column,
                     "the file ends before <" + std::string(outer.tag) + "> (line " +
                         std::to_string(outer.line) + ", column " + std::to_string(outer.column) +
                         ") is closed: it is cut short"));
      return;
    }
    r.Keep(r.Error(line, column, "not well-formed XML: " + message));
  }

  static void OnStart(void* self, const xmlChar* localname, const xmlChar*, const xmlChar*, int,
                      const xmlChar**, int attribute_count, int, const xmlChar** attributes) {
    Reader& r = Of(self);
    if (r.stopped_) return;
    r.Start(Chars(localname), attribute_count, attributes);
  }

  static void OnEnd(void* self, const xmlChar*, const xmlChar*, const xmlChar*) {
    Reader& r = Of(self);
    if (r.stopped_) return;
    r.End();
  }

  static void OnCharacters(void* self, const xmlChar* chars, int length) {
    Reader& r = Of(self);
    if (r.stopped_) return;
    const std::string_view piece(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length));
    if (r.collecting_) r.property_text_.append(piece);
    if (r.text_ && !r.open_.empty()) {
      const Element at = r.open_.back().element;
      if (at == Element::kMessage || at == Element::kTrace || at == Element::kOutput) {
        r.text_->Append(piece);
      }
    }
  }

  // Attribute `name`'s value as a long text, or none.
  static std::optional<store::LongText> LongAttribute(int count, const xmlChar** attributes,
                                                      std::string_view name) {
    for (int i = 0; i < count; ++i) {
      const xmlChar** a = attributes + 5 * i;
      if (Chars(a[0]) == name && a[1] == nullptr) return BoundedValue(a[3], a[4]);
    }
    return std::nullopt;
  }

  // Attribute `name`'s value into *value; false when it has none.
  static bool Attribute(int count, const xmlChar** attributes, std::string_view name,
                        std::string* value) {
    for (int i = 0; i < count; ++i) {
      // libxml2 passes five pointers for an attribute: local name, prefix, namespace, and the
      // begin and end of its value. One with a prefix, such as "x:name", is not taken for "name".
      const xmlChar** a = attributes + 5 * i;
      if (Chars(a[0]) == name && a[1] == nullptr) {
        AttributeValue(a[3], a[4], value);
        return true;
      }
    }
    value->clear();
    return false;
  }

  void Push(Element element, std::string_view tag) {
    int line = 0, column = 0;
    Here(&line, &column);
    open_.push_back({element, line, column, tag});
  }

  void Start(std::string_view tag, int count, const xmlChar** attributes) {
    const Element parent = open_.empty() ? Element::kIgnored : open_.back().element;
    if (!saw_root_) {
      saw_root_ = true;
      if (tag != "testsuites" && tag != "testsuite") {
        return Fail("the root element is <" + std::string(tag) +
                    ">: JUnit XML test results have <testsuites> or <testsuite>");
      }
      saw_results_root_ = true;
      if (root_only_) return Stop(com::Status::Ok());
    } else if (parent == Element::kIgnored || parent == Element::kProperty) {
      return Push(Element::kIgnored, "");
    }
    if (tag == "testsuite" && (open_.empty() || parent == Element::kSuites || parent == Element::kSuite)) {
      // Each suite may be a level of groups, and groups nest only so deep:
      // a file that nests suites deeper is refused as the suite opens.
      if (++suite_depth_ > ImportChanges::kMaxDepth) {
        return Fail("<testsuite> nested " + std::to_string(suite_depth_) +
                    " deep: groups nest at most " + std::to_string(ImportChanges::kMaxDepth) +
                    " levels");
      }
      Suite suite;
      Attribute(count, attributes, "name", &suite.name);
      Declared(count, attributes, &suite);
      suites_.push_back(std::move(suite));
      SuiteTimestamp(count, attributes);
      return Push(Element::kSuite, "testsuite");
    }
    if (tag == "testsuites" && open_.empty()) {
      Suite suite;
      Declared(count, attributes, &suite);
      suites_.push_back(std::move(suite));
      SuiteTimestamp(count, attributes);
      return Push(Element::kSuites, "testsuites");
    }
    if (tag == "testcase" && (parent == Element::kSuites || parent == Element::kSuite)) {
      return StartCase(count, attributes);
    }
    if (tag == "properties" &&
        (parent == Element::kSuites || parent == Element::kSuite || parent == Element::kCase)) {
      return Push(Element::kProperties, "properties");
    }
    if (tag == "property" && parent == Element::kProperties) return StartProperty(count, attributes);
    if (parent == Element::kCase) {
      store::Element element{};
      if (MessageElement(tag, &element)) return StartMessage(element, count, attributes);
      if (tag == "system-out" || tag == "system-err") {
        output_is_err_ = tag == "system-err";
        text_ = &text_buffer_;
        text_->Start();
        return Push(Element::kOutput, "");
      }
    }
    if (parent == Element::kMessage && tag == "stackTrace") {
      text_ = &trace_buffer_;
      text_->Start();
      return Push(Element::kTrace, "");
    }
    Push(Element::kIgnored, "");
  }

  void StartMessage(store::Element element, int count, const xmlChar** attributes) {
    case_.signs.Saw(element);
    store::Message message;
    message.element = element;
    message.type = LongAttribute(count, attributes, "type");
    message.message = LongAttribute(count, attributes, "message");
    case_.detail.messages.push_back(std::move(message));
    trace_buffer_.Start();
    text_ = &text_buffer_;
    text_->Start();
    Push(Element::kMessage, "");
  }

  void StartCase(int count, const xmlChar** attributes) {
    // The case's texts keep their room from case to case.
    case_.signs = {};
    case_.kind.reset();
    case_.duration = store::kNoDuration;
    case_.detail = {};
    case_.has_name = Attribute(count, attributes, "name", &case_.name) && !case_.name.empty();
    if (!case_.has_name) return Fail("<testcase> without a name");
    Attribute(count, attributes, "classname", &case_.class_name);
    if (Attribute(count, attributes, "status", &scratch_)) case_.signs.Status(scratch_);
    if (Attribute(count, attributes, "result", &scratch_)) case_.signs.Result(scratch_);
    if (Attribute(count, attributes, "disabled", &scratch_)) case_.signs.Disabled(scratch_);
    if (Attribute(count, attributes, "time", &scratch_)) {
      std::string why;
      int64_t micros = 0;
      if (ParseSeconds(scratch_, &micros, &why)) {
        case_.duration = micros;
      } else if (warnings_) {
        warnings_->Add("duration", Place() + "<testcase name=" + Quoted(case_.name) + "> time=" +
                                       Quoted(scratch_) + ": " + why +
                                       "; the case is kept without a duration");
      }
    }
    case_.detail.file = LongAttribute(count, attributes, "file");
    if (Attribute(count, attributes, "line", &scratch_)) {
      int64_t line = 0;
      std::string why;
      if (ParseLine(scratch_, &line)) case_.detail.line = line;
    }
    for (Suite& suite : suites_) suite.had_case = true;
    Push(Element::kCase, "testcase");
  }

  static void Count(const SuiteCounts& one, SuiteCounts* to) {
    to->tests += one.tests;
    to->failures += one.failures;
    to->errors += one.errors;
    to->skipped += one.skipped;
    to->disabled += one.disabled;
  }

  static bool ParseLine(std::string_view text, int64_t* line) {
    if (text.empty() || text.size() > 12) return false;
    int64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    *line = v;
    return true;
  }

  // "FILE: line L, column C: " for the parser's place now.
  std::string Place() const {
    int line = 0, column = 0;
    Here(&line, &column);
    return path_ + ": line " + std::to_string(line) + ", column " + std::to_string(column) + ": ";
  }

  // A suite's timestamp (when it ran) for the run's time.
  void SuiteTimestamp(int count, const xmlChar** attributes) {
    if (!changes_ || !Attribute(count, attributes, "timestamp", &scratch_) || scratch_.empty()) return;
    int64_t micros = 0;
    std::string why;
    if (store::ParseIsoTime(scratch_, &micros, &why)) {
      // GoogleTest writes the start of the epoch, in its local time, for
      // a suite that did not run: no time at all.
      constexpr int64_t kDay = int64_t{86'400} * 1'000'000;
      if (micros > -kDay && micros < kDay) return;
      changes_->SawTime(micros);
    } else if (warnings_) {
      warnings_->Add("timestamp", Place() + "timestamp=" + Quoted(scratch_) + ": " + why +
                                      "; it does not count for the run's time");
    }
  }

  // A suite's counts as its attributes say them (a count that is no whole
  // number is none).
  void Declared(int count, const xmlChar** attributes, Suite* suite) {
    const auto read = [&](std::string_view name, std::optional<int64_t>* out) {
      int64_t n = 0;
      if (Attribute(count, attributes, name, &scratch_) && ParseLine(scratch_, &n)) *out = n;
    };
    read("tests", &suite->declared.tests);
    read("failures", &suite->declared.failures);
    read("errors", &suite->declared.errors);
    read("skipped", &suite->declared.skipped);
    read("disabled", &suite->declared.disabled);
    // Catch2's reporter: hostname "tbd", and a random-seed property.
    if (Attribute(count, attributes, "hostname", &scratch_) && scratch_ == "tbd") {
      suite->counts_assertions = true;
    }
  }

  // Each count a suite says that its cases do not have, counted either way
  // (SuiteCounts): a warning naming the suite and both.
  void CheckCounts(const Suite& suite, const Open& at) {
    if (!warnings_ || suite.counts_assertions) return;
    const DeclaredCounts& d = suite.declared;
    std::string said, found;
    const auto check = [&](const char* name, const std::optional<int64_t>& declared, int64_t all,
                           int64_t direct, const char* noun) {
      if (!declared || *declared == all || *declared == direct) return;
      said += std::string(said.empty() ? "" : " ") + name + "=\"" + std::to_string(*declared) + "\"";
      found += std::string(found.empty() ? "" : ", ") + std::to_string(all) + " " +
               (std::string_view(noun) == "tests" && all == 1 ? "test" : noun);
    };
    const auto skipped = [&](const SuiteCounts& c) { return d.disabled ? c.skipped - c.disabled : c.skipped; };
    check("tests", d.tests, suite.all.tests, suite.direct.tests, "tests");
    check("failures", d.failures, suite.all.failures, suite.direct.failures, "failed");
    check("errors", d.errors, suite.all.errors, suite.direct.errors, "with an error");
    check("skipped", d.skipped, skipped(suite.all), skipped(suite.direct), "skipped");
    check("disabled", d.disabled, suite.all.disabled, suite.direct.disabled, "disabled");
    if (said.empty()) return;
    const std::string what = "<" + std::string(at.tag) + (suite.name.empty() ? "" : " name=" + Quoted(suite.name)) + ">";
    warnings_->Add("suite counts", path_ + ": line " + std::to_string(at.line) + ", column " +
                                       std::to_string(at.column) + ": " + what + " says " + said +
                                       ", but its cases are " + found);
  }

  void StartProperty(int count, const xmlChar** attributes) {
    Push(Element::kProperty, "property");
    if (Attribute(count, attributes, "name", &scratch_) && scratch_ == "random-seed" &&
        open_[open_.size() - 3].element != Element::kCase) {
      suites_.back().counts_assertions = true;
    }
    if (!Attribute(count, attributes, "name", &scratch_) || !EqualsIgnoringCase(scratch_, "kind")) {
      return;
    }
    property_line_ = open_.back().line;
    property_column_ = open_.back().column;
    if (Attribute(count, attributes, "value", &scratch_)) {
      SetKind(scratch_);
    } else {
      // The value as the element's text, as some tools write long values.
      collecting_ = true;
      property_text_.clear();
    }
  }

  void SetKind(const std::string& value) {
    // The owner of the <properties> that holds this <property>.
    const Element owner = open_[open_.size() - 3].element;
    int32_t kind = 0;
    if (!ParseTestKind(value, &kind)) {
      return Stop(Error(property_line_, property_column_,
                        "<property name=\"kind\">: " + Quoted(value) + " is not a kind (" +
                            std::string(kTestKindChoices) + ")"));
    }
    std::optional<int32_t>& slot = owner == Element::kCase ? case_.kind : suites_.back().kind;
    if (slot) {
      return Stop(Error(property_line_, property_column_,
                        "a second <property name=\"kind\"> of the same <" +
                            std::string(open_[open_.size() - 3].tag) + ">"));
    }
    if (owner != Element::kCase && suites_.back().had_case) {
      return Stop(Error(property_line_, property_column_,
                        "<property name=\"kind\"> after test cases of its <" +
                            std::string(open_[open_.size() - 3].tag) +
                            ">: it must come before the cases it is for"));
    }
    slot = kind;
  }

  void End() {
    const Element element = open_.back().element;
    if (element == Element::kMessage) {
      store::Message& message = case_.detail.messages.back();
      // Surefire's reruns keep the trace in a <stackTrace> of their own,
      // amid blanks that are no text of the element's.
      std::optional<store::LongText> own = text_buffer_.blank() ? std::nullopt : text_buffer_.Take();
      std::optional<store::LongText> nested = trace_buffer_.blank() ? std::nullopt : trace_buffer_.Take();
      message.trace = nested ? std::move(nested) : std::move(own);
      text_ = nullptr;
    } else if (element == Element::kTrace) {
      text_ = &text_buffer_;
    } else if (element == Element::kOutput) {
      std::optional<store::LongText> out = text_buffer_.empty() ? std::nullopt : text_buffer_.Take();
      (output_is_err_ ? case_.detail.system_err : case_.detail.system_out) = std::move(out);
      text_ = nullptr;
    } else if (element == Element::kProperty && collecting_) {
      collecting_ = false;
      SetKind(property_text_);
      if (stopped_) return;
    } else if (element == Element::kCase) {
      EndCase();
      if (stopped_) return;
    } else if (element == Element::kSuite || element == Element::kSuites) {
      if (element == Element::kSuite) --suite_depth_;
      const Suite& suite = suites_.back();
      CheckCounts(suite, open_.back());
      if (suites_.size() > 1) {
        // To the suite around it, one of its own: failed or skipped when
        // any of its own cases was.
        SuiteCounts& parent = suites_[suites_.size() - 2].direct;
        ++parent.tests;
        parent.failures += suite.direct.failures > 0;
        parent.errors += suite.direct.errors > 0;
        parent.skipped += suite.direct.skipped > 0;
        parent.disabled += suite.direct.disabled > 0;
      }
      suites_.pop_back();
    }
    open_.pop_back();
  }

  // The group `name` below `group`, unless it only repeats the group's name.
  com::Status Descend(int32_t group, std::string_view name, int32_t* out) {
    std::u16string& level = name_;
    LevelName(name, &level);
    // A suite "Billing" read into the group "Billing" stays there instead of making
    // "Billing/Billing". The top, -1, has no name to compare.
    if (level.empty() || (group >= 0 && changes_->group_name(group) == level)) {
      *out = group;
      return com::Status::Ok();
    }
    return changes_->Group(group, level, out);
  }

  // The group that suite `s` (an index into suites_) lies in, and its own,
  // each made when first needed: a suite whose class names take its place
  // has no group of its own.
  com::Status ParentGroup(std::size_t s, int32_t* group) {
    if (s == 0) {
      *group = placement_.into;
      return com::Status::Ok();
    }
    return SuiteGroup(s - 1, group);
  }
  com::Status SuiteGroup(std::size_t s, int32_t* group) {
    // The nearest suite around it that has its group already, then each
    // below it down to `s`: suites nest as deep as the file has them, and
    // this costs no stack for it.
    std::size_t first = s + 1;
    while (first > 0 && suites_[first - 1].group < 0) --first;
    for (std::size_t k = first; k <= s; ++k) {
      const int32_t parent = k == 0 ? placement_.into : suites_[k - 1].group;
      COM_RETURN_IF_ERROR(Descend(parent, suites_[k].name, &suites_[k].group));
    }
    *group = suites_[s].group;
    return com::Status::Ok();
  }

  com::Status CaseGroup(int32_t* group) {
    const std::size_t s = suites_.size() - 1;
    Suite& suite = suites_[s];
    const std::string& name = case_.class_name;
    // Spares splitting the name and looking up its levels again for a run of cases of one class.
    if (suite.last_class_group >= 0 && suite.last_class == name) {
      *group = suite.last_class_group;
      return com::Status::Ok();
    }
    // A class name that is missing, repeats the case's name or reads like a sentence gives no
    // levels; the case lies in the suite's own group.
    if (name.empty() || name == case_.name || HoldsSpace(name)) return SuiteGroup(s, group);
    int32_t g = -1;
    // With suite and class both "shop.CartTest", the levels "shop" and "CartTest" start beside the
    // suite, not inside a group "shop.CartTest" that would say the same again.
    COM_RETURN_IF_ERROR(RepeatsSuite(name, suite.name) ? ParentGroup(s, &g) : SuiteGroup(s, &g));
    for (std::string_view level : ClassLevels(name)) COM_RETURN_IF_ERROR(Descend(g, level, &g));
    suite.last_class = name;
    suite.last_class_group = g;
    *group = g;
    return com::Status::Ok();
  }

  void EndCase() {
    int32_t group = -1;
    if (com::Status s = CaseGroup(&group); !s.ok()) {
      return Fail("<testcase name=" + Quoted(case_.name) + ">: " + std::string(s.detail()));
    }
    int32_t kind = placement_.kind;
    if (case_.kind) {
      kind = *case_.kind;
    } else {
      for (auto it = suites_.rbegin(); it != suites_.rend(); ++it) {
        if (it->kind) {
          kind = *it->kind;
          break;
        }
      }
    }
    const std::u16string_view status_text = StatusOf(case_.signs);
    const model::TextId status = status_text == kFailStatus      ? fail_
                                 : status_text == kNotRunStatus ? not_run_
                                                                : pass_;
    // A case that did not run by its attributes alone keeps what they say
    // as its reason.
    if (case_.signs.marked_not_run() && !case_.signs.skipped) {
      store::Message reason;
      reason.element = store::Element::kSkipped;
      reason.message = store::LongText{NotRunReason(case_.signs), 0};
      case_.detail.messages.push_back(std::move(reason));
    }
    LevelName(case_.name, &name_);
    const int32_t item = changes_->Item(group, name_);
    SuiteCounts one;
    one.tests = 1;
    one.failures = case_.signs.failure || case_.signs.status_fail;
    one.errors = case_.signs.error;
    one.skipped = status_text == kNotRunStatus;
    one.disabled = OutcomeOf(case_.signs) == store::Outcome::kDisabled;
    for (Suite& suite : suites_) Count(one, &suite.all);
    Count(one, &suites_.back().direct);
    // One record and one result per test of a run, whatever the file
    // repeats: the last case's, with the cases counted as attempts.
    changes_->SetTest(item, kind, status);
    const bool again = changes_->AddResult(item, status, kind, OutcomeOf(case_.signs),
                                           case_.duration, std::move(case_.detail),
                                           AttemptsOf(case_.signs));
    if (again && warnings_) {
      warnings_->Add("repeated tests",
                     Place() + "<testcase name=" + Quoted(case_.name) +
                         "> names a test that an earlier case of the run named: the run keeps "
                         "one result per test, the last, and counts each case as an attempt");
    }
  }

  const std::string& path_;
  const ResultsPlacement placement_;
  ImportChanges* const changes_;
  const bool root_only_;
  xmlParserCtxtPtr ctxt_ = nullptr;
  com::Status status_;
  bool stopped_ = false;
  XmlStream* stream_ = nullptr;
  bool saw_root_ = false;
  bool saw_results_root_ = false;
  std::vector<Open> open_;
  std::vector<Suite> suites_;
  int suite_depth_ = 0;  // of <testsuite> elements open
  Case case_;
  bool collecting_ = false;
  std::string property_text_;
  // Where the characters of the element being read go, if anywhere: a
  // message's or an output's text, or a rerun's <stackTrace>.
  BoundedText* text_ = nullptr;
  BoundedText text_buffer_;
  BoundedText trace_buffer_;
  bool output_is_err_ = false;
  Warnings* warnings_ = nullptr;
  // Room for texts of every element, kept from one to the next.
  std::string scratch_;
  std::u16string name_;
  int property_line_ = 0;
  int property_column_ = 0;
  model::TextId pass_ = model::kNullText;
  model::TextId fail_ = model::kNullText;
  model::TextId not_run_ = model::kNullText;
};

}  // namespace

com::Status ReadJUnitXml(InputFile& file, const ResultsPlacement& placement, Progress& progress,
                         ImportChanges* changes) {
  Reader reader(file.path(), placement, changes, false);
  reader.set_warnings(placement.warnings);
  return reader.Read(file, progress);
}

com::Status IsJUnitXml(InputFile& file, bool* holds_results) {
  *holds_results = false;
  Progress unwatched;
  Reader reader(file.path(), {}, nullptr, true);
  const com::Status s = reader.Read(file, unwatched);
  // A failed read is passed on. A malformed file or another root is an answer, not a failure: it
  // holds no results. A file broken after its root still counts as results, and its error shows
  // when it is read in full.
  if (s.Is(com::code::kIoError)) return s;
  *holds_results = reader.saw_results_root();
  return com::Status::Ok();
}

}  // namespace kiv::import
