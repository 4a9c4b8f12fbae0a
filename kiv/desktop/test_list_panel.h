// TestListPanel: a list of tests in a panel of the main window, with a
// heading that says what the list is (which cell of which view, which
// search) and, where the repository keeps no runs, the sentence that says
// what is missing.
//
// Each row shows a test's path, its status (in the status's colour,
// status_look.h), its duration and the first line of its message. The list
// is sorted by any column with a click on its heading; the keyboard moves
// through it, and Enter or a double click opens the test (Opened), as the
// host decides: the window shows its details.
//
// A list of many thousands of tests is shown whole: the view asks for the
// rows it draws.
#ifndef TALLYSCOPE_KIV_DESKTOP_TEST_LIST_PANEL_H_
#define TALLYSCOPE_KIV_DESKTOP_TEST_LIST_PANEL_H_

#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QTreeView;
class QSortFilterProxyModel;

namespace kiv::desktop {

struct ListedTest {
  QString path;
  QString status;
  QString duration;  // "" where not known
  QString message;   // its first line, "" for none
};

class TestRowsModel;

class TestListPanel final : public QWidget {
 public:
  explicit TestListPanel(QWidget* parent = nullptr);

  // Shows `rows` under `heading`; `note` ("" for none) below it. `total`
  // is how many there are in all, of which `rows` may be the first.
  void Show(const QString& heading, const QString& note, std::vector<ListedTest> rows,
            int64_t total);
  void Clear(const QString& heading);

  // Called with a test's path on Enter or a double click.
  void SetOpened(std::function<void(const QString& path)> opened) { opened_ = std::move(opened); }

  QString heading() const;
  QString note() const;
  // The rows as the list shows them now (sorted as the user chose).
  std::vector<ListedTest> shown() const;
  QTreeView* list() const { return list_; }

 private:
  void Open(const QModelIndex& index);

  QLabel* heading_;
  QLabel* note_;
  QTreeView* list_;
  TestRowsModel* rows_;
  QSortFilterProxyModel* sorted_;
  std::function<void(const QString&)> opened_;
};

}  // namespace kiv::desktop

#endif  // TALLYSCOPE_KIV_DESKTOP_TEST_LIST_PANEL_H_
