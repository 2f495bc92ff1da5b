#include "common/win/temp_folder.h"

#include <windows.h>

#include <random>

#include "common/core/path.h"
#include "common/core/text.h"
#include "common/win/system_error.h"

namespace torvanel::win {

std::optional<std::string> temporaryDirectory() {
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  if (length == 0 || length > MAX_PATH) return std::nullopt;
  return fromWide(buffer, length);
}

Result<std::string> makeTemporaryFolder(std::string_view prefix) {
  const std::optional<std::string> base = temporaryDirectory();
  if (!base) return lastError();
  std::random_device seed;
  std::mt19937 random(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = joinPath(*base, std::string(prefix) + std::to_string(random()));
    if (::CreateDirectoryW(wptr(path).get(), nullptr)) return path;
    if (const DWORD code = ::GetLastError(); code != ERROR_ALREADY_EXISTS) return fileError("mkdir", path, code);
  }
  return fileError("mkdir", joinPath(*base, std::string(prefix) + "*"), ERROR_ALREADY_EXISTS);
}

}  // namespace torvanel::win
