// Figures for the launcher, printed and never judged:
//   launcher_bench launch <runs> [launcher.exe]
//     the launcher in join mode against its floor, a program that starts the same child the
//     same way and ends (two process starts), and against a program that starts nothing; then
//     the launcher's run taken apart piece by piece (launcher_pieces_bench)
//   launcher_bench hash <file> <rounds>
//     SHA-256 of the file as the launcher's jar check does it, against the same hashing of the
//     same bytes already in memory, reading the file alone, smaller reads and a mapped view;
//     all interleaved, round by round, and which of libgcrypt's hardware paths are in use
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <gcrypt.h>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/core/command_line.h"
#include "common/core/path.h"
#include "common/core/text.h"
#include "common/crypto/gcrypt_setup.h"
#include "common/crypto/sha256.h"
#include "common/crypto/sha256_file.h"
#include "common/product.h"
#include "common/win/files.h"
#include "common/win/handles.h"
#include "common/win/inherited_handles.h"
#include "launcher/desktop_command.h"
#include "tests/harness/figures.h"
#include "tests/harness/loopback_server.h"
#include "tests/harness/standin.h"
#include "tests/harness/temp_dir.h"
#include "torvanel/test_config.h"

using namespace torvanel;
using namespace torvanel::testing;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One start of a program and the wait for its end, with no more around it than a shell puts
// there. The harness's runner (pipes, threads, a handle list) costs more under Wine than a whole
// trivial program does, and would pull every ratio towards 1. With `output`, that file is the
// program's standard output and the only handle it inherits.
double leanRun(const std::string& program, const std::string& commandLine, HANDLE output = nullptr) {
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  std::optional<win::InheritedHandles> inherited;
  if (output != nullptr) {
    Result<win::InheritedHandles> list = win::InheritedHandles::create({output});
    if (list) inherited.emplace(std::move(*list));
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdOutput = output;
  }
  std::wstring line = toWide(commandLine);
  PROCESS_INFORMATION pi{};
  const auto start = Clock::now();
  if (!::CreateProcessW(toWide(program).c_str(), line.data(), nullptr, nullptr, inherited.has_value(),
                        inherited ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr, &si.StartupInfo, &pi)) {
    std::fprintf(stderr, "could not start %s\n", program.c_str());
    return 0;
  }
  win::UniqueHandle process(pi.hProcess);
  ::CloseHandle(pi.hThread);
  ::WaitForSingleObject(process.get(), 30000);
  const double elapsed = milliseconds(Clock::now() - start);
  DWORD code = 0;
  if (!::GetExitCodeProcess(process.get(), &code) || code != 0) {
    std::fprintf(stderr, "run of %s failed (exit code %lu)\n", program.c_str(), code);
  }
  return elapsed;
}

struct Program {
  std::string path;
  std::string commandLine;
  double run(HANDLE output = nullptr) const { return leanRun(path, commandLine, output); }
};

Program program(const std::string& path, std::vector<std::string> args = {}) {
  args.insert(args.begin(), path);
  return {path, buildCommandLine(args)};
}

long long counter() {
  LARGE_INTEGER now;
  ::QueryPerformanceCounter(&now);
  return now.QuadPart;
}

double counterMs(long long ticks) {
  LARGE_INTEGER f;
  ::QueryPerformanceFrequency(&f);
  return ticks * 1000.0 / static_cast<double>(f.QuadPart);
}

// An installation whose javaw.exe is the stand-in, with the running instance (a loopback
// status server answering ready for this release) that a join-mode start joins.
struct JoinScene {
  TempDir root;
  std::string install = root / "Torvanel Development Tool";
  std::string bin = install + "\\runtime\\bin";
  std::string localAppData = root / "AppData";
  std::unique_ptr<StandinCleanup> cleanup;
  LoopbackServer server;

