/*
 * Starts child processes for tests with redirected standard handles and collects what they write.
 * The constructor makes inheritable pipes, or opens the null device, limits inheritance to the
 * three standard handles and may pass a changed environment block. It then starts detached
 * threads: one writes the given standard input and closes that pipe, and one per captured stream
 * appends output into a shared Streams object. finish waits for the child, ending it on time-out,
 * then gives the readers a short while to reach end of file before copying the output. Streams is
 * held by shared_ptr so the detached threads may outlive the RunningProcess.
 */
#include "tests/harness/process.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cwctype>

#include "common/core/command_line.h"
#include "common/core/text.h"
#include "common/win/inherited_handles.h"

namespace torvanel::testing {
namespace {

// Upper-cases each wide character; used as the map key so names that differ only in case fall on
// one entry.
std::wstring upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// With childReads the child gets the read end (standard input), otherwise the write end (output or
// error). Only the parent's end is made non-inheritable, so the child never holds it; a child
// holding the write end of its own input pipe would never see end of input.
bool makePipe(win::UniqueHandle& parentEnd, win::UniqueHandle& childEnd, bool childReads) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  // On failure GetLastError is left for the caller, which stores it as startError_.
  if (!::CreatePipe(&read, &write, &sa, 0)) return false;
  parentEnd.reset(childReads ? write : read);
  childEnd.reset(childReads ? read : write);
  ::SetHandleInformation(parentEnd.get(), HANDLE_FLAG_INHERIT, 0);
  return true;
}

}  // namespace

// Reads the current environment into a map keyed by upper-cased name that keeps the original
// spelling, applies the changes, then writes NAME=VALUE entries in key order. Example: the change
// {"path": nullopt} erases an existing "Path", since both have the key "PATH".
std::wstring buildEnvironmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
  // Windows keeps the block sorted by upper-cased name; names compare without case.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> vars;  // key: upper name
  wchar_t* current = ::GetEnvironmentStringsW();
  for (const wchar_t* p = current; p && *p; p += wcslen(p) + 1) {
    std::wstring entry(p);
    // The search starts at index 1 because entries such as "=C:=C:\dir" begin with '='; that
    // leading '=' stays part of the name.
    const std::size_t eq = entry.find(L'=', 1);
    // An entry without '=' after its first character is dropped.
    if (eq == std::wstring::npos) continue;
    std::wstring name = entry.substr(0, eq);
    vars[upper(name)] = {name, entry.substr(eq + 1)};
  }
  // Freed only after the loop, once every entry has been copied out.
  if (current) ::FreeEnvironmentStringsW(current);
  for (const auto& [name, value] : changes) {
    std::wstring wideName = toWide(name);
    if (value) {
      // Setting a value also takes the change's spelling of the name in place of the old one.
      vars[upper(wideName)] = {wideName, toWide(*value)};
    } else {
      vars.erase(upper(wideName));
    }
  }
  std::wstring block;
  for (const auto& [key, entry] : vars) {
    block += entry.first + L"=" + entry.second;
    block += L'\0';
  }
  // Each entry already ends in a null; this second one ends the block. Example: the single entry
  // A=1 gives "A=1\0\0".
  block += L'\0';
  return block;
}

// Shared by RunningProcess and the detached threads; openReaders counts reader threads that have
// not yet hit end of file, and changed is signalled as each one ends.
struct RunningProcess::Streams {
  win::UniqueHandle stdinWrite, stdoutRead, stderrRead;
  std::mutex mutex;
  std::condition_variable changed;
  std::string out, err;
  int openReaders = 0;
};

namespace {

// The count is raised before the thread starts, so finish cannot see zero before the reader runs.
// The thread reads 4096-byte chunks until ReadFile fails or returns no bytes (every write end
// closed), appending under the mutex to the member that target names, then lowers the count and
// notifies. Its copy of the shared_ptr keeps Streams and the pipe handle alive.
void startReader(const std::shared_ptr<RunningProcess::Streams>& streams, HANDLE pipe, std::string RunningProcess::Streams::*target) {
  {
    std::lock_guard lock(streams->mutex);
    ++streams->openReaders;
  }
  std::thread([streams, pipe, target] {
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      std::lock_guard lock(streams->mutex);
      ((*streams).*target).append(buffer, got);
    }
    std::lock_guard lock(streams->mutex);
    --streams->openReaders;
    streams->changed.notify_all();
  }).detach();
}

}  // namespace

