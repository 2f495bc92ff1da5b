#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "common/core/error.h"
#include "common/core/path.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"
#include "tests/harness/process.h"
#include "tests/harness/temp_dir.h"
#include "torvanel/test_config.h"

namespace torvanel::termspawn {
namespace {

using testing::ProcessResult;
using testing::ProcessSpec;
using testing::readFile;
using testing::runProcess;
using testing::TempDir;
using testing::writeFile;
using namespace std::chrono_literals;

const std::string kTermspawn = testing::kBinDir + "\\termspawn.exe";
const std::string kStartWithEnv = testing::kTestBinDir + "\\start_with_env.exe";
const std::string kRecorder = testing::kTestBinDir + "\\cmd_recorder.exe";

// The system's texts as Wine's English message table has them: the expected output is written
// out here rather than made by the code under test.
constexpr char kFileNotFoundText[] = "File not found.";
constexpr char kPathNotFoundText[] = "Path not found.";
constexpr char kBadExeFormatText[] = "Bad EXE format for %1.";  // the insert stays unfilled

// Runs termspawn.exe; with `environment`, through start_with_env so that even SystemRoot
// reaches it (a value sets, nullopt removes).
ProcessResult runTermspawn(const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& environment = {},
                           const std::string& workingDirectory = "") {
  ProcessSpec spec;
  spec.workingDirectory = workingDirectory;
  if (environment.empty()) {
    spec.program = kTermspawn;
    spec.args = args;
  } else {
    spec.program = kStartWithEnv;
    for (const auto& [name, value] : environment) spec.args.push_back(value ? name + "=" + *value : "-" + name);
    spec.args.push_back("--");
    spec.args.push_back(kTermspawn);
    spec.args.insert(spec.args.end(), args.begin(), args.end());
  }
  return runProcess(spec, 60s);
}

void expectFailure(const ProcessResult& result, const std::string& text) {
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(result.standardError, text + "\n");
  EXPECT_EQ(result.standardOutput, "");
}

void expectStarted(const ProcessResult& result) {
  EXPECT_EQ(result.exitCode, 0u) << result.standardError;
  EXPECT_EQ(result.standardOutput, "Terminal gestartet\n");
  EXPECT_EQ(result.standardError, "");
}

// Polls for a file that another process writes, until it holds whole lines; empty when it
// did not come in time.
std::string awaitFile(const std::string& path, std::chrono::seconds limit = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string text = readFile(path);
    if (!text.empty() && text.back() == '\n') return text;
    std::this_thread::sleep_for(100ms);
  }
  return "";
}

std::map<std::string, std::string> parseRecord(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return fields;
}

// A process that the test left running: waited for a while, then ended.
void endProcess(DWORD pid) {
  win::UniqueHandle process(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
  if (!process) return;
  if (::WaitForSingleObject(process.get(), 30000) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), 5000);
  }
}

class TermspawnTest : public ::testing::Test {
 protected:
  TempDir dir{"termspawn-"};
};

TEST_F(TermspawnTest, RefusesWithTheTextOfTheFirstFailedCheck) {
  writeFile(dir / "quenmora-cli-x.bat", "@echo off\r\n");
  writeFile(dir / "x-quenmora-cli-y.cmd", "@echo off\r\n");
  ASSERT_TRUE(win::createDirectories(dir / "quenmora-cli-dir.cmd").ok());
  const std::string missing = dir / "quenmora-cli-missing.cmd";
  struct Case {
    std::vector<std::string> args;
    std::string text;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "CLI-Skript fehlt"},
           {{dir / "quenmora-cli-dir.cmd", dir / "quenmora-cli-dir.cmd"}, "CLI-Skript fehlt"},
           // An empty path stands for the current directory, which is no script.
           {{""}, "CLI-Skript nicht zulaessig"},
           {{dir / "quenmora-cli-x.bat"}, "CLI-Skript nicht zulaessig"},
           {{dir / "x-quenmora-cli-y.cmd"}, "CLI-Skript nicht zulaessig"},
           // The name is judged before the file is looked for.
           {{dir / "quenmora-cli-missing.bat"}, "CLI-Skript nicht zulaessig"},
           {{missing}, "stat " + missing + ": " + kFileNotFoundText},
           {{dir / "quenmora-cli-dir.cmd"}, "CLI-Skript ungueltig"},
           {{dir / "quenmora-cli-dir.cmd\\"}, "CLI-Skript ungueltig"},
       }) {
    SCOPED_TRACE(c.args.empty() ? "(no argument)" : c.args.front());
    expectFailure(runTermspawn(c.args), c.text);
  }
}

TEST_F(TermspawnTest, RefusesWhenTheInterpreterIsMissingOrCannotStart) {
  writeFile(dir / "quenmora-cli-a.cmd", "@echo off\r\n");
  const std::string noInterpreter = dir / "empty-root\\System32\\cmd.exe";
  ASSERT_TRUE(win::createDirectories(dir / "empty-root").ok());
  writeFile(dir / "broken-root\\System32\\cmd.exe", "no program\r\n");

  expectFailure(runTermspawn({dir / "quenmora-cli-a.cmd"}, {{"SystemRoot", dir / "empty-root"}}),
                "Windows-Eingabeaufforderung nicht gefunden: stat " + noInterpreter + ": " + kPathNotFoundText);
  expectFailure(runTermspawn({dir / "quenmora-cli-a.cmd"}, {{"SystemRoot", dir / "broken-root"}}),
                std::string("Windows-Terminal konnte nicht gestartet werden: ") + kBadExeFormatText);
}

