/*
 * Calls WriteFile repeatedly, skipping past each partial write, until every byte is out; a failed
 * or zero-byte write stops it.
 */
#include "common/win/std_stream.h"

namespace torvanel::win {

void writeStandardStream(DWORD which, std::string_view bytes) {
  const HANDLE stream = ::GetStdHandle(which);
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

}  // namespace torvanel::win
