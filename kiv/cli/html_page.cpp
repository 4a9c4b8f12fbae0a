/*
 * Builds the whole page as one string from a digest that was read beforehand; it opens no
 * repository and writes no file. HtmlPage writes the head and the totals, then appends what each
 * section function returns, in the order of the navigation links. Names, messages and notes pass
 * through HtmlText, while a chart's SVG goes in as it is. The lists of failures and fixes stop at
 * a byte budget and then say how many rows are left out. Ids and class names in the markup are
 * used by kStyle and kScript, so they have to change together.
 */
#include "kiv/cli/html_page.h"

#include <algorithm>
#include <cmath>

#include "kiv/cli/list_table.h"
#include "kiv/cli/run_words.h"
#include "kiv/cli/terminal_text.h"
#include "kiv/store/run_time.h"

namespace kiv::cli {
namespace {

// Both limits count bytes before escaping, which can lengthen the text: a quotation mark grows to
// six bytes. They hold for each message of a detail, not for the detail as a whole.
constexpr std::size_t kMessageBytes = 2048;  // a failing test's message, on the page
constexpr std::size_t kTraceBytes = 8192;    // its trace

std::string N(int64_t n) { return std::to_string(n); }

// At most `most` bytes of `text`, cut at a character's start, saying how
// much was left out.
std::string Cut(const std::string& text, std::size_t most, bool* cut) {
  *cut = text.size() > most;
  if (!*cut) return text;
  // text[end] is the first byte left out. While it is a continuation byte the cut would split a
  // character, so end moves back. "abcé" is 5 bytes; with most 4, text[4] is the second byte of é,
  // so end becomes 3 and "abc" is kept.
  std::size_t end = most;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Works in one pass over the input, so the ampersands of the entities it writes are not escaped
// again. Both kinds of quotes are replaced, which lets the result stand in an attribute value as
// well as between tags.
std::string Escape(std::string_view shown) {
  std::string out;
  out.reserve(shown.size());
  for (char c : shown) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string T(std::string_view text) { return HtmlText(text); }

// Returns one of four fixed words whatever the status says, so the caller can put it in a class
// attribute without escaping. Each word has a .badge rule in kStyle; a new verdict needs a rule
// there too.
std::string StatusClass(const com::Text& status) {
  switch (store::VerdictOf(status)) {
    case store::Verdict::kPassed: return "pass";
    case store::Verdict::kFailed: return "fail";
    case store::Verdict::kNotRun: return "notrun";
    case store::Verdict::kOther: break;
  }
  return "other";
}

// The badge shows the status in its own words and takes only its colour from the verdict. An
// absent status is a test without a result on that side of the comparison.
std::string Status(const std::optional<com::Text>& status) {
  if (!status) return "<span class=\"muted\">not there</span>";
  return "<span class=\"badge " + StatusClass(*status) + "\">" + T(status->ToUtf8()) + "</span>";
}

// Whole numbers lose their decimals: 3.0 gives "3", while 2.5 gives "2.500000". The 1e15 bound
// keeps the cast within int64_t; larger values, infinities and NaN go to std::to_string. An absent
// value leaves the cell empty, which differs from "0".
std::string Value(const std::optional<double>& v) {
  if (!v) return "";
  if (std::floor(*v) == *v && std::fabs(*v) < 1e15) return N(static_cast<int64_t>(*v));
  return std::to_string(*v);
}

// Nothing is written for zero or less, so callers can pass total minus shown without testing it
// first.
std::string More(int64_t more, std::string_view what) {
  if (more <= 0) return "";
  return "<p class=\"more\">and " + N(more) + " more " + std::string(what) + "</p>\n";
}

// Rules that begin with .js apply only once kScript has put that class on the root element. With
// scripts off the filter box therefore stays hidden and the headings show no sort arrow, so the
// page offers no control that does nothing.
const char kStyle[] = R"(
:root{--pass:#2e7d32;--fail:#c62828;--notrun:#757575;--other:#ef6c00;--ink:#1f2328;--muted:#59636e;--line:#d1d9e0;--card:#f6f8fa}
*{box-sizing:border-box}
body{margin:0;font:15px/1.5 system-ui,-apple-system,"Segoe UI","DejaVu Sans",sans-serif;color:var(--ink);background:#fff}
header{padding:24px 32px 16px;border-bottom:1px solid var(--line);background:var(--card)}
header h1{margin:0 0 4px;font-size:24px}
header .run{margin:0;color:var(--muted)}
main{padding:8px 32px 48px;max-width:1280px}
nav{margin:12px 0 0;font-size:14px}
nav a{margin-right:16px;color:#0969da;text-decoration:none}
h2{margin:32px 0 8px;font-size:19px;border-bottom:1px solid var(--line);padding-bottom:4px}
h3{margin:20px 0 6px;font-size:16px}
.cards{display:flex;flex-wrap:wrap;gap:12px;margin:16px 0}
.card{min-width:130px;padding:10px 16px;border:1px solid var(--line);border-radius:8px;background:#fff}
.card .n{font-size:26px;font-weight:600}
.card .l{color:var(--muted);font-size:13px}
.card.pass .n{color:var(--pass)}.card.fail .n{color:var(--fail)}.card.notrun .n{color:var(--notrun)}.card.other .n{color:var(--other)}
.verdict{display:inline-block;margin-top:8px;padding:2px 10px;border-radius:12px;color:#fff;font-weight:600}
.verdict.pass{background:var(--pass)}.verdict.fail{background:var(--fail)}
table{border-collapse:collapse;margin:8px 0;font-size:14px}
th,td{padding:4px 10px;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
th{background:var(--card);font-weight:600;white-space:nowrap}
td.num,th.num{text-align:right;font-variant-numeric:tabular-nums}
td.test{word-break:break-word;max-width:560px}
.js th.sort{cursor:pointer}.js th.sort:after{content:" \2195";color:var(--muted)}
.badge{padding:0 6px;border-radius:4px;font-size:12px;font-weight:600;color:#fff}
.badge.pass{background:var(--pass)}.badge.fail{background:var(--fail)}.badge.notrun{background:var(--notrun)}.badge.other{background:var(--other)}
.muted{color:var(--muted)}
.more{color:var(--muted);font-style:italic}
details summary{cursor:pointer}
pre{margin:6px 0;padding:8px;background:var(--card);border:1px solid var(--line);border-radius:6px;white-space:pre-wrap;word-break:break-word;font-size:12.5px;max-height:360px;overflow:auto}
.charts{display:flex;flex-wrap:wrap;gap:24px}
figure{margin:8px 0;flex:1 1 520px;max-width:820px}
figure svg{width:100%;height:auto;border:1px solid var(--line);border-radius:6px}
figcaption{color:var(--muted);font-size:13px}
.filter{display:none;margin:4px 0 8px;padding:4px 8px;width:320px;border:1px solid var(--line);border-radius:6px;font:inherit}
.js .filter{display:block}
footer{margin-top:40px;color:var(--muted);font-size:12px}
)";

// Sorts a table by a click on a heading (numbers as numbers), filters the
// failing tests by what is typed; nothing else.
const char kScript[] = R"(
document.documentElement.classList.add('js');
document.querySelectorAll('table.sortable').forEach(function(t){
  t.querySelectorAll('th').forEach(function(th,i){
    th.classList.add('sort');
    th.addEventListener('click',function(){
      var b=t.tBodies[0],rows=Array.from(b.rows),up=th.dataset.up!=='1';th.dataset.up=up?'1':'0';
      rows.sort(function(x,y){var a=x.cells[i].dataset.v||x.cells[i].textContent,c=y.cells[i].dataset.v||y.cells[i].textContent;
        var na=parseFloat(a),nc=parseFloat(c);var r=(!isNaN(na)&&!isNaN(nc))?na-nc:a.localeCompare(c);return up?r:-r;});
      rows.forEach(function(r){b.appendChild(r);});
    });
  });
});
var f=document.getElementById('filter');
if(f)f.addEventListener('input',function(){var q=f.value.toLowerCase();
  document.querySelectorAll('#failing-table tbody tr').forEach(function(r){r.hidden=q!==''&&r.textContent.toLowerCase().indexOf(q)<0;});});
)";

// The picture and the table are independent: a chart with an empty svg shows its error in the
// picture's place, and its table and note still follow. The id is written unescaped, so it has to
// be a plain word such as "trend-chart" or "report-1".
std::string ChartSection(const PageChart& c, const std::string& id) {
  std::string h = "<figure id=\"" + id + "\">\n";
  if (!c.svg.empty()) {
    h += c.svg + "\n";
  } else {
    h += "<p class=\"muted\">" + T(c.title) + " could not be drawn: " + T(c.error) + "</p>\n";
  }
  if (!c.columns.empty()) {
    h += "<table><thead><tr><th>" + T(c.row_heading) + "</th>";
    for (const std::string& col : c.columns) h += "<th class=\"num\">" + T(col) + "</th>";
    h += "</tr></thead><tbody>\n";
    for (std::size_t r = 0; r < c.rows.size(); ++r) {
      h += "<tr><td>" + T(c.rows[r]) + "</td>";
      for (std::size_t k = 0; k < c.columns.size(); ++k) {
        // The values may have fewer rows or cells than the headings promise. A missing one is
        // taken as absent and gives an empty cell instead of a read past the end.
        const std::optional<double> v = r < c.values.size() && k < c.values[r].size() ? c.values[r][k] : std::nullopt;
        h += "<td class=\"num\">" + Value(v) + "</td>";
      }
      h += "</tr>\n";
    }
    h += "</tbody></table>\n";
  }
  if (!c.note.empty()) h += "<figcaption>" + T(c.note) + "</figcaption>\n";
  return h + "</figure>\n";
}

// A result's detail, collapsed: type, the whole message, the trace.
std::string DetailBlock(const std::string& line, const store::Detail* detail) {
  // Without a detail to unfold, the row's own line stands as plain text, so no reader opens an
  // empty fold.
  if (!detail || detail->messages.empty()) return T(line);
  std::string body;
  for (const store::Message& m : detail->messages) {
    body += "<div><span class=\"muted\">" + T(std::string(store::ElementName(m.element)));
    if (m.type) body += " " + T(m.type->text);
    body += "</span>";
    // One flag serves both texts because Cut sets it on every call; a shortened message does not
    // mark the trace. The ellipsis appears if the text was cut here or was already marked as cut
    // in the detail.
    bool cut = false;
    if (m.message) {
      const std::string text = Cut(m.message->text, kMessageBytes, &cut);
      body += "<pre>" + HtmlText(text, true) + (cut || m.message->cut ? "\n…" : "") + "</pre>";
    }
    if (m.trace) {
      const std::string text = Cut(m.trace->text, kTraceBytes, &cut);
      body += "<pre>" + HtmlText(text, true) + (cut || m.trace->cut ? "\n…" : "") + "</pre>";
    }
    body += "</div>";
  }
  return "<details><summary>" + (line.empty() ? std::string("(no message)") : T(line)) + "</summary>" + body +
         "</details>";
}

// Id 0 means the row has no detail, and ReadDetails skips it for the same reason. An id that is
// not in the map gives null as well, and DetailBlock then falls back to the line. The pointer
// leads into in.details, so it holds only while that map is unchanged.
const store::Detail* DetailOf(const PageInput& in, int64_t id) {
  if (id == 0) return nullptr;
  const auto it = in.details.find(id);
  return it == in.details.end() ? nullptr : &it->second;
}

std::string Failing(const PageInput& in, std::size_t budget) {
  const history::TestList& list = in.digest->failing;
  std::string h = "<h2 id=\"failing\">Failing tests (" + N(list.total) + ")</h2>\n";
  if (list.total == 0) return h + "<p>None.</p>\n";
  h += "<input class=\"filter\" id=\"filter\" type=\"search\" placeholder=\"Filter the failing tests\" "
       "aria-label=\"Filter the failing tests\">\n";
  h += "<table class=\"sortable\" id=\"failing-table\"><thead><tr><th>Test</th><th>Status</th>"
       "<th class=\"num\">Fails since</th><th class=\"num\">Time (s)</th><th>Message</th></tr></thead><tbody>\n";
  int64_t shown = 0;
  for (const history::TestRow& row : list.rows) {
    std::string r = "<tr><td class=\"test\">" + T(row.path) + "</td><td>" + Status(row.status) + "</td>";
    // kScript sorts by data-v when a cell has it. The shown "run 10" is not a number to parseFloat
    // and would sort as text before "run 9"; the bare 10 and 9 sort rightly. A row with fail_since
    // 0 shows an empty cell and sorts as 0.
    r += "<td class=\"num\" data-v=\"" + N(row.fail_since) + "\">" + (row.fail_since ? "run " + N(row.fail_since) : "") +
         "</td>";
    r += "<td class=\"num\">" + (row.duration ? Seconds(*row.duration) : std::string()) + "</td>";
    r += "<td>" + DetailBlock(row.message, DetailOf(in, row.detail)) + "</td></tr>\n";
    // The row is built in full before it is measured, so none is split. The first row that does
    // not fit ends the list even if a later one is shorter, which keeps the rows shown an unbroken
    // start of the list. The closing tags and the line about the rest come on top of the budget.
    if (h.size() + r.size() > budget) break;  // h holds only this section
    h += r;
    ++shown;
  }
  h += "</tbody></table>\n";
  // Counts from the total, not from the rows at hand, so rows the digest itself left out are
  // included: with a total of 5000, 2000 rows read and 1500 shown, it says 3500 more.
  return h + More(list.total - shown, "failing tests");
}

std::string Changes(const PageInput& in, std::size_t budget) {
  const RunDigest& d = *in.digest;
  std::string h = "<h2 id=\"changes\">Against the run before</h2>\n";
  // This branch reads diff.after as well, so the digest has to set after whenever it sets before.
  if (d.diff.before) {
    h += "<p>" + T(RunWords(*d.diff.after)) + " against " + T(RunWords(*d.diff.before)) + ": " +
         N(d.diff.still_failing.total) + " still failing, " + N(d.diff.new_tests.total) + " new, " +
         N(d.diff.gone_tests.total) + " gone.</p>\n";
  } else if (!d.diff.note.empty()) {
    h += "<p class=\"muted\">" + T(d.diff.note) + "</p>\n";
  }
  if (!d.latest) return h;  // nothing is new without a run, as the note says
  h += "<h3>New failures (" + N(d.diff.new_failures.total) + ")</h3>\n";
  int64_t shown = 0;
  if (d.diff.new_failures.rows.empty()) {
    h += "<p>None.</p>\n";
  } else {
    // The message's line alone: the failing tests below have the details.
    h += "<table class=\"sortable\"><thead><tr><th>Test</th><th>Before</th><th>Message</th></tr></thead><tbody>\n";
    // Unlike in Failing, the budget here covers the rows alone: the headings and paragraphs before
    // start do not count. The fixed tests below measure from a start of their own, so a long list
    // of new failures takes no room from them.
    const std::size_t start = h.size();
    for (const history::DiffRow& r : d.diff.new_failures.rows) {
      std::string row = "<tr><td class=\"test\">" + T(r.path) + "</td><td>" +
                        (d.diff.before ? Status(r.before) : std::string("<span class=\"muted\">first run</span>")) +
                        "</td><td>" + T(r.message) + "</td></tr>\n";
      if (h.size() - start + row.size() > budget) break;
      h += row;
      ++shown;
    }
    h += "</tbody></table>\n";
  }
  h += More(d.diff.new_failures.total - shown, "new failures");
  // A test can only be fixed in comparison with an earlier run, so without one the heading is left
  // out instead of showing a zero.
  if (d.diff.before) {
    h += "<h3>Fixed (" + N(d.diff.fixed.total) + ")</h3>\n";
    int64_t fixed = 0;
    if (d.diff.fixed.rows.empty()) {
      h += "<p>None.</p>\n";
    } else {
      h += "<ul>\n";
      const std::size_t start = h.size();
      for (const history::DiffRow& r : d.diff.fixed.rows) {
        std::string item = "<li>" + T(r.path) + "</li>\n";
        if (h.size() - start + item.size() > budget) break;
        h += item;
        ++fixed;
      }
      h += "</ul>\n";
    }
    h += More(d.diff.fixed.total - fixed, "fixed tests");
  }
  return h;
}

std::string Trend(const PageInput& in) {
  const history::Trend& t = in.digest->trend;
  std::string h = "<h2 id=\"trend\">Trend</h2>\n";
  // TrendForPage leaves the chart out on this same condition, so the section then holds only the
  // note. The two tests have to stay alike, or a chart and its table would part.
  if (t.from_records || t.points.empty()) return h + "<p class=\"muted\">" + T(t.note.empty() ? "No run has results here." : t.note) + "</p>\n";
  if (in.trend) h += "<div class=\"charts\">" + ChartSection(*in.trend, "trend-chart") + "</div>\n";
  h += "<table class=\"sortable\" id=\"trend-table\"><thead><tr><th class=\"num\">Run</th><th>Time</th><th>Label</th>"
       "<th class=\"num\">Passed</th><th class=\"num\">Failed</th><th class=\"num\">Not run</th>"
       "<th class=\"num\">Other</th><th class=\"num\">Duration (s)</th></tr></thead><tbody>\n";
  // Walks the points backwards, so the table runs opposite to the order of trend.points. A tally
  // that is not timed leaves its duration empty instead of showing 0.
  for (auto p = t.points.rbegin(); p != t.points.rend(); ++p) {
    h += "<tr><td class=\"num\">" + N(p->run->number) + "</td><td>" + T(store::FormatIsoTime(p->run->time)) +
         "</td><td>" + T(p->run->label) + "</td><td class=\"num\">" + N(p->tally.passed) + "</td><td class=\"num\">" +
         N(p->tally.failed) + "</td><td class=\"num\">" + N(p->tally.not_run) + "</td><td class=\"num\">" +
         N(p->tally.other) + "</td><td class=\"num\">" + (p->tally.timed ? Seconds(p->tally.duration) : "") +
         "</td></tr>\n";
  }
  return h + "</tbody></table>\n";
}

// No byte budget applies here: every row of the digest is written, so the length of this table is
// settled where the digest is read.
std::string Slowest(const RunDigest& d) {
  std::string h = "<h2 id=\"slowest\">Slowest</h2>\n";
  if (d.slowest.rows.empty()) {
    return h + "<p class=\"muted\">" + T(d.slowest.note.empty() ? "No result has a duration." : d.slowest.note) +
           "</p>\n";
  }
  h += "<table class=\"sortable\" id=\"slowest-table\"><thead><tr><th>Test</th><th>Status</th>"
       "<th class=\"num\">Time (s)</th><th>Last runs (s), latest first</th></tr></thead><tbody>\n";
  for (const history::SlowRow& r : d.slowest.rows) {
    std::string recent;
    for (const history::RecentDuration& x : r.recent) {
      if (!recent.empty()) recent += ", ";
      // A run without a duration still takes its place as "-", so the position in the list keeps
      // telling how many runs back a figure lies.
      recent += x.duration ? Seconds(*x.duration) : "-";
    }
    h += "<tr><td class=\"test\">" + T(r.path) + "</td><td>" + Status(r.status) + "</td><td class=\"num\">" +
         Seconds(r.duration) + "</td><td class=\"muted\">" + T(recent) + "</td></tr>\n";
  }
  return h + "</tbody></table>\n";
}

std::string Flaky(const RunDigest& d) {
  std::string h = "<h2 id=\"flaky\">Flaky (" + N(d.flaky.total) + ")</h2>\n";
  if (d.flaky.rows.empty()) {
    return h + "<p class=\"muted\">" +
           T(d.flaky.note.empty() ? "No test both passed and failed in the last " + N(d.flaky.window) + " runs."
                                  : d.flaky.note) +
           "</p>\n";
  }
  h += "<p class=\"muted\">Tests that both passed and failed within their last " + N(d.flaky.window) +
       " runs, the most changeable first.</p>\n";
  h += "<table class=\"sortable\" id=\"flaky-table\"><thead><tr><th>Test</th><th class=\"num\">Score</th>"
       "<th class=\"num\">Changes</th><th class=\"num\">Runs</th><th class=\"num\">Passed</th>"
       "<th class=\"num\">Failed</th><th>Latest</th></tr></thead><tbody>\n";
  for (const history::FlakyRow& r : d.flaky.rows) {
    // Two decimals are made with integers, as std::to_string would print six. A score of 0.05
    // becomes 5: 5 / 100 is 0, and 5 % 100 + 100 is 105, whose first digit is dropped to leave
    // "05", giving "0.05". Without the added 100 it would read "0.5".
    const int64_t score = static_cast<int64_t>(std::lround(r.score * 100));
    h += "<tr><td class=\"test\">" + T(r.path) + "</td><td class=\"num\">" + N(score / 100) + "." +
         std::to_string(score % 100 + 100).substr(1) + "</td><td class=\"num\">" + N(r.changes) +
         "</td><td class=\"num\">" + N(r.runs) + "</td><td class=\"num\">" + N(r.passed) + "</td><td class=\"num\">" +
         N(r.failed) + "</td><td>" + Status(r.status) + "</td></tr>\n";
  }
  h += "</tbody></table>\n";
  return h + More(d.flaky.total - static_cast<int64_t>(d.flaky.rows.size()), "flaky tests");
}

}  // namespace

std::string HtmlText(std::string_view text, bool lines) {
  if (!lines) return Escape(MessageForTerminal(text));
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Newlines and tabs are held back from MessageForTerminal and copied as they stand, since pre
    // blocks show them. With neither left, find_first_of returns npos and min turns it into the
    // end of the text. For "a\n" the second pass starts at the end, adds an empty piece and leaves
    // by the break.
    const std::size_t end = std::min(text.find_first_of("\n\t", start), text.size());
    out += Escape(MessageForTerminal(text.substr(start, end - start)));
    if (end == text.size()) break;
    out += text[end];
    start = end + 1;
  }
  return out;
}

// Drops what precedes the root element, such as an XML declaration or a doctype, which has no
// place inside an HTML body. A document without "<svg" gives an empty string, which ChartSection
// shows as a chart that could not be drawn.
std::string InlineSvg(std::string_view document) {
  const std::size_t at = document.find("<svg");
  if (at == std::string_view::npos) return {};
  return std::string(document.substr(at));
}

std::string HtmlPage(const PageInput& in, std::size_t failing_budget) {
  // The digest is only pointed to by the input: it must be set, and must live until this call
  // returns.
  const RunDigest& d = *in.digest;
  const history::Totals& t = d.totals;
  const std::string where = d.group.empty() ? "the whole repository" : d.group;
  std::string h;
  h.reserve(1 << 16);
  // The policy lets the page load nothing from elsewhere. Its own style and script are inline and
  // need their two exceptions; a linked stylesheet, font or script added later would be blocked by
  // the browser.
  h += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
       "script-src 'unsafe-inline'; img-src data:\">\n"
       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  h += "<title>Tests: " + T(where) + (d.latest ? ", run " + N(d.latest->number) : std::string()) + "</title>\n";
  h += "<style>" + std::string(kStyle) + "</style>\n</head>\n<body>\n<header>\n";
  h += "<h1 id=\"group\">Tests: " + T(where) + "</h1>\n";
  if (d.latest) {
    h += "<p class=\"run\" id=\"latest-run\">Latest run <b>" + N(d.latest->number) + "</b>";
    if (!d.latest->label.empty()) h += " &middot; <b>" + T(d.latest->label) + "</b>";
    h += " &middot; <time>" + T(store::FormatIsoTime(d.latest->time)) + "</time></p>\n";
  } else {
    h += "<p class=\"run\" id=\"latest-run\">No run of test results is kept here; the figures are of the "
         "current records.</p>\n";
  }
  h += t.failed > 0 ? "<span class=\"verdict fail\" id=\"verdict\">" + N(t.failed) + " failing</span>\n"
                    : std::string("<span class=\"verdict pass\" id=\"verdict\">All passing</span>\n");
  h += "<nav><a href=\"#totals\">Totals</a><a href=\"#changes\">Changes</a><a href=\"#failing\">Failing</a>"
       "<a href=\"#trend\">Trend</a><a href=\"#reports\">Reports</a><a href=\"#slowest\">Slowest</a>"
       "<a href=\"#flaky\">Flaky</a></nav>\n</header>\n<main>\n";

  h += "<h2 id=\"totals\">Totals</h2>\n<div class=\"cards\">\n";
  // The class doubles as the end of the id, so each card needs a class of its own: "pass" gives
  // the id "total-pass". The figure is inserted without escaping and has to be text made here,
  // such as a number.
  const auto card = [&](const char* cls, const std::string& n, const char* label) {
    h += "<div class=\"card " + std::string(cls) + "\" id=\"total-" + cls + "\"><div class=\"n\">" + n +
         "</div><div class=\"l\">" + label + "</div></div>\n";
  };
  card("tests", N(t.records), "tests");
  card("pass", N(t.passed), "passed");
  card("fail", N(t.failed), "failed");
  card("notrun", N(t.not_run), "not run");
  if (t.other > 0) card("other", N(t.other), "other status");
  card("rate", PercentText(t.pass_rate), "pass rate (of those that ran)");
  h += "</div>\n";

  // The new failures and the fixed tests may each use a third of the budget, on top of the whole
  // one for the failing tests. With a budget of 3000000 that is up to 1000000 bytes for each of
  // the two lists of changes.
  h += Changes(in, failing_budget / 3);
  h += Failing(in, failing_budget);
  h += Trend(in);
  h += "<h2 id=\"reports\">Reports</h2>\n<div class=\"charts\">\n";
  // The ids count from 1 in the order of in.reports. A report that failed to draw keeps its place
  // and number, with its error in the figure.
  for (std::size_t k = 0; k < in.reports.size(); ++k) h += ChartSection(in.reports[k], "report-" + N(static_cast<int64_t>(k) + 1));
  h += "</div>\n";
  h += Slowest(d);
  h += Flaky(d);
  h += "<footer>Written by kiv html from " + T(in.repository) + " at " + T(in.written) + ".</footer>\n";
  // The script looks up the tables and the filter box as soon as it runs, so it has to come after
  // them in the body.
  h += "</main>\n<script>" + std::string(kScript) + "</script>\n</body>\n</html>\n";
  return h;
}

}  // namespace kiv::cli
