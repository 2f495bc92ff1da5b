#include "setup/install/download_progress.h"

#include "common/core/text.h"

namespace torvanel::setup {
namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;

// Tenths of a megabyte, a tie rounded up. Integer arithmetic keeps the C runtime's locale (its
// decimal comma) out of the text, and splitting off the whole megabytes first keeps any 64-bit
// count clear of overflow.
std::string megabytes(std::uint64_t bytes) {
  std::uint64_t whole = bytes / kMegabyte;
  std::uint64_t tenths = ((bytes % kMegabyte) * 10 + kMegabyte / 2) / kMegabyte;
  if (tenths == 10) {
    ++whole;
    tenths = 0;
  }
  return std::to_string(whole) + "." + std::to_string(tenths);
}

bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

int downloadPercent(int from, int to, std::uint64_t written, std::uint64_t total) {
  if (total == 0) return from;
  const double percent = from + static_cast<double>(to - from) * static_cast<double>(written) / static_cast<double>(total);
  // Compare before converting: a runaway byte count would not fit an int.
  if (percent >= to) return to;
  return static_cast<int>(percent);
}

std::string downloadProgressText(std::string_view label, std::uint64_t written, std::uint64_t total) {
  return std::string(label) + " \u2013 " + megabytes(written) + " / " + megabytes(total) + " MB";
}

std::string downloadDoneText(std::string_view label) { return std::string(label) + " \u2013 Download abgeschlossen"; }

bool digestMatches(std::string_view expected, std::string_view computed) {
  if (expected.empty()) return true;
  while (!expected.empty() && isWhiteSpace(expected.front())) expected.remove_prefix(1);
  while (!expected.empty() && isWhiteSpace(expected.back())) expected.remove_suffix(1);
  return equalsIgnoringAsciiCase(expected, computed);
}

std::string digestMismatchText(std::string_view expected, std::string_view computed) {
  return "SHA-256-Pr\u00fcfung fehlgeschlagen. Erwartet " + std::string(expected) + ", erhalten " + std::string(computed);
}

}  // namespace torvanel::setup
