/*
 * Turns a JSON document into an in-memory model and a model back into JSON. Reading walks the
 * document from the top, passing the path of the current value down so that an error can name its
 * field. It hands groups, items and records to one builder in document order, finishes the model,
 * and only then looks up a selection, if one is allowed. Writing walks the finished model
 * recursively and looks record texts up in the model's shared text table. The first error ends
 * either direction and leaves the caller's output as it was.
 */
#include "kiv/model/json.h"

#include <initializer_list>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "com/quoted_value.h"
#include "kiv/model/json_fields.h"

namespace kiv::model {
namespace {

using nlohmann::json;
using json_fields::CheckObject;
using json_fields::Error;
using json_fields::Field;
using json_fields::Index;

// A text that may be null; `required`: the field must be present.
com::Status ReadText(const json& object, std::string_view key, const std::string& parent,
                     bool required, bool nullable, com::Text* out) {
  // The callers run CheckObject on the object first. Without that, a value of another type would
  // be reported here as lacking the field, because find gives end() on anything but an object.
  const std::string field = Field(parent, key);
  const auto it = object.find(key);
  if (it == object.end()) {
    if (required) return Error(field, nullable ? "missing (a text or null)" : "missing (a text)");
    *out = com::Text();
    return com::Status::Ok();
  }
  // A null where none is allowed falls through to the next check and is reported as "not a text",
  // so a group's or item's name can never be the null text.
  if (it->is_null() && nullable) {
    *out = com::Text();
    return com::Status::Ok();
  }
  if (!it->is_string()) return Error(field, nullable ? "not a text or null" : "not a text");
  *out = com::Text::FromUtf8(it->get_ref<const std::string&>());
  return com::Status::Ok();
}

// The list at `key`, or null when left out.
com::Status ReadList(const json& object, std::string_view key, const std::string& parent,
                     const json** out) {
  *out = nullptr;
  const auto it = object.find(key);
  if (it == object.end()) return com::Status::Ok();
  // An explicit null is an error here, unlike a list that is left out. The pointer handed back
  // refers into the caller's document, which has to outlive its use.
  if (!it->is_array()) return Error(Field(parent, key), "not a list");
  *out = &*it;
  return com::Status::Ok();
}

// Keeps paths unambiguous. The set holds the names already seen under one parent and in one role,
// and this call adds the new one. Names are compared exactly, so "Login" and "login" can stand
// side by side, while a second empty name is a duplicate.
com::Status CheckName(const com::Text& name, const std::string& field,
                      std::set<std::u16string>* siblings, std::string_view kind) {
  if (name.view().find(u'/') != std::u16string_view::npos) {
    return Error(field, "contains \"/\", which separates the names of a path");
  }
  if (!siblings->insert(std::u16string(name.view())).second) {
    return Error(field, "another " + std::string(kind) + " of the same parent is also named " +
                            com::QuotedValue(name.ToUtf8()));
  }
  return com::Status::Ok();
}

// Feeds the builder depth first. AddTest and AddMaintenance are given no item, so an item's
// records have to be added after its AddItem and before the next one.
class Reader {
 public:
  explicit Reader(ModelBuilder* builder) : builder_(builder) {}

  com::Status Groups(const json& list, const std::string& field, int32_t parent, int depth) {
    // An empty list one level too deep holds no group and is accepted: a group at level 1000 may
    // carry "groups": [], but a single entry in that list fails at depth 1001.
    if (depth > kMaxGroupDepth && !list.empty()) {
      return Error(field, "groups nested deeper than " + std::to_string(kMaxGroupDepth) + " levels");
    }
    // A fresh set for each call limits the comparison to siblings, so groups under different
    // parents may share a name.
    std::set<std::u16string> names;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = Index(field, i);
      const json& group = list[i];
      COM_RETURN_IF_ERROR(CheckObject(group, at, {"name", "items", "groups"}));
      com::Text name;
      COM_RETURN_IF_ERROR(ReadText(group, "name", at, true, false, &name));
      COM_RETURN_IF_ERROR(CheckName(name, Field(at, "name"), &names, "group"));
      const int32_t g = builder_->AddGroup(parent, std::move(name));
      const json* items = nullptr;
      const json* groups = nullptr;
      // Both lists are fetched before either is read, so a "groups" that is not a list is reported
      // ahead of any fault inside "items".
      COM_RETURN_IF_ERROR(ReadList(group, "items", at, &items));
      COM_RETURN_IF_ERROR(ReadList(group, "groups", at, &groups));
      if (items) COM_RETURN_IF_ERROR(Items(*items, Field(at, "items"), g));
      if (groups) COM_RETURN_IF_ERROR(Groups(*groups, Field(at, "groups"), g, depth + 1));
    }
    return com::Status::Ok();
  }

