#include "common/crypto/sha256.h"

#include <gcrypt.h>

namespace torvanel {
namespace {

void initialiseGcrypt() {
  static const bool done = [] {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return true;
  }();
  (void)done;
}

}  // namespace

Sha256::Sha256() {
  initialiseGcrypt();
  gcry_md_open(&handle_, GCRY_MD_SHA256, 0);
}

Sha256::~Sha256() { gcry_md_close(handle_); }

void Sha256::update(const void* data, std::size_t size) { gcry_md_write(handle_, data, size); }

std::string Sha256::finishHex() {
  gcry_md_final(handle_);
  return toHex(gcry_md_read(handle_, GCRY_MD_SHA256), 32);
}

std::string sha256Hex(std::string_view data) {
  Sha256 hash;
  hash.update(data.data(), data.size());
  return hash.finishHex();
}

std::string toHex(const unsigned char* data, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[data[i] >> 4];
    out[2 * i + 1] = kDigits[data[i] & 0x0F];
  }
  return out;
}

}  // namespace torvanel
