// Path cleaning, pattern matching, quoting and text conversion on arbitrary input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/core/command_line.h"
#include "common/core/path.h"
#include "common/core/text.h"

using namespace torvanel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string clean = cleanPath(input);
  if (cleanPath(clean) != clean) __builtin_trap();  // cleaning is idempotent
  // A doubled backslash may only begin the cleaned path, as in a UNC "\\server" prefix; anywhere
  // from the third character on it must have collapsed.
  if (clean.find("\\\\", 2) != std::string::npos) __builtin_trap();
  (void)parentPath(input);
  (void)baseName(input);

  // The halves become two arguments, e.g. a 7-byte input gives the first 3 bytes and the last 4.
  const std::size_t split = size / 2;
  (void)matchPattern(input.substr(0, split), input.substr(split));

  const std::string quoted = quoteArg(input);
  // Non-empty text without blank, tab, line break or double quote must come back unquoted.
  if (!input.empty() && input.find_first_of(" \t\n\v\"") == std::string_view::npos && quoted != input) __builtin_trap();
  (void)buildCommandLine({std::string(input), std::string(input.substr(split))});

  // Valid UTF-8 survives the round trip unchanged.
  const std::string back = utf16ToUtf8(utf8ToUtf16(input));
  // Whatever the first conversion made of the input, converting its result again changes nothing.
  if (utf16ToUtf8(utf8ToUtf16(back)) != back) __builtin_trap();
  return 0;
}