RunningProcess::RunningProcess(const ProcessSpec& spec) : streams_(std::make_shared<Streams>()) {
  std::vector<std::string> all{spec.program};
  all.insert(all.end(), spec.args.begin(), spec.args.end());
  // An exact command line wins over program plus args. CreateProcessW needs a writable buffer,
  // hence a std::wstring passed by data().
  std::wstring commandLine = toWide(spec.commandLine ? *spec.commandLine : buildCommandLine(all));

  // The child's ends close when the constructor returns, including early returns; after
  // CreateProcessW the child holds its own copies, so the readers see end of file once the child
  // and whatever inherited them are gone.
  win::UniqueHandle stdinRead, stdoutWrite, stderrWrite;
  win::UniqueFile nul;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // The input pipe is made even for empty standardInput: the writer thread then closes it at once
  // and the child sees end of input immediately.
  if (!makePipe(streams_->stdinWrite, stdinRead, true)) {
    startError_ = ::GetLastError();
    return;
  }
  si.hStdInput = stdinRead.get();
  if (spec.captureOutput) {
    if (!makePipe(streams_->stdoutRead, stdoutWrite, false) || !makePipe(streams_->stderrRead, stderrWrite, false)) {
      startError_ = ::GetLastError();
      return;
    }
    si.hStdOutput = stdoutWrite.get();
    si.hStdError = stderrWrite.get();
  } else {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    // The null-device handle is inheritable because the child must receive it; the same handle
    // serves output and error.
    nul.reset(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                            OPEN_EXISTING, 0, nullptr));
    if (!nul) {
      startError_ = ::GetLastError();
      return;
    }
    si.hStdOutput = nul.get();
    si.hStdError = nul.get();
  }

  std::wstring environment;
  void* envPtr = nullptr;
  // With no changes envPtr stays null and the child gets this process's environment unchanged; a
  // built block is wide, matching CREATE_UNICODE_ENVIRONMENT.
  if (!spec.environment.empty()) {
    environment = buildEnvironmentBlock(spec.environment);
    envPtr = environment.data();
  }
  // Only the child's standard handles: the test's own sockets and the pipes of other children
  // would otherwise live on in the child and in whatever it starts (a listener on the
  // application's port that outlasts its test, a pipe that never reports its end).
  Result<win::InheritedHandles> inherited = win::InheritedHandles::create({si.hStdInput, si.hStdOutput, si.hStdError});
  if (!inherited) {
    startError_ = inherited.error().systemCode();
    return;
  }
  STARTUPINFOEXW extended{};
  extended.StartupInfo = si;
  // With EXTENDED_STARTUPINFO_PRESENT, cb must be the size of the extended structure, so the
  // attribute list is read.
  extended.StartupInfo.cb = sizeof extended;
  extended.lpAttributeList = inherited->get();

  std::wstring cwd = toWide(spec.workingDirectory);
  PROCESS_INFORMATION pi{};
  // bInheritHandles must be TRUE for any handle to pass; the attribute list narrows that to the
  // three standard handles.
  if (!::CreateProcessW(toWide(spec.program).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                        spec.creationFlags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT, envPtr,
                        cwd.empty() ? nullptr : cwd.c_str(), &extended.StartupInfo, &pi)) {
    startError_ = ::GetLastError();
    return;
  }
  ::CloseHandle(pi.hThread);
  process_.reset(pi.hProcess);
  pid_ = pi.dwProcessId;

  // The writer copies the input and writes at most 65536 bytes per call, stopping at the first
  // failing write; resetting stdinWrite then closes the pipe so the child sees end of input. It is
  // detached because a write blocks until the child reads.
  std::thread([streams = streams_, input = spec.standardInput] {
    std::size_t done = 0;
    while (done < input.size()) {
      DWORD written = 0;
      const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 65536));
      if (!::WriteFile(streams->stdinWrite.get(), input.data() + done, chunk, &written, nullptr)) break;
      done += written;
    }
    streams->stdinWrite.reset();
  }).detach();
  if (spec.captureOutput) {
    startReader(streams_, streams_->stdoutRead.get(), &Streams::out);
    startReader(streams_, streams_->stderrRead.get(), &Streams::err);
  }
}

RunningProcess::~RunningProcess() {
  // Ends a child that is still running; one that has already ended is left alone.
  if (process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) kill();
}

std::optional<DWORD> RunningProcess::wait(std::chrono::milliseconds timeout) {
  if (!process_) return std::nullopt;
  // nullopt when the time runs out or the wait fails; the timeout is narrowed to a DWORD of
  // milliseconds.
  if (::WaitForSingleObject(process_.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return std::nullopt;
  DWORD code = 0;
  ::GetExitCodeProcess(process_.get(), &code);
  return code;
}

void RunningProcess::kill() {
  if (process_) {
    ::TerminateProcess(process_.get(), 259);
    ::WaitForSingleObject(process_.get(), 5000);
  }
}

ProcessResult RunningProcess::finish(std::chrono::milliseconds timeout) {
  ProcessResult result;
  std::optional<DWORD> code = wait(timeout);
  if (!code) {
    result.timedOut = true;
    kill();
    // After a time-out the child is ended and given 5 more seconds; if no code comes even then,
    // exitCode becomes 259.
    code = wait(std::chrono::seconds(5));
  }
  result.exitCode = code.value_or(259);
  // A grandchild that inherited a pipe keeps it open; read what came within a short while.
  std::unique_lock lock(streams_->mutex);
  // Waits at most 2 seconds for openReaders to reach zero, checked under the mutex; past that,
  // whatever output has arrived is returned.
  streams_->changed.wait_for(lock, std::chrono::seconds(2), [this] { return streams_->openReaders == 0; });
  result.standardOutput = streams_->out;
  result.standardError = streams_->err;
  return result;
}

ProcessResult runProcess(const ProcessSpec& spec, std::chrono::milliseconds timeout) {
  RunningProcess process(spec);
  if (!process.started()) {
    ProcessResult failed;
    // A child that never started gives exit code 0xFFFFFFFF, timedOut false, and the reason in
    // standardError.
    failed.exitCode = 0xFFFFFFFF;
    failed.standardError = "could not start " + spec.program + " (error " + std::to_string(process.startError()) + ")";
    return failed;
  }
  return process.finish(timeout);
}

}  // namespace torvanel::testing