  Status prepare(const std::string& launcherExe) {
    if (Status copied = win::copyFile(launcherExe, install + "\\TorvanelDevelopmentTool.exe", win::CopyFlavour::Setup);
        !copied) {
      return copied;
    }
    if (Status copied = win::copyFile(kRuntimeJar, install + "\\server\\torvanel-runtime.jar", win::CopyFlavour::Setup);
        !copied) {
      return copied;
    }
    writeFile(install + "\\lib\\rhino-1.9.1.jar", "rhino");
    StandinBehaviour behaviour;
    behaviour.connectLifetimeMs = 0;
    if (Status installed = installStandin(bin, behaviour); !installed) return installed;
    cleanup = std::make_unique<StandinCleanup>(bin);
    const std::string ready = httpResponseText(200, R"({"ok":true,"appServerVersion":")" +
                                                        std::string(product::kVersion) + R"("})");
    return server.start(product::kLocalServerPort, [ready](SOCKET s) {
      if (readHttpRequest(s)) sendAll(s, ready);
    });
  }

  // Waits until every stand-in started so far has ended, so that no run shares the machine with
  // the child of the one before (the launcher and the floor end before their child has).
  void settle(std::size_t newChildren) {
    children += newChildren;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::size_t exits = 0;
    while (Clock::now() < deadline) {
      exits = 0;
      for (const StandinEvent& event : readStandinEvents(bin)) exits += event.event == "exit";
      if (exits >= children) return;
      ::Sleep(5);
    }
    // A run that started no child (a launcher that still saw the one before it) must not make
    // every later run wait for an exit that never comes.
    std::fprintf(stderr, "the stand-ins did not all end (%zu of %zu)\n", exits, children);
    children = exits;
  }
  std::size_t children = 0;

  // The arguments the launcher gives the desktop application in join mode.
  std::vector<std::string> joinArguments() const {
    const std::string dataDir = joinPath(localAppData, product::kDataDirMaker, product::kDataDirName);
    return launcher::desktopArguments(launcher::buildClassPath(install, {}), launcher::StartMode::Join, dataDir);
  }
};

