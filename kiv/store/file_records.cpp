#include "kiv/store/file_records.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "kiv/store/errors.h"
#include "kiv/store/record_tables.h"

namespace kiv::store {
namespace {

// A load of at least this many items is read in parts. Below it, starting
// the parts costs more than it saves (a few hundred items are a few
// milliseconds of rows).
constexpr std::size_t kItemsWorthSharing = 256;

// What one part of a read keeps of the rows it reads. Both kinds see every
// row, checked alike; a Chunk keeps the records' two columns in the model's
// form, a Tally only counts them. Either tells how many records each item
// (by index) has, in the order the items came.
template <class Records>
struct Chunk {
  std::vector<typename RecordColumns<Records>::First> first;
  std::vector<model::TextId> status;
  std::vector<std::pair<int32_t, uint32_t>> items;

  std::size_t size() const { return first.size(); }
  void Item(int32_t index) { items.push_back({index, 0}); }
  void Add(typename RecordColumns<Records>::First f, model::TextId s) {
    first.push_back(f);
    status.push_back(s);
    ++items.back().second;
  }
};

template <class Records>
struct Tally {
  std::size_t rows = 0;
  std::vector<std::pair<int32_t, uint32_t>> items;

  std::size_t size() const { return rows; }
  void Item(int32_t index) { items.push_back({index, 0}); }
  void Add(typename RecordColumns<Records>::First, model::TextId) {
    ++rows;
    ++items.back().second;
  }
};

class FileRecords final : public model::RecordSource {
 public:
  FileRecords(std::unique_ptr<ReadConnections> connections, RecordIndex index)
      : connections_(std::move(connections)), index_(std::move(index)) {}

  com::Status LoadTests(const model::Model& model, const std::vector<int32_t>& groups,
                        model::TestRecords* records) override {
    return Load(model, groups, index_.test_hint, &tests_started_, records);
  }
  com::Status LoadMaintenance(const model::Model& model, const std::vector<int32_t>& groups,
                              model::MaintenanceRecords* records) override {
    return Load(model, groups, index_.maintenance_hint, &maintenance_started_, records);
  }
  // Counted as a load reads them, row by row and checked alike, so that a
  // file is damaged for describing it exactly when it is for a report.
  com::Status CountRecords(std::vector<uint32_t>* tests,
                           std::vector<uint32_t>* maintenance) override {
    COM_RETURN_IF_ERROR(Count<model::TestRecords>(tests));
    return Count<model::MaintenanceRecords>(maintenance);
  }

 private:
  const std::string& file() const { return connections_->file(); }

