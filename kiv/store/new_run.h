// NewRun: the run an import of test results adds to a repository, as the
// import hands it to the store with the repository it builds (contents.h).
//
// A result belongs to an item of those contents (by index) and names its
// status by the contents' text ids, so that the store writes it beside the
// item's records in the same transaction. Results are kept in columns, a
// few dozen bytes each, because an import may read millions of cases; the
// details, which most passing tests have none of, are kept apart and named
// by index (0: none), their texts once each, by content, in one buffer: a
// million failures of one type keep the type's name once, and no detail is
// an object of its own. Texts are kept as the history keeps them (history.h:
// without U+0000, as UTF-8).
#ifndef TALLYSCOPE_KIV_STORE_NEW_RUN_H_
#define TALLYSCOPE_KIV_STORE_NEW_RUN_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kiv/model/model.h"
#include "kiv/store/history.h"

namespace kiv::store {

inline constexpr int64_t kNoDuration = -1;

// How a result's test compares with its latest result before the run: no
// result before (a new test), another status, or the same.
enum class TestChange : uint8_t { kNew, kChanged, kUnchanged };

// A text as the history keeps it, in a file as on a server: UTF-8 without
// U+0000 (which a server's text cannot hold), each byte that is no UTF-8
// and each U+0000 as U+FFFD, so that both give the same answers.
bool IsHistoryText(std::string_view text);
std::string AsHistoryText(std::string text);

class NewRun {
 public:
  // A text of the details (0: none), a message and a detail, by index.
  struct MessageRef {
    int32_t element = 0;
    uint32_t type = 0;
    uint32_t message = 0;
    uint32_t trace = 0;
  };
  struct DetailRef {
    uint32_t first_message = 0;
    uint32_t messages = 0;
    uint32_t file = 0;
    uint32_t system_out = 0;
    uint32_t system_err = 0;
    bool has_line = false;
    int64_t line = 0;
  };

  int64_t time = 0;      // run_time.h
  int64_t imported = 0;  // when the import began
  std::string label;
  std::vector<std::string> files;

  // One result per item, in the order they were added.
  std::vector<int32_t> item;
  std::vector<model::TextId> status;
  std::vector<int32_t> kind;
  std::vector<uint8_t> outcome;   // Outcome
  std::vector<int64_t> duration;  // microseconds; kNoDuration: none
  std::vector<int32_t> attempts;
  std::vector<uint32_t> detail;  // AddDetail's index, 0: none

  // Where the store says, as it writes the run, how each result's test
  // compares with its latest result before (by result, as above); null
  // when no one asks.
  std::vector<TestChange>* changes = nullptr;

  std::size_t size() const { return item.size(); }

  // Keeps `detail` (which must not be empty) and answers its index.
  uint32_t AddDetail(const Detail& detail);
  std::size_t detail_count() const { return details_.size(); }  // [0] is unused
  const DetailRef& detail_at(uint32_t d) const { return details_[d]; }
  const MessageRef& message_at(uint32_t m) const { return messages_[m]; }
  std::size_t text_count() const { return spans_.size(); }  // [0] is none
  // Text `t` (t > 0): the bytes kept and the bytes cut.
  std::string_view text(uint32_t t) const {
    return std::string_view(bytes_).substr(spans_[t].begin, spans_[t].size);
  }
  int64_t cut(uint32_t t) const { return spans_[t].cut; }
  // Detail `d` whole, as the history gives one back.
  Detail DetailAt(uint32_t d) const;

 private:
  struct Span {
    uint64_t begin = 0;
    uint32_t size = 0;
    int64_t cut = 0;
  };
  uint32_t AddText(const std::optional<LongText>& text);

  std::string bytes_;
  std::vector<Span> spans_ = std::vector<Span>(1);
  std::unordered_multimap<uint64_t, uint32_t> text_of_hash_;
  std::vector<MessageRef> messages_;
  std::vector<DetailRef> details_ = std::vector<DetailRef>(1);
};

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_NEW_RUN_H_