void benchPieces(JoinScene& scene, int runs) {
  std::vector<Program> variants;
  for (const char* variant : {"", "socket", "winhttp", "exchange", "async", "async-condition"}) {
    std::vector<std::string> args{scene.install};
    if (*variant != '\0') args.emplace_back(variant);
    variants.push_back(program(kTestBinDir + "\\launcher_pieces_bench.exe", args));
  }
  std::vector<std::string> order;
  std::map<std::string, std::vector<double>> figures;
  auto add = [&](const std::string& name, double ms) {
    if (!figures.count(name)) order.push_back(name);
    figures[name].push_back(ms);
  };
  for (std::size_t i = 0; i < runs * variants.size(); ++i) {
    const bool whole = i % variants.size() == 0;
    // A file of its own for each run: the children that a run starts may still hold the last one.
    const std::string outputPath = scene.root / ("pieces-" + std::to_string(i) + ".txt");
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    win::UniqueFile output(::CreateFileW(toWide(outputPath).c_str(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const long long before = counter();
    variants[i % variants.size()].run(output.get());
    const long long after = counter();
    scene.settle(whole ? 1 : 0);
    output.reset();
    std::istringstream lines(readFile(outputPath));
    std::string line;
    std::map<std::string, long long> marks;
    while (std::getline(lines, line)) {
      const std::size_t tab = line.find('\t');
      if (tab == std::string::npos) continue;
      const std::string name = line.substr(0, tab), value = line.substr(tab + 1);
      if (name == "main" || name == "end" || name == "return") {
        marks[name] = std::atoll(value.c_str());
      } else {
        add(name, std::atof(value.c_str()));
      }
    }
    if (marks.size() == 3 && whole) {
      add("process start to main", counterMs(marks["main"] - before));
      add("launcher pieces in all", counterMs(marks["end"] - marks["main"]));
      add("return to exit seen", counterMs(after - marks["return"]));
    }
  }
  std::printf("the launcher's run in pieces, each timed in a fresh process (median, interquartile range, ms; %d runs):\n",
              runs);
  for (const std::string& name : order) {
    std::printf("  %-44s %7.2f  %6.2f\n", name.c_str(), median(figures[name]), spread(figures[name]));
  }
}

int benchLaunch(int runs, const std::string& launcherExe) {
  JoinScene scene;
  if (Status ready = scene.prepare(launcherExe); !ready) {
    std::fprintf(stderr, "%s\n", ready.error().message().c_str());
    return 1;
  }

  // The launcher reads it; the others get the same environment.
  ::SetEnvironmentVariableW(L"LOCALAPPDATA", toWide(scene.localAppData).c_str());
  const Program launcher = program(scene.install + "\\TorvanelDevelopmentTool.exe");
  std::vector<std::string> floorArgs{scene.install, joinPath(scene.install, product::kJavaw)};
  for (const std::string& arg : scene.joinArguments()) floorArgs.push_back(arg);
  const Program floor = program(kTestBinDir + "\\bench_start_child.exe", floorArgs);
  const Program trivial = program(kTestBinDir + "\\bench_trivial.exe");

  launcher.run();  // warm all three up
  scene.settle(1);
  floor.run();
  scene.settle(1);
  trivial.run();
  std::vector<double> launcherTimes, floorTimes, trivialTimes, ratios;
  for (int i = 0; i < runs; ++i) {
    launcherTimes.push_back(launcher.run());
    scene.settle(1);
    floorTimes.push_back(floor.run());
    scene.settle(1);
    trivialTimes.push_back(trivial.run());
    ratios.push_back(launcherTimes.back() / floorTimes.back());
  }
  const double l = median(launcherTimes), f = median(floorTimes), t = median(trivialTimes);
  std::printf("launcher (join mode):              median %6.1f ms (interquartile %5.1f) over %d runs\n", l,
              spread(launcherTimes), runs);
  std::printf("floor (starts the same child):     median %6.1f ms (interquartile %5.1f)\n", f, spread(floorTimes));
  std::printf("trivial program (starts nothing):  median %6.1f ms (interquartile %5.1f)\n", t, spread(trivialTimes));
  std::printf("ratio launcher/floor: %.2f (goal at most 1.20); median of the paired ratios %.2f\n", l / f,
              median(ratios));
  std::printf("ratio launcher/trivial: %.2f\n", l / t);
  std::printf("\n");
  benchPieces(scene, runs);
  return 0;
}

struct HashFigures {
  std::vector<double> file, memory, cached, readOnly, sequential256K, sequential64K, mapped;
};

// Reads the file to its end in pieces of `chunk` bytes; what was read goes to `sink`.
template <typename Sink>
bool readWhole(const std::string& path, DWORD chunk, Sink&& sink) {
  win::UniqueFile file(::CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  auto buffer = std::make_unique<unsigned char[]>(chunk);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.get(), chunk, &got, nullptr)) return false;
    if (got == 0) return true;
    sink(buffer.get(), got);
  }
}

int benchHash(const std::string& path, int rounds) {
  std::string bytes;
  if (!readWhole(path, 1024 * 1024, [&](const unsigned char* data, DWORD size) {
        bytes.append(reinterpret_cast<const char*>(data), size);
      })) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  if (!gcryptSetupFailure().empty()) {
    std::fprintf(stderr, "%s\n", gcryptSetupFailure().c_str());
    return 1;
  }
  const double megabytes = bytes.size() / 1e6;
  if (char* hw = gcry_get_config(0, "hwflist")) {
    std::string flags(hw);
    gcry_free(hw);
    std::replace(flags.begin(), flags.end(), '\n', ' ');
    std::printf("libgcrypt %s, hardware features in use: %s\n", gcry_check_version(nullptr), flags.c_str());
  }

  constexpr std::size_t kPiece = 1024 * 1024;  // the pieces sha256File hashes
  HashFigures figures;
  std::string fileDigest, memoryDigest;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    Result<std::string> digest = win::sha256File(path);
    figures.file.push_back(milliseconds(Clock::now() - start));
    if (!digest) {
      std::fprintf(stderr, "%s\n", digest.error().message().c_str());
      return 1;
    }
    fileDigest = *digest;

    start = Clock::now();
    Sha256 hash;
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      hash.update(bytes.data() + at, std::min(kPiece, bytes.size() - at));
    }
    Result<std::string> inMemory = hash.finishHex();
    memoryDigest = inMemory ? *inMemory : std::string();
    figures.memory.push_back(milliseconds(Clock::now() - start));

    // The same amount through one 16 KiB block that stays in the cache, as openssl speed measures:
    // libgcrypt's hashing alone, without the memory traffic of a large buffer.
    start = Clock::now();
    Sha256 cachedHash;
    for (std::size_t at = 0; at + 16384 <= bytes.size(); at += 16384) cachedHash.update(bytes.data(), 16384);
    (void)cachedHash.finishHex();
    figures.cached.push_back(milliseconds(Clock::now() - start));

    start = Clock::now();
    std::uint64_t seen = 0;
    readWhole(path, kPiece, [&](const unsigned char* data, DWORD size) { seen += data[size - 1] + size; });
    figures.readOnly.push_back(milliseconds(Clock::now() - start));

    // As sha256File does, with smaller reads: whether the size of the reads matters.
    for (auto [chunk, times] : {std::pair{DWORD{256 * 1024}, &figures.sequential256K},
                                std::pair{DWORD{64 * 1024}, &figures.sequential64K}}) {
      start = Clock::now();
      Sha256 sequential;
      readWhole(path, chunk, [&](const unsigned char* data, DWORD size) { sequential.update(data, size); });
      if (sequential.finishHex().value() != memoryDigest) std::fprintf(stderr, "digest of a sequential read differs\n");
      times->push_back(milliseconds(Clock::now() - start));
    }

    // Hashing a mapped view of the file: no copy into a buffer at all (but page faults).
    start = Clock::now();
    {
      win::UniqueFile file(::CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
      win::UniqueHandle mapping(::CreateFileMappingW(file.get(), nullptr, PAGE_READONLY, 0, 0, nullptr));
      const void* view = mapping ? ::MapViewOfFile(mapping.get(), FILE_MAP_READ, 0, 0, 0) : nullptr;
      Sha256 mappedHash;
      if (view != nullptr) {
        const auto* bytesOfView = static_cast<const unsigned char*>(view);
        for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
          mappedHash.update(bytesOfView + at, std::min(kPiece, bytes.size() - at));
        }
        ::UnmapViewOfFile(view);
      }
      if (mappedHash.finishHex().value() != memoryDigest) std::fprintf(stderr, "digest of the mapped view differs\n");
    }
    figures.mapped.push_back(milliseconds(Clock::now() - start));
  }
  if (fileDigest != memoryDigest) std::fprintf(stderr, "digests differ: %s %s\n", fileDigest.c_str(), memoryDigest.c_str());
  std::printf("digest %s\n", fileDigest.c_str());
  const auto line = [&](const char* what, const std::vector<double>& times) {
    const double ms = median(times);
    std::printf("%s: median %.1f ms of %d, %.0f MB/s\n", what, ms, rounds, megabytes / (ms / 1000));
  };
  line("sha256File (file, 1 MiB reads)", figures.file);
  line("Sha256 over the bytes in memory", figures.memory);
  line("Sha256 over one 16 KiB block in the cache", figures.cached);
  line("reading the file alone (1 MiB reads)", figures.readOnly);
  line("read, then hash, 256 KiB pieces", figures.sequential256K);
  line("read, then hash, 64 KiB pieces", figures.sequential64K);
  line("hash of a mapped view of the file", figures.mapped);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "launch") {
    return benchLaunch(argc > 2 ? std::atoi(argv[2]) : 20,
                       argc > 3 ? argv[3] : kBinDir + "\\TorvanelDevelopmentTool.exe");
  }
  if (mode == "hash" && argc > 2) return benchHash(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
  std::fprintf(stderr, "usage: launcher_bench launch <runs> [launcher.exe] | hash <file> <rounds>\n");
  return 2;
}
