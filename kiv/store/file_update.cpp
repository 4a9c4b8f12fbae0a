/*
 * Turns contents held in memory into the rows of an open SQLite database, in one of two ways.
 * ChangeInPlace takes a plan from PlanTreeChange and touches the rows it names, or has Renumber
 * write the whole tree again; ReplaceInPlace drops what the database holds and builds the schema
 * and rows from nothing. Both pass on the two maps that tie memory to file, item index to row id
 * and text id to row id, so records, tree and run agree on the ids they write. Neither begins or
 * ends a transaction: the first failure is returned at once, with earlier statements already run,
 * and the caller has to roll back.
 */
#include "kiv/store/file_update.h"

#include <algorithm>
#include <string>
#include <vector>

#include "kiv/store/batched_insert.h"
#include "kiv/store/compact_repository.h"
#include "kiv/store/file_history.h"
#include "kiv/store/record_tables.h"
#include "kiv/store/schema.h"
#include "kiv/store/writer.h"

namespace kiv::store {
namespace {

// Runs `s` once per id, each bound as ?1, and counts the rows it changed.
com::Status ForEachId(Database& db, const char* sql, std::string_view doing,
                      const std::vector<int64_t>& ids, int64_t* changed = nullptr) {
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db, sql, doing));
  for (int64_t id : ids) {
    s.BindInt(1, id);
    COM_RETURN_IF_ERROR(s.Run());
    // Added to what is there, not set: a caller that counts a second table with the same variable
    // zeroes it in between.
    if (changed) *changed += sqlite3_changes64(db.handle());
  }
  return com::Status::Ok();
}

// Writes the records of the kind of the items `items` of `next` as those of
// the items' rows, replacing what those rows had; counts both.
template <class Records>
com::Status WriteRecordsOf(Database& db, const Records& records, const std::vector<int32_t>& items,
                           const TreePlan& plan, int64_t* removed, int64_t* added) {
  using Columns = RecordColumns<Records>;
  const RecordTable& table = Columns::kTable;
  // The two text or number columns are reached through member pointers, so one body serves both
  // kinds of record.
  const auto& first = records.*Columns::kFirst;
  const auto& status = records.*Columns::kStatus;
  // The items' records go first, by runs of consecutive ids (a run of the
  // same tests names every item: one statement rather than one per item).
  {
    std::vector<int64_t> ids;
    ids.reserve(items.size());
    for (int32_t i : items) ids.push_back(plan.item_id[static_cast<std::size_t>(i)]);
    // The plan's ids need not rise with the item index, and the runs below are found only in
    // sorted ids.
    std::sort(ids.begin(), ids.end());
    Statement clear;
    COM_RETURN_IF_ERROR(clear.Prepare(db,
                                      kFirstIsText<Records>
                                          ? "DELETE FROM maintenance WHERE item BETWEEN ?1 AND ?2"
                                          : "DELETE FROM tests WHERE item BETWEEN ?1 AND ?2",
                                      std::string("replacing ") + table.what));
    // Ids 4, 5, 6, 9 make two deletes, 4 to 6 and 9 to 9. A range never spans a gap, so the
    // records of an item that is not in the list stay. A difference of 0 also continues a run, so
    // an id given twice does no harm.
    for (std::size_t at = 0; at < ids.size();) {
      std::size_t end = at + 1;
      while (end < ids.size() && ids[end] - ids[end - 1] <= 1) ++end;
      clear.BindInt(1, ids[at]);
      clear.BindInt(2, ids[end - 1]);
      COM_RETURN_IF_ERROR(clear.Run());
      *removed += sqlite3_changes64(db.handle());
      at = end;
    }
  }
  BatchedInsert insert;
  COM_RETURN_IF_ERROR(insert.Prepare(db, table.insert_into, 4, std::string("writing ") + table.what));
  for (int32_t i : items) {
    const int64_t id = plan.item_id[static_cast<std::size_t>(i)];
    const model::Span span = RecordsOf(records, static_cast<std::size_t>(i));
    for (uint32_t r = span.begin; r < span.end; ++r) {
      insert.Int(0, id);
      // The position within the item, from 0: a span of 10 to 13 writes 0, 1, 2.
      insert.Int(1, r - span.begin);
      // A maintenance record's first column is a text, which goes through the text map or is NULL;
      // a test record's is a number, written as it is.
      if constexpr (kFirstIsText<Records>) {
        if (first[r] == model::kNullText) {
          insert.Null(2);
        } else {
          insert.Int(2, plan.text_id[first[r]]);
        }
      } else {
        insert.Int(2, first[r]);
      }
      if (status[r] == model::kNullText) {
        insert.Null(3);
      } else {
        insert.Int(3, plan.text_id[status[r]]);
      }
      COM_RETURN_IF_ERROR(insert.EndRow());
      ++*added;
    }
  }
  return insert.Finish();
}

