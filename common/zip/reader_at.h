#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/core/result.h"

namespace torvanel::zip {

// Random access to the bytes of an archive. readAt fills `buffer` from `offset` and returns how
// many bytes it copied: fewer than the buffer holds (possibly none) only where the data ends.
// An error means the bytes could not be read at all.
class ReaderAt {
 public:
  virtual ~ReaderAt() = default;
  virtual Result<std::size_t> readAt(std::span<std::uint8_t> buffer, std::uint64_t offset) = 0;
};

// An archive held in memory. The bytes are not copied: the caller keeps them alive for as long
// as the reader and every archive opened over it are in use.
class ByteReaderAt final : public ReaderAt {
 public:
  explicit ByteReaderAt(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  Result<std::size_t> readAt(std::span<std::uint8_t> buffer, std::uint64_t offset) override;
  std::uint64_t size() const { return bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
};

}  // namespace torvanel::zip
