// Figures of an update, printed and never judged (tests/bench/update_bench.sh runs it):
//   update_bench whole <updater exe> <install dir> <temporary folder>
//     the real updater in worker mode against what the update stand-in serves: the time from its
//     start to its final box, that time without the fixed 900 ms pause after the stop, and the
//     updater's peak working set;
//   update_bench phases <install dir> <trivial program>
//     the same update, step by step, through the updater's own functions, each step timed, and
//     beside the download the floor of this platform: a bare synchronous WinHTTP read loop of the
//     same package, once discarding the bytes and once writing them to a file.
#include <windows.h>
#include <psapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/crypto/sha256.h"
#include "common/crypto/sha256_file.h"
#include "common/win/file_tree.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/launch_as_user.h"
#include "common/win/protected_folder.h"
#include "common/win/system_error.h"
#include "tests/harness/figures.h"
#include "tests/harness/process.h"
#include "tests/harness/ui_probe.h"
#include "updater/manifest.h"
#include "updater/system_steps.h"
#include "updater/update_steps.h"

using namespace torvanel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr char kManifestUrl[] = "https://localhost/update.json";

double since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double peakWorkingSetMiB(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  ::GetProcessMemoryInfo(process, &counters, sizeof counters);
  return counters.PeakWorkingSetSize / 1048576.0;
}

int whole(const std::string& updater, const std::string& installDir, const std::string& temporary) {
  testing::ProcessSpec spec = testing::programCall(
      updater, {"--worker", "--install-dir", installDir, "--manifest-url", kManifestUrl}, false);
  spec.environment = {{"TEMP", temporary}, {"TMP", temporary}};
  const auto start = Clock::now();
  testing::RunningProcess process(spec);
  const std::optional<testing::MessageBoxInfo> box =
      testing::waitForMessageBox("Torvanel Development Tool Update", 600s, process.pid());
  const double ms = since(start);
  const double peak = peakWorkingSetMiB(process.handle());
  if (!box) {
    std::printf("update: no box within 600 s\n");
    process.kill();
    return 1;
  }
  testing::pressButton(box->window, testing::kIdOk);
  process.wait(30s);
  std::string firstLine = box->text;
  for (std::size_t at; (at = firstLine.find("\r\n")) != std::string::npos;) firstLine.replace(at, 2, " / ");
  std::printf("update: %.0f ms, %.0f ms without the 900 ms pause after the stop; peak working set %.1f MiB; box: %s\n",
              ms, ms - 900.0, peak, firstLine.c_str());
  return 0;
}

// Session, connection and request of a GET of `path` on the update stand-in; the request
// is closed first.
struct BareRequest {
  win::UniqueInternet session;
  win::UniqueInternet connection;
  win::UniqueInternet request;
};

