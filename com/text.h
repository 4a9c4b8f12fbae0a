// Text: an immutable counted string of 16-bit characters (UTF-16 code units).
//
// Texts are what the object model passes for every string: host records'
// statuses, menu names, chart titles. A text may be null (never given) or
// hold zero or more characters. The null text and the empty text compare
// equal, because callers treat a missing string as an empty one; is_null()
// still tells them apart for code that must keep the difference (a store that
// saves texts as given).
//
// Comparison is exact over the whole text: same length, same code units. No
// trimming, no case folding, no locale.
//
// Copies share one buffer and cost a counter increment, so texts can be
// returned by value from hot paths. Like every object of the model, a text
// belongs to the thread that made it: the counter is not atomic.
#ifndef TALLYSCOPE_COM_TEXT_H_
#define TALLYSCOPE_COM_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace com {

class Text {
 public:
  // The null text.
  Text() noexcept = default;
  // A text holding exactly these characters; never null, even when empty.
  Text(std::u16string_view chars);  // NOLINT: texts are made from literals everywhere
  Text(const char16_t* chars) : Text(std::u16string_view(chars)) {}  // NOLINT

  // Decodes UTF-8; each malformed sequence becomes U+FFFD.
  static Text FromUtf8(std::string_view utf8);
  // Encodes as UTF-8; an unpaired surrogate becomes U+FFFD.
  std::string ToUtf8() const;

  Text(const Text& other) noexcept : rep_(other.rep_) {
    if (rep_) ++rep_->refs;
  }
  Text(Text&& other) noexcept : rep_(other.rep_) { other.rep_ = nullptr; }
  Text& operator=(const Text& other) noexcept {
    Text copy(other);
    std::swap(rep_, copy.rep_);
    return *this;
  }
  Text& operator=(Text&& other) noexcept {
    std::swap(rep_, other.rep_);
    return *this;
  }
  ~Text() {
    if (rep_ && --rep_->refs == 0) Free(rep_);
  }

  bool is_null() const { return rep_ == nullptr; }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return rep_ ? static_cast<std::size_t>(rep_->size) : 0; }
  // Never null; the characters are followed by a zero code unit.
  const char16_t* data() const { return rep_ ? rep_->chars : u""; }
  std::u16string_view view() const { return {data(), size()}; }
  char16_t operator[](std::size_t i) const { return data()[i]; }

  friend bool operator==(const Text& a, const Text& b) {
    return a.rep_ == b.rep_ || a.view() == b.view();
  }
  friend bool operator==(const Text& a, std::u16string_view b) { return a.view() == b; }
  // In one pass, without measuring `b` first: texts are compared with
  // literals once per item a report counts.
  friend bool operator==(const Text& a, const char16_t* b) {
    const char16_t* chars = a.data();
    const std::size_t size = a.size();
    for (std::size_t i = 0; i < size; ++i) {
      if (b[i] != chars[i] || b[i] == u'\0') return false;
    }
    return b[size] == u'\0';
  }

  // Concatenation; a null side counts as empty, the result is never null.
  friend Text operator+(const Text& a, const Text& b);

 private:
  struct Rep {
    int32_t refs;
    int32_t size;
    char16_t chars[1];
  };
  static void Free(Rep* rep);

  Rep* rep_ = nullptr;
};

// Prints the text as UTF-8 (for test failure messages and logs).
std::ostream& operator<<(std::ostream& out, const Text& text);

}  // namespace com

#endif  // TALLYSCOPE_COM_TEXT_H_
