#include "kiv/offscreen/qt_messages.h"

#include <QString>
#include <cstdio>

namespace kiv::offscreen {
namespace {

QtMessageHandler g_next_handler = nullptr;

void PassAllButTheUninformative(QtMsgType type, const QMessageLogContext& context,
                                const QString& message) {
  if (type == QtWarningMsg &&
      (message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")) ||
       message == QLatin1String("This plugin does not support propagateSizeHints()"))) {
    return;
  }
  // Qt hands out its default handler as the one before; a null one would
  // mean none at all, so the message goes where Qt's would.
  if (g_next_handler) {
    g_next_handler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
}

}  // namespace

QuietQtMessages::QuietQtMessages() {
  before_ = qInstallMessageHandler(PassAllButTheUninformative);
  g_next_handler = before_;
}

QuietQtMessages::~QuietQtMessages() {
  qInstallMessageHandler(before_);
  g_next_handler = nullptr;
}

}  // namespace kiv::offscreen
