// Reading JSON documents field by field, with errors that name the field.
//
// The repository format (json.h) and the scenario format (kiv/scenario)
// share these, so that both refuse a bad document in the same words: every
// failure is InvalidData "FIELD: what is wrong", the field written as a
// path from the top ("groups[2].items[0].name"; "(top)" for the document
// itself).
#ifndef TALLYSCOPE_KIV_MODEL_JSON_FIELDS_H_
#define TALLYSCOPE_KIV_MODEL_JSON_FIELDS_H_

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "com/status.h"

namespace kiv::model::json_fields {

// The path of `key` below `parent` ("" is the top).
std::string Field(const std::string& parent, std::string_view key);

// InvalidData "FIELD: what".
com::Status Error(const std::string& field, std::string_view what);

// `value` is an object whose keys are all among `known`.
com::Status CheckObject(const nlohmann::json& value, const std::string& field,
                        std::initializer_list<std::string_view> known);

// Parses `text`; a syntax error is InvalidData "not JSON: ..." with the
// parser's line and column, without the library's own tag.
com::Status ParseText(std::string_view text, nlohmann::json* out);

}  // namespace kiv::model::json_fields

#endif  // TALLYSCOPE_KIV_MODEL_JSON_FIELDS_H_
