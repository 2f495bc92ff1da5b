/*
 * Tests downloadVerified and DownloadSink against the loopback setup server. The query parameters
 * bytes, status, length, pauseMs, pauseEvery and truncate shape each response. Every test starts
 * from an empty scenario and runs the download under recordProgress, which captures the progress
 * reports, the final log lines and the final percent. The tests then check the target file, those
 * texts, the percent and, where relevant, the server's request log. The default band is 15..55
 * with the label "L".
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/core/text.h"
#include "common/crypto/sha256.h"
#include "common/win/handles.h"
#include "common/product.h"
#include "setup/install/download.h"
#include "setup/install/download_progress.h"
#include "setup/install/install_progress.h"
#include "tests/harness/temp_dir.h"
#include "tests/setup/download_scenario.h"
#include "tests/setup/download_test_support.h"

namespace torvanel::setup {
namespace {

using testing::downloadPattern;
using testing::readFile;
using testing::fileExists;

constexpr std::uint64_t kMB = 1024 * 1024;

// The result of sha256Hex is dereferenced unchecked.
std::string digestOf(std::string_view bytes) { return *sha256Hex(bytes); }
std::string url(const std::string& query) { return "https://localhost/download?" + query; }
// An empty string stands for a run that logged nothing, so comparisons with the done text still
// work.
std::string lastText(const Recorded& run) { return run.texts.empty() ? std::string() : run.texts.back(); }

class DownloadTest : public ::testing::Test {
 protected:
  // Resetting empties the request log, so the single request expected at 580 is this test's own.
  void SetUp() override { testing::resetSetupScenario(); }

  Recorded download(const std::string& query, const std::string& expected, int from = 15, int to = 55) {
    return recordProgress([&] { return downloadVerified(url(query), target_, expected, from, to, "L"); });
  }

  testing::TempDir dir_{"torvanel-download-"};
  // Members are initialised in declaration order, so dir_ exists before target_ is built from it.
  const std::string target_ = dir_ / "runtime.zip";
};

TEST_F(DownloadTest, FirstPieceReportsAtOnceAndTheEndReportsTheBandsEnd) {
  const std::string body = downloadPattern(1000000);
  const Recorded run = download("bytes=1000000", digestOf(body));
  ASSERT_TRUE(run.status) << run.status.error().message();
  EXPECT_EQ(readFile(target_), body);
  // However fast the loopback is, the first read (256 KiB: Wine fills the whole buffer when the
  // length is known) is reported before the 250 ms pass; 0.25 MB prints as "%.1f" does.
  ASSERT_GE(run.texts.size(), 2u);
  // 262144 bytes are 0.25 MB, which "%.1f" prints as 0.2 (tie to even). The total of 1000000 bytes
  // is 0.95 MB, which prints as 1.0.
  EXPECT_EQ(run.texts.front(), "L \u2013 0.2 / 1.0 MB");
  EXPECT_EQ(lastText(run), "L \u2013 Download abgeschlossen");
  // A successful download always ends at the top of its band, whatever was reported on the way.
  EXPECT_EQ(run.finalPercent, 55);
  const std::vector<testing::RecordedRequest> requests = testing::setupServerRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].userAgent, product::kSetupUserAgent);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/download?bytes=1000000");
}

TEST_F(DownloadTest, SlowServerGetsAReportPerReadWithItsPercent) {
  // The server pauses 400 ms after each 256 KiB, so every read lands more than 250 ms after the
  // one before; the pause is a lower bound that no load can shorten.
  const std::string body = downloadPattern(800000);
  const Recorded run = download("bytes=800000&pauseMs=400&pauseEvery=262144", digestOf(body));
  ASSERT_TRUE(run.status) << run.status.error().message();
  // The second read ends at 524288 bytes: 0.5 MB and 15 + 40 × 524288 / 800000 = 41.2, which is 41
  // %. The total of 800000 bytes is 0.76 MB, shown as 0.8.
  const std::vector<std::string> expected = {
      "L \u2013 0.2 / 0.8 MB",  // 262144 of 800000 bytes (0.25 MB): 28 %
      "L \u2013 0.5 / 0.8 MB",  // 41 %
      "L \u2013 0.8 / 0.8 MB",  // 786432 (0.75 MB): 54 %
      "L \u2013 0.8 / 0.8 MB",  // the last 13568 bytes: 55 %
      "L \u2013 Download abgeschlossen",
  };
  EXPECT_EQ(run.texts, expected);
  // The window reads the state when it gets to a message, possibly after a later report.
  ASSERT_FALSE(run.reports.empty());
  int previous = 0;
  // The snapshots may skip or repeat values, so the loop checks only that each one belongs to the
  // known set and that none goes backwards.
  for (const Report& report : run.reports) {
    EXPECT_TRUE(report.percent == 28 || report.percent == 41 || report.percent == 54 || report.percent == 55)
        << report.text << " " << report.percent;
    EXPECT_GE(report.percent, previous);
    previous = report.percent;
  }
  EXPECT_EQ(run.finalPercent, 55);
  EXPECT_EQ(readFile(target_), body);
}

TEST_F(DownloadTest, WithoutContentLengthOnlyTheCompletionIsReported) {
  const std::string body = downloadPattern(800000);
  // An empty expected digest turns off the SHA-256 check. Without a declared total no MB line can
  // be formed, yet the band's end is still reached.
  const Recorded run = download("bytes=800000&length=0&pauseMs=400&pauseEvery=262144", "");
  ASSERT_TRUE(run.status) << run.status.error().message();
  EXPECT_EQ(run.texts, std::vector<std::string>{"L \u2013 Download abgeschlossen"});
  EXPECT_EQ(run.finalPercent, 55);
  EXPECT_EQ(readFile(target_), body);
}

TEST_F(DownloadTest, StatusOutsideTwoHundredsFailsBeforeTheFileIsMade) {
  // For each failing status: the error message names the status, no file exists and nothing was
  // logged.
  for (const int status : {404, 500, 403}) {
    const Recorded run = download("status=" + std::to_string(status) + "&bytes=10", "");
    ASSERT_FALSE(run.status) << status;
    EXPECT_EQ(run.status.error().message(), "Download fehlgeschlagen: HTTP " + std::to_string(status));
    EXPECT_FALSE(fileExists(target_)) << status;
    EXPECT_TRUE(run.texts.empty()) << status;
  }
}

TEST_F(DownloadTest, AnyTwoHundredsStatusIsSuccess) {
  const struct {
    std::string query;
    std::string body;
  } cases[] = {{"status=204", ""}, {"status=206&bytes=70000", downloadPattern(70000)}, {"status=200&bytes=0", ""}};
  for (const auto& c : cases) {
    const Recorded run = download(c.query, digestOf(c.body), 57, 62);
    ASSERT_TRUE(run.status) << c.query << ": " << run.status.error().message();
    EXPECT_EQ(readFile(target_), c.body) << c.query;
    EXPECT_TRUE(fileExists(target_)) << c.query;
    EXPECT_EQ(lastText(run), "L \u2013 Download abgeschlossen") << c.query;
    EXPECT_EQ(run.finalPercent, 62) << c.query;
  }
}

TEST_F(DownloadTest, DigestRules) {
  const std::string body = downloadPattern(300000);
  const std::string digest = digestOf(body);
  std::string upper = digest;
  // Only the hex letters a–f are raised to upper case.
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
  // The digest of other content: well formed but wrong.
  const std::string wrong = digestOf("other");
  const struct {
    std::string expected;
    std::string error;  // empty: success
  } cases[] = {
      {upper, ""},
      {digest + "\n", ""},
      {"", ""},
      {"   ", "SHA-256-Pr\u00fcfung fehlgeschlagen. Erwartet    , erhalten " + digest},
      {wrong, "SHA-256-Pr\u00fcfung fehlgeschlagen. Erwartet " + wrong + ", erhalten " + digest},
  };
  for (const auto& c : cases) {
    const Recorded run = download("bytes=300000", c.expected);
    if (c.error.empty()) {
      EXPECT_TRUE(run.status) << "[" << c.expected << "]: " << run.status.error().message();
      EXPECT_EQ(lastText(run), "L \u2013 Download abgeschlossen");
    } else {
      ASSERT_FALSE(run.status) << "[" << c.expected << "]";
      EXPECT_EQ(run.status.error().message(), c.error);
      EXPECT_NE(lastText(run), "L \u2013 Download abgeschlossen");
    }
    // Complete and verified or not, the file stays: removing it is the caller's business.
    EXPECT_EQ(readFile(target_), body);
  }
}

TEST_F(DownloadTest, EveryPieceIsWrittenAndReportedAsItIsRead) {
  // Pieces far smaller than the 256 KiB of a read, as a real network may deliver them: the first
  // is on disk and on the screen at once, the next only once 250 ms have passed.
  const std::string body = downloadPattern(3 * 4096);
  testing::writeFile(target_, "");
  // TRUNCATE_EXISTING needs the file that writeFile just made. FILE_SHARE_READ lets readFile at
  // 690 read it while this handle is open.
  win::UniqueFile file(::CreateFileW(toWide(target_).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  std::size_t onDiskAfterFirst = 0;
  const Recorded run = recordProgress([&]() -> Status {
    // A declared total of one MB in the band 15..55. Each reported piece therefore shows "x / 1.0
    // MB".
    DownloadSink sink(file.get(), target_, kMB, 15, 55, "L");
    if (Status taken = sink.take(std::string_view(body).substr(0, 4096)); !taken) return taken;
    onDiskAfterFirst = readFile(target_).size();
    if (Status taken = sink.take(std::string_view(body).substr(4096, 4096)); !taken) return taken;
    // Sleeping longer than the 250 ms interval lets the third piece report. The second came within
    // 250 ms of the first and produces no line.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    if (Status taken = sink.take(std::string_view(body).substr(8192)); !taken) return taken;
    EXPECT_EQ(sink.written(), body.size());
    Result<std::string> digest = sink.digest();
    EXPECT_EQ(digest ? *digest : digest.error().message(), digestOf(body));
    return {};
  });
  ASSERT_TRUE(run.status) << run.status.error().message();
  EXPECT_EQ(onDiskAfterFirst, 4096u);
  // 4096 bytes of a megabyte show 0.0 MB at 15 %, and so do 12288.
  const std::vector<std::string> expected = {"L \u2013 0.0 / 1.0 MB", "L \u2013 0.0 / 1.0 MB"};
  EXPECT_EQ(run.texts, expected);
  // 15 + 40 × 12288 / 1048576 = 15.47, truncated to 15. The sink alone logs no done text.
  EXPECT_EQ(run.finalPercent, 15);
  file.reset();
  EXPECT_EQ(readFile(target_), body);
}

TEST_F(DownloadTest, ConnectionClosedBeforeTheDeclaredLengthIsAnIncompleteDownload) {
  // Without an expected digest nothing else would notice the missing part.
  const Recorded run = download("bytes=600000&truncate=300000", "");
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().message(), "Download unvollst\u00e4ndig: 300000 von 600000 Bytes erhalten");
  EXPECT_EQ(readFile(target_).size(), 300000u);
}

TEST_F(DownloadTest, BrokenTransferKeepsThePartialFile) {
  const Recorded run = download("bytes=600000&truncate=300000", "");
  ASSERT_FALSE(run.status);
  EXPECT_TRUE(fileExists(target_));
  // At most the bytes received before the close are on disk, and the file is kept.
  EXPECT_LE(readFile(target_).size(), 300000u);
  for (const std::string& text : run.texts) EXPECT_NE(text, "L \u2013 Download abgeschlossen");
}

TEST_F(DownloadTest, DestinationThatCannotBeMadeIsTheFileError) {
  // The "missing" folder is never created, so opening the target fails.
  const std::string target = dir_ / "missing\\runtime.zip";
  const Recorded run =
      recordProgress([&] { return downloadVerified(url("bytes=10"), target, "", 15, 55, "L"); });
  ASSERT_FALSE(run.status);
  // rfind at position 0 is a prefix test: the message must start with "open <target>: ".
  EXPECT_EQ(run.status.error().message().rfind("open " + target + ": ", 0), 0u) << run.status.error().message();
}

TEST_F(DownloadTest, UrlWithoutARequestIsTheClientsError) {
  // A URL with an ftp scheme fails before any target file is created.
  const Recorded run =
      recordProgress([&] { return downloadVerified("ftp://localhost/x", target_, "", 15, 55, "L"); });
  ASSERT_FALSE(run.status);
  EXPECT_FALSE(fileExists(target_));
}

}  // namespace
}  // namespace torvanel::setup
