/*
 * Packs the details of an import's results into flat arrays and unpacks them again. AddDetail
 * passes each text through AddText, which brings it into the history's form and stores equal ones
 * once; messages and details then hold only indices, 0 standing for an absent text. DetailAt
 * follows the same indices back.
 */
#include "kiv/store/new_run.h"

#include <functional>
#include <utility>

#include "com/text.h"
#include "com/utf8.h"

namespace kiv::store {

// Plain ASCII passes without an allocation. The first zero or non-ASCII byte settles the whole
// text: a zero anywhere refuses it, otherwise a strict decode decides. One unit per byte is room
// enough, as UTF-8 never decodes to more units than it has bytes.
bool IsHistoryText(std::string_view text) {
  for (unsigned char c : text) {
    if (c == 0 || c >= 0x80) {
      if (text.find('\0') != std::string_view::npos) return false;
      std::u16string units(text.size(), u'\0');
      return com::utf8::DecodeStrict(text, units.data()) != com::utf8::kMalformed;
    }
  }
  return true;
}

std::string AsHistoryText(std::string text) {
  if (IsHistoryText(text)) return text;
  std::u16string decoded(com::Text::FromUtf8(text).view());
  for (char16_t& c : decoded) {
    if (c == u'\0') c = u'\uFFFD';
  }
  return com::Text(decoded).ToUtf8();
}

uint32_t NewRun::AddText(const std::optional<LongText>& given) {
  if (!given) return 0;
  // Declared out here because `text` may point into it until the bytes are appended below.
  std::string cleaned;
  std::string_view text = given->text;
  if (!IsHistoryText(text)) {
    cleaned = AsHistoryText(given->text);
    text = cleaned;
  }
  const uint64_t hash = std::hash<std::string_view>()(text) ^ static_cast<uint64_t>(given->cut);
  const auto [begin, end] = text_of_hash_.equal_range(hash);
  for (auto it = begin; it != end; ++it) {
    // The hash only proposes candidates. The cut count must match too, since two long texts can
    // share their kept bytes and differ in how much was left out.
    if (this->text(it->second) == text && cut(it->second) == given->cut) return it->second;
  }
  // Slot 0 is taken from the start, so the first text gets 1, and a text that is present but empty
  // still differs from none.
  const auto t = static_cast<uint32_t>(spans_.size());
  spans_.push_back({bytes_.size(), static_cast<uint32_t>(text.size()), given->cut});
  bytes_.append(text);
  text_of_hash_.emplace(hash, t);
  return t;
}

uint32_t NewRun::AddDetail(const Detail& detail) {
  DetailRef ref;
  ref.first_message = static_cast<uint32_t>(messages_.size());
  ref.messages = static_cast<uint32_t>(detail.messages.size());
  for (const Message& m : detail.messages) {
    // AddText leaves messages_ alone, so a detail's messages stay adjacent and a start and a count
    // describe them.
    messages_.push_back({static_cast<int32_t>(m.element), AddText(m.type), AddText(m.message), AddText(m.trace)});
  }
  ref.file = AddText(detail.file);
  ref.system_out = AddText(detail.system_out);
  ref.system_err = AddText(detail.system_err);
  ref.has_line = detail.line.has_value();
  ref.line = detail.line.value_or(0);
  details_.push_back(ref);
  return static_cast<uint32_t>(details_.size() - 1);
}

Detail NewRun::DetailAt(uint32_t d) const {
  const DetailRef& ref = details_[d];
  const auto text = [&](uint32_t t) -> std::optional<LongText> {
    if (t == 0) return std::nullopt;
    return LongText{std::string(this->text(t)), cut(t)};
  };
  Detail out;
  for (uint32_t m = ref.first_message; m < ref.first_message + ref.messages; ++m) {
    const MessageRef& message = messages_[m];
    out.messages.push_back({static_cast<Element>(message.element), text(message.type), text(message.message),
                            text(message.trace)});
  }
  out.file = text(ref.file);
  // The flag, not the number, tells whether there is a line, so a line given as 0 survives.
  if (ref.has_line) out.line = ref.line;
  out.system_out = text(ref.system_out);
  out.system_err = text(ref.system_err);
  return out;
}

}  // namespace kiv::store
