/*
 * Wraps a loaded model as Contents and copies a repository from one holder to another. ContentsOf
 * goes through Make, which loads both kinds of records before the wrapper exists. AppendRecordsTo
 * copies records under new item and text numbers; CompleteRecords and LoadWhole call it as a
 * virtual method, so contents that keep their records elsewhere can supply their own. ModelOf
 * reads tests() and maintenance() directly, and so needs them in memory.
 */
#include "kiv/store/contents.h"

#include <utility>

#include "com/utf8.h"
#include "kiv/store/compact_repository.h"

namespace kiv::store {
namespace {

class ModelContents final : public Contents {
 public:
  ModelContents(const model::Model& model, const model::TestRecords& tests,
                const model::MaintenanceRecords& maintenance, std::unique_ptr<model::Model> owned)
      : model_(model), tests_(tests), maintenance_(maintenance), owned_(std::move(owned)) {}

  const com::Text& name() const override { return model_.name(); }
  const model::TextPool& texts() const override { return model_.texts(); }
  const std::vector<int32_t>& top_groups() const override { return model_.top_groups(); }
  int32_t group_count() const override { return model_.group_count(); }
  const model::Model::Group& group(int32_t g) const override { return model_.group(g); }
  int32_t item_count() const override { return model_.item_count(); }
  // The name is converted on each call into `scratch`, so a second call with the same string
  // overwrites the first name.
  std::string_view item_name(int32_t i, std::string* scratch) const override {
    scratch->clear();
    com::utf8::AppendUtf16(model_.item_name(i), scratch);
    return *scratch;
  }
  const model::TestRecords& tests() const override { return tests_; }
  const model::MaintenanceRecords& maintenance() const override { return maintenance_; }