// What cmd.exe receives, seen by a recorder in its place under a test SystemRoot.
TEST_F(TermspawnTest, StartsTheInterpreterOnTheScriptInItsOwnConsole) {
  const std::string root = dir / "root";
  const std::string interpreter = root + "\\System32\\cmd.exe";
  ASSERT_TRUE(win::copyFile(kRecorder, interpreter, win::CopyFlavour::Setup).ok());
  const std::string scripts = dir / "mit Leerzeichen";
  for (const char* name : {"quenmora-cli-a.cmd", "Quenmora-CLI-Build.CMD", "quenmora-cli-.cmd", "quenmora-cli-rel.cmd"}) {
    writeFile(joinPath(scripts, name), "@echo off\r\n");
  }
  struct Case {
    std::string argument;
    std::string workingDirectory;
    std::string script;  // the absolute path that cmd.exe must get
  };
  for (const Case& c : std::vector<Case>{
           {scripts + "\\quenmora-cli-a.cmd", dir.path(), scripts + "\\quenmora-cli-a.cmd"},
           {scripts + "\\Quenmora-CLI-Build.CMD", dir.path(), scripts + "\\Quenmora-CLI-Build.CMD"},
           {scripts + "\\quenmora-cli-.cmd", dir.path(), scripts + "\\quenmora-cli-.cmd"},
           {"sub\\..\\quenmora-cli-rel.cmd", scripts, scripts + "\\quenmora-cli-rel.cmd"},
           {"quenmora-cli-a.cmd\\", scripts, scripts + "\\quenmora-cli-a.cmd"},
       }) {
    SCOPED_TRACE(c.argument);
    const std::string recordPath = root + "\\System32\\cmd-record.txt";
    (void)win::removeFile(recordPath);

    expectStarted(runTermspawn({c.argument}, {{"SystemRoot", root}}, c.workingDirectory));

    std::map<std::string, std::string> record = parseRecord(awaitFile(recordPath));
    ASSERT_FALSE(record.empty()) << "the interpreter did not start";
    endProcess(static_cast<DWORD>(std::stoul(record["pid"])));
    EXPECT_EQ(record["commandLine"], "\"" + interpreter + "\" /d /k call \"" + c.script + "\"");
    EXPECT_EQ(record["currentDirectory"], c.workingDirectory);
    // The console is for typing: the interpreter reads and writes it, not the null device
    // and not the pipes that termspawn.exe was given.
    EXPECT_EQ(record["stdin"], "console");
    EXPECT_EQ(record["stdout"], "console");
    EXPECT_EQ(record["stderr"], "console");
  }
}

// cmd.exe children of a process, found by their parent's id.
std::vector<DWORD> interpreterChildren(DWORD parent) {
  std::vector<DWORD> children;
  win::UniqueFile snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return children;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ParentProcessID == parent && ::lstrcmpiW(entry.szExeFile, L"cmd.exe") == 0) {
      children.push_back(entry.th32ProcessID);
    }
  }
  return children;
}

// termspawn.exe reports and ends while the script in its console still runs: the script waits
// for a line typed into its console, which nobody types.
TEST_F(TermspawnTest, ReturnsWhileTheConsoleStillRuns) {
  const std::string script = dir / "quenmora-cli-wartet.cmd";
  writeFile(script, "@echo off\r\necho begonnen> \"%~dp0marker.txt\"\r\nset /p antwort=Eingabe:\r\n"
                    "echo beendet> \"%~dp0marker.txt\"\r\n");
  ProcessSpec spec;
  spec.program = kTermspawn;
  spec.args = {script};
  testing::RunningProcess termspawn(spec);
  ASSERT_TRUE(termspawn.started());
  const DWORD termspawnPid = termspawn.pid();
  // 60 s: one process start and a console window on two busy cores under Wine, many times over.
  const ProcessResult result = termspawn.finish(60s);
  expectStarted(result);
  EXPECT_FALSE(result.timedOut);

  EXPECT_EQ(awaitFile(dir / "marker.txt"), "begonnen\r\n");
  const std::vector<DWORD> children = interpreterChildren(termspawnPid);
  ASSERT_EQ(children.size(), 1u) << "the interpreter that termspawn.exe started";
  win::UniqueHandle interpreter(::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, children.front()));
  ASSERT_TRUE(interpreter);
  EXPECT_EQ(::WaitForSingleObject(interpreter.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the console still runs";
  EXPECT_EQ(readFile(dir / "marker.txt"), "begonnen\r\n") << "the script still waits";
  ::TerminateProcess(interpreter.get(), 1);
  ::WaitForSingleObject(interpreter.get(), 5000);
}

// The real cmd.exe of the prefix runs a script in a folder whose name needs the quotes.
TEST_F(TermspawnTest, RealInterpreterRunsTheScript) {
  const std::string scripts = dir / "R&D Skripte";
  const std::string script = joinPath(scripts, "quenmora-cli-echt.cmd");
  // The script notes where it lies and ends its console.
  writeFile(script, "@echo off\r\necho \"%~f0\"> \"%~dp0marker.txt\"\r\nexit\r\n");
  struct Case {
    const char* name;
    std::map<std::string, std::optional<std::string>> environment;
  };
  for (const Case& c : std::vector<Case>{
           {"SystemRoot of the prefix", {}},
           {"SystemRoot unset: C:\\Windows", {{"SystemRoot", std::nullopt}}},
       }) {
    SCOPED_TRACE(c.name);
    (void)win::removeFile(joinPath(scripts, "marker.txt"));
    expectStarted(runTermspawn({script}, c.environment));
    EXPECT_EQ(awaitFile(joinPath(scripts, "marker.txt")), "\"" + script + "\"\r\n");
  }
}

}  // namespace
}  // namespace torvanel::termspawn