  template <class Records>
  com::Status Count(std::vector<uint32_t>* per_item) {
    per_item->assign(index_.item_ids.size(), 0);
    std::vector<int64_t> ids(index_.item_ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = index_.item_ids[i];
    std::sort(ids.begin(), ids.end());
    std::vector<Tally<Records>> tallies;
    COM_RETURN_IF_ERROR(ReadRecords<Records>(ids, &tallies));
    for (const Tally<Records>& tally : tallies) {
      for (const auto& [index, count] : tally.items) {
        (*per_item)[static_cast<std::size_t>(index)] += count;
      }
    }
    return com::Status::Ok();
  }

  // Rows take a few bytes each at least, so the file's size bounds a hint
  // that a hand-edited file could make absurd. Reserving touches no memory.
  std::size_t Hint(int64_t hint) const {
    return static_cast<std::size_t>(
        std::clamp<int64_t>(hint, 0, static_cast<int64_t>(index_.file_size / 4)));
  }

  // A record's text id: SQL NULL for the null text, else the id of a row of
  // the texts table. A value of another type (STRICT tables keep them out,
  // but bytes can be edited) is damage, not the text its number happens to
  // name.
  com::Status TextOf(const Statement& row, int column, int64_t item, const RecordTable& table,
                     model::TextId* id) const {
    const int type = row.Type(column);
    if (type == SQLITE_NULL) {
      *id = model::kNullText;
      return com::Status::Ok();
    }
    const int32_t found = type == SQLITE_INTEGER ? index_.text_ids.Find(row.Int(column)) : -1;
    if (found < 0) {
      return Damaged(file(), std::string("a ") + table.record + " record of item " +
                                 std::to_string(item) + " refers to a text that is not there");
    }
    *id = static_cast<model::TextId>(found);
    return com::Status::Ok();
  }

  // One row's values, (item, first, status), in the model's form.
  template <class Records>
  com::Status Decode(const Statement& row, int64_t item,
                     typename RecordColumns<Records>::First* first, model::TextId* status) const {
    const RecordTable& table = RecordColumns<Records>::kTable;
    if constexpr (kFirstIsText<Records>) {
      COM_RETURN_IF_ERROR(TextOf(row, 1, item, table, first));
    } else {
      // Read as an integer, a text or a fraction would count as some kind.
      if (row.Type(1) != SQLITE_INTEGER) {
        return Damaged(file(), std::string("a ") + table.record + " record of item " +
                                   std::to_string(item) + " has a " + table.first +
                                   " that is not a whole number");
      }
      const int64_t value = row.Int(1);
      if (value < INT32_MIN || value > INT32_MAX) {
        return Damaged(file(), std::string("a ") + table.record + " record of item " +
                                   std::to_string(item) + " has a " + table.first +
                                   " beyond 32 bits");
      }
      *first = static_cast<int32_t>(value);
    }
    return TextOf(row, 2, item, table, status);
  }

  // Reads the records of items [low, high] with `rows` into `chunk`.
  template <class Records, class Sink>
  com::Status Scan(Statement& rows, int64_t low, int64_t high, Sink* chunk) const {
    const RecordTable& table = RecordColumns<Records>::kTable;
    rows.BindInt(1, low);
    rows.BindInt(2, high);
    com::Status s = [&]() -> com::Status {
      int64_t current = 0;
      bool any = false;
      for (;;) {
        bool row = false;
        COM_RETURN_IF_ERROR(rows.Step(&row));
        if (!row) return com::Status::Ok();
        const int64_t item = rows.Int(0);
        if (!any || item != current) {
          const int32_t index = index_.item_index.Find(item);
          if (index < 0) {
            return Damaged(file(), std::string(table.what) + " of item " + std::to_string(item) +
                                       ", which is not there");
          }
          current = item;
          any = true;
          chunk->Item(index);
        }
        if (chunk->size() >= std::numeric_limits<uint32_t>::max()) {
          return com::Status::OutOfMemory(file() + ": more " + table.what +
                                          " than this kiv can hold");
        }
        typename RecordColumns<Records>::First first{};
        model::TextId status = 0;
        COM_RETURN_IF_ERROR(Decode<Records>(rows, item, &first, &status));
        chunk->Add(first, status);
      }
    }();
    rows.Reset();
    return s;
  }

  // Reads items ids[from, to) (ascending), one scan per run of consecutive
  // ids.
  template <class Records, class Sink>
  com::Status ScanPart(Statement& rows, const std::vector<int64_t>& ids, std::size_t from,
                       std::size_t to, Sink* chunk) const {
    while (from < to) {
      std::size_t end = from + 1;
      while (end < to && ids[end] == ids[end - 1] + 1) ++end;
      COM_RETURN_IF_ERROR(Scan<Records>(rows, ids[from], ids[end - 1], chunk));
      from = end;
    }
    return com::Status::Ok();
  }

  // Reads the records of the items `ids` (ascending) into one sink per part,
  // in one read: the scans see one state of the file, and SQLite takes its
  // lock and checks its journal once. `prepare` readies each part's sink
  // for the items it gets.
  template <class Records, class Sink, class Prepare>
  com::Status ReadRecords(const std::vector<int64_t>& ids, std::vector<Sink>* sinks,
                          Prepare&& prepare) {
    const RecordTable& table = RecordColumns<Records>::kTable;
    const std::size_t parts = connections_->PartsFor(ids.size(), kItemsWorthSharing);
    const auto bound = [&](std::size_t p) { return ids.size() * p / parts; };
    sinks->assign(parts, Sink{});
    for (std::size_t p = 0; p < parts; ++p) prepare(bound(p + 1) - bound(p), &(*sinks)[p]);
    const std::string doing = std::string("reading ") + table.what;
    return connections_->Read([&] {
      return connections_->ReadParts(parts, [&](std::size_t p, Connection& c) -> com::Status {
        Statement* rows = nullptr;
        COM_RETURN_IF_ERROR(c.Prepared(table.select_sql, doing, &rows));
        return ScanPart<Records>(*rows, ids, bound(p), bound(p + 1), &(*sinks)[p]);
      });
    });
  }
  template <class Records, class Sink>
  com::Status ReadRecords(const std::vector<int64_t>& ids, std::vector<Sink>* sinks) {
    return ReadRecords<Records>(ids, sinks, [](std::size_t, Sink*) {});
  }

  // Appends the records of the items of `groups` to `records`.
  template <class Records>
  com::Status Load(const model::Model& model, const std::vector<int32_t>& groups, int64_t hint,
                   bool* started, Records* records) {
    using Columns = RecordColumns<Records>;
    auto& first_column = records->*Columns::kFirst;
    auto& status_column = records->*Columns::kStatus;
    if (!*started) {
      const std::size_t n = Hint(hint);
      first_column.reserve(n);
      status_column.reserve(n);
      *started = true;
    }
    std::vector<int64_t> ids;
    for (int32_t g : groups) {
      for (int32_t i : model.group(g).items) {
        ids.push_back(index_.item_ids[static_cast<std::size_t>(i)]);
      }
    }
    std::sort(ids.begin(), ids.end());

    // Room for as many records per item as the file has on average, and a
    // little more, so that a part's columns seldom grow and copy.
    const double per_item = index_.item_ids.size() == 0
                                ? 0.0
                                : static_cast<double>(Hint(hint)) /
                                      static_cast<double>(index_.item_ids.size());
    std::vector<Chunk<Records>> chunks;
    COM_RETURN_IF_ERROR(ReadRecords<Records>(ids, &chunks, [&](std::size_t items, Chunk<Records>* chunk) {
      const auto n = static_cast<std::size_t>(per_item * 1.1 * static_cast<double>(items));
      chunk->first.reserve(n);
      chunk->status.reserve(n);
      chunk->items.reserve(items);
    }));

    return AppendChunks(file(), chunks, records);
  }

  std::unique_ptr<ReadConnections> connections_;
  RecordIndex index_;
  bool tests_started_ = false;
  bool maintenance_started_ = false;
};

}  // namespace

std::unique_ptr<model::RecordSource> MakeFileRecords(std::unique_ptr<ReadConnections> connections,
                                                     RecordIndex index) {
  return std::make_unique<FileRecords>(std::move(connections), std::move(index));
}

}  // namespace kiv::store
