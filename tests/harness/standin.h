#pragma once

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/core/result.h"
#include "tests/harness/standin_behaviour.h"

namespace torvanel::testing {

// One start of the stand-in, as it recorded it.
struct StandinRun {
  DWORD pid = 0;
  std::string program;      // full path of the started executable (javaw.exe or java.exe)
  std::string commandLine;  // exactly as GetCommandLineW gave it
  std::vector<std::string> args;  // without the program name
  std::string workingDirectory;
  std::string stdinType, stdoutType, stderrType;  // "disk", "char", "pipe", "unknown" or "none"
  std::optional<bool> stdinAtEnd;                 // nullopt without a standard input
  std::optional<std::string> localAppData;        // nullopt when unset
  long long startTimeMs = 0;                      // since 1970-01-01 UTC
};

// What happened after a start: "listening" (port), "listenFailed" (error), "request" (method,
// path), "exit" (reason: "shutdown", "lifetime", "connect", "version", "listenFailed"; code).
struct StandinEvent {
  DWORD pid = 0;
  long long timeMs = 0;
  std::string event;
  int port = 0;
  std::string method, path;
  std::string reason;
  int code = 0;
  std::string error;
};

// The built stand-in, as a Windows path.
std::string standinExecutable();

// Copies the stand-in into `runtimeBinDir` as javaw.exe and java.exe (creating the folder)
// and writes its settings there.
Status installStandin(const std::string& runtimeBinDir, const StandinBehaviour& behaviour = {});
// Changes the settings for the next starts.
Status writeStandinBehaviour(const std::string& runtimeBinDir, const StandinBehaviour& behaviour);

std::vector<StandinRun> readStandinRuns(const std::string& runtimeBinDir);
// Waits until at least `count` starts are recorded; returns what is there when the time ran out.
std::vector<StandinRun> waitForStandinRuns(const std::string& runtimeBinDir, std::size_t count,
                                           std::chrono::milliseconds timeout);

std::vector<StandinEvent> readStandinEvents(const std::string& runtimeBinDir);
// Waits for an event of the given name (of process `pid`, or of any when 0).
std::optional<StandinEvent> waitForStandinEvent(const std::string& runtimeBinDir, std::string_view event,
                                                std::chrono::milliseconds timeout, DWORD pid = 0);

// Ends every recorded stand-in process of this folder that still runs. Only processes whose
// executable lies in this folder are touched, so a reused process id is left alone.
void stopStandins(const std::string& runtimeBinDir);

// Calls stopStandins at the end of the scope.
class StandinCleanup {
 public:
  explicit StandinCleanup(std::string runtimeBinDir) : dir_(std::move(runtimeBinDir)) {}
  ~StandinCleanup() { stopStandins(dir_); }
  StandinCleanup(const StandinCleanup&) = delete;
  StandinCleanup& operator=(const StandinCleanup&) = delete;

 private:
  std::string dir_;
};

}  // namespace torvanel::testing
