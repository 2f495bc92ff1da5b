/*
 * Implements ReaderAt over a Windows file handle. open() gets the handle and the size once, and
 * readAt issues positioned reads through an OVERLAPPED offset, so no file pointer state is carried
 * between calls. readAt loops until the buffer is full, the file ends or a read fails, so a count
 * short of the buffer means only that the data ended.
 */
#include "common/zip/file_reader_win.h"

#include <windows.h>

#include <algorithm>

#include "common/core/text.h"
#include "common/win/system_error.h"

namespace torvanel::zip {

Result<FileReaderAt> FileReaderAt::open(std::string_view path) {
  win::UniqueFile file(::CreateFileW(wptr(path).get(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return win::fileError("open", path, ::GetLastError());
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(file.get(), &size)) return win::fileError("stat", path, ::GetLastError());
  // The size is read once here; size() does not see later changes to the file.
  return FileReaderAt(std::move(file), std::string(path), static_cast<std::uint64_t>(size.QuadPart));
}

Result<std::size_t> FileReaderAt::readAt(std::span<std::uint8_t> buffer, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const std::uint64_t at = offset + done;
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    // ReadFile takes a DWORD count, so reads go in chunks of at most 1 GiB, e.g. a 5 GiB buffer
    // takes five reads.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
    DWORD got = 0;
    if (!::ReadFile(file_.get(), buffer.data() + done, chunk, &got, &where)) {
      const DWORD code = ::GetLastError();
      // A read at or past the end reports ERROR_HANDLE_EOF, which counts as end of data rather
      // than an error.
      if (code == ERROR_HANDLE_EOF) break;
      return win::fileError("read", path_, code);
    }
    // Zero bytes read also ends the loop, so a short file never loops forever.
    if (got == 0) break;
    done += got;
  }
  return done;
}

}  // namespace torvanel::zip
