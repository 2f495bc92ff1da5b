#include "setup/install/runtime.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <torvanel/build_config.h>

#include "common/core/command_line.h"
#include "common/core/path.h"
#include "common/core/text.h"
#include "common/http/http_client.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/inherited_handles.h"
#include "common/win/system_error.h"
#include "setup/install/download.h"

namespace torvanel::setup {
namespace {

constexpr std::chrono::seconds kApiLimit{30};
// The answer is a few kilobytes; a body past this is no answer to this query.
constexpr std::size_t kMaxApiAnswerBytes = 4 * 1024 * 1024;
// "-version" prints three lines; more than this is kept out of memory but still drained, so the
// runtime never blocks on a full pipe.
constexpr std::size_t kMaxVersionOutputBytes = 1024 * 1024;
// How often the output is collected while the runtime runs.
constexpr DWORD kOutputPoll = 20;
// How long an ended runtime may take to go away.
constexpr DWORD kEndWait = 5000;

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && isWhiteSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isWhiteSpace(text.back())) text.remove_suffix(1);
  return text;
}

Error startFailure(Error cause) { return Error::wrap("private Java-Runtime startet nicht", std::move(cause)); }

std::string exitCodeText(DWORD code) {
  char text[64];
  if (code < 0x10000) {
    std::snprintf(text, sizeof text, "Prozess endete mit Exit-Code %lu", static_cast<unsigned long>(code));
  } else {
    std::snprintf(text, sizeof text, "Prozess endete mit Exit-Code 0x%08lX", static_cast<unsigned long>(code));
  }
  return text;
}

// Moves what the pipe holds now into `output` without waiting for more. `open` turns false once
// every write end is closed.
Status drainPipe(HANDLE pipe, std::string& output, bool& open) {
  char buffer[4096];
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_BROKEN_PIPE) return win::systemError(code);
      open = false;
      return {};
    }
    if (available == 0) return {};
    DWORD got = 0;
    if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
      const DWORD code = ::GetLastError();
      if (code != ERROR_BROKEN_PIPE) return win::systemError(code);
      open = false;
      return {};
    }
    if (output.size() < kMaxVersionOutputBytes) {
      output.append(buffer, std::min<std::size_t>(got, kMaxVersionOutputBytes - output.size()));
    }
  }
}

// Runs the program with "-version" and returns everything it wrote to either stream, in the
// order it arrived, or the start or exit failure. A program still running after `limit` is
// ended: a blocking read of its output would keep the install thread (and with it the wizard,
// which cannot close while installing) waiting for ever. The pipe is only ever read as far as it
// is filled, so a process of the runtime's own that kept the pipe open cannot hold us either.
Result<std::string> captureVersion(std::string_view javaExe, std::chrono::seconds limit) {
  win::UniqueHandle readEnd, writeEnd;
  if (!::CreatePipe(readEnd.put(), writeEnd.put(), nullptr, 0)) return win::lastError();
  if (!::SetHandleInformation(writeEnd.get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) return win::lastError();
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  win::UniqueFile input(::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!input) return win::fileError("open", "NUL", ::GetLastError());

  // Only the two standard handles reach the runtime: an inherited copy of another pipe's write
  // end (of a concurrent start) would keep that pipe open for as long as the runtime lives.
  Result<win::InheritedHandles> inherited = win::InheritedHandles::create({input.get(), writeEnd.get()});
  if (!inherited) return inherited.error();

  std::wstring commandLine = toWide(buildCommandLine({std::string(javaExe), "-version"}));
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = input.get();
  si.StartupInfo.hStdOutput = writeEnd.get();
  si.StartupInfo.hStdError = writeEnd.get();
  si.lpAttributeList = inherited->get();
  PROCESS_INFORMATION pi{};
  // The error code is read before the wide copy of the path is freed.
  const WideText program = wptr(javaExe);
  if (!::CreateProcessW(program.get(), commandLine.data(), nullptr, nullptr, TRUE,
                        CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr, &si.StartupInfo, &pi)) {
    return win::fileError("start", javaExe, ::GetLastError());
  }
  win::UniqueHandle process(pi.hProcess);
  win::UniqueHandle thread(pi.hThread);
  // Our copy of the write end must go, or the pipe never reports its end.
  writeEnd.reset();
  input.reset();

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string output;
  bool pipeOpen = true;
  for (;;) {
    if (pipeOpen) {
      if (Status drained = drainPipe(readEnd.get(), output, pipeOpen); !drained) return drained.error();
    }
    const DWORD waited = ::WaitForSingleObject(process.get(), kOutputPoll);
    if (waited == WAIT_OBJECT_0) break;
    if (waited != WAIT_TIMEOUT) return win::lastError();
    if (std::chrono::steady_clock::now() >= deadline) {
      // Only the process started here; whatever it may have started is not ours to end.
      ::TerminateProcess(process.get(), 1);
      ::WaitForSingleObject(process.get(), kEndWait);
      return Error(javaHangText(limit));
    }
  }
  // What it wrote before it ended still lies in the pipe.
  if (pipeOpen) {
    if (Status drained = drainPipe(readEnd.get(), output, pipeOpen); !drained) return drained.error();
  }
  DWORD exitCode = 0;
  if (!::GetExitCodeProcess(process.get(), &exitCode)) return win::lastError();
  if (exitCode != 0) return Error(exitCodeText(exitCode));
  return output;
}

}  // namespace

Result<AdoptiumAsset> fetchTemurinAsset() {
  http::Request request;
  request.url = "https://" + std::string(build::kAdoptiumApiHost) + std::string(kTemurinQuery);
  request.userAgent = product::kSetupUserAgent;
  request.timeLimit = kApiLimit;
  Result<http::Exchange> exchange = http::Exchange::open(request);
  if (!exchange) return exchange.error();
  if (const int status = exchange->response().status; status != 200) {
    return Error("Adoptium API: HTTP " + std::to_string(status));
  }
  std::string body;
  Status read = exchange->readBody([&body](std::string_view piece) -> Status {
    if (piece.size() > kMaxApiAnswerBytes - body.size()) {
      return Error("Adoptium API: Antwort ist länger als " + std::to_string(kMaxApiAnswerBytes) + " Bytes");
    }
    body.append(piece);
    return {};
  });
  if (!read) return read.error();
  return chooseTemurinAsset(body);
}

std::string javaHangText(std::chrono::seconds limit) {
  return "keine Antwort innerhalb von " + std::to_string(limit.count()) + " Sekunden, der Prozess wurde beendet";
}

Status runJavaCheck(std::string_view javaExe, std::chrono::seconds limit) {
  Result<std::string> output = captureVersion(javaExe, limit);
  if (!output) return startFailure(output.error());
  if (output->find("21") != std::string::npos) return {};
  return Error("private Runtime meldet nicht Java 21: " + std::string(trim(*output)));
}

Result<std::string> installRhino(std::string_view tempDir) {
  const std::string target = joinPath(tempDir, kRhinoFileName);
  Status last;
  for (std::string_view host : build::kMavenHosts) {
    const std::string url = "https://" + std::string(host) + std::string(kRhinoPath);
    last = downloadVerified(url, target, build::kRhinoSha256, kRhinoBandFrom, kRhinoBandTo, kRhinoLabel);
    if (last) return target;
    (void)win::removeFile(target);
  }
  return last.error();
}

}  // namespace torvanel::setup
