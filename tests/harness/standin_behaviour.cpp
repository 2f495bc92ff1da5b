#include "tests/harness/standin_behaviour.h"

#include <array>
#include <utility>

#include <nlohmann/json.hpp>

namespace torvanel::testing {
namespace {

// Eight entries, one per enumerator. A mode left out of this table would be written as "json" and
// could never be read back.
constexpr std::array<std::pair<StatusMode, std::string_view>, 8> kModeNames{{
    {StatusMode::Json, "json"},
    {StatusMode::Silent, "silent"},
    {StatusMode::Garbage, "garbage"},
    {StatusMode::Close, "close"},
    {StatusMode::NotJson, "notJson"},
    {StatusMode::Endless, "endless"},
    {StatusMode::Huge, "huge"},
    {StatusMode::NoListen, "noListen"},
}};

// A key that is absent or holds another JSON type leaves target untouched. For example,
// "stdoutText": 5 keeps the default text.
void read(const nlohmann::json& object, const char* key, std::string& target) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_string()) target = it->get<std::string>();
}
// A float such as 1.5 is not an integer and is ignored, and so is a quoted number such as "8080".
void read(const nlohmann::json& object, const char* key, int& target) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_number_integer()) target = it->get<int>();
}
void read(const nlohmann::json& object, const char* key, bool& target) {
  const auto it = object.find(key);
  if (it != object.end() && it->is_boolean()) target = it->get<bool>();
}

}  // namespace

std::string_view statusModeName(StatusMode mode) {
  for (const auto& [value, name] : kModeNames) {
    if (value == mode) return name;
  }
  // Reached only for a value outside the table, which falls back to the default mode's name.
  return "json";
}

std::optional<StatusMode> statusModeFromName(std::string_view name) {
  for (const auto& [value, known] : kModeNames) {
    if (known == name) return value;
  }
  // An unknown name, or the one left when the "mode" key is missing, yields nullopt, so the caller
  // keeps its default.
  return std::nullopt;
}

std::string behaviourToJson(const StandinBehaviour& b) {
  nlohmann::json object{
      {"stdoutText", b.stdoutText},
      {"stderrText", b.stderrText},
      {"versionText", b.versionText},
      {"versionExitCode", b.versionExitCode},
      {"port", b.port},
      {"mode", statusModeName(b.mode)},
      {"statusCode", b.statusCode},
      {"ok", b.ok},
      {"appServerVersion", b.appServerVersion},
      {"readyAfterMs", b.readyAfterMs},
      {"delayMs", b.delayMs},
      {"startDelayMs", b.startDelayMs},
      {"shutdownForUpdateStatus", b.shutdownForUpdateStatus},
      {"connectLifetimeMs", b.connectLifetimeMs},
      {"lifetimeMs", b.lifetimeMs},
  };
  // Indents by two spaces and keeps non-ASCII text as UTF-8 (ensure_ascii is false). Invalid UTF-8
  // bytes become U+FFFD instead of throwing.
  return object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<StandinBehaviour> behaviourFromJson(std::string_view text) {
  // Parses without exceptions. Malformed text gives a discarded value, and that, a JSON array or a
  // bare number all fail the object check and give nullopt.
  const nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
  if (!object.is_object()) return std::nullopt;
  StandinBehaviour b;
  read(object, "stdoutText", b.stdoutText);
  read(object, "stderrText", b.stderrText);
  read(object, "versionText", b.versionText);
  read(object, "versionExitCode", b.versionExitCode);
  read(object, "port", b.port);
  std::string mode;
  read(object, "mode", mode);
  if (auto known = statusModeFromName(mode)) b.mode = *known;
  read(object, "statusCode", b.statusCode);
  read(object, "ok", b.ok);
  read(object, "appServerVersion", b.appServerVersion);
  read(object, "readyAfterMs", b.readyAfterMs);
  read(object, "delayMs", b.delayMs);
  read(object, "startDelayMs", b.startDelayMs);
  read(object, "shutdownForUpdateStatus", b.shutdownForUpdateStatus);
  read(object, "connectLifetimeMs", b.connectLifetimeMs);
  read(object, "lifetimeMs", b.lifetimeMs);
  return b;
}

}  // namespace torvanel::testing
