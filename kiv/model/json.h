// Repositories as JSON: what `kiv import` reads and what scripted sessions
// describe their repository with.
//
//   REPOSITORY = { "name": TEXT or null,                 (may be left out: null)
//                  "groups": [GROUP, ...] }              (may be left out: none)
//   GROUP = { "name": TEXT, "items": [ITEM, ...], "groups": [GROUP, ...] }
//   ITEM  = { "name": TEXT,
//             "tests": [ { "kind": INTEGER, "status": TEXT or null }, ... ],
//             "maintenance": [ { "category": TEXT or null, "status": TEXT or null }, ... ] }
//
// Lists may be left out (empty); every other field is required, null where
// the shape allows it, so a typing slip never passes unnoticed: an unknown
// field is an error too. A null text stays the null text of the object
// model, distinct from "". Kinds are any signed 32-bit integer.
//
// Groups nest at most kMaxGroupDepth levels (a top-level group is level 1).
//
// Names may not contain "/" (it separates the names of a path) and may not
// repeat among the sub-groups of one group (or the top-level groups), nor
// among the items of one group, so that every path names exactly one thing.
// A group and an item of the same parent may share a name: group paths and
// item paths are never used in the same place.
//
// Every error is InvalidData whose detail starts with the path of the faulty
// field: "groups[0].items[2].tests[1].kind: not an integer".
//
// Reading builds a complete in-memory Model and nothing else; writing it to a
// file is the store's business (kiv/store).
#ifndef TALLYSCOPE_KIV_MODEL_JSON_H_
#define TALLYSCOPE_KIV_MODEL_JSON_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "com/status.h"
#include "kiv/model/model.h"

namespace kiv::model {

// Deep enough for any real tree, shallow enough that reading one level by
// recursion cannot exhaust the stack.
inline constexpr int kMaxGroupDepth = 1000;

struct RepositoryJsonOptions {
  // Field path of the repository object in its document, for messages:
  // "repository" gives "repository.groups[0].name: ...". "" for a document
  // that is the repository itself.
  std::string field = {};
  // Also accept "current_group" (a group path or null) and "current_item"
  // (an item path or null), as scripted sessions give them; a path that
  // names nothing is an error of that field.
  bool selection = false;
};

struct ParsedRepository {
  std::unique_ptr<Model> model;
  int32_t current_group = -1;  // -1: none
  int32_t current_item = -1;
};

com::Status ParseRepositoryJson(const nlohmann::json& value, const RepositoryJsonOptions& options,
                                ParsedRepository* out);

// Parses `text` as JSON first; a syntax error is InvalidData naming line and
// column.
com::Status ParseRepositoryJsonText(std::string_view text, const RepositoryJsonOptions& options,
                                    ParsedRepository* out);

// The model in the same shape, every field written (lists even when empty).
// Loads the records it has not loaded yet, which may fail.
com::Status RepositoryToJson(const Model& model, nlohmann::json* out);

}  // namespace kiv::model

#endif  // TALLYSCOPE_KIV_MODEL_JSON_H_
