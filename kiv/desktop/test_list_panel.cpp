/*
 * Shows a sortable four-column table of tests under a heading and an optional note. Show moves the
 * rows into a table model that owns them; a sorting proxy stands between that model and the tree
 * view. Indexes that come from the view therefore count rows in sorted order and must be mapped
 * back to the source before they pick a test. Enter and a double click meet in Open, which hands
 * the test's path to the host's callback.
 */
#include "kiv/desktop/test_list_panel.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <QVBoxLayout>

#include "kiv/desktop/status_look.h"

namespace kiv::desktop {

// The column numbers 0 to 3 are shared by columnCount, kHeadings and the cases in data, so a new
// column has to be added to each.
class TestRowsModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  void Set(std::vector<ListedTest> rows) {
    // The reset pair tells the proxy and the view to drop their old indexes and mappings; without
    // it they would go on using row numbers of the replaced vector.
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  // Takes a source row and does not check its range; a proxy row would pick the wrong test once
  // the list is sorted.
  const ListedTest& at(int row) const { return rows_[static_cast<std::size_t>(row)]; }

  int rowCount(const QModelIndex& parent) const override {
    // A valid parent is a cell, and cells have no children; a tree view asks this for its rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* const kHeadings[] = {"Test", "Status", "Duration (s)", "Message"};
    return QString::fromLatin1(kHeadings[section]);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    const ListedTest& row = at(index.row());
    switch (role) {
      case Qt::DisplayRole:
        switch (index.column()) {
          case 0: return row.path;
          case 1: return row.status;
          case 2: return row.duration;
          default: return row.message;
        }
      case Qt::ToolTipRole:
        return index.column() == 3 ? row.message : index.column() == 0 ? row.path : QVariant();
      case Qt::ForegroundRole:
        if (index.column() == 1) {
          if (const std::optional<QColor> colour = StatusColour(row.status)) return *colour;
        }
        return {};
      case Qt::TextAlignmentRole:
        return index.column() == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
      case Qt::UserRole:  // what the column sorts by
        // Sorts as a number, since as text "10" would come before "9". An unknown duration becomes
        // -1, which puts it below a test of 0 seconds.
        if (index.column() == 2) return row.duration.isEmpty() ? -1.0 : row.duration.toDouble();
        return data(index, Qt::DisplayRole);
      default:
        return {};
    }
  }

 private:
  std::vector<ListedTest> rows_;
};

namespace {

// Enter opens the current test, as a double click does.
class TestTree final : public QTreeView {
 public:
  std::function<void(const QModelIndex&)> enter;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Without a current row the key takes the base class's usual path.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
      if (enter) enter(currentIndex());
      return;
    }
    QTreeView::keyPressEvent(event);
  }
};

}  // namespace

TestListPanel::TestListPanel(QWidget* parent) : QWidget(parent) {
  heading_ = new QLabel;
  heading_->setObjectName(QStringLiteral("testsHeading"));
  heading_->setWordWrap(true);
  heading_->setContentsMargins(4, 4, 4, 2);
  QFont bold = heading_->font();
  bold.setBold(true);
  heading_->setFont(bold);
  note_ = new QLabel;
  note_->setObjectName(QStringLiteral("testsNote"));
  note_->setWordWrap(true);
  note_->setContentsMargins(4, 0, 4, 2);
  note_->hide();
  rows_ = new TestRowsModel(this);
  sorted_ = new QSortFilterProxyModel(this);
  sorted_->setSourceModel(rows_);
  sorted_->setSortRole(Qt::UserRole);
  auto* tree = new TestTree;
  tree->enter = [this](const QModelIndex& index) { Open(index); };
  list_ = tree;
  list_->setObjectName(QStringLiteral("testList"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setAlternatingRowColors(true);
  list_->setSelectionBehavior(QAbstractItemView::SelectRows);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setModel(sorted_);
  list_->setSortingEnabled(true);
  // Must follow setSortingEnabled, which sorts at once by the header's current column; column -1
  // puts the proxy back in source order.
  list_->sortByColumn(-1, Qt::AscendingOrder);  // the order given, until the user sorts
  list_->header()->setStretchLastSection(true);
  // Widths can be set only once the model has given the header its columns.
  list_->setColumnWidth(0, 420);
  list_->setColumnWidth(1, 80);
  list_->setColumnWidth(2, 90);
  connect(list_, &QTreeView::doubleClicked, this, &TestListPanel::Open);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(heading_);
  layout->addWidget(note_);
  layout->addWidget(list_, 1);
  setFocusProxy(list_);
}

void TestListPanel::Show(const QString& heading, const QString& note, std::vector<ListedTest> rows,
                         int64_t total) {
  // Counted before the rows are moved away below. With 50 rows of a total of 200 the heading gains
  // "(the first 50 shown)"; with equal numbers it stays plain.
  const auto shown = static_cast<int64_t>(rows.size());
  heading_->setText(total > shown ? QStringLiteral("%1 (the first %2 shown)")
                                        .arg(heading, QLocale().toString(static_cast<qlonglong>(shown)))
                                  : heading);
  note_->setText(note);
  note_->setVisible(!note.isEmpty());
  rows_->Set(std::move(rows));
  // The reset cleared the current index, so the top row in sorted order is made current and Enter
  // works at once.
  if (rows_->rowCount({}) > 0) list_->setCurrentIndex(sorted_->index(0, 0));
}

void TestListPanel::Clear(const QString& heading) { Show(heading, QString(), {}, 0); }

QString TestListPanel::heading() const { return heading_->text(); }
QString TestListPanel::note() const { return note_->text(); }

std::vector<ListedTest> TestListPanel::shown() const {
  std::vector<ListedTest> rows;
  for (int r = 0; r < sorted_->rowCount(); ++r) {
    rows.push_back(rows_->at(sorted_->mapToSource(sorted_->index(r, 0)).row()));
  }
  return rows;
}

void TestListPanel::Open(const QModelIndex& index) {
  // Calling an empty std::function would throw, so nothing happens until the host has set a
  // callback.
  if (!index.isValid() || !opened_) return;
  opened_(rows_->at(sorted_->mapToSource(index).row()).path);
}

}  // namespace kiv::desktop