 private:
  com::Status Items(const json& list, const std::string& field, int32_t group) {
    std::set<std::u16string> names;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = Index(field, i);
      const json& item = list[i];
      COM_RETURN_IF_ERROR(CheckObject(item, at, {"name", "tests", "maintenance"}));
      com::Text name;
      COM_RETURN_IF_ERROR(ReadText(item, "name", at, true, false, &name));
      COM_RETURN_IF_ERROR(CheckName(name, Field(at, "name"), &names, "item"));
      builder_->AddItem(group, std::move(name));
      const json* tests = nullptr;
      const json* maintenance = nullptr;
      COM_RETURN_IF_ERROR(ReadList(item, "tests", at, &tests));
      COM_RETURN_IF_ERROR(ReadList(item, "maintenance", at, &maintenance));
      if (tests) COM_RETURN_IF_ERROR(Tests(*tests, Field(at, "tests")));
      if (maintenance) COM_RETURN_IF_ERROR(Maintenance(*maintenance, Field(at, "maintenance")));
    }
    return com::Status::Ok();
  }

  com::Status Tests(const json& list, const std::string& field) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = Index(field, i);
      const json& record = list[i];
      COM_RETURN_IF_ERROR(CheckObject(record, at, {"kind", "status"}));
      const auto kind = record.find("kind");
      if (kind == record.end()) return Error(Field(at, "kind"), "missing (an integer)");
      // A number written as 1.0 is rejected too, since the parser stores it as floating point.
      if (!kind->is_number_integer()) return Error(Field(at, "kind"), "not an integer");
      // The parser stores non-negative integers as unsigned, and these are compared as such. Read
      // as int64_t, 18446744073709551615 would turn into -1 and pass the range check.
      const bool fits = kind->is_number_unsigned()
                            ? kind->get<uint64_t>() <= uint64_t{INT32_MAX}
                            : kind->get<int64_t>() >= INT32_MIN && kind->get<int64_t>() <= INT32_MAX;
      if (!fits) return Error(Field(at, "kind"), "outside the signed 32-bit range");
      com::Text status;
      COM_RETURN_IF_ERROR(ReadText(record, "status", at, true, true, &status));
      builder_->AddTest(static_cast<int32_t>(kind->get<int64_t>()), status);
    }
    return com::Status::Ok();
  }

  com::Status Maintenance(const json& list, const std::string& field) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string at = Index(field, i);
      const json& record = list[i];
      COM_RETURN_IF_ERROR(CheckObject(record, at, {"category", "status"}));
      com::Text category;
      com::Text status;
      COM_RETURN_IF_ERROR(ReadText(record, "category", at, true, true, &category));
      COM_RETURN_IF_ERROR(ReadText(record, "status", at, true, true, &status));
      builder_->AddMaintenance(category, status);
    }
    return com::Status::Ok();
  }

  ModelBuilder* builder_;
};

// Keeps the null text and "" apart, so that reading the output gives the same text back.
json TextValue(const com::Text& text) {
  if (text.is_null()) return nullptr;
  return text.ToUtf8();
}

