/*
 * Models how Windows reads path elements without calling Windows. forEachElement splits on either
 * separator and passes each element, empty ones included, to a callback. isReservedDeviceName,
 * hasStreamOrDeviceElement and windowsNameKey build on it. The key strips trailing dots and blanks
 * and folds case through a small UTF-16 upper-case table, so paths that Windows resolves to one
 * file compare equal.
 */
#include "common/core/windows_names.h"

#include <array>

#include "common/core/path.h"
#include "common/core/text.h"

namespace torvanel {
namespace {

template <typename Visit>
void forEachElement(std::string_view path, Visit visit) {
  std::size_t start = 0;
  // i runs up to size inclusive so the last element is visited. "a\" visits "a" and then an empty
  // element; empty text visits one empty element.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || isPathSeparator(path[i])) {
      visit(path.substr(start, i - start));
      start = i + 1;
    }
  }
}

// The upper case of the letters whose file names users are likely to meet; everything else
// stays (Windows' own table is larger, but a name outside these scripts in an update package
// is not ours to guess at).
char16_t upperCase(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
  if (c < 0x80) return c;
  // Latin-1 lower-case letters 0xE0..0xFE move 0x20 down, except 0xF7. 0xFF maps to 0x178.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<char16_t>(c - 0x20);
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    const bool upperEven = (c <= 0x137 && c != 0x130 && c != 0x131) || (c >= 0x14A && c <= 0x177);
    const bool upperOdd = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // In Latin Extended-A each pair sits side by side with the upper case first. The lower case is
    // at odd code points in 0x100..0x137 and 0x14A..0x177, and at even ones in 0x139..0x148 and
    // 0x179..0x17E. So 0x101 becomes 0x100, and 0x13A becomes 0x139.
    if ((upperEven && (c & 1) != 0) || (upperOdd && (c & 1) == 0)) return static_cast<char16_t>(c - 1);
    return c;
  }
  // Greek 0x3B1..0x3C9 moves 0x20 down, except 0x3C2.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
  // 0x450..0x45F moves 0x50 down to 0x400..0x40F.
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
  return c;
}

}  // namespace

bool isReservedDeviceName(std::string_view element) {
  // Only the part before the first dot counts, with trailing blanks removed: "COM1 .log" gives
  // "COM1".
  std::string_view stem = element.substr(0, element.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kNames = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (std::string_view reserved : kNames) {
    if (equalsIgnoringAsciiCase(stem, reserved)) return true;
  }
  // COM and LPT names need something after the three letters. That rest must be a single ASCII
  // digit or one of the three superscript-digit literals.
  if (stem.size() < 4) return false;
  const std::string_view prefix = stem.substr(0, 3);
  if (!equalsIgnoringAsciiCase(prefix, "COM") && !equalsIgnoringAsciiCase(prefix, "LPT")) return false;
  const std::string_view digit = stem.substr(3);
  // Windows also treats the superscript digits one to three as port numbers.
  return (digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\u00B9" || digit == "\u00B2" ||
         digit == "\u00B3";
}

bool hasStreamOrDeviceElement(std::string_view path) {
  bool special = false;
  forEachElement(path, [&](std::string_view element) {
    // Once special is set it stays set; the remaining elements are still visited but change
    // nothing.
    special = special || element.find(':') != std::string_view::npos || isReservedDeviceName(element);
  });
  return special;
}

std::string windowsNameKey(std::string_view path) {
  std::string key;
  bool first = true;
  forEachElement(path, [&](std::string_view element) {
    // "." and ".." keep their dots, since stripping would turn them into empty elements.
    if (element != "." && element != "..") {
      while (!element.empty() && (element.back() == '.' || element.back() == ' ')) element.remove_suffix(1);
    }
    std::u16string wide = utf8ToUtf16(element);
    // Case is folded per UTF-16 unit, so characters above U+FFFF pass through unchanged.
    for (char16_t& c : wide) c = upperCase(c);
    if (!first) key += '\\';
    key += utf16ToUtf8(wide);
    first = false;
  });
  return key;
}

}  // namespace torvanel
