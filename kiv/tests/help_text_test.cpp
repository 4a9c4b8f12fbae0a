// How help is laid out and how a mistyped name finds what was meant.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv/cli/help_text.h"
#include "kiv/cli/suggestions.h"

namespace kiv {
namespace {

using ::testing::ElementsAre;

// The width is 30. A newline inside a paragraph counts as a space, so "Short." joins the line of
// "twelve." An indented block after an empty line is copied as it stands.
TEST(HelpTextTest, ParagraphsAreFilledAndBlocksLaidOutByHandKept) {
  const std::string text =
      "One two three four five six seven eight nine ten eleven twelve.\n"
      "Short.\n"
      "\n"
      "  { \"kept\": as it is, even when it is wider than the width }\n"
      "    and so is this line\n"
      "\n"
      "A word longer than the width: abcdefghijklmnopqrstuvwxyz0123456789 stays whole.";
  // "One two three four five six" is 27 characters, and " seven" would make 33, so the line breaks
  // there. The 36-character word is wider than the width and gets a line to itself rather than
  // being split.
  EXPECT_EQ(cli::FillParagraphs(text, 30),
            "One two three four five six\n"
            "seven eight nine ten eleven\n"
            "twelve. Short.\n"
            "\n"
            "  { \"kept\": as it is, even when it is wider than the width }\n"
            "    and so is this line\n"
            "\n"
            "A word longer than the width:\n"
            "abcdefghijklmnopqrstuvwxyz0123456789\n"
            "stays whole.\n");
  // Characters, not bytes, are counted.
  EXPECT_EQ(cli::FillParagraphs("äöü äöü äöü", 7), "äöü äöü\näöü\n");
}

// An item's further lines are indented to where its text starts, not to its dash. A line back at
// the margin without a dash ends the list.
TEST(HelpTextTest, ListItemsAreFilledOneByOneUnderTheirText) {
  const std::string text =
      "How it maps:\n"
      "  - one two three four five six seven\n"
      "    eight nine;\n"
      "  - ten eleven\n"
      "      twelve: a deeper line goes on the item;\n"
      "- thirteen at the margin\n"
      "After the list, a paragraph again.\n"
      "\n"
      "  - a block of items alone is a list too,\n"
      "    not a layout kept as written";
  // The width is a limit a line may reach: "    five six seven eight" is exactly 24 characters. "
  // - one two three four" is 22, and " five" would make 27.
  EXPECT_EQ(cli::FillParagraphs(text, 24),
            "How it maps:\n"
            "  - one two three four\n"
            "    five six seven eight\n"
            "    nine;\n"
            "  - ten eleven twelve: a\n"
            "    deeper line goes on\n"
            "    the item;\n"
            "- thirteen at the margin\n"
            "After the list, a\n"
            "paragraph again.\n"
            "\n"
            "  - a block of items\n"
            "    alone is a list too,\n"
            "    not a layout kept as\n"
            "    written\n");
}

// The numbers are the term's indent (2), the column of the text (16) and the full width (40).
// "--group PATH" ends at column 14, so two spaces fill up to 16.
TEST(HelpTextTest, HangingItemsIndentTheirFurtherLines) {
  EXPECT_EQ(cli::HangingItem("--group PATH", "the group to report on (default: the first)", 2,
                             16, 40),
            "  --group PATH  the group to report on\n"
            "                (default: the first)\n");
  // A term too wide for its column puts the text below it.
  EXPECT_EQ(cli::HangingItem("--a-very-long-option", "its help", 2, 16, 40),
            "  --a-very-long-option\n"
            "                its help\n");
  // Without a help text the line ends at the term, with no padding up to the column.
  EXPECT_EQ(cli::HangingItem("--force", "", 2, 16, 40), "  --force\n");
}

// The kinds of match are tried in turn: a name equal but for letter case wins alone, then
// prefixes, then small edits.
TEST(SuggestionsTest, NearestFirstAndOnlyThoseThatAreNear) {
  const std::vector<std::string> commands = {"import", "demo", "info", "report",
                                             "run", "register", "unregister", "open"};
  const struct {
    const char* given;
    std::vector<std::string> matches;
  } cases[] = {
      {"reprot", {"report"}},                 // two neighbours swapped: one edit
      {"Report", {"report"}},                 // letter case first, and alone
      {"re", {"report", "register"}},         // a prefix, in the list's order
      {"rpeort", {"report"}},
      {"imprt", {"import"}},
      {"inf", {"info"}},
      {"frobnicate", {}},
      {"x", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cli::NearestMatches(c.given, commands), c.matches) << c.given;
  }
  // Letter case beyond ASCII, and case-insensitive matches before edits.
  EXPECT_THAT(cli::NearestMatches("grösse", {"Grosse", "GRÖSSE"}), ElementsAre("GRÖSSE"));
  // Whatever the process's locale: a final sigma folds as a sigma.
  EXPECT_THAT(cli::NearestMatches("ΟΔΟΣ", {"Οδός", "οδος", "ПРИЁМКА"}), ElementsAre("οδος"));
  // Folding the case does not turn "ё" into "е", so the first candidate, one letter off, loses to
  // the one that differs in case alone.
  EXPECT_THAT(cli::NearestMatches("приёмка", {"ПРИЕМКА", "ПРИЁМКА"}), ElementsAre("ПРИЁМКА"));
  // "Billing/Web" starts with the given name too, but a match of the whole name keeps prefixes
  // out.
  EXPECT_THAT(cli::NearestMatches("billing", {"Bills", "Billing", "Billing/Web"}),
              ElementsAre("Billing"));
  // "Bell" is one edit away and is left out, because prefixes were found.
  EXPECT_THAT(cli::NearestMatches("bill", {"Bills", "Billing", "Billing/Web", "Bell"}),
              ElementsAre("Bills", "Billing", "Billing/Web"));
  // All four are one edit away; the last argument caps the list at the first two.
  EXPECT_THAT(cli::NearestMatches("a", {"b", "c", "d", "e"}, 2), ElementsAre("b", "c"));
  EXPECT_THAT(cli::NearestMatches("Tests", {"Tests", "tests"}), ElementsAre("tests"))
      << "itself is no suggestion";
}

// The answer starts with "; " or is empty, so it can be put after an error's sentence without a
// check for matches.
TEST(SuggestionsTest, DidYouMeanListsTheMatches) {
  const auto quoted = [](std::string_view s) { return "'" + std::string(s) + "'"; };
  EXPECT_EQ(cli::DidYouMean({}, quoted), "");
  EXPECT_EQ(cli::DidYouMean({"a"}, quoted), "; did you mean 'a'?");
  EXPECT_EQ(cli::DidYouMean({"a", "b", "c"}, quoted), "; did you mean 'a', 'b' or 'c'?");
  EXPECT_TRUE(cli::NearestMatches("zz", {}).empty());
}

}  // namespace
}  // namespace kiv
