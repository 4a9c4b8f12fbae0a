#include "kiv/cli/summary_markdown.h"

#include <algorithm>
#include <vector>

#include "kiv/cli/command.h"
#include "kiv/cli/list_table.h"
#include "kiv/cli/run_words.h"
#include "kiv/cli/terminal_text.h"

namespace kiv::cli {
namespace {

constexpr std::size_t kNameBytes = 400;     // of Markdown, per name
constexpr std::size_t kMessageBytes = 240;  // per message line
constexpr char kEllipsis[] = "\xE2\x80\xA6";

// ASCII punctuation that Markdown may read as markup; "/", "-" and ","
// never start any inline, and paths are full of them.
bool Punctuation(char c) {
  if (c == '/' || c == '-' || c == ',') return false;
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

std::string Number(int64_t n) { return std::to_string(n); }

// A list of tests, as many as fit in `room` bytes, then "and N more".
std::string ListSection(const std::string& heading, const history::DiffList& list, bool messages,
                        std::size_t room) {
  std::string text = "\n#### " + heading + " (" + Number(list.total) + ")\n\n";
  if (list.total == 0) return text + "None.\n";
  int64_t shown = 0;
  const std::size_t reserve = 64;  // the "and N more" line
  for (const history::DiffRow& row : list.rows) {
    std::string line = "- " + MarkdownText(row.path, kNameBytes);
    if (messages && !row.message.empty()) line += ": " + MarkdownText(row.message, kMessageBytes);
    line += '\n';
    if (text.size() + line.size() + reserve > room) break;
    text += line;
    ++shown;
  }
  if (shown < list.total) text += "- *and " + Number(list.total - shown) + " more*\n";
  return text;
}

std::string Head(const RunDigest& d) {
  const history::Totals& t = d.totals;
  std::string text = "### ";
  text += t.failed > 0 ? "\xE2\x9D\x8C " : "\xE2\x9C\x85 ";  // a cross or a tick
  text += "Tests " + (d.group.empty() ? std::string("in the repository") : "below " + MarkdownText(d.group, kNameBytes));
  text += "\n\n";
  if (d.latest) text += "Latest " + MarkdownText(RunWords(*d.latest), kNameBytes) + ".\n\n";
  text += "**" + Number(t.failed) + " failed**, " + Number(t.passed) + " passed, " + Number(t.not_run) +
          " not run";
  if (t.other > 0) text += ", " + Number(t.other) + " other";
  text += " of " + Number(t.records) + (t.records == 1 ? " test" : " tests");
  text += "; pass rate " + (t.pass_rate ? PercentText(t.pass_rate) : std::string("- (no test ran)")) + ".\n\n";
  text += "| Passed | Failed | Not run | Other | Pass rate |\n|---:|---:|---:|---:|---:|\n";
  text += "| " + Number(t.passed) + " | " + Number(t.failed) + " | " + Number(t.not_run) + " | " +
          Number(t.other) + " | " + PercentText(t.pass_rate) + " |\n";
  return text;
}

std::string Slowest(const RunDigest& d) {
  std::string text = "\n#### Slowest\n\n";
  if (d.slowest.rows.empty()) {
    return text + (d.slowest.note.empty() ? "No result has a duration." : MarkdownText(d.slowest.note)) + "\n";
  }
  text += "| Test | Time (s) |\n|---|---:|\n";
  for (const history::SlowRow& row : d.slowest.rows) {
    text += "| " + MarkdownText(row.path, kNameBytes) + " | " + Seconds(row.duration) + " |\n";
  }
  return text;
}

std::string Flaky(const RunDigest& d) {
  std::string text = "\n#### Flaky (" + Number(d.flaky.total) + ")\n\n";
  if (d.flaky.rows.empty()) {
    return text + (d.flaky.note.empty() ? "None in the last " + Number(d.flaky.window) + " runs."
                                        : MarkdownText(d.flaky.note)) + "\n";
  }
  text += "| Test | Changes | Runs | Latest |\n|---|---:|---:|---|\n";
  for (const history::FlakyRow& row : d.flaky.rows) {
    text += "| " + MarkdownText(row.path, kNameBytes) + " | " + Number(row.changes) + " | " + Number(row.runs) +
            " | " + MarkdownText(row.status.ToUtf8(), 64) + " |\n";
  }
  if (d.flaky.total > static_cast<int64_t>(d.flaky.rows.size())) {
    text += "\n*and " + Number(d.flaky.total - static_cast<int64_t>(d.flaky.rows.size())) + " more*\n";
  }
  return text;
}

}  // namespace

std::string MarkdownText(std::string_view text, std::size_t most) {
  // Escapes first, as the terminal has them, so that a control character
  // is seen; then each character of Markdown whole, or none of it.
  const std::string shown = MessageForTerminal(text);
  std::vector<std::string> units;
  std::size_t whole = 0;
  for (std::size_t i = 0; i < shown.size();) {
    std::size_t length = 1;
    if (static_cast<unsigned char>(shown[i]) >= 0xC0) {
      while (i + length < shown.size() && (static_cast<unsigned char>(shown[i + length]) & 0xC0) == 0x80) ++length;
    }
    std::string unit = length == 1 && Punctuation(shown[i]) ? "\\" : "";
    unit.append(shown, i, length);
    whole += unit.size();
    units.push_back(std::move(unit));
    i += length;
  }
  std::string out;
  const bool cut = most != std::string::npos && whole > most;
  for (const std::string& unit : units) {
    if (cut && out.size() + unit.size() + sizeof kEllipsis - 1 > most) return out + kEllipsis;
    out += unit;
  }
  return out;
}

std::string SummaryMarkdown(const RunDigest& d, std::size_t limit) {
  const std::string head = Head(d);
  const std::string tail = Slowest(d) + Flaky(d);
  std::string compared;
  if (d.diff.before) {
    compared = "\nAgainst " + MarkdownText(RunWords(*d.diff.before), kNameBytes) + ": " +
               Number(d.diff.still_failing.total) + " still failing, " + Counted(d.diff.new_tests.total, "new test") +
               ", " + Number(d.diff.gone_tests.total) + " gone.\n";
  } else if (!d.diff.note.empty()) {
    compared = "\n" + MarkdownText(d.diff.note) + "\n";
  }
  const std::size_t fixed_part = head.size() + compared.size() + tail.size();
  std::size_t room = limit > fixed_part ? limit - fixed_part : 0;
  // The fixed tests take at most half the room; the new failures, which
  // matter more to a change under review, what is left.
  const std::string fixed = d.diff.before ? ListSection("Fixed", d.diff.fixed, false, room / 2) : "";
  room = room > fixed.size() ? room - fixed.size() : 0;
  // Without a run there is nothing new, and the note above says why.
  const std::string new_failures = d.latest ? ListSection("New failures", d.diff.new_failures, true, room) : "";
  std::string text = head + compared + new_failures + fixed + tail;
  if (text.size() > limit) {
    // Only a limit too small for the head and the tables comes here.
    text.resize(limit);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
  }
  return text;
}

}  // namespace kiv::cli
