#pragma once

#include <windows.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/win/handles.h"

namespace torvanel::testing {

struct ProcessSpec {
  std::string program;  // full Windows path of the program
  std::vector<std::string> args;  // after the program name; quoted as the C runtime reads them back
  std::optional<std::string> commandLine;  // exact command line instead of program + args
  std::string workingDirectory;  // empty: the test's own
  // Changes to the test's environment for the child: a value sets, nullopt removes.
  std::map<std::string, std::optional<std::string>> environment;
  std::string standardInput;  // written to the child's standard input, which is then closed
  bool captureOutput = true;  // standard output and error into pipes; otherwise the null device
  DWORD creationFlags = 0;
};

struct ProcessResult {
  bool timedOut = false;
  DWORD exitCode = 0;
  std::string standardOutput;
  std::string standardError;
};

// A started child process whose output is collected in the background.
class RunningProcess {
 public:
  // Shared with the reader threads, which a grandchild that inherited a pipe can keep blocked:
  // such threads are left behind with their own reference.
  struct Streams;

  explicit RunningProcess(const ProcessSpec& spec);
  ~RunningProcess();
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  bool started() const { return process_.valid(); }
  DWORD startError() const { return startError_; }
  DWORD pid() const { return pid_; }
  HANDLE handle() const { return process_.get(); }

  // Waits for the end; nullopt when the time ran out.
  std::optional<DWORD> wait(std::chrono::milliseconds timeout);
  // Waits, and on time-out ends the child; then returns all that it wrote.
  ProcessResult finish(std::chrono::milliseconds timeout);
  void kill();

 private:
  win::UniqueHandle process_;
  DWORD pid_ = 0;
  DWORD startError_ = 0;
  std::shared_ptr<Streams> streams_;
};

// A call of `program` with these arguments and nothing else changed.
inline ProcessSpec programCall(const std::string& program, std::vector<std::string> args, bool captureOutput = true) {
  ProcessSpec call;
  call.program = program;
  call.args = std::move(args);
  call.captureOutput = captureOutput;
  return call;
}

// Starts, waits up to `timeout` (ending the child then) and returns what it did.
ProcessResult runProcess(const ProcessSpec& spec, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// A new environment block: the current environment with the given changes applied.
std::wstring buildEnvironmentBlock(const std::map<std::string, std::optional<std::string>>& changes);

}  // namespace torvanel::testing
