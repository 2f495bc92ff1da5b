#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "common/core/result.h"
#include "common/win/handles.h"
#include "common/zip/reader_at.h"

namespace torvanel::zip {

// An archive file on disk, read at positions without moving a shared file pointer.
class FileReaderAt final : public ReaderAt {
 public:
  // Opens for reading (others may read too); errors name the operation and the path.
  static Result<FileReaderAt> open(std::string_view path);

  Result<std::size_t> readAt(std::span<std::uint8_t> buffer, std::uint64_t offset) override;
  std::uint64_t size() const { return size_; }

 private:
  FileReaderAt(win::UniqueFile file, std::string path, std::uint64_t size)
      : file_(std::move(file)), path_(std::move(path)), size_(size) {}

  win::UniqueFile file_;
  std::string path_;
  std::uint64_t size_ = 0;
};

}  // namespace torvanel::zip
