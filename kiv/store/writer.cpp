#include "kiv/store/writer.h"

#include <string>
#include <vector>

#include "com/utf8.h"
#include "kiv/store/record_tables.h"
#include "kiv/store/schema.h"
#include "kiv/store/walk_order.h"

namespace kiv::store {
namespace {

// Rows put in by statements of many rows each: a statement's start and end
// (cursors opened and closed, the program halted) cost more than a row of
// four numbers, and a large repository has millions of rows. A row's values
// wait here until its batch goes in.
class BatchedInsert {
 public:
  static constexpr int kRows = 64;

  // `insert_into` is the statement less its VALUES: "INSERT INTO t (a, b)".
  com::Status Prepare(Database& db, std::string insert_into, int columns, std::string_view doing) {
    db_ = &db;
    insert_into_ = std::move(insert_into);
    columns_ = columns;
    doing_ = doing;
    cells_.resize(static_cast<std::size_t>(kRows * columns));
    return PrepareFor(kRows, &full_);
  }
  void Int(int column, int64_t value) { Cell(column) = {Kind::kInt, value}; }
  void Null(int column) { Cell(column) = {Kind::kNull, 0}; }
  void Text(int column, std::u16string_view text) {
    Value& cell = Cell(column);
    cell.kind = Kind::kText;
    cell.text.clear();
    com::utf8::AppendUtf16(text, &cell.text);
  }
  void Utf8(int column, std::string_view text) {
    Value& cell = Cell(column);
    cell.kind = Kind::kText;
    cell.text.assign(text);
  }
  // Ends the row whose columns were given; a full batch goes in.
  com::Status EndRow() {
    if (++rows_ < kRows) return com::Status::Ok();
    rows_ = 0;
    return Run(full_, kRows);
  }
  // The rows of a batch begun, by a statement of their number.
  com::Status Finish() {
    if (rows_ == 0) return com::Status::Ok();
    Statement rest;
    COM_RETURN_IF_ERROR(PrepareFor(rows_, &rest));
    const int rows = rows_;
    rows_ = 0;
    return Run(rest, rows);
  }

 private:
  enum class Kind { kInt, kNull, kText };
  struct Value {
    Kind kind = Kind::kNull;
    int64_t number = 0;
    std::string text;  // kept, with its room, from batch to batch
  };

  Value& Cell(int column) { return cells_[static_cast<std::size_t>(rows_ * columns_ + column)]; }

  com::Status Run(Statement& statement, int rows) {
    for (int p = 0; p < rows * columns_; ++p) {
      const Value& v = cells_[static_cast<std::size_t>(p)];
      switch (v.kind) {
        case Kind::kInt:
          statement.BindInt(p + 1, v.number);
          break;
        case Kind::kNull:
          statement.BindNull(p + 1);
          break;
        case Kind::kText:
          statement.BindUtf8(p + 1, v.text);
          break;
      }
    }
    return statement.Run();
  }

  com::Status PrepareFor(int rows, Statement* statement) {
    std::string sql = insert_into_ + " VALUES ";
    for (int r = 0; r < rows; ++r) {
      sql += r == 0 ? "(" : ",(";
      for (int c = 0; c < columns_; ++c) sql += c == 0 ? "?" : ",?";
      sql += ")";
    }
    return statement->Prepare(*db_, sql.c_str(), doing_);
  }

