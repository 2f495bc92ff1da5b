// The launcher's join-mode run taken apart: each piece that the launcher does, called through
// the launcher's own libraries in a fresh process (first calls are what a start pays), timed
// on its own. Prints "<piece>\t<ms>" lines and, first and last, the performance counter at the
// start of main and at its end, so that the caller can tell the process start and exit apart.
// A few alternatives are timed after the launcher's own pieces, for comparison only.
//   launcher_pieces_bench.exe <install folder>          (LOCALAPPDATA as for the launcher)
//   launcher_pieces_bench.exe <install folder> socket   a plain-socket status probe, first thing
//   launcher_pieces_bench.exe <install folder> winhttp  the WinHTTP probe's steps, synchronous
//   launcher_pieces_bench.exe <install folder> exchange the product's asynchronous exchange in steps
//   launcher_pieces_bench.exe <install folder> async    bare asynchronous WinHTTP, waits on an event
//   launcher_pieces_bench.exe <install folder> async-condition  the same, waits as the HTTP client does
// (The cost of a plain start of the child is the floor's time less the trivial program's.)
#include <winsock2.h>
#include <windows.h>
#include <winhttp.h>

#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/crypto/gcrypt_setup.h"
#include "common/crypto/sha256_file.h"
#include "common/http/http_client.h"
#include "common/product.h"
#include "common/win/dll_search.h"
#include "common/win/files.h"
#include "launcher/desktop_command.h"
#include "launcher/desktop_process.h"
#include "launcher/status_probe.h"

using namespace torvanel;

namespace {

long long counter() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

class Pieces {
 public:
  template <typename F>
  void time(const std::string& name, F&& piece) {
    const long long start = counter();
    piece();
    const long long end = counter();
    std::printf("%s\t%.3f\n", name.c_str(), (end - start) * 1000.0 / frequency_);
  }

 private:
  double frequency_ = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart);
  }();
};

// What a status probe over a plain socket would cost: one GET, read until the server closes.
bool socketProbe() {
  WSADATA data;
  if (::WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(product::kLocalServerPort);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool answered = false;
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const char request[] = "GET /api/status HTTP/1.1\r\nHost: 127.0.0.1:32191\r\nConnection: close\r\n\r\n";
    ::send(s, request, sizeof request - 1, 0);
    char buffer[4096];
    int got = 0;
    while ((got = ::recv(s, buffer, sizeof buffer, 0)) > 0) answered = true;
  }
  ::closesocket(s);
  return answered;
}

// The steps of one WinHTTP GET of the status, each timed; synchronous, which is enough to
// tell the session's set-up from the exchange.
bool winhttpSteps(Pieces& pieces) {
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  bool answered = false;
  pieces.time("winhttp: load winhttp.dll", [] { ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); });
  pieces.time("winhttp: WinHttpOpen", [&] {
    session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  });
  pieces.time("winhttp: WinHttpConnect", [&] { connection = ::WinHttpConnect(session, L"127.0.0.1", 32191, 0); });
  pieces.time("winhttp: WinHttpOpenRequest", [&] {
    request = ::WinHttpOpenRequest(connection, L"GET", L"/api/status", nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
  });
  pieces.time("winhttp: WinHttpSendRequest", [&] {
    ::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
  });
  pieces.time("winhttp: WinHttpReceiveResponse", [&] { answered = ::WinHttpReceiveResponse(request, nullptr); });
  pieces.time("winhttp: WinHttpReadData", [&] {
    char buffer[4096];
    DWORD got = 0;
    while (::WinHttpReadData(request, buffer, sizeof buffer, &got) && got > 0) {
    }
  });
  pieces.time("winhttp: close handles", [&] {
    ::WinHttpCloseHandle(request);
    ::WinHttpCloseHandle(connection);
    ::WinHttpCloseHandle(session);
  });
  return answered;
}

// The product's own exchange (asynchronous WinHTTP) taken apart: set-up and headers, body, close.
bool exchangeSteps(Pieces& pieces) {
  pieces.time("exchange: load winhttp.dll", [] { ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); });
  http::Request request;
  request.url = launcher::statusUrl();
  request.timeLimit = std::chrono::milliseconds(900);
  std::optional<Result<http::Exchange>> exchange;
  pieces.time("exchange: open (to the headers)", [&] { exchange.emplace(http::Exchange::open(request)); });
  if (!*exchange) return false;
  bool read = false;
  pieces.time("exchange: body", [&] { read = (*exchange)->readBody([](std::string_view) { return Status(); }).ok(); });
  pieces.time("exchange: close", [&] { exchange.reset(); });
  return read;
}

// Bare asynchronous WinHTTP, each completion waited for on an event: what the asynchronous mode
// itself costs, apart from the product's waiting and bookkeeping.
// With `useCondition`, the completions are waited for as the product waits, on a standard
// condition variable with a deadline on the steady clock; otherwise on a Windows event.
bool useCondition = false;
HANDLE completed = nullptr;
std::mutex completionMutex;
std::condition_variable completionChanged;
bool completionDone = false;

void CALLBACK onAsyncStatus(HINTERNET, DWORD_PTR, DWORD status, void*, DWORD) {
  if (status == WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE || status == WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE ||
      status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE || status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
    if (!useCondition) {
      ::SetEvent(completed);
      return;
    }
    {
      std::lock_guard lock(completionMutex);
      completionDone = true;
    }
    completionChanged.notify_all();
  }
}

