// The values the commands over the lists (kiv tests, show, diff) write as
// JSON, each in one form everywhere: a run as {"number", "time", "label"},
// a text as a string (null for a missing one, so that a status that is
// the empty text and one that is missing stay apart), a duration in
// seconds (null for none), a run number (null for none).
#ifndef TALLYSCOPE_KIV_CLI_LIST_JSON_H_
#define TALLYSCOPE_KIV_CLI_LIST_JSON_H_

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "com/text.h"
#include "kiv/store/history.h"

namespace kiv::cli {

nlohmann::ordered_json RunJson(const store::Run& run);
nlohmann::ordered_json TextJson(const com::Text& text);
nlohmann::ordered_json SecondsJson(const std::optional<int64_t>& micros);
nlohmann::ordered_json RunNumberJson(int64_t run);
// A document as the commands write it: one line, invalid UTF-8 replaced.
std::string JsonDocument(const nlohmann::ordered_json& document);

}  // namespace kiv::cli

#endif  // TALLYSCOPE_KIV_CLI_LIST_JSON_H_
