#include "kiv/model/json_fields.h"

#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

#include "com/quoted_value.h"

namespace kiv::model::json_fields {
namespace {

using nlohmann::json;

// Levels kept at each end of a shortened path.
constexpr std::size_t kPathEnds = 3;
// Bytes kept at each end of a path still long after that.
constexpr std::size_t kPathEndBytes = 60;

// "a.b[0].c" as its levels "a", "b[0]", "c" (a key with a dot in it counts
// as two levels, which only changes where a long path is cut).
std::vector<std::string_view> Levels(std::string_view field) {
  std::vector<std::string_view> levels;
  while (!field.empty()) {
    const std::size_t dot = field.find('.');
    levels.push_back(field.substr(0, dot));
    if (dot == std::string_view::npos) break;
    field.remove_prefix(dot + 1);
  }
  return levels;
}

std::string Shortened(const std::string& field) {
  const std::vector<std::string_view> levels = Levels(field);
  std::string out = field;
  if (levels.size() > 2 * kPathEnds + 1) {
    out.clear();
    for (std::size_t i = 0; i < kPathEnds; ++i) out += std::string(levels[i]) + ".";
    out += "(" + std::to_string(levels.size() - 2 * kPathEnds) + " levels more)";
    for (std::size_t i = levels.size() - kPathEnds; i < levels.size(); ++i) {
      out += "." + std::string(levels[i]);
    }
  }
  // Levels that are long themselves (lists in lists, a long key).
  if (out.size() > 2 * kPathEndBytes + 16) {
    out = out.substr(0, kPathEndBytes) + "..." + out.substr(out.size() - kPathEndBytes);
  }
  return out;
}

// A document handed out byte by byte, as the parser's input iterator.
class SourceIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  SourceIterator() = default;  // the end
  explicit SourceIterator(JsonSource* source) : source_(source) { Fill(); }

  const char& operator*() const { return piece_[at_]; }
  SourceIterator& operator++() {
    if (++at_ == piece_.size()) Fill();
    return *this;
  }
  SourceIterator operator++(int) {
    SourceIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const SourceIterator& a, const SourceIterator& b) {
    return a.source_ == b.source_;
  }

 private:
  void Fill() {
    at_ = 0;
    piece_ = source_ ? source_->Next() : std::string_view();
    if (piece_.empty()) source_ = nullptr;  // the end
  }

  JsonSource* source_ = nullptr;
  std::string_view piece_;
  std::size_t at_ = 0;
};

class TextSource final : public JsonSource {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  std::string_view Next() override { return std::exchange(text_, std::string_view()); }

 private:
  std::string_view text_;
};

// Builds the document as the parser reads it, knowing at every moment the
// path of the value being read, so that an error the parser reports after
// the syntax (a number out of range) names its field.
class Builder {
 public:
  explicit Builder(json* root) : root_(root) {}

