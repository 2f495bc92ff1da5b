// Starts a program with changed environment variables, including those that Wine sets afresh
// in every new process (SystemRoot, ProgramFiles):
//   start_with_env.exe [NAME=VALUE | -NAME]... -- program [args...]
// The child starts suspended; its environment block is replaced before its first instruction.
// The child shares our standard handles; our exit code is the child's.
#include <windows.h>
#include <winternl.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/core/command_line.h"
#include "common/core/text.h"
#include "tests/harness/process.h"

namespace {

// Places in the 64-bit process parameters that winternl.h does not name.
constexpr std::size_t kParametersInPeb = 0x20;
constexpr std::size_t kEnvironmentInParameters = 0x80;
constexpr std::size_t kEnvironmentSizeInParameters = 0x3F0;

// Exit code for this tool's own failures; also the code given to a child ended after a failed
// replacement, and the default when the child's exit code cannot be read.
constexpr DWORD kInjectorFailed = 250;

int fail(const char* what) {
  // The error code reported is whatever GetLastError holds when the message is built.
  const std::string text = std::string("start_with_env: ") + what + " (error " + std::to_string(::GetLastError()) + ")\n";
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  return kInjectorFailed;
}

// Finds the child's PEB, reads the pointer to its process parameters at a fixed offset and checks
// the size stored there before writing. The new block is copied into memory allocated in the
// child; then its address and byte size are written into the parameters. Any failed step returns
// false.
bool replaceEnvironment(HANDLE process, const std::wstring& block) {
  PROCESS_BASIC_INFORMATION basic{};
  ULONG length = 0;
  if (NtQueryInformationProcess(process, ProcessBasicInformation, &basic, sizeof basic, &length) != 0) return false;
  char* parameters = nullptr;
  if (!::ReadProcessMemory(process, reinterpret_cast<char*>(basic.PebBaseAddress) + kParametersInPeb, &parameters,
                           sizeof parameters, nullptr)) {
    return false;
  }
  ULONG parametersSize = 0;
  if (!::ReadProcessMemory(process, parameters + sizeof(ULONG), &parametersSize, sizeof parametersSize, nullptr) ||
      parametersSize < kEnvironmentSizeInParameters + sizeof(SIZE_T)) {
    return false;
  }
  // block.size() already counts the final double null, so the size covers the whole block.
  const SIZE_T bytes = block.size() * sizeof(wchar_t);
  void* remote = ::VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
  return remote != nullptr && ::WriteProcessMemory(process, remote, block.data(), bytes, nullptr) &&
         ::WriteProcessMemory(process, parameters + kEnvironmentInParameters, &remote, sizeof remote, nullptr) &&
         ::WriteProcessMemory(process, parameters + kEnvironmentSizeInParameters, &bytes, sizeof bytes, nullptr);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using namespace torvanel;
  std::map<std::string, std::optional<std::string>> changes;
  int i = 1;
  // Each argument before "--" is a change; a leading '-' removes the rest as a name, even when it
  // contains '=' ("-A=B" removes "A=B"). Arguments with neither are ignored, and a later change to
  // the same name replaces an earlier one.
  for (; i < argc && std::wstring(argv[i]) != L"--"; ++i) {
    const std::string change = fromWide(argv[i]);
    const std::size_t eq = change.find('=');
    if (!change.empty() && change[0] == '-') {
      changes[change.substr(1)] = std::nullopt;
    } else if (eq != std::string::npos) {
      changes[change.substr(0, eq)] = change.substr(eq + 1);
    }
  }
  // There must be "--" and at least a program after it. Example: "A=1 --" has argc 3 and stops at
  // i 2; 3 >= 3, so this fails.
  if (i + 1 >= argc) return fail("usage: [NAME=VALUE | -NAME]... -- program [args...]");
  std::vector<std::string> command;
  for (++i; i < argc; ++i) command.push_back(fromWide(argv[i]));
  std::wstring commandLine = toWide(buildCommandLine(command));

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  // CREATE_SUSPENDED lets the environment be replaced before the child runs; bInheritHandles TRUE
  // passes the standard handles given in startup.
  if (!::CreateProcessW(toWide(command.front()).c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                        nullptr, nullptr, &startup, &started)) {
    return fail("CreateProcessW");
  }
  win::UniqueHandle process(started.hProcess);
  win::UniqueHandle thread(started.hThread);
  // The new block is this process's environment with the changes applied.
  if (!replaceEnvironment(process.get(), testing::buildEnvironmentBlock(changes))) {
    const int code = fail("replacing the environment");
    ::TerminateProcess(process.get(), kInjectorFailed);
    return code;
  }
  ::ResumeThread(thread.get());
  ::WaitForSingleObject(process.get(), INFINITE);
  DWORD exitCode = kInjectorFailed;
  ::GetExitCodeProcess(process.get(), &exitCode);
  return static_cast<int>(exitCode);
}