Result<BareRequest> openBareRequest(const std::string& path, DWORD sessionFlags) {
  BareRequest bare;
  bare.session.reset(::WinHttpOpen(L"bench", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                   WINHTTP_NO_PROXY_BYPASS, sessionFlags));
  if (!bare.session) return win::lastError();
  bare.connection.reset(::WinHttpConnect(bare.session.get(), L"localhost", INTERNET_DEFAULT_HTTPS_PORT, 0));
  if (!bare.connection) return win::lastError();
  bare.request.reset(::WinHttpOpenRequest(bare.connection.get(), L"GET", toWide(path).c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!bare.request) return win::lastError();
  return bare;
}

// The floor of a download on this platform: WinHTTP used as plainly as it can be, synchronous,
// one read after another into one buffer of the client's piece size. With a file, every piece is
// written and the file flushed at the end, as the updater does.
Result<std::uint64_t> bareWinHttpRead(const std::string& path, const std::string& file) {
  Result<BareRequest> bare = openBareRequest(path, 0);
  if (!bare) return bare.error();
  win::UniqueInternet& request = bare->request;
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      !::WinHttpReceiveResponse(request.get(), nullptr)) {
    return win::lastError();
  }
  win::UniqueFile out;
  if (!file.empty()) {
    out.reset(::CreateFileW(wptr(file).get(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out) return win::lastError();
  }
  constexpr DWORD kPiece = 256 * 1024;
  auto buffer = std::make_unique<char[]>(kPiece);
  std::uint64_t total = 0;
  for (;;) {
    DWORD got = 0;
    if (!::WinHttpReadData(request.get(), buffer.get(), kPiece, &got)) return win::lastError();
    if (got == 0) break;
    total += got;
    if (out) {
      if (Status written = win::writeAll(out.get(), file, buffer.get(), got); !written) return written.error();
    }
  }
  if (out && !::FlushFileBuffers(out.get())) return win::lastError();
  return total;
}

// The same loop with WinHTTP in asynchronous mode, as the client must use it under Wine to
// hold its time limit: each operation started, then its completion awaited on an event.
struct AsyncLoop {
  win::UniqueHandle done{::CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DWORD bytes = 0;
  DWORD error = 0;
  long completions = 0;

  static void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
    auto* self = reinterpret_cast<AsyncLoop*>(context);
    if (self == nullptr) return;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        self->bytes = length;
        ++self->completions;
        ::SetEvent(self->done.get());
        break;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        ::SetEvent(self->done.get());
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        self->error = static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError;
        ::SetEvent(self->done.get());
        break;
      default:
        break;
    }
  }
};

Result<std::uint64_t> bareAsyncWinHttpRead(const std::string& path, long& completions) {
  Result<BareRequest> bare = openBareRequest(path, WINHTTP_FLAG_ASYNC);
  if (!bare) return bare.error();
  win::UniqueInternet& request = bare->request;
  // Outlives the request handle: WinHTTP may call back until the handle is closed.
  static AsyncLoop loop;
  loop.completions = 0;
  loop.error = 0;
  ::WinHttpSetStatusCallback(request.get(), &AsyncLoop::onStatus, WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS, 0);
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&loop);
  ::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
  auto await = [&](BOOL started) -> Status {
    if (!started) return win::lastError();
    ::WaitForSingleObject(loop.done.get(), 60000);
    if (loop.error != 0) return win::systemError(loop.error);
    return {};
  };
  if (Status sent = await(::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                               WINHTTP_NO_REQUEST_DATA, 0, 0, 0));
      !sent) {
    return sent.error();
  }
  if (Status head = await(::WinHttpReceiveResponse(request.get(), nullptr)); !head) return head.error();
  constexpr DWORD kPiece = 256 * 1024;
  auto buffer = std::make_unique<char[]>(kPiece);
  std::uint64_t total = 0;
  for (;;) {
    if (Status read = await(::WinHttpReadData(request.get(), buffer.get(), kPiece, nullptr)); !read) return read.error();
    if (loop.bytes == 0) break;
    total += loop.bytes;
  }
  completions = loop.completions;
  return total;
}

// The same hashing as the package check, of bytes that are already in memory.
double hashInMemory(const std::string& file) {
  Result<win::FileInfo> info = win::fileStatus(file);
  if (!info) return 0;
  std::vector<char> bytes(static_cast<std::size_t>(info->size));
  win::UniqueFile in(::CreateFileW(wptr(file).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  DWORD got = 0;
  for (std::size_t done = 0; done < bytes.size(); done += got) {
    if (!::ReadFile(in.get(), bytes.data() + done, static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1 << 24)),
                    &got, nullptr) || got == 0) {
      return 0;
    }
  }
  const auto start = Clock::now();
  Sha256 hash;
  hash.update(bytes.data(), bytes.size());
  (void)hash.finishHex();
  return since(start);
}