// Adds only the texts the plan lists as new, under the ids the plan gave them. It runs before
// groups, items and records are written, so a text id stored in a record already has its row.
com::Status InsertTexts(Database& db, const Contents& next, const TreePlan& plan) {
  Statement s;
  COM_RETURN_IF_ERROR(s.Prepare(db, "INSERT INTO texts (id, text) VALUES (?1, ?2)", "writing texts"));
  for (model::TextId t : plan.new_texts) {
    s.BindInt(1, plan.text_id[t]);
    s.BindText(2, next.texts()[t]);
    COM_RETURN_IF_ERROR(s.Run());
  }
  return com::Status::Ok();
}

// The tree written anew in walk order, with every record, and the tests
// told where their items are now.
com::Status Renumber(Database& db, const Contents& current, const TreeRows& rows,
                     const Contents& next, const TreePlan& plan, std::vector<int64_t>* item_ids) {
  // Points at `next` itself unless its kept records were left out; then at the completed copy,
  // which has to outlive WriteTree below.
  const Contents* whole = &next;
  std::unique_ptr<CompactRepository> completed;
  if (const auto* compact = dynamic_cast<const CompactRepository*>(&next);
      compact && compact->kept_records_left_out()) {
    // The records kept are read from the file before its rows go.
    COM_RETURN_IF_ERROR(LoadWhole(next, &completed));
    // CompleteRecords is given only the copy, so the origins and the mark that records are missing
    // are set on it first.
    completed->SetOrigins(std::make_shared<Origins>(*next.origins()));
    completed->set_kept_records_left_out(true);
    COM_RETURN_IF_ERROR(CompleteRecords(current, completed.get()));
    whole = completed.get();
  }
  COM_RETURN_IF_ERROR(db.Execute(
      "DELETE FROM tests; DELETE FROM maintenance; DELETE FROM items; DELETE FROM groups;",
      "numbering the tree again"));
  // From here `item_ids` holds the new row id of each item of `next`, by item index.
  COM_RETURN_IF_ERROR(WriteTree(db, *whole, plan.text_id, item_ids));
  // Old ids and new ones overlap: the tests go by way of negative ids.
  Statement move;
  // Say items 1 and 2 change places. Direct updates would turn 1 into 2 and then both into 1. By
  // way of negatives, 1 becomes -2 and 2 becomes -1, and no later update matches a row already
  // moved.
  COM_RETURN_IF_ERROR(
      move.Prepare(db, "UPDATE cases SET item = ?2 WHERE item = ?1", "numbering the tree again"));
  const Origins* origins = next.origins();
  for (int32_t i = 0; i < next.item_count(); ++i) {
    const int32_t was = origins ? origins->item[static_cast<std::size_t>(i)] : -1;
    // An item with no origin is new, so no row of cases can refer to it yet.
    if (was < 0) continue;
    move.BindInt(1, rows.item_id[static_cast<std::size_t>(was)]);
    move.BindInt(2, -(*item_ids)[static_cast<std::size_t>(i)]);
    COM_RETURN_IF_ERROR(move.Run());
  }
  // Ids still positive belong to items that are gone, and become NULL. This has to come before the
  // signs are turned back, or the moved rows would be cleared as well.
  return db.Execute(
      "UPDATE cases SET item = NULL WHERE item > 0; UPDATE cases SET item = -item WHERE item < 0;",
      "numbering the tree again");
}

int64_t TestCount(const Contents& contents) {
  return static_cast<int64_t>(contents.tests().kind.size());
}

}  // namespace