bool waitForCompletion() {
  if (!useCondition) return ::WaitForSingleObject(completed, 900) == WAIT_OBJECT_0;
  std::unique_lock lock(completionMutex);
  const bool done = completionChanged.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(900),
                                                 [] { return completionDone; });
  completionDone = false;
  return done;
}

bool asyncSteps(Pieces& pieces) {
  const std::string prefix = useCondition ? "async (condition variable): " : "async (event): ";
  completed = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HINTERNET session = nullptr, connection = nullptr, request = nullptr;
  bool answered = false;
  pieces.time(prefix + "load winhttp.dll", [] { ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); });
  pieces.time(prefix + "open, connect, open request", [&] {
    session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                            WINHTTP_FLAG_ASYNC);
    connection = ::WinHttpConnect(session, L"127.0.0.1", 32191, 0);
    request = ::WinHttpOpenRequest(connection, L"GET", L"/api/status", nullptr, WINHTTP_NO_REFERER,
                                   WINHTTP_DEFAULT_ACCEPT_TYPES, 0);
    ::WinHttpSetStatusCallback(request, onAsyncStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS, 0);
  });
  pieces.time(prefix + "send, completed", [&] {
    if (::WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 1)) {
      waitForCompletion();
    }
  });
  pieces.time(prefix + "receive, headers in", [&] {
    answered = ::WinHttpReceiveResponse(request, nullptr) && waitForCompletion();
  });
  static char buffer[4096];
  pieces.time(prefix + "read, completed", [&] {
    if (::WinHttpReadData(request, buffer, sizeof buffer, nullptr)) waitForCompletion();
  });
  pieces.time(prefix + "close handles", [&] {
    ::WinHttpCloseHandle(request);
    ::WinHttpCloseHandle(connection);
    ::WinHttpCloseHandle(session);
  });
  return answered;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::printf("main\t%lld\n", counter());
  if (argc < 2) return 2;
  Pieces pieces;
  const std::string installDir = fromWide(argv[1]);
  bool failed = false;
  const std::wstring variant = argc > 2 ? argv[2] : L"";
  if (variant == L"socket" || variant == L"winhttp" || variant == L"exchange" || variant == L"async" ||
      variant == L"async-condition") {
    const long long begin = counter();
    if (variant == L"socket") {
      pieces.time("socket: status probe, first in the process", [&] { failed |= !socketProbe(); });
    } else if (variant == L"winhttp") {
      failed |= !winhttpSteps(pieces);
    } else if (variant == L"exchange") {
      failed |= !exchangeSteps(pieces);
    } else {
      useCondition = variant == L"async-condition";
      failed |= !asyncSteps(pieces);
    }
    std::printf("end\t%lld\n", begin);
    std::printf("return\t%lld\n", counter());
    std::fflush(stdout);
    return failed ? 1 : 0;
  }

  pieces.time("dll search restricted", [] { win::loadDllsFromSystemFolderOnly(); });
  pieces.time("single-instance mutex", [] {
    ::CreateMutexW(nullptr, FALSE, L"Local\\olvex.TorvanelDevelopmentTool.LauncherBench");
  });
  pieces.time("component checks", [&] {
    (void)win::executablePath();
    for (std::string_view component : {product::kJavaw, product::kRuntimeJar, product::kRhinoJar}) {
      if (!win::fileStatus(joinPath(installDir, component))) failed = true;
    }
    win::cleanLegacyDocs(installDir);
  });
  pieces.time("libgcrypt set-up", [&] { failed |= !gcryptSetupFailure().empty(); });
  const std::string runtimeJar = joinPath(installDir, product::kRuntimeJar);
  pieces.time("jar digest", [&] { failed |= !win::sha256File(runtimeJar); });
  const std::string dataDir =
      joinPath(win::environmentVariable("LOCALAPPDATA").value_or(""), product::kDataDirMaker, product::kDataDirName);
  const std::string logDir = joinPath(dataDir, product::kLogDirName);
  pieces.time("data and log folders", [&] {
    for (const std::string& dir : {dataDir, logDir}) failed |= !win::createDirectories(dir);
  });
  pieces.time("load winhttp.dll", [] { ::LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32); });
  pieces.time("status probe (WinHTTP)", [&] { failed |= !launcher::isReady(launcher::probeLocalServer()); });
  const std::string jcefDir = joinPath(dataDir, product::kJcefCacheDir);
  std::string classPath;
  pieces.time("jcef cache listing", [&] {
    (void)win::listDirectory(jcefDir, "*.jar");
    classPath = launcher::buildClassPath(installDir, {});
  });
  const std::string javaw = joinPath(installDir, product::kJavaw);
  const launcher::DesktopStart start{javaw, launcher::desktopArguments(classPath, launcher::StartMode::Join, dataDir),
                                     installDir, joinPath(logDir, product::kDesktopLogName),
                                     launcher::headerBlock(javaw, runtimeJar, jcefDir, classPath)};
  pieces.time("start (log, handle list)", [&] { failed |= !launcher::startDesktop(start); });
  const long long ownEnd = counter();

  // Alternatives, not part of the launcher's run.
  pieces.time("alt: status probe again (WinHTTP)", [&] { failed |= !launcher::isReady(launcher::probeLocalServer()); });
  pieces.time("alt: status probe (plain socket)", [&] { failed |= !socketProbe(); });
  std::printf("end\t%lld\n", ownEnd);
  std::printf("return\t%lld\n", counter());
  std::fflush(stdout);
  return failed ? 1 : 0;
}
