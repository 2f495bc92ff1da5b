/*
 * Asks GetTempPathW for the folder; 0, or a length beyond the buffer (the size it would need),
 * gives nullopt.
 */
#include "common/win/temp_folder.h"

#include <windows.h>

#include "common/core/text.h"
#include "common/win/system_error.h"

namespace torvanel::win {

std::optional<std::string> temporaryDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return fromWide(buffer, length);
}

}  // namespace torvanel::win