com::Status ChangeInPlace(Database& db, const Contents& current, const TreeRows& rows,
                          const Contents& next, UpdateReport* report) {
  TreePlan plan;
  COM_RETURN_IF_ERROR(PlanTreeChange(current, rows, next, &plan));
  COM_RETURN_IF_ERROR(InsertTexts(db, next, plan));
  // The counts start from those read with the tree and are adjusted by the rows deleted and
  // inserted, which spares a count of both tables when only part of the tree changes.
  int64_t tests = rows.test_records;
  int64_t maintenance = rows.maintenance_records;
  std::vector<int64_t> item_ids;
  if (plan.renumber) {
    COM_RETURN_IF_ERROR(Renumber(db, current, rows, next, plan, &item_ids));
    // Every record is in the tree written: count them there.
    Statement count;
    COM_RETURN_IF_ERROR(count.Prepare(db, "SELECT (SELECT count(*) FROM tests), (SELECT count(*) FROM maintenance)",
                                      "counting records"));
    bool row = false;
    COM_RETURN_IF_ERROR(count.Step(&row));
    tests = count.Int(0);
    maintenance = count.Int(1);
  } else {
    int64_t removed = 0;
    COM_RETURN_IF_ERROR(ForEachId(db, "DELETE FROM tests WHERE item = ?1", "removing test records",
                                  plan.removed_items, &removed));
    tests -= removed;
    removed = 0;
    COM_RETURN_IF_ERROR(ForEachId(db, "DELETE FROM maintenance WHERE item = ?1",
                                  "removing maintenance records", plan.removed_items, &removed));
    maintenance -= removed;
    COM_RETURN_IF_ERROR(ForEachId(db, "DELETE FROM items WHERE id = ?1", "removing items", plan.removed_items));
    COM_RETURN_IF_ERROR(
        ForEachId(db, "UPDATE cases SET item = NULL WHERE item = ?1", "removing items", plan.removed_items));
    COM_RETURN_IF_ERROR(ForEachId(db, "DELETE FROM groups WHERE id = ?1", "removing groups", plan.removed_groups));
    {
      Statement s;
      COM_RETURN_IF_ERROR(
          s.Prepare(db, "INSERT INTO groups (id, parent, seq, name) VALUES (?1, ?2, ?3, ?4)", "writing groups"));
      for (const TreePlan::NewGroup& g : plan.new_groups) {
        s.BindInt(1, plan.group_id[static_cast<std::size_t>(g.group)]);
        // A parent id of 0 marks a top group, stored as a NULL parent.
        if (g.parent_id == 0) {
          s.BindNull(2);
        } else {
          s.BindInt(2, g.parent_id);
        }
        s.BindInt(3, g.seq);
        const com::Text& name = next.group(g.group).name;
        // A group without a name is stored with an empty one.
        s.BindText(4, name.is_null() ? com::Text(u"") : name);
        COM_RETURN_IF_ERROR(s.Run());
      }
    }
    {
      BatchedInsert items;
      COM_RETURN_IF_ERROR(items.Prepare(db, "INSERT INTO items (id, group_id, seq, name)", 4, "writing items"));
      std::string name;
      for (const TreePlan::NewItem& i : plan.new_items) {
        items.Int(0, plan.item_id[static_cast<std::size_t>(i.item)]);
        items.Int(1, i.group_id);
        items.Int(2, i.seq);
        items.Utf8(3, next.item_name(i.item, &name));
        COM_RETURN_IF_ERROR(items.EndRow());
      }
      COM_RETURN_IF_ERROR(items.Finish());
    }
    int64_t added = 0;
    removed = 0;
    COM_RETURN_IF_ERROR(WriteRecordsOf(db, next.tests(), plan.written_tests, plan, &removed, &added));
    // An item that had 3 records and gets 5 adds 2 here.
    tests += added - removed;
    added = removed = 0;
    COM_RETURN_IF_ERROR(
        WriteRecordsOf(db, next.maintenance(), plan.written_maintenance, plan, &removed, &added));
    maintenance += added - removed;
    // Both branches leave `item_ids` indexed by the items of `next`, the form in which WriteRun
    // takes it.
    item_ids = plan.item_id;
  }
  int64_t number = 0;
  // Contents without a run write none, and the report then gives run number 0.
  if (const NewRun* run = next.run()) {
    COM_RETURN_IF_ERROR(WriteRun(db, next, *run, {item_ids, plan.text_id}, &number));
  }
  report->groups = next.group_count();
  report->items = next.item_count();
  // If the starting count was lower than the rows really deleted, the sum falls below zero: 2 less
  // 5 is -3, reported and stored as 0.
  report->test_records = std::max<int64_t>(tests, 0);
  report->maintenance_records = std::max<int64_t>(maintenance, 0);
  report->run = number;
  Statement row;
  // There is no WHERE, as the table is taken to hold one row. The generation goes up even when the
  // counts stay the same.
  COM_RETURN_IF_ERROR(row.Prepare(db,
                                  "UPDATE repository SET name = ?1, test_records = ?2, "
                                  "maintenance_records = ?3, generation = generation + 1",
                                  "writing the repository row"));
  row.BindText(1, next.name());
  row.BindInt(2, std::max<int64_t>(tests, 0));
  row.BindInt(3, std::max<int64_t>(maintenance, 0));
  return row.Run();
}