 private:
  const model::Model& model_;
  const model::TestRecords& tests_;
  const model::MaintenanceRecords& maintenance_;
  // Null when the caller keeps the model; otherwise it holds what the references above point into.
  std::unique_ptr<model::Model> owned_;
};

// `owned`, when set, must hold `model` itself. If either load fails, `contents` stays null and an
// owned model is destroyed.
com::Status Make(const model::Model& model, std::unique_ptr<model::Model> owned,
                 std::unique_ptr<Contents>* contents) {
  contents->reset();
  const model::TestRecords* tests = nullptr;
  const model::MaintenanceRecords* maintenance = nullptr;
  COM_RETURN_IF_ERROR(model.Tests(&tests));
  COM_RETURN_IF_ERROR(model.Maintenance(&maintenance));
  *contents = std::make_unique<ModelContents>(model, *tests, *maintenance, std::move(owned));
  return com::Status::Ok();
}

}  // namespace

// `texts` is indexed by every text id the copied records use, the null text's included. With `to`
// = {2, -1, 0}, item 0's records become item 2's, item 1's are dropped and item 2's go to item 0.
com::Status Contents::AppendRecordsTo(const std::vector<int32_t>& to,
                                      const std::vector<model::TextId>& texts,
                                      CompactRepository* out) const {
  const model::TestRecords& t = tests();
  const model::MaintenanceRecords& m = maintenance();
  for (std::size_t i = 0; i < to.size(); ++i) {
    const int32_t k = to[i];
    if (k < 0) continue;
    const auto at = static_cast<std::size_t>(k);
    // Asked once, before the loop, because the first append makes the size nonzero. If two items
    // map to one, the first that has records of this kind supplies them.
    if (RecordsOf(out->tests(), at).size() == 0) {
      const model::Span span = RecordsOf(t, i);
      for (uint32_t r = span.begin; r < span.end; ++r) {
        out->AppendTest(k, t.kind[r], texts[t.status[r]]);
      }
    }
    if (RecordsOf(out->maintenance(), at).size() == 0) {
      const model::Span span = RecordsOf(m, i);
      for (uint32_t r = span.begin; r < span.end; ++r) {
        out->AppendMaintenance(k, texts[m.category[r]], texts[m.status[r]]);
      }
    }
  }
  return com::Status::Ok();
}

// `current` must be the repository the origins refer to, since `becomes` and `texts` are indexed
// by its items and text ids. The flag is cleared only on success; after that a second call does
// nothing.
com::Status CompleteRecords(const Contents& current, CompactRepository* next) {
  const Origins* origins = next->origins();
  if (!origins || !next->kept_records_left_out()) return com::Status::Ok();
  COM_RETURN_IF_ERROR(current.AppendRecordsTo(origins->becomes, origins->texts, next));
  next->set_kept_records_left_out(false);
  return com::Status::Ok();
}

com::Status LoadWhole(const Contents& contents, std::unique_ptr<CompactRepository>* whole) {
  whole->reset();
  auto copy = std::make_unique<CompactRepository>();
  copy->SetName(contents.name());
  // Id 0 is the null text, which is not copied. The others are appended in order to keep their
  // ids, which the identity map below relies on.
  for (model::TextId id = 1; id < contents.texts().size(); ++id) {
    copy->mutable_texts().Append(contents.texts()[id]);
  }
  std::vector<model::Model::Group> groups;
  for (int32_t g = 0; g < contents.group_count(); ++g) groups.push_back(contents.group(g));
  copy->SetGroups(std::move(groups), contents.top_groups());
  std::string scratch;
  std::vector<int32_t> same(static_cast<std::size_t>(contents.item_count()));
  for (int32_t i = 0; i < contents.item_count(); ++i) {
    // The group is -1 until the groups' lists are walked below, as Contents cannot be asked for an
    // item's group. The groups copied above already list their items, so AddItem would list them
    // twice.
    copy->AddItemOnly(-1, contents.item_name(i, &scratch));
    same[static_cast<std::size_t>(i)] = i;
  }
  for (int32_t g = 0; g < contents.group_count(); ++g) {
    for (int32_t i : contents.group(g).items) copy->set_item_group(i, g);
  }
  std::vector<model::TextId> texts(contents.texts().size());
  for (std::size_t id = 0; id < texts.size(); ++id) texts[id] = static_cast<model::TextId>(id);
  COM_RETURN_IF_ERROR(contents.AppendRecordsTo(same, texts, copy.get()));
  *whole = std::move(copy);
  return com::Status::Ok();
}

std::unique_ptr<model::Model> ModelOf(const Contents& contents) {
  model::ModelBuilder builder;
  builder.SetName(contents.name());
  builder.Reserve(contents.tests().kind.size(), contents.maintenance().status.size());
  std::vector<model::TextId> texts(contents.texts().size(), model::kNullText);
  for (model::TextId id = 1; id < contents.texts().size(); ++id) {
    texts[id] = builder.Intern(contents.texts()[id]);
  }
  const model::TestRecords& tests = contents.tests();
  const model::MaintenanceRecords& maintenance = contents.maintenance();
  std::string scratch;
  struct Visit {
    int32_t group;
    int32_t parent;  // in the model built
  };
  // A stack instead of recursion, so deep nesting does not use up the call stack. Groups and items
  // are added in the order visited, so their numbers may differ from those in `contents`.
  std::vector<Visit> stack;
  const std::vector<int32_t>& top = contents.top_groups();
  // Pushed last to first so that they come off in order: for {3, 5}, group 3 and everything below
  // it is done before 5.
  for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back({*it, -1});
  while (!stack.empty()) {
    const Visit visit = stack.back();
    stack.pop_back();
    const model::Model::Group& group = contents.group(visit.group);
    const int32_t g = builder.AddGroup(visit.parent, group.name);
    for (int32_t i : group.items) {
      // AddTest and AddMaintenance name no item, so an item's records must be added before the
      // next AddItem.
      builder.AddItem(g, com::Text::FromUtf8(contents.item_name(i, &scratch)));
      const auto at = static_cast<std::size_t>(i);
      const model::Span t = RecordsOf(tests, at);
      for (uint32_t r = t.begin; r < t.end; ++r) builder.AddTest(tests.kind[r], texts[tests.status[r]]);
      const model::Span m = RecordsOf(maintenance, at);
      for (uint32_t r = m.begin; r < m.end; ++r) {
        builder.AddMaintenance(texts[maintenance.category[r]], texts[maintenance.status[r]]);
      }
    }
    for (auto it = group.groups.rbegin(); it != group.groups.rend(); ++it) stack.push_back({*it, g});
  }
  return builder.Finish();
}

com::Status ContentsOf(const model::Model& model, std::unique_ptr<Contents>* contents) {
  return Make(model, nullptr, contents);
}

com::Status ContentsOf(std::unique_ptr<model::Model> model, std::unique_ptr<Contents>* contents) {
  // Taken before the move: within one call, `model` could already be empty when it is
  // dereferenced.
  const model::Model& held = *model;
  return Make(held, std::move(model), contents);
}

}  // namespace kiv::store
