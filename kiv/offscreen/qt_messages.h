// QuietQtMessages: Qt's messages as kiv's commands let them reach the
// terminal, the headless ones (HeadlessApplication) and the window's
// (`kiv open`) alike.
//
// While one lives, two messages that tell the user nothing are dropped,
// and every other goes on to the handler that was in place before:
// - "XDG_RUNTIME_DIR not set": Qt then makes a runtime folder of its own;
//   the variable is missing in cron jobs, containers, CI, over `su`, and in
//   desktop sessions started without a login manager, under every platform
//   plug-in;
// - "This plugin does not support propagateSizeHints()": Qt's offscreen and
//   minimal platform plug-ins say it of every window they show.
// A runtime folder that is named but cannot be used (with the wrong
// permissions, or not a folder) is still reported: the user can put that
// right.
#ifndef TALLYSCOPE_KIV_OFFSCREEN_QT_MESSAGES_H_
#define TALLYSCOPE_KIV_OFFSCREEN_QT_MESSAGES_H_

#include <QtGlobal>

namespace kiv::offscreen {

class QuietQtMessages {
 public:
  QuietQtMessages();
  ~QuietQtMessages();
  QuietQtMessages(const QuietQtMessages&) = delete;
  QuietQtMessages& operator=(const QuietQtMessages&) = delete;

 private:
  QtMessageHandler before_;
};

}  // namespace kiv::offscreen

#endif  // TALLYSCOPE_KIV_OFFSCREEN_QT_MESSAGES_H_