com::Status ReplaceInPlace(Database& db, const Contents& contents, int64_t* run_number) {
  *run_number = 0;
  int64_t generation = 0;
  {
    Statement s;
    // Failure is let pass here: a database without this table or column counts from 0. Otherwise
    // the number carries on, 7 becoming 8, although the table itself is dropped below.
    if (s.Prepare(db, "SELECT generation FROM repository", "reading the repository row").ok()) {
      bool row = false;
      if (s.Step(&row).ok() && row) generation = s.Int(0);
    }
  }
  // Everything the database holds goes: views and triggers first, as they
  // may name the tables.
  std::vector<std::pair<std::string, std::string>> objects;
  {
    Statement s;
    // The names are gathered before anything is dropped, because SQLite refuses to drop a table
    // while a SELECT is still running. Indexes are not listed, as they go with their tables, and
    // SQLite's own tables cannot be dropped.
    COM_RETURN_IF_ERROR(s.Prepare(
        db,
        "SELECT type, name FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' AND type IN "
        "('view', 'trigger', 'table') ORDER BY CASE type WHEN 'table' THEN 1 ELSE 0 END",
        "reading the schema"));
    for (bool row = false;;) {
      COM_RETURN_IF_ERROR(s.Step(&row));
      if (!row) break;
      objects.push_back({std::string(s.Utf8(0)), std::string(s.Utf8(1))});
    }
  }
  for (const auto& [type, name] : objects) {
    std::string quoted = "\"";
    // A quote within a name is doubled, so a"b is written "a""b" and stays one identifier.
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    // IF EXISTS is needed because a trigger listed here may already have gone with the view it
    // belonged to.
    const std::string drop = "DROP " + std::string(type == "view" ? "VIEW" : type == "trigger" ? "TRIGGER" : "TABLE") +
                             " IF EXISTS " + quoted;
    COM_RETURN_IF_ERROR(db.Execute(drop.c_str(), "removing what the file held"));
  }
  COM_RETURN_IF_ERROR(db.Execute(SchemaScript(SchemaPart::kTablesAndViews).c_str(), "creating tables"));
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(
        db,
        "INSERT INTO repository (name, test_records, maintenance_records, generation, last_run) "
        "VALUES (?1, ?2, ?3, ?4, 0)",
        "writing its name"));
    s.BindText(1, contents.name());
    s.BindInt(2, TestCount(contents));
    s.BindInt(3, static_cast<int64_t>(contents.maintenance().status.size()));
    s.BindInt(4, generation + 1);
    COM_RETURN_IF_ERROR(s.Run());
  }
  std::vector<int64_t> text_ids(contents.texts().size(), 0);
  {
    Statement s;
    COM_RETURN_IF_ERROR(s.Prepare(db, "INSERT INTO texts (id, text) VALUES (?1, ?2)", "writing texts"));
    // The table is new, so each text keeps its own id as row id. Index 0 gets no row and stays 0
    // in the map.
    for (model::TextId id = 1; id < contents.texts().size(); ++id) {
      s.BindInt(1, id);
      s.BindText(2, contents.texts()[id]);
      COM_RETURN_IF_ERROR(s.Run());
      text_ids[id] = id;
    }
  }
  WrittenIds ids;
  COM_RETURN_IF_ERROR(WriteTree(db, contents, text_ids, &ids.item));
  if (const NewRun* run = contents.run()) {
    // The map is moved only now, since WriteTree above still reads it.
    ids.text = std::move(text_ids);
    COM_RETURN_IF_ERROR(WriteRun(db, contents, *run, ids, run_number));
  }
  // Indexes come after the rows, so each is built once over full tables instead of being kept up
  // at every insert.
  COM_RETURN_IF_ERROR(db.Execute(SchemaScript(SchemaPart::kIndexes).c_str(), "creating indexes"));
  // Both marks live in the database header and are written under the caller's transaction, so a
  // rollback takes them back along with the rows.
  const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kFormat) + ";";
  return db.Execute(marks.c_str(), "writing the format");
}

}  // namespace kiv::store
