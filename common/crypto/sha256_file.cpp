/*
 * Hashes a file by reading it sequentially in 1 MiB chunks into a Sha256. The loop stops when
 * ReadFile reports zero bytes, which marks the end of a synchronously opened file.
 */
#include "common/crypto/sha256_file.h"

#include <windows.h>

#include <memory>

#include "common/core/text.h"
#include "common/crypto/sha256.h"
#include "common/win/handles.h"
#include "common/win/system_error.h"

namespace torvanel::win {

Result<std::string> sha256File(std::string_view path) {
  constexpr DWORD kBufferSize = 1024 * 1024;
  // With FILE_SHARE_READ, the open fails while another handle holds the file for writing, and no
  // writer can open it during the hash.
  UniqueFile file(::CreateFileW(wptr(path).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return fileError("open", path, ::GetLastError());
  // The 1 MiB buffer lives on the heap, not the stack.
  auto buffer = std::make_unique<unsigned char[]>(kBufferSize);
  Sha256 hash;
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.get(), kBufferSize, &got, nullptr)) return fileError("read", path, ::GetLastError());
    if (got == 0) break;
    hash.update(buffer.get(), got);
  }
  return hash.finishHex();
}

}  // namespace torvanel::win
