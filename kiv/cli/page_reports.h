// The add-in's two reports as the HTML page shows them (html_page.h):
// each drawn by `kiv report` itself, run as a child of this kiv with the
// same registry and environment, writing its SVG and its JSON table into
// a folder of this run's own. So the page's charts are exactly what the
// report draws and the window shows, with the add-ins loaded and unloaded
// in a process of their own, and kiv html's own process starts Qt once,
// for the trend alone.
#ifndef TALLYSCOPE_KIV_CLI_PAGE_REPORTS_H_
#define TALLYSCOPE_KIV_CLI_PAGE_REPORTS_H_

#include <string>

#include "kiv/cli/html_page.h"

namespace kiv::cli {

// The report `kind` ("Tests", "Maintenance") of `group` ("" for the whole
// repository) in `repository`. When it cannot be drawn, the chart's
// `error` says why (the report's own first line of error).
PageChart DrawReportForPage(const std::string& kind, const std::string& repository, const std::string& group);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_PAGE_REPORTS_H_
