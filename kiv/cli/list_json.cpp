/*
 * Converts single values to JSON so that what is missing becomes null: a null text, an absent
 * duration and run number 0.
 */
#include "kiv/cli/list_json.h"

#include "kiv/store/run_time.h"

namespace kiv::cli {

nlohmann::ordered_json RunJson(const store::Run& run) {
  nlohmann::ordered_json out;
  out["number"] = run.number;
  out["time"] = store::FormatIsoTime(run.time);
  out["label"] = run.label;
  return out;
}

nlohmann::ordered_json TextJson(const com::Text& text) {
  return text.is_null() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text.ToUtf8());
}

// Dividing by a double keeps the fraction: 1500000 microseconds become 1.5.
nlohmann::ordered_json SecondsJson(const std::optional<int64_t>& micros) {
  return micros ? nlohmann::ordered_json(static_cast<double>(*micros) / 1e6) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json RunNumberJson(int64_t run) {
  return run == 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(run);
}

std::string JsonDocument(const nlohmann::ordered_json& document) {
  // Without the replace handler, dump would throw on a text that is not valid UTF-8.
  return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace kiv::cli
