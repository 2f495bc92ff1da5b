/*
 * Copies from the borrowed span: an offset at or past its end gives 0, else min(buffer, bytes
 * left), e.g. 10 bytes, offset 7, buffer 8 gives 3.
 */
#include "common/zip/reader_at.h"

#include <algorithm>
#include <cstring>

namespace torvanel::zip {

Result<std::size_t> ByteReaderAt::readAt(std::span<std::uint8_t> buffer, std::uint64_t offset) {
  if (offset >= bytes_.size()) return std::size_t{0};
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes_.size() - offset));
  if (count > 0) std::memcpy(buffer.data(), bytes_.data() + offset, count);
  return count;
}

}  // namespace torvanel::zip