json GroupValue(const Model& model, int32_t g, const TestRecords& tests,
                const MaintenanceRecords& maintenance) {
  const Model::Group& group = model.group(g);
  json items = json::array();
  for (int32_t i : group.items) {
    json t = json::array();
    // The span is half-open and indexes the parallel record columns: begin 4 and end 6 give
    // records 4 and 5. An item without records has begin equal to end and gets an empty list.
    const Span ts = tests.by_item[static_cast<std::size_t>(i)];
    for (uint32_t r = ts.begin; r < ts.end; ++r) {
      // A braced list whose elements are all pairs starting with a string becomes a JSON object,
      // not a list of lists.
      t.push_back({{"kind", tests.kind[r]}, {"status", TextValue(model.texts()[tests.status[r]])}});
    }
    json m = json::array();
    const Span ms = maintenance.by_item[static_cast<std::size_t>(i)];
    for (uint32_t r = ms.begin; r < ms.end; ++r) {
      m.push_back({{"category", TextValue(model.texts()[maintenance.category[r]])},
                   {"status", TextValue(model.texts()[maintenance.status[r]])}});
    }
    items.push_back({{"name", TextValue(com::Text(model.item_name(i)))}, {"tests", std::move(t)},
                     {"maintenance", std::move(m)}});
  }
  json groups = json::array();
  for (int32_t sub : group.groups) groups.push_back(GroupValue(model, sub, tests, maintenance));
  return {{"name", TextValue(group.name)}, {"items", std::move(items)}, {"groups", std::move(groups)}};
}

}  // namespace

com::Status ParseRepositoryJson(const json& value, const RepositoryJsonOptions& options,
                                ParsedRepository* out) {
  const std::string& at = options.field;
  // Without the selection option, "current_group" and "current_item" are unknown fields and fail
  // here.
  if (options.selection) {
    COM_RETURN_IF_ERROR(CheckObject(value, at, {"name", "groups", "current_group", "current_item"}));
  } else {
    COM_RETURN_IF_ERROR(CheckObject(value, at, {"name", "groups"}));
  }
  ModelBuilder builder;
  com::Text name;
  COM_RETURN_IF_ERROR(ReadText(value, "name", at, false, true, &name));
  builder.SetName(std::move(name));
  const json* groups = nullptr;
  COM_RETURN_IF_ERROR(ReadList(value, "groups", at, &groups));
  if (groups) COM_RETURN_IF_ERROR(Reader(&builder).Groups(*groups, Field(at, "groups"), -1, 1));
  // Filled locally and moved out at the end, so a path that names nothing does not leave a
  // half-set result with the caller.
  ParsedRepository parsed;
  parsed.model = builder.Finish();
  if (options.selection) {
    com::Text group_path;
    com::Text item_path;
    COM_RETURN_IF_ERROR(ReadText(value, "current_group", at, false, true, &group_path));
    COM_RETURN_IF_ERROR(ReadText(value, "current_item", at, false, true, &item_path));
    // A path left out and a null one both read as the null text and keep the index at -1. An empty
    // string is not null and is looked up.
    if (!group_path.is_null()) {
      com::Status s = parsed.model->FindGroup(group_path, &parsed.current_group);
      if (!s.ok()) return Error(Field(at, "current_group"), s.detail());
    }
    if (!item_path.is_null()) {
      com::Status s = parsed.model->FindItem(item_path, &parsed.current_item);
      if (!s.ok()) return Error(Field(at, "current_item"), s.detail());
    }
  }
  *out = std::move(parsed);
  return com::Status::Ok();
}

com::Status ParseRepositoryJsonText(std::string_view text, const RepositoryJsonOptions& options,
                                    ParsedRepository* out) {
  json value;
  COM_RETURN_IF_ERROR(json_fields::ParseText(text, &value));
  return ParseRepositoryJson(value, options, out);
}

com::Status RepositoryToJson(const Model& model, json* out) {
  const TestRecords* tests = nullptr;
  const MaintenanceRecords* maintenance = nullptr;
  // Both record sets are loaded before anything is built, so a failed load returns with the output
  // untouched.
  COM_RETURN_IF_ERROR(model.Tests(&tests));
  COM_RETURN_IF_ERROR(model.Maintenance(&maintenance));
  json groups = json::array();
  for (int32_t g : model.top_groups()) groups.push_back(GroupValue(model, g, *tests, *maintenance));
  *out = {{"name", TextValue(model.name())}, {"groups", std::move(groups)}};
  return com::Status::Ok();
}

}  // namespace kiv::model
