#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/crypto/sha256.h"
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

std::string digestOf(std::string_view bytes) { return *sha256Hex(bytes); }
std::string url(const std::string& query) { return "https://localhost/download?" + query; }
std::string lastText(const Recorded& run) { return run.texts.empty() ? std::string() : run.texts.back(); }

class DownloadTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::resetSetupScenario(); }

  Recorded download(const std::string& query, const std::string& expected, int from = 15, int to = 55) {
    return recordProgress([&] { return downloadVerified(url(query), target_, expected, from, to, "L"); });
  }

  testing::TempDir dir_{"torvanel-download-"};
  const std::string target_ = dir_ / "runtime.zip";
};

TEST_F(DownloadTest, FirstPieceReportsAtOnceAndTheEndReportsTheBandsEnd) {
  const std::string body = downloadPattern(1000000);
  const Recorded run = download("bytes=1000000", digestOf(body));
  ASSERT_TRUE(run.status) << run.status.error().message();
  EXPECT_EQ(readFile(target_), body);
  // However fast the loopback is, the first buffer (256 KiB) is reported before the 250 ms pass.
  ASSERT_GE(run.texts.size(), 2u);
  EXPECT_EQ(run.texts.front(), "L \u2013 0.3 / 1.0 MB");
  EXPECT_EQ(lastText(run), "L \u2013 Download abgeschlossen");
  EXPECT_EQ(run.finalPercent, 55);
  const std::vector<testing::RecordedRequest> requests = testing::setupServerRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].userAgent, product::kSetupUserAgent);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/download?bytes=1000000");
}

TEST_F(DownloadTest, SlowServerGetsAReportPerBufferWithItsPercent) {
  // The server pauses 400 ms after each 256 KiB, so every full buffer lands more than 250 ms
  // after the one before; the pause is a lower bound that no load can shorten.
  const std::string body = downloadPattern(800000);
  const Recorded run = download("bytes=800000&pauseMs=400&pauseEvery=262144", digestOf(body));
  ASSERT_TRUE(run.status) << run.status.error().message();
  const std::vector<std::string> expected = {
      "L \u2013 0.3 / 0.8 MB",  // 262144 of 800000 bytes: 28 %
      "L \u2013 0.5 / 0.8 MB",  // 41 %
      "L \u2013 0.8 / 0.8 MB",  // 786432: 54 %
      "L \u2013 0.8 / 0.8 MB",  // the last 13568 bytes: 55 %
      "L \u2013 Download abgeschlossen",
  };
  EXPECT_EQ(run.texts, expected);
  // The window reads the state when it gets to a message, possibly after a later report.
  ASSERT_FALSE(run.reports.empty());
  int previous = 0;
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
  const Recorded run = download("bytes=800000&length=0&pauseMs=400&pauseEvery=262144", "");
  ASSERT_TRUE(run.status) << run.status.error().message();
  EXPECT_EQ(run.texts, std::vector<std::string>{"L \u2013 Download abgeschlossen"});
  EXPECT_EQ(run.finalPercent, 55);
  EXPECT_EQ(readFile(target_), body);
}

TEST_F(DownloadTest, StatusOutsideTwoHundredsFailsBeforeTheFileIsMade) {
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
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'f' ? c - 'a' + 'A' : c);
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

TEST_F(DownloadTest, BrokenTransferKeepsThePartialFile) {
  const Recorded run = download("bytes=600000&truncate=300000", "");
  ASSERT_FALSE(run.status);
  EXPECT_TRUE(fileExists(target_));
  EXPECT_LE(readFile(target_).size(), 300000u);
  for (const std::string& text : run.texts) EXPECT_NE(text, "L \u2013 Download abgeschlossen");
}

TEST_F(DownloadTest, DestinationThatCannotBeMadeIsTheFileError) {
  const std::string target = dir_ / "missing\\runtime.zip";
  const Recorded run =
      recordProgress([&] { return downloadVerified(url("bytes=10"), target, "", 15, 55, "L"); });
  ASSERT_FALSE(run.status);
  EXPECT_EQ(run.status.error().message().rfind("open " + target + ": ", 0), 0u) << run.status.error().message();
}

TEST_F(DownloadTest, UrlWithoutARequestIsTheClientsError) {
  const Recorded run =
      recordProgress([&] { return downloadVerified("ftp://localhost/x", target_, "", 15, 55, "L"); });
  ASSERT_FALSE(run.status);
  EXPECT_FALSE(fileExists(target_));
}

}  // namespace
}  // namespace torvanel::setup
