// The page of kiv html as a person sees it: written over the fixture of
// three runs (ci/README.md), loaded from its file by headless Chromium,
// and checked in the DOM Chromium rendered (--dump-dom): the figures, the
// lists, the escaping of the fixture's name and message full of markup, the
// script run under the page's own policy; and a screenshot, kept in the
// build folder for a person to look at. The cut of a run of 10^4 failures
// is read from the file.
//
// Chromium is the one CMake found (cmake/dependencies.cmake: on PATH, or
// -DTALLYSCOPE_CHROMIUM=FILE), run with a profile of the test's own, and
// without its sandbox only as root, where the sandbox cannot start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kiv/tests/kiv_process.h"

namespace kiv {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using tests::Quote;
using tests::Result;

int64_t Count(const std::string& text, const std::string& what) {
  int64_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The text from `start` to the first `end` after it; "" when not there.
std::string Between(const std::string& text, const std::string& start, const std::string& end) {
  const std::size_t a = text.find(start);
  if (a == std::string::npos) return {};
  const std::size_t b = text.find(end, a + start.size());
  return text.substr(a + start.size(), b == std::string::npos ? std::string::npos : b - a - start.size());
}

class HtmlPageTest : public tests::KivProcessTest {
 protected:
  void ImportRuns() {
    for (int k = 1; k <= 3; ++k) {
      const std::string file = std::string(KIV_CI_FIXTURES) + "/run" + std::to_string(k) + ".xml";
      const Result r = Kiv({"import", file, "--repo", "r.kiv", "--into", "CI", "--run", "build " + std::to_string(k)});
      ASSERT_EQ(r.status, 0) << r.err;
    }
  }

  // Chromium on the page `page` with `what` (--dump-dom, --screenshot=F):
  // its standard output.
  std::string Chromium(const fs::path& page, const std::string& what) {
    const fs::path profile = dir_ / ("chromium-" + std::to_string(++runs_));
    fs::create_directories(profile / "home");
    std::string command = "HOME=" + Quote((profile / "home").string()) + " timeout 120 " + Quote(TALLYSCOPE_CHROMIUM) +
                          " --headless --disable-gpu --no-first-run --disable-background-networking"
                          " --disable-component-update --disable-sync --hide-scrollbars --window-size=1280,2400"
                          " --user-data-dir=" + Quote(profile.string());
    if (geteuid() == 0) command += " --no-sandbox";
    command += " " + what + " " + Quote("file://" + fs::absolute(page).string()) + " >" +
               Quote((dir_ / "chromium.out").string()) + " 2>" + Quote((dir_ / "chromium.err").string());
    const int status = std::system(command.c_str());
    EXPECT_EQ(status, 0) << tests::ReadFile(dir_ / "chromium.err");
    return tests::ReadFile(dir_ / "chromium.out");
  }

  int runs_ = 0;
};

TEST_F(HtmlPageTest, ChromiumShowsTheRunItsListsAndEveryNameAsText) {
  ImportRuns();
  RegisterComponent();
  const Result r = Kiv({"html", "r.kiv", "--group", "CI", "--html", "page.html"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::StartsWith("wrote page.html (HTML, "));
  const std::string file = tests::ReadFile(dir_ / "page.html");
  // Nothing is asked of anywhere else.
  EXPECT_THAT(file, Not(HasSubstr("src=\"http")));
  EXPECT_THAT(file, Not(HasSubstr("href=\"http")));
  EXPECT_THAT(file, HasSubstr("default-src 'none'"));

  const std::string dom = Chromium(dir_ / "page.html", "--dump-dom");
  ASSERT_THAT(dom, HasSubstr("</html>"));
  // The script ran (under the page's policy), and only the page's own.
  EXPECT_THAT(dom, HasSubstr("<html lang=\"en\" class=\"js\">"));
  EXPECT_EQ(Count(dom, "<script"), 1);
  EXPECT_EQ(Count(dom, "<img"), 0);
  EXPECT_EQ(Count(dom, "<b>"), 2) << "the run's number and label, and no name's";

  EXPECT_THAT(Between(dom, "<h1 id=\"group\">", "</h1>"), "Tests: CI");
  EXPECT_THAT(Between(dom, "id=\"latest-run\">", "</p>"),
              "Latest run <b>3</b> · <b>build 3</b> · <time>2024-05-03T10:00:00Z</time>");
  EXPECT_EQ(Between(dom, "id=\"total-fail\"><div class=\"n\">", "<"), "3");
  EXPECT_EQ(Between(dom, "id=\"total-pass\"><div class=\"n\">", "<"), "4");
  EXPECT_EQ(Between(dom, "id=\"total-rate\"><div class=\"n\">", "<"), "57.1 %");

  const std::string changes = Between(dom, "<h2 id=\"changes\">", "<h2 id=\"failing\">");
  EXPECT_THAT(changes, HasSubstr("<h3>New failures (2)</h3>"));
  EXPECT_THAT(changes, HasSubstr("<h3>Fixed (2)</h3>\n<ul>\n<li>CI/calc/divides</li>\n<li>CI/calc/flaky</li>"));
  // The name and the message with markup, as text.
  const std::string name = "CI/calc/&lt;b&gt;bold&lt;\xE2\x88\x95" "b&gt; &amp; \"quoted\"\\ttab [link](x) @team *em*";
  EXPECT_THAT(changes, HasSubstr("<td class=\"test\">" + name + "</td>"));
  EXPECT_THAT(changes, HasSubstr("<td>&lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; more</td>"));

  const std::string failing = Between(dom, "<table class=\"sortable\" id=\"failing-table\">", "</table>");
  EXPECT_EQ(Count(failing, "<tr>"), 4) << "a heading and the 3 failing tests";
  EXPECT_EQ(Count(failing, "<details>"), 3) << "each collapsed, one click to open";
  EXPECT_THAT(failing, HasSubstr("<summary>&lt;script&gt;alert(\"x\")&lt;/script&gt; &amp; more</summary>"));
  EXPECT_THAT(failing, HasSubstr("<pre>&lt;img src=x onerror=alert(1)&gt;\n  at line two</pre>"));
  EXPECT_THAT(failing, HasSubstr("<td class=\"num\" data-v=\"2\">run 2</td>")) << "adds fails since run 2";

  EXPECT_EQ(Count(Between(dom, "<h2 id=\"trend\">", "<h2 id=\"reports\">"), "<svg"), 1);
  EXPECT_THAT(Between(dom, "id=\"trend-table\">", "</table>"),
              HasSubstr("<tr><td class=\"num\">3</td><td>2024-05-03T10:00:00Z</td><td>build 3</td><td class=\"num\">4</td>"
                        "<td class=\"num\">3</td>"));
  const std::string reports = Between(dom, "<h2 id=\"reports\">", "<h2 id=\"slowest\">");
  EXPECT_EQ(Count(reports, "<svg"), 2);
  EXPECT_THAT(reports, HasSubstr("<figcaption>The chart shows all 7 test records below CI.</figcaption>"));
  EXPECT_THAT(reports, HasSubstr("<figcaption>There are no maintenance records below CI.</figcaption>"));
  EXPECT_THAT(Between(dom, "id=\"slowest-table\">", "</table>"),
              HasSubstr("<td class=\"test\">CI/calc/slow</td><td><span class=\"badge pass\">Pass</span></td>"
                        "<td class=\"num\">9.5</td><td class=\"muted\">9.5, 7, 5</td>"));
  EXPECT_THAT(dom, HasSubstr("<h2 id=\"flaky\">Flaky (5)</h2>"));

  // A screenshot for a person to look at, made in the test's folder and
  // kept in the build folder (where this user may write).
  const fs::path shot = dir_ / "kiv_html_page.png";
  Chromium(dir_ / "page.html", "--screenshot=" + Quote(shot.string()));
  const std::string png = tests::ReadFile(shot);
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_GT(png.size(), 50'000u) << "a page, not a blank";
  std::error_code ignored;
  fs::create_directories(TALLYSCOPE_SCREENSHOTS, ignored);
  fs::copy_file(shot, fs::path(TALLYSCOPE_SCREENSHOTS) / shot.filename(), fs::copy_options::overwrite_existing,
                ignored);
}

TEST_F(HtmlPageTest, TenThousandFailuresAreCutWithTheirCount) {
  std::ofstream xml(dir_ / "many.xml");
  xml << "<testsuite name=\"big\"><testcase name=\"passes\"/>\n";
  for (int k = 0; k < 10'000; ++k) {
    xml << "<testcase name=\"case&lt;" << k << "&gt;\"><failure message=\"&lt;script&gt;" << k << "\">"
        << std::string(2000, 'x') << "</failure></testcase>\n";
  }
  xml << "</testsuite>\n";
  xml.close();
  ASSERT_EQ(Kiv({"import", "many.xml", "--repo", "r.kiv", "--into", "CI"}).status, 0);
  const Result r = Kiv({"html", "r.kiv", "--html", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_LE(r.out.size(), std::size_t{5} << 20);
  const std::string failing = Between(r.out, "<h2 id=\"failing\">", "<h2 id=\"trend\">");
  const int64_t shown = Count(failing, "<tr><td class=\"test\">CI/big/case&lt;");
  EXPECT_GT(shown, 500);
  const std::string more = Between(failing, "</tbody></table>\n<p class=\"more\">and ", " more failing tests</p>");
  ASSERT_FALSE(more.empty());
  EXPECT_EQ(shown + std::stoll(more), 10'000);
  EXPECT_THAT(r.out, HasSubstr("<h2 id=\"failing\">Failing tests (10000)</h2>"));
  const std::string changes = Between(r.out, "<h3>New failures (10000)</h3>", "<h2 id=\"failing\">");
  const int64_t new_shown = Count(changes, "<tr><td class=\"test\">CI/big/case&lt;");
  EXPECT_GT(new_shown, 500);
  EXPECT_THAT(changes, HasSubstr("<p class=\"more\">and " + std::to_string(10'000 - new_shown) + " more new failures</p>"));
  EXPECT_THAT(r.err, HasSubstr("kiv html: the Tests report cannot be drawn, and the page says so: no add-in is registered"));
}

TEST_F(HtmlPageTest, ThePageMustBeNamed) {
  ASSERT_EQ(Kiv({"demo", "d.kiv"}).status, 0);
  Result r = Kiv({"html", "d.kiv"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("name the page's file: --html FILE"));
  r = Kiv({"html", "d.kiv", "--html", "p.txt"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("name the file p.html"));
  r = Kiv({"html", "d.kiv", "--group", "Nowhere", "--html", "p.html"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("no group \"Nowhere\""));
  EXPECT_FALSE(fs::exists(dir_ / "p.html"));
}

}  // namespace
}  // namespace kiv
