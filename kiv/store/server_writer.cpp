/*
 * Streams a repository's contents to the server as a series of binary COPYs: texts, groups, items,
 * then the two record tables. WriteServerContents numbers the texts and passes the resulting map
 * to WriteServerTexts and WriteServerTree, which must agree on it because groups of rows refer to
 * texts by those ids. WriteServerTree first walks the whole tree to fix the ids, then sends rows
 * from the arrays the walk filled. Each COPY is fed by a callback that keeps its position between
 * calls. The first failure ends the sequence, and undoing the rows already sent is left to the
 * caller's transaction.
 */
#include "kiv/store/server_writer.h"

#include <string>
#include <vector>

#include "kiv/store/record_tables.h"
#include "kiv/store/walk_order.h"

namespace kiv::store {
namespace {

void PutText(CopyWriter& out, const com::Text& text) { PutStored(out, StoreText(text)); }

// Rows are made a piece at a time, so that a repository of millions of
// records is never in memory twice.
constexpr std::size_t kPiece = 1 << 20;

// One body serves both record tables, whose rows have the same five-column shape. They differ in
// the first value: maintenance has a text there, sent as its id, and tests has a number, sent as
// it is.
template <class Records>
com::Status WriteRecords(PgConnection& connection, int64_t id, const Records& records,
                         const std::vector<int32_t>& item_order,
                         const std::vector<int64_t>& text_ids) {
  using Columns = RecordColumns<Records>;
  const RecordTable& table = Columns::kTable;
  const auto& first = records.*Columns::kFirst;
  const auto& status = records.*Columns::kStatus;
  const std::string copy = kFirstIsText<Records>
                               ? "COPY kiv.maintenance (repository, item, seq, category, status) "
                                 "FROM STDIN (FORMAT binary)"
                               : "COPY kiv.tests (repository, item, seq, kind, status) "
                                 "FROM STDIN (FORMAT binary)";
  // Declared outside the callback and captured by reference, so each call goes on from the item
  // where the last one stopped.
  std::size_t k = 0;
  return connection.CopyIn(copy, std::string("writing ") + table.what,
                           [&](CopyWriter& out, bool* more) {
    // The size is tested between items, so one item's records stay in one piece, which may run
    // past kPiece by that much.
    for (; k < item_order.size() && out.size() < kPiece; ++k) {
      const model::Span span = RecordsOf(records, static_cast<std::size_t>(item_order[k]));
      for (uint32_t r = span.begin; r < span.end; ++r) {
        out.BeginRow(5);
        // Binary COPY converts nothing, so each field must have its column's exact width: 64 bits
        // for the repository, 32 for the other numbers.
        out.Int64(id);
        out.Int32(static_cast<int32_t>(k + 1));
        // Counts from 0 within the item: a span from 40 to 43 gives 0, 1 and 2.
        out.Int32(static_cast<int32_t>(r - span.begin));
        if constexpr (kFirstIsText<Records>) {
          // The null text becomes SQL NULL and is not looked up in text_ids.
          if (first[r] == model::kNullText) {
            out.Null();
          } else {
            out.Int32(static_cast<int32_t>(text_ids[first[r]]));
          }
        } else {
          out.Int32(first[r]);
        }
        if (status[r] == model::kNullText) {
          out.Null();
        } else {
          out.Int32(static_cast<int32_t>(text_ids[status[r]]));
        }
      }
    }
    *more = k < item_order.size();
    return com::Status::Ok();
  });
}

}  // namespace

// Fills two columns, which the caller's BeginRow count must include. The null flag is not looked
// at, so a null text is written as an empty text with a NULL exact.
void PutStored(CopyWriter& out, const StoredText& stored) {
  out.Bytes(stored.text);
  if (stored.exact.empty()) {
    out.Null();
  } else {
    out.Bytes(stored.exact);
  }
}

StoredText StoreText(const com::Text& text) {
  if (text.is_null()) return {};
  return StoreUtf8(text.ToUtf8());
}

StoredText StoreUtf8(std::string_view utf8) {
  StoredText stored;
  stored.null = false;
  stored.text = utf8;
  // PostgreSQL text cannot hold a zero byte. "a", zero, "b" is kept whole in exact (3 bytes),
  // while text gets U+FFFD in the middle (5 bytes).
  if (stored.text.find('\0') != std::string::npos) {
    stored.exact = stored.text;
    std::string shown;
    for (char c : stored.exact) {
      if (c == '\0') {
        shown += "\xEF\xBF\xBD";  // U+FFFD
      } else {
        shown.push_back(c);
      }
    }
    stored.text = std::move(shown);
  }
  return stored;
}

com::Status WriteServerContents(PgConnection& connection, int64_t id, const Contents& model,
                                std::vector<int64_t>* item_ids) {
  std::vector<model::TextId> all;
  std::vector<int64_t> text_ids(model.texts().size(), 0);
  // Each text keeps its own index as its row id, starting at 1: with 5 texts, rows 1 to 4 are
  // written and entry 0 of the map stays 0.
  for (model::TextId t = 1; t < model.texts().size(); ++t) {
    all.push_back(t);
    text_ids[t] = t;
  }
  COM_RETURN_IF_ERROR(WriteServerTexts(connection, id, model, all, text_ids));
  std::vector<int64_t> ignored;
  // WriteServerTree fills item_ids without a null check, so a caller who wants no ids gets a
  // throwaway vector here.
  return WriteServerTree(connection, id, model, text_ids, item_ids ? item_ids : &ignored);
}

com::Status WriteServerTexts(PgConnection& connection, int64_t id, const Contents& model,
                             const std::vector<model::TextId>& texts,
                             const std::vector<int64_t>& text_ids) {
  std::size_t k = 0;
  return connection.CopyIn(
      "COPY kiv.texts (repository, id, text, exact) FROM STDIN (FORMAT binary)", "writing texts",
      [&](CopyWriter& out, bool* more) {
        for (; k < texts.size() && out.size() < kPiece; ++k) {
          out.BeginRow(4);
          out.Int64(id);
          // The map is indexed by text id, not by position in texts: for texts {7, 9} the second
          // row's id is text_ids[9].
          out.Int32(static_cast<int32_t>(text_ids[texts[k]]));
          PutText(out, model.texts()[texts[k]]);
        }
        *more = k < texts.size();
        return com::Status::Ok();
      });
}

com::Status WriteServerTree(PgConnection& connection, int64_t id, const Contents& model,
                            const std::vector<int64_t>& text_ids, std::vector<int64_t>* item_ids) {
  const model::TestRecords& tests = model.tests();
  const model::MaintenanceRecords& maintenance = model.maintenance();
  // Groups and items numbered in walk order, as a file numbers them.
  std::vector<NumberedGroup> group_order;  // by id - 1
  // Entry k holds the item whose row id is k + 1, which relies on the walk giving out ids in
  // sequence from 1. *item_ids is the inverse: if item 7 is visited first, item_order[0] is 7 and
  // (*item_ids)[7] is 1.
  std::vector<int32_t> item_order;         // the contents' items by id - 1
  item_order.reserve(static_cast<std::size_t>(model.item_count()));
  std::vector<int32_t> item_group;  // the id of each item's group, by id - 1
  std::vector<int32_t> item_seq;
  item_ids->assign(static_cast<std::size_t>(model.item_count()), 0);
  // The walk only collects; rows are sent once it has finished, so the COPYs below can each run
  // through the arrays on their own.
  COM_RETURN_IF_ERROR(NumberInWalkOrder(
      model,
      [&](const NumberedGroup& g) {
        group_order.push_back(g);
        return com::Status::Ok();
      },
      [&](const NumberedItem& i) {
        // These pushes must stay together, as item_order, item_group and item_seq are read by the
        // same k.
        item_order.push_back(i.item);
        (*item_ids)[static_cast<std::size_t>(i.item)] = i.id;
        item_group.push_back(static_cast<int32_t>(i.group_id));
        item_seq.push_back(static_cast<int32_t>(i.seq));
        return com::Status::Ok();
      }));
  {
    std::size_t k = 0;
    COM_RETURN_IF_ERROR(connection.CopyIn(
        "COPY kiv.groups (repository, id, parent, seq, name, name_exact) FROM STDIN (FORMAT binary)",
        "writing groups", [&](CopyWriter& out, bool* more) {
          for (; k < group_order.size() && out.size() < kPiece; ++k) {
            const model::Model::Group& group = model.group(group_order[k].group);
            out.BeginRow(6);
            out.Int64(id);
            out.Int32(static_cast<int32_t>(group_order[k].id));
            // A parent id of 0 means the group has no parent, stored as NULL.
            if (group_order[k].parent_id == 0) {
              out.Null();
            } else {
              out.Int32(static_cast<int32_t>(group_order[k].parent_id));
            }
            out.Int32(static_cast<int32_t>(group_order[k].seq));
            PutText(out, group.name.is_null() ? com::Text(u"") : group.name);
          }
          *more = k < group_order.size();
          return com::Status::Ok();
        }));
  }
  {
    std::size_t k = 0;
    std::string name;
    COM_RETURN_IF_ERROR(connection.CopyIn(
        "COPY kiv.items (repository, id, group_id, seq, name, name_exact) FROM STDIN (FORMAT binary)",
        "writing items", [&](CopyWriter& out, bool* more) {
          for (; k < item_order.size() && out.size() < kPiece; ++k) {
            out.BeginRow(6);
            out.Int64(id);
            // The same k + 1 that WriteRecords writes as the item column, so records find their
            // item.
            out.Int32(static_cast<int32_t>(k + 1));
            out.Int32(item_group[k]);
            out.Int32(item_seq[k]);
            PutStored(out, StoreUtf8(model.item_name(item_order[k], &name)));
          }
          *more = k < item_order.size();
          return com::Status::Ok();
        }));
  }
  // Both calls take the item_order used for the items above; another order would attach records to
  // the wrong items.
  COM_RETURN_IF_ERROR(WriteRecords(connection, id, tests, item_order, text_ids));
  return WriteRecords(connection, id, maintenance, item_order, text_ids);
}

}  // namespace kiv::store
