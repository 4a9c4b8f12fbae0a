// open: what `kiv open --help` says. The window draws, so the command's run
// is in the drawing library (kiv/desktop/open_command.cpp, drawn_commands.h).
#include "kiv/cli/commands.h"
#include "kiv/cli/drawing_library.h"

namespace kiv::cli {

Command OpenCommand() {
  return {
      "open",
      "the desktop window on a repository",
      "[REPO]",
      "Opens Kiv's window: the repository's groups and items on the left, the add-ins' menus "
      "(Add-ins), and the windows of their views on the right. Without REPO (which may also "
      "be named by --repo), open one with File > Open (Ctrl+O), or one on a PostgreSQL server "
      "with File > Open Server Repository. REPO may be a PostgreSQL connection, as for 'kiv "
      "import'. Needs a display (DISPLAY), or xvfb-run.",
      {{"repo", "REPO", "the repository to open (instead of the argument REPO)"}},
      0,
      1,
      RunInDrawingLibrary,
      "kiv open my.kiv",
  };
}

}  // namespace kiv::cli
