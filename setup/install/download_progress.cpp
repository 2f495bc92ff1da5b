#include "setup/install/download_progress.h"

#include <charconv>

#include "common/core/text.h"

namespace torvanel::setup {
namespace {

constexpr double kMegabyte = 1024.0 * 1024.0;

// One decimal as printf's "%.1f" rounds it: the binary value to the nearest tenth, an exact tie
// to the even digit (0.25 gives "0.2"). std::to_chars formats as the "C" locale does, so the
// C runtime's locale (its decimal comma) never reaches the text.
std::string megabytes(std::uint64_t bytes) {
  char text[64];
  const std::to_chars_result done =
      std::to_chars(text, text + sizeof text, static_cast<double>(bytes) / kMegabyte, std::chars_format::fixed, 1);
  return std::string(text, done.ptr);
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