  bool null() { return Add(nullptr); }
  bool boolean(bool value) { return Add(value); }
  bool number_integer(json::number_integer_t value) { return Add(value); }
  bool number_unsigned(json::number_unsigned_t value) { return Add(value); }
  bool number_float(json::number_float_t value, const std::string&) { return Add(value); }
  bool string(std::string& value) { return Add(std::move(value)); }
  bool binary(json::binary_t& value) { return Add(std::move(value)); }
  bool start_object(std::size_t) { return Open(json::object()); }
  bool key(std::string& key) {
    open_.back().key = key;
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_array() { return Close(); }

  bool parse_error(std::size_t, const std::string& last_token,
                   const nlohmann::detail::exception& e) {
    if (!error_.ok()) return false;  // the first one counts
    if (e.id == 406) {  // out_of_range: a number beyond a double
      error_ = Error(Path(), "number out of range: " + com::ValueExcerpt(last_token));
      return false;
    }
    // what() starts with the library's own tag, "[json.exception.parse_error.101] ".
    std::string_view message = e.what();
    if (const auto end = message.find("] "); message.starts_with("[") && end != message.npos) {
      message.remove_prefix(end + 2);
    }
    // The library quotes the token it read last, which may be a string of
    // any length.
    std::string said(message);
    constexpr std::string_view kLastRead = "; last read: ";
    if (const std::size_t at = said.find(kLastRead); at != std::string::npos &&
                                                     said.size() >= at + kLastRead.size() + 2 &&
                                                     said[at + kLastRead.size()] == '\'' &&
                                                     said.ends_with('\'')) {
      const std::size_t token = at + kLastRead.size() + 1;
      said = said.substr(0, at + kLastRead.size()) +
             com::QuotedValue(std::string_view(said).substr(token, said.size() - 1 - token), '\'');
    }
    error_ = com::Status::InvalidData("not JSON: " + said);
    return false;
  }

  const com::Status& error() const { return error_; }

 private:
  struct Open_ {
    json* node;       // an object or a list, in the document
    std::string key;  // an object's key being read
  };

  // Where the next value goes: the document, a list's end or an object's key.
  json* Slot() {
    if (open_.empty()) return root_;
    Open_& parent = open_.back();
    if (parent.node->is_array()) {
      parent.node->push_back(nullptr);
      return &parent.node->back();
    }
    return &(*parent.node)[parent.key];
  }
  bool Add(json value) {
    *Slot() = std::move(value);
    return true;
  }
  bool Open(json container) {
    if (open_.size() >= static_cast<std::size_t>(kMaxNesting)) {
      error_ = Error(Path(), "nested deeper than " + std::to_string(kMaxNesting) + " levels");
      return false;
    }
    json* slot = Slot();
    *slot = std::move(container);
    // Stays valid while it is open: nothing is added to its parent meanwhile.
    open_.push_back({slot, {}});
    return true;
  }
  bool Close() {
    open_.pop_back();
    return true;
  }

  // The path of the value being read.
  std::string Path() const {
    std::string path;
    for (std::size_t i = 0; i < open_.size(); ++i) {
      const Open_& o = open_[i];
      if (o.node->is_array()) {
        // An open child has been added already; the value being read not yet.
        const std::size_t size = o.node->size();
        path = Index(path, i + 1 < open_.size() && size > 0 ? size - 1 : size);
      } else {
        path = Field(path, o.key);
      }
    }
    return path;
  }

  json* root_;
  std::vector<Open_> open_;
  com::Status error_;
};

}  // namespace

std::string Field(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

std::string Index(const std::string& parent, std::size_t i) {
  return (parent.empty() ? std::string("(top)") : parent) + "[" + std::to_string(i) + "]";
}

com::Status Error(const std::string& field, std::string_view what) {
  return com::Status::InvalidData((field.empty() ? std::string("(top)") : Shortened(field)) +
                                  ": " + std::string(what));
}

com::Status CheckObject(const nlohmann::json& value, const std::string& field,
                        std::initializer_list<std::string_view> known) {
  if (!value.is_object()) return Error(field, "not an object");
  for (const auto& [key, unused] : value.items()) {
    bool listed = false;
    for (std::string_view k : known) listed = listed || key == k;
    if (!listed) return Error(Field(field, key), "unknown field");
  }
  return com::Status::Ok();
}

com::Status Parse(JsonSource& source, nlohmann::json* out) {
  json document;
  Builder builder(&document);
  const bool parsed = json::sax_parse(SourceIterator(&source), SourceIterator(), &builder);
  if (!parsed) {
    return builder.error().ok() ? com::Status::InvalidData("not JSON") : builder.error();
  }
  *out = std::move(document);
  return com::Status::Ok();
}

com::Status ParseText(std::string_view text, nlohmann::json* out) {
  TextSource source(text);
  return Parse(source, out);
}

}  // namespace kiv::model::json_fields
