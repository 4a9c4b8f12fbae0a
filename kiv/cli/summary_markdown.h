// The digest of a run (run_digest.h) as GitHub-flavoured Markdown, for a
// pipeline's step summary or a comment on a change under review: the
// totals and pass rate, the new failures and the fixed tests by name, the
// slowest and the flaky tests.
//
// A comment or a step summary has a size limit (GitHub's is 65,535 bytes
// for a comment), so the text stays within `limit` bytes whatever the
// run's size: names and messages are cut at a length, and the lists are
// cut where the room ends, with "and N more". Every text from result files
// is escaped for Markdown (ASCII punctuation behind a backslash, but for
// "/", "-" and ",", which start nothing: no name makes a link, a mention,
// a table cell's end or markup), with control characters shown as escapes (\n, \e, \u{202E}), as
// a terminal shows them.
#ifndef TALLYSCOPE_KIV_CLI_SUMMARY_MARKDOWN_H_
#define TALLYSCOPE_KIV_CLI_SUMMARY_MARKDOWN_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "kiv/cli/run_digest.h"

namespace kiv::cli {

inline constexpr std::size_t kSummaryLimit = 65'535;

std::string SummaryMarkdown(const RunDigest& digest, std::size_t limit = kSummaryLimit);

// `text` as Markdown that shows it as it is, cut to at most `most` bytes of
// Markdown (with "…" where it was cut; never inside an escape).
std::string MarkdownText(std::string_view text, std::size_t most = std::string::npos);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_SUMMARY_MARKDOWN_H_
