#include "kiv/model/json_fields.h"

namespace kiv::model::json_fields {

std::string Field(const std::string& parent, std::string_view key) {
  return parent.empty() ? std::string(key) : parent + "." + std::string(key);
}

com::Status Error(const std::string& field, std::string_view what) {
  return com::Status::InvalidData((field.empty() ? std::string("(top)") : field) + ": " +
                                  std::string(what));
}

com::Status CheckObject(const nlohmann::json& value, const std::string& field,
                        std::initializer_list<std::string_view> known) {
  if (!value.is_object()) return Error(field, "not an object");
  for (const auto& [key, unused] : value.items()) {
    bool listed = false;
    for (std::string_view k : known) listed = listed || key == k;
    if (!listed) return Error(Field(field, key), "unknown field");
  }
  return com::Status::Ok();
}

com::Status ParseText(std::string_view text, nlohmann::json* out) {
  try {
    *out = nlohmann::json::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    // what() starts with the library's own tag, "[json.exception.parse_error.101] ".
    std::string_view message = e.what();
    if (const auto end = message.find("] "); message.starts_with("[") && end != message.npos) {
      message.remove_prefix(end + 2);
    }
    return com::Status::InvalidData("not JSON: " + std::string(message));
  }
  return com::Status::Ok();
}

}  // namespace kiv::model::json_fields
