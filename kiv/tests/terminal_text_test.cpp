/*
 * Runs one table of texts through three ways of rendering for a terminal and compares each result
 * exactly, so that a change to one rendering shows up against the other two.
 */
#include "kiv/cli/terminal_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv {
namespace {

TEST(TerminalTextTest, OrdinaryTextsAreUnchangedAndControlsEscaped) {
  // While a text is harmless, shown equals text; one control, U+202E or invalid UTF-8 byte makes
  // it equal quoted. The message form has the same escapes but adds no quotes and leaves quotes
  // and backslashes alone.
  const struct {
    // std::string holds the NUL row whole, given its length of 8; a plain literal would end at
    // "nul".
    std::string text, shown, quoted, message;
  } cases[] = {
      {"Billing/Web UI", "Billing/Web UI", "\"Billing/Web UI\"", "Billing/Web UI"},
      {"Grüße 日本", "Grüße 日本", "\"Grüße 日本\"", "Grüße 日本"},
      {"say \"hi\" \\o/", "say \"hi\" \\o/", "\"say \\\"hi\\\" \\\\o/\"", "say \"hi\" \\o/"},
      {"", "", "\"\"", ""},
      {"\x1b]0;title\a\x1b[31mred", "\"\\e]0;title\\a\\e[31mred\"",
       "\"\\e]0;title\\a\\e[31mred\"", "\\e]0;title\\a\\e[31mred"},
      {"A\nforged  1  2", "\"A\\nforged  1  2\"", "\"A\\nforged  1  2\"", "A\\nforged  1  2"},
      {"tab\there\r\b\f\v", "\"tab\\there\\r\\b\\f\\v\"", "\"tab\\there\\r\\b\\f\\v\"",
       "tab\\there\\r\\b\\f\\v"},
      {std::string("nul\0del\x7f", 8), "\"nul\\x00del\\x7F\"", "\"nul\\x00del\\x7F\"",
       "nul\\x00del\\x7F"},
      {"c1\xc2\x9b" "31m", "\"c1\\u{009B}31m\"", "\"c1\\u{009B}31m\"", "c1\\u{009B}31m"},
      {"abc\xe2\x80\xae" "fed", "\"abc\\u{202E}fed\"", "\"abc\\u{202E}fed\"", "abc\\u{202E}fed"},
      {"bad\xff\xc3", "\"bad\\xFF\\xC3\"", "\"bad\\xFF\\xC3\"", "bad\\xFF\\xC3"},
      {"\"quoted\"\n", "\"\\\"quoted\\\"\\n\"", "\"\\\"quoted\\\"\\n\"", "\"quoted\"\\n"},
  };
  // EXPECT, unlike ASSERT, lets later rows run after a mismatch.
  for (const auto& c : cases) {
    EXPECT_EQ(cli::ForTerminal(c.text), c.shown) << c.text;
    EXPECT_EQ(cli::QuotedForTerminal(c.text), c.quoted) << c.text;
    EXPECT_EQ(cli::MessageForTerminal(c.text), c.message) << c.text;
  }
}

}  // namespace
}  // namespace kiv
