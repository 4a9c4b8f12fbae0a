// Contents: what writing a whole repository reads, whoever holds it.
//
// A repository is written from a model (model.h) when it was opened or
// built as one, and from what an import builds (kiv/import) when that is
// the whole of it: a model keeps item names as UTF-16 and a span of either
// kind of records for every item, which an import of millions of test
// results need not pay for just to be written. Both writers (writer.h,
// server_writer.h) read through this interface, so either holder writes
// the same repository.
//
// The tree is in the model's own shape (groups with their sub-groups and
// items, in order); an item's records are the span `RecordsOf` gives, in
// columns as the model keeps them. Item names are handed out as UTF-8,
// which is what both stores keep.
#ifndef TALLYSCOPE_KIV_STORE_CONTENTS_H_
#define TALLYSCOPE_KIV_STORE_CONTENTS_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "com/status.h"
#include "com/text.h"
#include "kiv/model/model.h"
#include "kiv/store/new_run.h"

namespace kiv::store {

class CompactRepository;

// How contents built by merging changes into a repository (kiv/import's
// changes.h) continue that repository, so that a writer that changes it in
// place writes only what differs.
struct Origins {
  static constexpr uint8_t kKeptTests = 1;
  static constexpr uint8_t kKeptMaintenance = 2;
  std::vector<int32_t> group;     // by group: the current group it is, -1 for a new one
  std::vector<int32_t> item;      // by item: the current item it is, -1 for a new one
  std::vector<int32_t> becomes;   // by current item: the item it is now, -1 for none
  // By item: the kinds of records that are the current item's, unchanged.
  // When the current repository changes in place they are left out of the
  // contents, and read only by a writer that needs them (CompleteRecords).
  std::vector<uint8_t> kept;
  std::vector<model::TextId> texts;  // by current text id: its id here
};

class Contents {
 public:
  Contents() = default;
  Contents(const Contents&) = default;
  Contents& operator=(const Contents&) = default;
  virtual ~Contents() = default;

  virtual const com::Text& name() const = 0;
  virtual const model::TextPool& texts() const = 0;
  virtual const std::vector<int32_t>& top_groups() const = 0;
  virtual int32_t group_count() const = 0;
  virtual const model::Model::Group& group(int32_t g) const = 0;
  virtual int32_t item_count() const = 0;
  // Item `i`'s name as UTF-8, valid until the next call; `scratch` may
  // hold it.
  virtual std::string_view item_name(int32_t i, std::string* scratch) const = 0;
  // The records; by_item may stop short of the last items, which then
  // have none (RecordsOf).
  virtual const model::TestRecords& tests() const = 0;
  virtual const model::MaintenanceRecords& maintenance() const = 0;
  // False for contents read for an update whose records are still in the
  // file (contents_reader.h): tests() and maintenance() are then empty,
  // and AppendRecordsTo is the way to them.
  virtual bool records_in_memory() const { return true; }
  // For contents read for an update: true when the repository there is
  // changed in place, so that a merge into it leaves out the records it
  // keeps (Origins::kept) rather than reading them.
  virtual bool changes_in_place() const { return false; }
  // For contents a merge built (null otherwise): how they continue the
  // repository merged into.
  virtual const Origins* origins() const { return nullptr; }
  // The run of test results these contents record, if any (new_run.h).
  virtual const NewRun* run() const { return nullptr; }

  // Appends to `out` the records of every item i with to[i] >= 0 as records
  // of item to[i] of `out`, of each kind only where that item has none of
  // the kind yet, their texts numbered as `texts` maps this repository's:
  // what a merge keeps of the repository it merges into.
  virtual com::Status AppendRecordsTo(const std::vector<int32_t>& to,
                                      const std::vector<model::TextId>& texts,
                                      CompactRepository* out) const;
};

// Item `i`'s span in `records` (empty past the end of by_item).
template <class Records>
model::Span RecordsOf(const Records& records, std::size_t i) {
  return i < records.by_item.size() ? records.by_item[i] : model::Span{};
}

// `contents` as a model in memory, all loaded, for a caller that reads it
// as a host does; its records must be in memory (LoadWhole).
std::unique_ptr<model::Model> ModelOf(const Contents& contents);

// Appends to `next` the records that its origins keep from `current` and
// left out (Origins::kept), so that it holds every record; nothing when
// next has no origins or holds them already.
com::Status CompleteRecords(const Contents& current, CompactRepository* next);

// A copy of `contents` with every record in memory (the failures of
// reading them).
com::Status LoadWhole(const Contents& contents, std::unique_ptr<CompactRepository>* whole);

// `model` as contents, with all its records loaded (the loads' failures);
// the model must outlive them.
com::Status ContentsOf(const model::Model& model, std::unique_ptr<Contents>* contents);
// The same owning the model.
com::Status ContentsOf(std::unique_ptr<model::Model> model, std::unique_ptr<Contents>* contents);

}  // namespace kiv::store

#endif  // TALLYSCOPE_KIV_STORE_CONTENTS_H_
