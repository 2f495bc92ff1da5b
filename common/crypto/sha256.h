#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct gcry_md_handle;

namespace torvanel {

// Streaming SHA-256 (libgcrypt).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(const void* data, std::size_t size);
  // The digest as 64 lower-case hexadecimal characters; the object is spent afterwards.
  std::string finishHex();

 private:
  gcry_md_handle* handle_ = nullptr;
};

std::string sha256Hex(std::string_view data);

// Lower-case hexadecimal rendering of bytes.
std::string toHex(const unsigned char* data, std::size_t size);

}  // namespace torvanel