  Database* db_ = nullptr;
  std::string insert_into_;
  int columns_ = 0;
  std::string doing_;
  Statement full_;
  int rows_ = 0;
  std::vector<Value> cells_;
};

// The record value `value` of a column of type T: a kind as an integer, a
// text as its id (SQL NULL for the null text).
void Put(BatchedInsert& insert, int column, int32_t kind) { insert.Int(column, kind); }
void Put(BatchedInsert& insert, int column, model::TextId id) {
  if (id == model::kNullText) {
    insert.Null(column);
  } else {
    insert.Int(column, id);
  }
}

// The records of item `i` as those of item `id` in the file.
template <class Records>
com::Status WriteRecords(BatchedInsert& insert, const Records& records, std::size_t i, int64_t id) {
  using Columns = RecordColumns<Records>;
  const auto& first = records.*Columns::kFirst;
  const auto& status = records.*Columns::kStatus;
  const model::Span span = RecordsOf(records, i);
  for (uint32_t r = span.begin; r < span.end; ++r) {
    insert.Int(0, id);
    insert.Int(1, r - span.begin);
    Put(insert, 2, first[r]);
    Put(insert, 3, status[r]);
    COM_RETURN_IF_ERROR(insert.EndRow());
  }
  return com::Status::Ok();
}

}  // namespace

com::Status WriteContents(Database& db, const Contents& model) {
  const model::TestRecords& tests = model.tests();
  const model::MaintenanceRecords& maintenance = model.maintenance();
  COM_RETURN_IF_ERROR(db.Execute("PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;",
                                 "preparing to write"));
  COM_RETURN_IF_ERROR(db.Execute("BEGIN", "writing"));
  COM_RETURN_IF_ERROR(db.Execute(SchemaScript().c_str(), "creating tables"));
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db, "INSERT INTO repository (name, test_records, maintenance_records) VALUES (?1, ?2, ?3)",
        "writing its name"));
    s.BindText(1, model.name());
    s.BindInt(2, static_cast<int64_t>(tests.kind.size()));
    s.BindInt(3, static_cast<int64_t>(maintenance.status.size()));
    COM_RETURN_IF_ERROR(s.Run());
  }
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db, "INSERT INTO texts (id, text) VALUES (?1, ?2)", "writing texts"));
    for (model::TextId id = 1; id < model.texts().size(); ++id) {
      s.BindInt(1, id);
      s.BindText(2, model.texts()[id]);
      COM_RETURN_IF_ERROR(s.Run());
    }
  }
  std::vector<int32_t> item_order;  // the contents' items by id - 1
  item_order.reserve(static_cast<std::size_t>(model.item_count()));
  std::string name;
  {
    BatchedInsert groups;
    COM_RETURN_IF_ERROR(
        groups.Prepare(db, "INSERT INTO groups (id, parent, seq, name)", 4, "writing groups"));
    BatchedInsert items;
    COM_RETURN_IF_ERROR(
        items.Prepare(db, "INSERT INTO items (id, group_id, seq, name)", 4, "writing items"));
    COM_RETURN_IF_ERROR(NumberInWalkOrder(
        model,
        [&](const NumberedGroup& g) {
          groups.Int(0, g.id);
          if (g.parent_id == 0) {
            groups.Null(1);
          } else {
            groups.Int(1, g.parent_id);
          }
          groups.Int(2, g.seq);
          groups.Text(3, model.group(g.group).name.view());
          return groups.EndRow();
        },
        [&](const NumberedItem& i) {
          item_order.push_back(i.item);
          items.Int(0, i.id);
          items.Int(1, i.group_id);
          items.Int(2, i.seq);
          items.Utf8(3, model.item_name(i.item, &name));
          return items.EndRow();
        }));
    COM_RETURN_IF_ERROR(groups.Finish());
    COM_RETURN_IF_ERROR(items.Finish());
  }
  {
    BatchedInsert t;
    COM_RETURN_IF_ERROR(t.Prepare(db, kTestTable.insert_into, 4, "writing test records"));
    BatchedInsert m;
    COM_RETURN_IF_ERROR(m.Prepare(db, kMaintenanceTable.insert_into, 4, "writing maintenance records"));
    for (std::size_t k = 0; k < item_order.size(); ++k) {
      const auto id = static_cast<int64_t>(k + 1);
      const auto i = static_cast<std::size_t>(item_order[k]);
      COM_RETURN_IF_ERROR(WriteRecords(t, tests, i, id));
      COM_RETURN_IF_ERROR(WriteRecords(m, maintenance, i, id));
    }
    COM_RETURN_IF_ERROR(t.Finish());
    COM_RETURN_IF_ERROR(m.Finish());
  }
  const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kFormat) + ";";
  COM_RETURN_IF_ERROR(db.Execute(marks.c_str(), "writing the format"));
  return db.Execute("COMMIT", "writing");
}

}  // namespace kiv::store
