#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/product.h"

namespace torvanel::testing {

// How the desktop application's stand-in answers GET /api/status.
enum class StatusMode {
  Json,      // the JSON status object
  Silent,    // accepts and never answers
  Garbage,   // bytes that are no HTTP, then closes
  Close,     // accepts and closes at once
  NotJson,   // 200 with a body that is no JSON
  Endless,   // 200 headers, then a body that never ends
  Huge,      // 200 with a Content-Length of 100 MB of JSON-looking bytes
  NoListen,  // does not listen at all
};

// The stand-in's settings, read from standin.json beside its executable. The JSON keys are
// the member names; a missing key keeps the default.
struct StandinBehaviour {
  std::string stdoutText = "standin stdout\n";  // written at every start
  std::string stderrText = "standin stderr\n";
  std::string versionText =  // with "-version", to standard error
      "openjdk version \"21.0.5\" 2024-10-15 LTS\n"
      "OpenJDK Runtime Environment Temurin-21.0.5+11 (build 21.0.5+11-LTS)\n"
      "OpenJDK 64-Bit Server VM Temurin-21.0.5+11 (build 21.0.5+11-LTS, mixed mode, sharing)\n";
  int versionExitCode = 0;
  int port = product::kLocalServerPort;  // 0: any free port (the events file names it)
  StatusMode mode = StatusMode::Json;
  int statusCode = 200;
  bool ok = true;
  std::string appServerVersion = "5.1.7";
  int readyAfterMs = 0;  // answers "ok": false until this long after listening began
  int delayMs = 0;       // before each answer
  int startDelayMs = 0;  // before listening
  int shutdownForUpdateStatus = 200;  // ends only on 2xx
  int connectLifetimeMs = 500;        // how long a "--connect" start stays
  int lifetimeMs = 60000;             // no start lives longer
};

std::string_view statusModeName(StatusMode mode);
std::optional<StatusMode> statusModeFromName(std::string_view name);

std::string behaviourToJson(const StandinBehaviour& behaviour);
// Missing or malformed keys keep their defaults; a text that is no JSON object gives nullopt.
std::optional<StandinBehaviour> behaviourFromJson(std::string_view text);

// File names in the folder of the stand-in's executable.
inline constexpr std::string_view kStandinConfigFile = "standin.json";
inline constexpr std::string_view kStandinRunsFile = "standin-runs.jsonl";
inline constexpr std::string_view kStandinEventsFile = "standin-events.jsonl";

}  // namespace torvanel::testing
