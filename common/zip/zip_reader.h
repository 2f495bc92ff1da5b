#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/core/result.h"
#include "common/zip/reader_at.h"

namespace torvanel::zip {

// One member as the central directory describes it.
struct Entry {
  std::string name;  // as stored: bytes, "/" or "\" as separator
  std::uint16_t versionMadeBy = 0;
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint32_t externalAttributes = 0;

  // A name ending in "/", or the directory bit of the creator system's attributes (MS-DOS
  // bit 0x10 for systems 0, 11 and 14; Unix file type 0x4000 for systems 3 and 19).
  bool isDirectory() const;
};

// The decompressed content of one member, read in chunks into the caller's buffer.
// The member's CRC-32 and sizes are checked when the data ends; data that runs past the
// declared size ends the stream with an error before anything beyond it is delivered.
class MemberStream {
 public:
  MemberStream(MemberStream&&) noexcept;
  MemberStream& operator=(MemberStream&&) noexcept;
  ~MemberStream();

  // Up to buffer.size() bytes (the buffer must not be empty); 0 once the member has ended and
  // passed its checks. After an error every further call returns that error again.
  Result<std::size_t> read(std::span<std::uint8_t> buffer);

 private:
  class State;
  explicit MemberStream(std::unique_ptr<State> state);
  friend class Archive;
  std::unique_ptr<State> state_;
};

// A ZIP archive (one volume, ZIP64 included) opened through its central directory. The source
// is not owned: it must outlive the archive and every stream opened from it.
class Archive {
 public:
  // Reads the end of central directory record and the whole central directory.
  static Result<Archive> open(ReaderAt& source, std::uint64_t size);

  const std::vector<Entry>& entries() const { return entries_; }

  // Opens the data of entries()[index]; stored (0) and deflated (8) members only.
  Result<MemberStream> openMember(std::size_t index) const;

 private:
  Archive(ReaderAt& source, std::vector<Entry> entries, std::vector<std::uint64_t> dataLimits);

  ReaderAt* source_;
  std::vector<Entry> entries_;
  // Per entry, the offset its local header and data must stay below: the next member's
  // header or the start of the central directory.
  std::vector<std::uint64_t> dataLimits_;
};

}  // namespace torvanel::zip
