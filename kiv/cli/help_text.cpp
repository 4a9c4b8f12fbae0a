/*
 * Lays out help text in layers: Words splits text at blanks, Fill packs the words into lines, and
 * FillParagraphs and HangingItem decide where those lines start. FillParagraphs cuts its text into
 * blocks and copies a block as it stands or hands it to FillBlock, which keeps list items apart.
 * The words are views into the caller's text, so that text has to outlive them. HelpWidth finds
 * the width to pass in; the filling functions take it as given.
 */
#include "kiv/cli/help_text.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "kiv/cli/command.h"

namespace kiv::cli {
namespace {

constexpr std::size_t kDefaultWidth = 80;
constexpr std::size_t kNarrowest = 40;

std::size_t Characters(std::string_view utf8) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code
  // points: "é" is two bytes and counts as 1.
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t')) ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ' && text[end] != '\n' && text[end] != '\t') ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// `words` filled into lines of at most `width` characters, the first
// starting after `first` (already `used` characters wide), the others
// after `indent` blanks. A word longer than a line gets a line of its own.
std::string Fill(const std::vector<std::string_view>& words, std::string first, std::size_t used,
                 std::size_t indent, std::size_t width) {
  std::string out = std::move(first);
  std::size_t column = used;
  bool line_empty = true;
  for (std::string_view word : words) {
    const std::size_t size = Characters(word);
    // An empty line is never broken, so a word wider than the line runs past the width instead of
    // leaving a blank line before it.
    if (!line_empty && column + 1 + size > width) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
      line_empty = true;
    }
    if (!line_empty) {
      out += ' ';
      ++column;
    }
    out += word;
    column += size;
    line_empty = false;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + '\n';
}

}  // namespace

std::size_t HelpWidth(int fd) {
  std::size_t width = kDefaultWidth;
  int64_t columns = 0;
  winsize size{};
  // A COLUMNS that ParseInteger refuses falls through to the terminal's own width. The minimum
  // applies to either source: COLUMNS=20 still gives 40.
  if (const char* env = std::getenv("COLUMNS"); env && ParseInteger(env, 1, 10000, &columns)) {
    width = static_cast<std::size_t>(columns);
  } else if (::isatty(fd) && ::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    width = size.ws_col;
  }
  return std::max(width, kNarrowest);
}

namespace {

std::size_t Indent(std::string_view line) {
  const std::size_t text = line.find_first_not_of(' ');
  return text == std::string_view::npos ? line.size() : text;
}

bool IsListItem(std::string_view line) { return line.substr(Indent(line)).starts_with("- "); }

// A block that is neither laid out by hand nor a plain paragraph: its
// paragraph lines filled together, each list item on its own with a
// hanging indent.
std::string FillBlock(const std::vector<std::string_view>& block, std::size_t width) {
  std::string out;
  std::vector<std::string_view> words;
  std::size_t item_indent = 0;
  bool in_item = false;
  const auto flush = [&] {
    if (words.empty()) return;
    // The hang equals the width of the item's first prefix: with item_indent 2 that is "  - ", 4
    // characters, so further lines start under the item's text.
    const std::size_t hang = in_item ? item_indent + 2 : 0;
    std::string first = in_item ? std::string(item_indent, ' ') + "- " : std::string();
    out += Fill(words, std::move(first), hang, hang, width);
    words.clear();
  };
  for (std::string_view line : block) {
    const std::size_t indent = Indent(line);
    if (IsListItem(line)) {
      flush();
      in_item = true;
      item_indent = indent;
      const std::vector<std::string_view> more = Words(line.substr(indent + 2));
      words.insert(words.end(), more.begin(), more.end());
      continue;
    }
    if (in_item && indent <= item_indent) {
      // Back at the item's margin, or further out: the list is over.
      flush();
      in_item = false;
    }
    const std::vector<std::string_view> more = Words(line);
    words.insert(words.end(), more.begin(), more.end());
  }
  flush();
  return out;
}

}  // namespace

std::string FillParagraphs(std::string_view text, std::size_t width) {
  // Blocks, split at blank lines.
  std::vector<std::vector<std::string_view>> blocks(1);
  std::size_t at = 0;
  // The bound includes text.size(), so a text ending in '\n' gets one more pass with an empty
  // line, which adds nothing to a block.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    if (line.find_first_not_of(' ') == std::string_view::npos) {
      if (!blocks.back().empty()) blocks.emplace_back();
    } else {
      blocks.back().push_back(line);
    }
    at = end + 1;
  }
  // Blank lines at the end leave one empty block open. Without this pop, block.front() below would
  // be called on an empty vector.
  if (blocks.back().empty()) blocks.pop_back();
  std::string out;
  for (const std::vector<std::string_view>& block : blocks) {
    if (!out.empty()) out += '\n';
    const bool by_hand = !IsListItem(block.front()) &&
                         std::all_of(block.begin(), block.end(),
                                     [](std::string_view line) { return line.front() == ' '; });
    if (by_hand) {
      for (std::string_view line : block) out.append(line).append("\n");
      continue;
    }
    out += FillBlock(block, width);
  }
  return out;
}

std::string HangingItem(std::string_view term, std::string_view text, std::size_t margin,
                        std::size_t indent, std::size_t width, std::size_t gap) {
  std::string first(margin, ' ');
  first += term;
  const std::size_t used = margin + Characters(term);
  if (text.empty()) return first + '\n';
  // With margin 2, indent 14 and gap 2, a term of 10 characters keeps its text on the same line
  // (12 + 2 = 14), and one of 11 sends it to the next. The test also keeps the unsigned indent -
  // used below from wrapping.
  if (used + gap > indent) {
    return first + '\n' + Fill(Words(text), std::string(indent, ' '), indent, indent, width);
  }
  first.append(indent - used, ' ');
  return Fill(Words(text), std::move(first), indent, indent, width);
}

}  // namespace kiv::cli
