#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/core/result.h"

struct gcry_md_handle;

namespace torvanel {

// Streaming SHA-256 (libgcrypt). When libgcrypt cannot be set up or refuses the hash, update()
// does nothing and finishHex() returns that error, so a failure is never taken for a digest.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal characters; the object is spent afterwards.
  Result<std::string> finishHex();

 private:
  gcry_md_handle* handle_ = nullptr;
  std::string failure_;
};

Result<std::string> sha256Hex(std::string_view data);

// Lower-case hexadecimal rendering of bytes.
std::string toHex(const unsigned char* data, std::size_t size);

}  // namespace torvanel
