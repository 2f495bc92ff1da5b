/*
 * Wraps libgcrypt's SHA-256. The constructor checks the one-time library setup and opens a handle;
 * update feeds bytes; finishHex finalises and renders the 32-byte digest as hex. A setup or open
 * failure is kept in failure_ and returned by finishHex.
 */
#include "common/crypto/sha256.h"

#include <gcrypt.h>

#include "common/crypto/gcrypt_setup.h"

namespace torvanel {

Sha256::Sha256() {
  failure_ = gcryptSetupFailure();
  if (!failure_.empty()) return;
  if (const gcry_error_t opened = gcry_md_open(&handle_, GCRY_MD_SHA256, 0); opened != 0) {
    // The handle is reset on failure so that update and the destructor skip it.
    handle_ = nullptr;
    failure_ = std::string("SHA-256 nicht verfügbar: ") + gcry_strerror(opened);
  }
}

Sha256::~Sha256() {
  if (handle_ != nullptr) gcry_md_close(handle_);
}

void Sha256::update(const void* data, std::size_t size) {
  if (handle_ != nullptr) gcry_md_write(handle_, data, size);
}

Result<std::string> Sha256::finishHex() {
  if (handle_ == nullptr) return Error(failure_);
  gcry_md_final(handle_);
  // gcry_md_read returns the 32 digest bytes held by the handle. toHex copies them before the
  // destructor closes the handle.
  return toHex(gcry_md_read(handle_, GCRY_MD_SHA256), 32);
}

Result<std::string> sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.update(data.data(), data.size());
  return hash.finishHex();
}

std::string toHex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // Two characters per byte: 0xAB gives "a" from the high nibble and "b" from the low nibble.
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace torvanel