// CopyFileW, then the copy flushed to the disk: the bare form of each copy the update makes.
Status copyAndFlush(const std::string& source, const std::string& target) {
  if (!::CopyFileW(wptr(source).get(), wptr(target).get(), FALSE)) return win::lastError();
  win::UniqueFile file(::CreateFileW(wptr(target).get(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file || !::FlushFileBuffers(file.get())) return win::lastError();
  return {};
}

// The floor of the apply on this platform: the same copies with the same flushes, each replaced
// file first copied aside, then the new one copied over it.
Status bareApply(const std::string& staging, const std::string& installDir, const std::vector<std::string>& members,
                 const std::string& backupDir) {
  for (const std::string& member : members) {
    if (member == "update-package.json") continue;
    const std::string target = joinPath(installDir, member);
    const std::string backup = joinPath(backupDir, member);
    if (Status made = win::createDirectories(parentPath(backup)); !made) return made;
    if (Status saved = copyAndFlush(target, backup); !saved) return saved;
    if (Status replaced = copyAndFlush(joinPath(staging, member), target); !replaced) return replaced;
  }
  return {};
}

// The floor of removing a tree on this platform: FindFirstFileW, DeleteFileW, RemoveDirectoryW.
void bareRemove(const std::string& dir) {
  WIN32_FIND_DATAW data{};
  win::UniqueFind find(::FindFirstFileW(wptr(joinPath(dir, "*")).get(), &data));
  if (find) {
    do {
      const std::string name = fromWide(data.cFileName);
      if (name == "." || name == "..") continue;
      const std::string path = joinPath(dir, name);
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        bareRemove(path);
      } else {
        ::DeleteFileW(wptr(path).get());
      }
    } while (::FindNextFileW(find.get(), &data));
  }
  ::RemoveDirectoryW(wptr(dir).get());
}

struct Phase {
  const char* name;
  double ms;
};

int phases(const std::string& installDir, const std::string& trivialProgram) {
  std::vector<Phase> times;
  auto fail = [](const char* step, const Error& error) {
    std::printf("%s failed: %s\n", step, error.message().c_str());
    return 1;
  };
  const auto whole = Clock::now();

  auto start = Clock::now();
  Result<updater::Manifest> manifest = updater::fetchManifest(kManifestUrl);
  if (!manifest) return fail("manifest", manifest.error());
  times.push_back({"manifest", since(start)});

  Result<std::string> updateDir = win::makeProtectedFolder("bench-update-");
  if (!updateDir) return fail("update folder", updateDir.error());
  const std::string package = joinPath(*updateDir, "update.zip");
  start = Clock::now();
  if (Status downloaded = updater::downloadFile(manifest->url, package); !downloaded) {
    return fail("download", downloaded.error());
  }
  times.push_back({"download", since(start)});

  start = Clock::now();
  Result<std::string> digest = win::sha256File(package);
  if (!digest) return fail("hash", digest.error());
  times.push_back({"hash", since(start)});
  if (*digest != manifest->sha256) std::printf("digest differs from the manifest's\n");

  const std::string staging = joinPath(*updateDir, "staging");
  start = Clock::now();
  if (Status made = win::createDirectories(staging); !made) return fail("staging", made.error());
  Result<updater::ExtractedPackage> extracted = updater::extractPackage(package, staging);
  if (!extracted) return fail("extraction", extracted.error());
  times.push_back({"extraction", since(start)});

  start = Clock::now();
  if (Status stopped = updater::shutdownServer(); !stopped) return fail("stop", stopped.error());
  times.push_back({"stop", since(start)});

  start = Clock::now();
  if (Status applied = updater::applyFiles(staging, installDir, extracted->members); !applied) {
    return fail("apply", applied.error());
  }
  times.push_back({"apply", since(start)});

  start = Clock::now();
  (void)win::removeTree(*updateDir);
  times.push_back({"clean-up", since(start)});

  start = Clock::now();
  if (Status started = updater::restartLauncher(trivialProgram); !started) return fail("process start", started.error());
  times.push_back({"process start", since(start)});
  const double total = since(whole);
  const double peak = peakWorkingSetMiB(::GetCurrentProcess());

  for (const Phase& phase : times) std::printf("phase %-14s %9.0f ms\n", phase.name, phase.ms);
  std::printf("phases together: %.0f ms; peak working set %.1f MiB\n", total, peak);

  // The apply and clean-up floors, over the installation as the update left it: the same members
  // from a second staging copy.
  Result<std::string> floorDir = win::makeProtectedFolder("bench-floor-");
  if (!floorDir) return fail("floor folder", floorDir.error());
  const std::string floorStaging = joinPath(*floorDir, "staging");
  const std::string floorBackup = joinPath(*floorDir, "backup");
  for (const std::string& member : extracted->members) {
    (void)win::createDirectories(parentPath(joinPath(floorStaging, member)));
    ::CopyFileW(wptr(joinPath(installDir, member)).get(), wptr(joinPath(floorStaging, member)).get(), FALSE);
  }
  // The copy itself, ours against CopyFileW with a flush, alternating over the same members.
  double oursCopy = 0, bareCopy = 0, oursLarge = 0, bareLarge = 0;
  for (std::size_t i = 0; i < extracted->members.size(); ++i) {
    const std::string& member = extracted->members[i];
    const std::string source = joinPath(floorStaging, member);
    const std::string ours = joinPath(*floorDir, "ours\\" + member), bare = joinPath(*floorDir, "bare\\" + member);
    (void)win::createDirectories(parentPath(ours));
    (void)win::createDirectories(parentPath(bare));
    for (int turn = 0; turn < 2; ++turn) {
      start = Clock::now();
      if ((turn == 0) == (i % 2 == 0)) {
        (void)win::copyFile(source, ours, win::CopyFlavour::Updater);
        oursCopy += since(start);
        if (member.find("large") != std::string::npos) oursLarge += since(start);
      } else {
        (void)copyAndFlush(source, bare);
        bareCopy += since(start);
        if (member.find("large") != std::string::npos) bareLarge += since(start);
      }
    }
  }
  std::printf("part  copy-ours          %9.0f ms (copyFile of every member to a new file; %.0f ms the large ones)\n",
              oursCopy, oursLarge);
  std::printf("part  copy-copyfilew     %9.0f ms (CopyFileW and a flush of the same; %.0f ms the large ones)\n",
              bareCopy, bareLarge);
  start = Clock::now();
  (void)win::removeTree(joinPath(*floorDir, "ours"));
  std::printf("part  remove-ours        %9.0f ms\n", since(start));
  start = Clock::now();
  bareRemove(joinPath(*floorDir, "bare"));
  std::printf("part  remove-bare        %9.0f ms\n", since(start));

  start = Clock::now();
  if (Status applied = bareApply(floorStaging, installDir, extracted->members, floorBackup); !applied) {
    return fail("bare apply", applied.error());
  }
  const double bareApplyMs = since(start);
  start = Clock::now();
  bareRemove(floorBackup);
  const double bareRemoveMs = since(start);
  std::printf("floor bare-apply           %9.0f ms (CopyFileW and a flush per file, the backup removed after)\n",
              bareApplyMs + bareRemoveMs);
  std::printf("floor bare-remove          %9.0f ms (a tree of the same files)\n", bareRemoveMs);
  bareRemove(*floorDir);

  // The download against its floors, right after, five rounds in turn; the medians count, as a
  // loopback transfer under Wine varies by a third from one run to the next.
  const std::string path = manifest->url.substr(manifest->url.find('/', std::string("https://").size()));
  const std::string floorFile = joinPath(*updateDir + "-floor", "update.zip");
  (void)win::createDirectories(parentPath(floorFile));
  std::vector<double> ours, discard, written, async;
  long completions = 0;
  std::uint64_t bytes = 0;
  for (int round = 0; round < 5; ++round) {
    start = Clock::now();
    if (Status downloaded = updater::downloadFile(manifest->url, floorFile); !downloaded) {
      return fail("download", downloaded.error());
    }
    ours.push_back(since(start));
    start = Clock::now();
    Result<std::uint64_t> discarded = bareWinHttpRead(path, "");
    discard.push_back(since(start));
    start = Clock::now();
    Result<std::uint64_t> kept = bareWinHttpRead(path, floorFile);
    written.push_back(since(start));
    start = Clock::now();
    Result<std::uint64_t> asyncRead = bareAsyncWinHttpRead(path, completions);
    async.push_back(since(start));
    if (!asyncRead) return fail("bare asynchronous WinHTTP loop", asyncRead.error());
    if (!discarded || !kept) return fail("bare WinHTTP loop", !discarded ? discarded.error() : kept.error());
    bytes = *kept;
  }
  std::printf("median download            %9.0f ms (5 rounds)\n", testing::median(ours));
  std::printf("floor bare-winhttp-discard %9.0f ms (median of 5, %llu bytes)\n", testing::median(discard),
              static_cast<unsigned long long>(bytes));
  std::printf("floor bare-winhttp-file    %9.0f ms (median of 5)\n", testing::median(written));
  std::printf("part  bare-winhttp-async   %9.0f ms (median of 5, discarding; %ld reads of up to 256 KiB)\n",
              testing::median(async), completions);
  std::printf("floor sha256-in-memory     %9.0f ms\n", hashInMemory(floorFile));
  // The manifest once more, now that the process has set up WinHTTP, TLS and libgcrypt.
  start = Clock::now();
  if (Result<updater::Manifest> again = updater::fetchManifest(kManifestUrl); !again) {
    return fail("manifest", again.error());
  }
  std::printf("part  manifest-again       %9.0f ms (the process's TLS and libgcrypt set up already)\n", since(start));
  (void)win::removeTree(parentPath(floorFile));

  // The restart asks the desktop shell first; how long that alone takes, and whether it answered.
  start = Clock::now();
  const bool shellAnswered = win::openThroughDesktopShell(trivialProgram);
  std::printf("part  shell-route %14.0f ms (the desktop shell %s)\n", since(start),
              shellAnswered ? "started the program" : "did not answer");
  // A process start without the desktop shell: the floor of the restart.
  start = Clock::now();
  testing::ProcessSpec trivial;
  trivial.program = trivialProgram;
  trivial.captureOutput = false;
  (void)testing::runProcess(trivial, 30s);
  std::printf("floor createprocess-and-wait %7.0f ms\n", since(start));
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(fromWide(argv[i]));
  if (args.size() == 4 && args[0] == "whole") return whole(args[1], args[2], args[3]);
  if (args.size() == 3 && args[0] == "phases") return phases(args[1], args[2]);
  std::fprintf(stderr,
               "usage: update_bench whole <updater exe> <install dir> <temporary folder>\n"
               "       update_bench phases <install dir> <trivial program>\n");
  return 2;
}
