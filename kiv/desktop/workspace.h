// Workspace: the area of the main window where the add-ins' views open, one
// sub-window each. While no view is open it shows a hint of what to do next
// in its middle, so that the empty area at start-up says how to get going.
#ifndef TALLYSCOPE_KIV_DESKTOP_WORKSPACE_H_
#define TALLYSCOPE_KIV_DESKTOP_WORKSPACE_H_

#include <QMdiArea>
#include <QString>

namespace kiv::desktop {

class Workspace final : public QMdiArea {
 public:
  explicit Workspace(QWidget* parent = nullptr);

  void SetHint(const QString& hint);
  const QString& hint() const { return hint_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString hint_;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_WORKSPACE_H_
