/*
 * Table tests for the pure helpers of the setup download's progress. downloadPercent maps bytes
 * onto a percentage band, downloadProgressText formats megabytes, and digestMatches and
 * digestMismatchText handle the expected SHA-256. Each loop adds the failing row's inputs to its
 * message.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <string>

#include "setup/install/download_progress.h"

namespace torvanel::setup {
namespace {

// 1048576 bytes, the divisor that the reference line at 356 also uses.
constexpr std::uint64_t kMB = 1024 * 1024;

TEST(DownloadProgressTest, PercentWithinTheBand) {
  // The rows expect from + (to − from) × written / total, truncated and capped at `to`. For
  // example, 57 + 5 × 2 / 3 = 60.33 gives 60.
  const struct {
    int from, to;
    std::uint64_t written, total;
    int percent;
  } cases[] = {
      {15, 55, 0, 100, 15},
      {15, 55, 50, 100, 35},            // half way
      {15, 55, 99, 100, 54},            // 54.6 is truncated, not rounded
      {15, 55, 100, 100, 55},
      {15, 55, 200, 100, 55},           // more than declared stays at the band's end
      {57, 62, 1, 3, 58},               // 58.67
      {57, 62, 2, 3, 60},               // 60.33
      {0, 100, 1, 3, 33},
      {62, 62, 5, 10, 62},              // an empty band
      {15, 55, 262144, 47 * kMB, 15},   // 15.2
      {15, 55, 46 * kMB, 47 * kMB, 54},
      // Multiplied before dividing: 40 * 7 / 9 = 31.1, never 40 * 0 once 7 / 9 was truncated.
      {0, 40, 7, 9, 31},
      {0, 100, std::numeric_limits<std::uint64_t>::max(), 1, 100},
      {0, 100, 1, std::numeric_limits<std::uint64_t>::max(), 0},
  };
  // The message repeats the band and byte counts, because a table row has no name of its own.
  for (const auto& c : cases) {
    EXPECT_EQ(downloadPercent(c.from, c.to, c.written, c.total), c.percent)
        << c.from << ".." << c.to << " " << c.written << "/" << c.total;
  }
}

// Byte counts are shown as MB with one decimal. The last row's 2^64 − 1 bytes come to 2^44 =
// 17592186044416 MB, and a total of one byte prints as 0.0.
TEST(DownloadProgressTest, TextShowsMegabytesAsPrintfRoundsThem) {
  const struct {
    std::uint64_t written, total;
    const char* text;
  } cases[] = {
      {0, kMB, "L \u2013 0.0 / 1.0 MB"},
      // Exact ties go to the even digit, as "%.1f" prints them: every first 256 KiB shows 0.2.
      {262144, 1000000, "L \u2013 0.2 / 1.0 MB"},       // 0.25
      {kMB / 4 * 3, kMB, "L \u2013 0.8 / 1.0 MB"},       // 0.75
      {kMB + kMB / 4, kMB, "L \u2013 1.2 / 1.0 MB"},     // 1.25
      {52428, kMB, "L \u2013 0.0 / 1.0 MB"},  // 0.04999…
      {52429, kMB, "L \u2013 0.1 / 1.0 MB"},             // 0.05000…
      {262145, kMB, "L \u2013 0.3 / 1.0 MB"},            // just past the tie
      {kMB + kMB / 2, 45 * kMB + 943718, "L \u2013 1.5 / 45.9 MB"},
      {kMB - 1, kMB - 1, "L \u2013 1.0 / 1.0 MB"},
      {10 * kMB + 1006633, 10 * kMB, "L \u2013 11.0 / 10.0 MB"},  // 10.96 carries into the whole
      {5ull * 1024 * kMB, 5ull * 1024 * kMB, "L \u2013 5120.0 / 5120.0 MB"},
      {std::numeric_limits<std::uint64_t>::max(), 1, "L \u2013 17592186044416.0 / 0.0 MB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(downloadProgressText("L", c.written, c.total), c.text) << c.written << " / " << c.total;
    // The same figures as the C library's "%.1f" (this test runs in the "C" locale).
    char printed[64];
    // This comparison checks the hand-written table itself: each row must also equal what snprintf
    // prints, so the expected strings cannot drift from "%.1f".
    std::snprintf(printed, sizeof printed, "L \u2013 %.1f / %.1f MB", c.written / 1048576.0, c.total / 1048576.0);
    EXPECT_EQ(downloadProgressText("L", c.written, c.total), printed) << c.written << " / " << c.total;
  }
  // The done text is the label followed by " – Download abgeschlossen".
  EXPECT_EQ(downloadDoneText("Programmbibliotheken werden heruntergeladen"),
            "Programmbibliotheken werden heruntergeladen \u2013 Download abgeschlossen");
}

// If neither locale name exists, the test fails instead of passing without a switch. The probe at
// 369 proves that the C runtime's decimal point really changed, so the check at 371 shows the text
// ignores the locale.
TEST(DownloadProgressTest, TextKeepsThePointUnderAGermanLocale) {
  const std::string previous = std::setlocale(LC_ALL, nullptr);
  const char* german = std::setlocale(LC_ALL, "German_Germany.1252");
  if (german == nullptr) german = std::setlocale(LC_ALL, "de-DE");
  ASSERT_NE(german, nullptr) << "no German locale to switch to";
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale did not change the C runtime's decimal point";
  EXPECT_EQ(downloadProgressText("L", kMB + kMB / 2, 2 * kMB), "L \u2013 1.5 / 2.0 MB");
  // The locale is restored on every path that changed it, because the only fatal assertion fires
  // when both switches failed.
  std::setlocale(LC_ALL, previous.c_str());
}

// The rows show that case and surrounding whitespace are ignored and an empty expectation disables
// the check. A blank but non-empty expectation fails, so emptiness is tested before trimming, and
// whitespace inside the digest fails.
TEST(DownloadProgressTest, DigestComparison) {
  const std::string digest = "9f294c40521622a5b5454d6d73c485a1dd82e2cfde9a977597af1d5cc034b2e2";
  const struct {
    std::string expected;
    bool matches;
  } cases[] = {
      {digest, true},
      {"9F294C40521622A5B5454D6D73C485A1DD82E2CFDE9A977597AF1D5CC034B2E2", true},
      {digest + "\n", true},
      {digest + "\r\n", true},
      {" \t" + digest + "  ", true},
      {"", true},  // no expectation: the check is off
      {"   ", false},
      {"\n", false},
      {digest.substr(0, 63), false},
      {digest + "0", false},
      {"0" + digest.substr(1), false},
      {digest.substr(0, 32) + " " + digest.substr(32), false},
  };
  // Brackets make leading and trailing whitespace visible in the failure message.
  for (const auto& c : cases) EXPECT_EQ(digestMatches(c.expected, digest), c.matches) << "[" << c.expected << "]";
}

// The expectation appears exactly as passed, untrimmed spaces and newline included.
TEST(DownloadProgressTest, MismatchTextShowsTheExpectationAsPassed) {
  EXPECT_EQ(digestMismatchText("  ", "abc"), "SHA-256-Pr\u00fcfung fehlgeschlagen. Erwartet   , erhalten abc");
  EXPECT_EQ(digestMismatchText("ABC\n", "abd"), "SHA-256-Pr\u00fcfung fehlgeschlagen. Erwartet ABC\n, erhalten abd");
}

}  // namespace
}  // namespace torvanel::setup
