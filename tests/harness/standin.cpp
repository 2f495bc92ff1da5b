#include "tests/harness/standin.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include <torvanel/test_config.h>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"
#include "tests/harness/temp_dir.h"

namespace torvanel::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Only lines ended by a newline are read; lines that fail to parse, or are not JSON objects, are
// skipped. Example: text "{\"pid\":1}\n{\"pid\":" yields one object.
std::vector<nlohmann::json> readJsonLines(const std::string& path) {
  std::vector<nlohmann::json> lines;
  const std::string text = readFile(path);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) break;  // a line still being written
    nlohmann::json line = nlohmann::json::parse(text.substr(start, end - start), nullptr, false);
    if (line.is_object()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

// An empty string when the key is missing or not a string.
std::string text(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

long long number(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  // 0 when the key is missing or not a number.
  return it != object.end() && it->is_number() ? it->get<long long>() : 0;
}

StandinRun toRun(const nlohmann::json& line) {
  StandinRun run;
  run.pid = static_cast<DWORD>(number(line, "pid"));
  run.program = text(line, "program");
  run.commandLine = text(line, "commandLine");
  // Non-string entries of args are dropped.
  if (const auto args = line.find("args"); args != line.end() && args->is_array()) {
    for (const auto& arg : *args) {
      if (arg.is_string()) run.args.push_back(arg.get<std::string>());
    }
  }
  run.workingDirectory = text(line, "workingDirectory");
  run.stdinType = text(line, "stdin");
  run.stdoutType = text(line, "stdout");
  run.stderrType = text(line, "stderr");
  // stdinAtEnd and localAppData change only when present with the right type, otherwise keep their
  // defaults.
  if (const auto eof = line.find("stdinAtEnd"); eof != line.end() && eof->is_boolean()) run.stdinAtEnd = eof->get<bool>();
  if (const auto value = line.find("localAppData"); value != line.end() && value->is_string()) {
    run.localAppData = value->get<std::string>();
  }
  run.startTimeMs = number(line, "startTime");
  return run;
}

StandinEvent toEvent(const nlohmann::json& line) {
  StandinEvent event;
  event.pid = static_cast<DWORD>(number(line, "pid"));
  event.timeMs = number(line, "time");
  event.event = text(line, "event");
  event.port = static_cast<int>(number(line, "port"));
  event.method = text(line, "method");
  event.path = text(line, "path");
  event.reason = text(line, "reason");
  event.code = static_cast<int>(number(line, "code"));
  event.error = text(line, "error");
  return event;
}

}  // namespace

std::string standinExecutable() { return joinPath(kTestBinDir, "desktop-standin.exe"); }

Status writeStandinBehaviour(const std::string& runtimeBinDir, const StandinBehaviour& behaviour) {
  // The folder is created first, so a behaviour file can be written into a fresh runtime folder.
  if (Status made = win::createDirectories(runtimeBinDir); !made) return made;
  const std::string path = joinPath(runtimeBinDir, kStandinConfigFile);
  const std::string json = behaviourToJson(behaviour);
  win::UniqueFile file(::CreateFileW(wptr(path).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win::fileError("CreateFile", path, ::GetLastError());
  DWORD written = 0;
  // A short write counts as a failure, as well as a failing one.
  if (!::WriteFile(file.get(), json.data(), static_cast<DWORD>(json.size()), &written, nullptr) || written != json.size()) {
    return win::fileError("WriteFile", path, ::GetLastError());
  }
  return {};
}

Status installStandin(const std::string& runtimeBinDir, const StandinBehaviour& behaviour) {
  // The same executable goes in under both names; the first failed copy stops the install before
  // the behaviour file is written.
  for (const char* name : {"javaw.exe", "java.exe"}) {
    if (Status copied = win::copyFile(standinExecutable(), joinPath(runtimeBinDir, name), win::CopyFlavour::Setup); !copied) {
      return copied;
    }
  }
  return writeStandinBehaviour(runtimeBinDir, behaviour);
}

std::vector<StandinRun> readStandinRuns(const std::string& runtimeBinDir) {
  std::vector<StandinRun> runs;
  for (const auto& line : readJsonLines(joinPath(runtimeBinDir, kStandinRunsFile))) runs.push_back(toRun(line));
  return runs;
}

std::vector<StandinRun> waitForStandinRuns(const std::string& runtimeBinDir, std::size_t count,
                                           std::chrono::milliseconds timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    std::vector<StandinRun> runs = readStandinRuns(runtimeBinDir);
    // Returns once count runs are recorded or the deadline has passed, so it can return fewer; a
    // count of 0 returns at once.
    if (runs.size() >= count || Clock::now() >= deadline) return runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

std::vector<StandinEvent> readStandinEvents(const std::string& runtimeBinDir) {
  std::vector<StandinEvent> events;
  for (const auto& line : readJsonLines(joinPath(runtimeBinDir, kStandinEventsFile))) events.push_back(toEvent(line));
  return events;
}

std::optional<StandinEvent> waitForStandinEvent(const std::string& runtimeBinDir, std::string_view event,
                                                std::chrono::milliseconds timeout, DWORD pid) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    for (const StandinEvent& seen : readStandinEvents(runtimeBinDir)) {
      // The first matching event in file order; pid 0 matches any process.
      if (seen.event == event && (pid == 0 || seen.pid == pid)) return seen;
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
}

void stopStandins(const std::string& runtimeBinDir) {
  // Paths are cleaned and lower-cased in ASCII so the folder comparison ignores case and separator
  // spelling.
  const std::string folder = toLowerAscii(cleanPath(runtimeBinDir));
  for (const StandinRun& run : readStandinRuns(runtimeBinDir)) {
    win::UniqueHandle process(::OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, run.pid));
    // Skips pids that cannot be opened or whose process has already ended.
    if (!process || ::WaitForSingleObject(process.get(), 0) != WAIT_TIMEOUT) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD length = MAX_PATH * 4;
    if (!::QueryFullProcessImageNameW(process.get(), 0, image, &length)) continue;
    // Only a process whose image lies in this runtime folder is ended, so a pid now used by an
    // unrelated process is left alone.
    if (toLowerAscii(parentPath(cleanPath(fromWide(image, length)))) != folder) continue;
    ::TerminateProcess(process.get(), 259);
    ::WaitForSingleObject(process.get(), 5000);
  }
}

}  // namespace torvanel::testing
