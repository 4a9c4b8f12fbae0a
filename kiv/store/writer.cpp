/*
 * Turns a repository's in-memory contents into table rows, parents before children. WriteContents
 * sets the connection up, opens one transaction and writes the name row and the texts. WriteTree
 * then walks groups and items, noting the id each item gets, and uses that order to write the test
 * and maintenance records. The text and item ids collected on the way go to WriteRun if the
 * contents hold a run. Indexes, format marks and the commit follow, and the first error ends the
 * work at once.
 */
#include "kiv/store/writer.h"

#include <string>
#include <vector>

#include "kiv/store/batched_insert.h"
#include "kiv/store/file_history.h"
#include "kiv/store/record_tables.h"
#include "kiv/store/run_writer.h"
#include "kiv/store/schema.h"
#include "kiv/store/walk_order.h"

namespace kiv::store {
namespace {

// A record value as it goes in: a kind as an integer, a text as the id of
// its row (SQL NULL for the null text).
void Put(BatchedInsert& insert, int column, int32_t kind, const std::vector<int64_t>&) {
  // Takes the same arguments as the text overload, so WriteRecords can call Put without knowing
  // whether a table's first column holds kinds or texts.
  insert.Int(column, kind);
}
void Put(BatchedInsert& insert, int column, model::TextId id, const std::vector<int64_t>& text_ids) {
  if (id == model::kNullText) {
    insert.Null(column);
  } else {
    insert.Int(column, text_ids[id]);
  }
}

// The records of item `i` as those of item `id` in the file.
template <class Records>
com::Status WriteRecords(BatchedInsert& insert, const Records& records, std::size_t i, int64_t id,
                         const std::vector<int64_t>& text_ids) {
  using Columns = RecordColumns<Records>;
  const auto& first = records.*Columns::kFirst;
  const auto& status = records.*Columns::kStatus;
  const model::Span span = RecordsOf(records, i);
  for (uint32_t r = span.begin; r < span.end; ++r) {
    insert.Int(0, id);
    // The sequence starts again at 0 for each item: a span of 5 to 8 gives rows 0, 1 and 2. An
    // empty span writes nothing.
    insert.Int(1, r - span.begin);
    Put(insert, 2, first[r], text_ids);
    Put(insert, 3, status[r], text_ids);
    COM_RETURN_IF_ERROR(insert.EndRow());
  }
  return com::Status::Ok();
}

}  // namespace

com::Status WriteTree(Database& db, const Contents& model, const std::vector<int64_t>& text_ids,
                      std::vector<int64_t>* item_ids) {
  const model::TestRecords& tests = model.tests();
  const model::MaintenanceRecords& maintenance = model.maintenance();
  std::vector<int32_t> item_order;  // the contents' items by id - 1
  item_order.reserve(static_cast<std::size_t>(model.item_count()));
  // The inverse of item_order: if the walk meets item 2 first, item_order[0] is 2 and
  // (*item_ids)[2] is 1.
  item_ids->assign(static_cast<std::size_t>(model.item_count()), 0);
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
          // Parent id 0 marks a top-level group, which is stored as NULL.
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
          // Relies on the walk giving items the ids 1, 2, 3 and so on in the order of these calls,
          // because the record loop below works out each id from the position here.
          item_order.push_back(i.item);
          (*item_ids)[static_cast<std::size_t>(i.item)] = i.id;
          items.Int(0, i.id);
          items.Int(1, i.group_id);
          items.Int(2, i.seq);
          items.Utf8(3, model.item_name(i.item, &name));
          return items.EndRow();
        }));
    COM_RETURN_IF_ERROR(groups.Finish());
    COM_RETURN_IF_ERROR(items.Finish());
  }
  BatchedInsert t;
  COM_RETURN_IF_ERROR(t.Prepare(db, kTestTable.insert_into, 4, "writing test records"));
  BatchedInsert m;
  COM_RETURN_IF_ERROR(m.Prepare(db, kMaintenanceTable.insert_into, 4, "writing maintenance records"));
  // Follows item_order, not the contents' own item order, so that ids only rise in both record
  // tables.
  for (std::size_t k = 0; k < item_order.size(); ++k) {
    const auto id = static_cast<int64_t>(k + 1);
    const auto i = static_cast<std::size_t>(item_order[k]);
    COM_RETURN_IF_ERROR(WriteRecords(t, tests, i, id, text_ids));
    COM_RETURN_IF_ERROR(WriteRecords(m, maintenance, i, id, text_ids));
  }
  COM_RETURN_IF_ERROR(t.Finish());
  return m.Finish();
}

com::Status WriteContents(Database& db, const Contents& model, int64_t* run_number) {
  int64_t number = 0;
  // Incremental vacuum is chosen before the first table, and lets a prune
  // give room back without rewriting the file.
  COM_RETURN_IF_ERROR(db.Execute(
      "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; PRAGMA auto_vacuum = INCREMENTAL;",
      "preparing to write"));
  COM_RETURN_IF_ERROR(db.Execute("BEGIN", "writing"));
  COM_RETURN_IF_ERROR(db.Execute(SchemaScript(SchemaPart::kTablesAndViews).c_str(), "creating tables"));
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db,
        "INSERT INTO repository (name, test_records, maintenance_records, generation, last_run) "
        "VALUES (?1, ?2, ?3, 1, 0)",
        "writing its name"));
    s.BindText(1, model.name());
    s.BindInt(2, static_cast<int64_t>(model.tests().kind.size()));
    s.BindInt(3, static_cast<int64_t>(model.maintenance().status.size()));
    COM_RETURN_IF_ERROR(s.Run());
  }
  std::vector<int64_t> text_ids(model.texts().size(), 0);
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db, "INSERT INTO texts (id, text) VALUES (?1, ?2)", "writing texts"));
    // Entry 0 gets no row and keeps id 0. With four entries, rows 1, 2 and 3 are written and
    // text_ids becomes 0, 1, 2, 3.
    for (model::TextId id = 1; id < model.texts().size(); ++id) {
      s.BindInt(1, id);
      s.BindText(2, model.texts()[id]);
      COM_RETURN_IF_ERROR(s.Run());
      text_ids[id] = id;
    }
  }
  WrittenIds ids;
  COM_RETURN_IF_ERROR(WriteTree(db, model, text_ids, &ids.item));
  if (const NewRun* run = model.run()) {
    // Moved only now because WriteTree still needed the mapping; nothing below reads text_ids
    // again.
    ids.text = std::move(text_ids);
    COM_RETURN_IF_ERROR(WriteRun(db, model, *run, ids, &number));
  }
  // Set before the commit, so the number counts only if the returned status is Ok.
  if (run_number) *run_number = number;
  // Built after all rows are in, so that inserts need not keep these indexes up to date row by
  // row.
  COM_RETURN_IF_ERROR(db.Execute(SchemaScript(SchemaPart::kIndexes).c_str(), "creating indexes"));
  const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kFormat) + ";";
  COM_RETURN_IF_ERROR(db.Execute(marks.c_str(), "writing the format"));
  COM_RETURN_IF_ERROR(db.Execute("COMMIT", "writing"));
  // SQLite cannot switch to WAL inside a transaction, so this follows the commit; if it fails, the
  // caller gets an error although the rows are already committed.
  return db.Execute("PRAGMA journal_mode = WAL", "writing the journal mode");
}

}  // namespace kiv::store
