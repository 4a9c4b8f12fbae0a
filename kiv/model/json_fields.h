// Reading JSON documents field by field, with errors that name the field.
//
// The repository format (json.h) and the scenario format (kiv/scenario)
// share these, so that both refuse a bad document in the same words: every
// failure is InvalidData "FIELD: what is wrong", the field written as a
// path from the top ("groups[2].items[0].name"; "(top)" for the document
// itself). A path of more than a few levels is shortened in messages to its
// first and last levels and the number left out between them.
//
// Parsing reads a document as the parser asks for it, so that input that
// goes wrong early (a first byte that starts no JSON, endless input) is
// refused at that point rather than read whole first. A number too large
// for a double (1e999) is refused naming its field, and so is nesting
// deeper than kMaxNesting.
#ifndef TALLYSCOPE_KIV_MODEL_JSON_FIELDS_H_
#define TALLYSCOPE_KIV_MODEL_JSON_FIELDS_H_

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "com/status.h"

namespace kiv::model::json_fields {

// Objects and lists inside one another. A tree of the deepest groups a
// repository may hold (json.h) nests about twice as deep as its levels.
inline constexpr int kMaxNesting = 4096;

// The path of `key` below `parent` ("" is the top).
std::string Field(const std::string& parent, std::string_view key);
// The path of element `i` of the list at `parent`.
std::string Index(const std::string& parent, std::size_t i);

// InvalidData "FIELD: what", the field shortened when it is long.
com::Status Error(const std::string& field, std::string_view what);

// `value` is an object whose keys are all among `known`.
com::Status CheckObject(const nlohmann::json& value, const std::string& field,
                        std::initializer_list<std::string_view> known);

// Where a document's bytes come from, a piece at a time.
class JsonSource {
 public:
  virtual ~JsonSource() = default;
  // The next bytes of the document; empty at its end, or when the source
  // cannot give more (it then tells its caller why, by its own means).
  virtual std::string_view Next() = 0;
};

// Parses the document `source` gives, asking it for no more than the parser
// needs to tell the document is good or where it goes wrong. A syntax error
// is InvalidData "not JSON: ..." with the parser's line and column, without
// the library's own tag.
com::Status Parse(JsonSource& source, nlohmann::json* out);
com::Status ParseText(std::string_view text, nlohmann::json* out);

}  // namespace kiv::model::json_fields

#endif  // TALLYSCOPE_KIV_MODEL_JSON_FIELDS_H_
