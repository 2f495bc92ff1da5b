// Extraction figures, printed and never judged:
//   zip_bench <archive> <folder> <runs>
// extracts the archive <runs> times with extractZipFile (common root stripped, as for the
// runtime) into a fresh folder below <folder>, then as often from memory with
// extractZipBytesSafe (as for the payload), and prints the best and median times.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/core/text.h"
#include "common/zip/file_reader_win.h"
#include "setup/install/zip_extract.h"
#include "tests/harness/temp_dir.h"

using namespace torvanel;
using Clock = std::chrono::steady_clock;

namespace {

double milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times `runs` calls of extract, each into its own folder label-run below folder (run 2 of
// extractZipFile goes to folder\extractZipFile-2), so no run finds files from an earlier one; the
// first failure ends the loop and prints only the error.
template <typename Extract>
bool measure(const char* label, int runs, const std::string& folder, double megabytes, Extract extract) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    const std::string dest = folder + "\\" + label + "-" + std::to_string(run);
    const auto start = Clock::now();
    const Status extracted = extract(dest);
    // The clock stops before removeTree, so deleting the extracted files is not part of the
    // measured time.
    times.push_back(milliseconds(Clock::now() - start));
    testing::removeTree(dest);
    if (!extracted) {
      std::fprintf(stderr, "%s failed: %s\n", label, extracted.error().message().c_str());
      return false;
    }
  }
  // After sorting, front() is the best time and times[size/2] the median, the upper middle for an
  // even count (index 2 of 4).
  std::sort(times.begin(), times.end());
  // Throughput uses the best time: a 50 MB archive extracted in 250 ms gives 50 / 0.25 = 200 MB/s.
  std::printf("%s: best %.0f ms, median %.0f ms of %d, %.0f MB/s of archive\n", label, times.front(),
              times[times.size() / 2], runs, megabytes / (times.front() / 1000.0));
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: zip_bench <archive> <folder> <runs>\n");
    return 2;
  }
  const std::string archive = fromWide(argv[1]);
  const std::string folder = fromWide(argv[2]);
  // _wtoi returns 0 for text that is not a number; max raises that to one run, so times is never
  // empty when it is sorted.
  const int runs = std::max(1, _wtoi(argv[3]));

  Result<zip::FileReaderAt> file = zip::FileReaderAt::open(archive);
  if (!file) {
    std::fprintf(stderr, "%s\n", file.error().message().c_str());
    return 1;
  }
  // The whole archive is read once, before any timing, so the second measurement times extraction
  // from memory only; a short read is rejected.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file->size()));
  if (Result<std::size_t> read = file->readAt(bytes, 0); !read || *read != bytes.size()) {
    std::fprintf(stderr, "cannot read %s\n", archive.c_str());
    return 1;
  }
  const double megabytes = static_cast<double>(bytes.size()) / 1e6;

  const bool fromFile = measure("extractZipFile", runs, folder, megabytes,
                                [&](const std::string& dest) { return setup::extractZipFile(archive, dest, true); });
  const bool fromMemory = measure("extractZipBytesSafe", runs, folder, megabytes,
                                  [&](const std::string& dest) { return setup::extractZipBytesSafe(bytes, dest); });
  return fromFile && fromMemory ? 0 : 1;
}
