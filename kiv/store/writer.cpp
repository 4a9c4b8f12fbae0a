#include "kiv/store/writer.h"

#include <string>
#include <vector>

#include "kiv/store/record_tables.h"
#include "kiv/store/schema.h"

namespace kiv::store {
namespace {

// Binds the record value `value` of a column of type T: a kind as an
// integer, a text as its id (SQL NULL for the null text).
void BindValue(Statement& s, int i, int32_t kind) { s.BindInt(i, kind); }
void BindValue(Statement& s, int i, model::TextId id) {
  if (id == model::kNullText) {
    s.BindNull(i);
  } else {
    s.BindInt(i, id);
  }
}

// The records of model item `i` as those of item `id` in the file.
template <class Records>
com::Status WriteRecords(Statement& insert, const Records& records, std::size_t i, int64_t id) {
  using Columns = RecordColumns<Records>;
  const auto& first = records.*Columns::kFirst;
  const auto& status = records.*Columns::kStatus;
  const model::Span span = records.by_item[i];
  for (uint32_t r = span.begin; r < span.end; ++r) {
    insert.BindInt(1, id);
    insert.BindInt(2, r - span.begin);
    BindValue(insert, 3, first[r]);
    BindValue(insert, 4, status[r]);
    COM_RETURN_IF_ERROR(insert.Run());
  }
  return com::Status::Ok();
}

}  // namespace

com::Status WriteContents(Database& db, const model::Model& model, const model::TestRecords& tests,
                          const model::MaintenanceRecords& maintenance) {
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
  struct Visit {
    int32_t group;
    int64_t seq;
  };
  std::vector<Visit> stack;
  for (std::size_t k = model.top_groups().size(); k-- > 0;) {
    stack.push_back({model.top_groups()[k], static_cast<int64_t>(k)});
  }
  std::vector<int64_t> group_id(static_cast<std::size_t>(model.group_count()), 0);
  std::vector<int32_t> item_order;
  item_order.reserve(static_cast<std::size_t>(model.item_count()));
  {
    Statement groups;
    COM_RETURN_IF_ERROR(groups.Prepare(
        db, "INSERT INTO groups (id, parent, seq, name) VALUES (?1, ?2, ?3, ?4)", "writing groups"));
    Statement items;
    COM_RETURN_IF_ERROR(items.Prepare(
        db, "INSERT INTO items (id, group_id, seq, name) VALUES (?1, ?2, ?3, ?4)", "writing items"));
    int64_t next_group = 1;
    while (!stack.empty()) {
      const Visit visit = stack.back();
      stack.pop_back();
      const model::Model::Group& group = model.group(visit.group);
      const int64_t id = next_group++;
      group_id[static_cast<std::size_t>(visit.group)] = id;
      groups.BindInt(1, id);
      if (group.parent < 0) {
        groups.BindNull(2);
      } else {
        groups.BindInt(2, group_id[static_cast<std::size_t>(group.parent)]);
      }
      groups.BindInt(3, visit.seq);
      groups.BindText(4, group.name);
      COM_RETURN_IF_ERROR(groups.Run());
      for (std::size_t k = 0; k < group.items.size(); ++k) {
        const int32_t i = group.items[k];
        item_order.push_back(i);
        items.BindInt(1, static_cast<int64_t>(item_order.size()));
        items.BindInt(2, id);
        items.BindInt(3, static_cast<int64_t>(k));
        items.BindText(4, com::Text(model.item_name(i)));
        COM_RETURN_IF_ERROR(items.Run());
      }
      for (std::size_t k = group.groups.size(); k-- > 0;) {
        stack.push_back({group.groups[k], static_cast<int64_t>(k)});
      }
    }
  }
  {
    Statement t;
    COM_RETURN_IF_ERROR(t.Prepare(db, kTestTable.insert_sql, "writing test records"));
    Statement m;
    COM_RETURN_IF_ERROR(m.Prepare(db, kMaintenanceTable.insert_sql, "writing maintenance records"));
    for (std::size_t k = 0; k < item_order.size(); ++k) {
      const auto id = static_cast<int64_t>(k + 1);
      const auto i = static_cast<std::size_t>(item_order[k]);
      COM_RETURN_IF_ERROR(WriteRecords(t, tests, i, id));
      COM_RETURN_IF_ERROR(WriteRecords(m, maintenance, i, id));
    }
  }
  const std::string marks = "PRAGMA application_id = " + std::to_string(kApplicationId) +
                            "; PRAGMA user_version = " + std::to_string(kFormat) + ";";
  COM_RETURN_IF_ERROR(db.Execute(marks.c_str(), "writing the format"));
  return db.Execute("COMMIT", "writing");
}

}  // namespace kiv::store
