// BatchedInsert: rows put into an SQLite table by statements of many rows
// each, for the writers that put in millions.
//
// A statement's start and end (cursors opened and closed, the program
// halted) cost more than a row of four numbers. A row's values wait in the
// batch until it is full, then go in by one statement of kRows rows;
// Finish puts in what is left. Within the caller's transaction.
#ifndef TALLYSCOPE_KIV_STORE_BATCHED_INSERT_H_
#define TALLYSCOPE_KIV_STORE_BATCHED_INSERT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com/status.h"
#include "com/utf8.h"
#include "kiv/store/sqlite.h"

namespace kiv::store {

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

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_BATCHED_INSERT_H_
