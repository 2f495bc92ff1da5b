/*
 * Generates or rebuilds an Ed25519 key with libgcrypt and signs messages with it for the updater
 * tests. Both constructors store the private key as a canonical S-expression in secretKey_, and
 * sign parses it again on each call. The public key is kept as Base64 of 12 fixed bytes followed
 * by the 32-byte point q. A failed key generation, key build or signing ends the process with
 * abort.
 */
#include "tests/updater/test_signer.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/core/base64.h"

namespace torvanel::testing {
namespace {

// Returns the bytes of the element after `token` in its first matching sublist, for example the 32
// bytes of (q ...). An absent token gives an empty string.
std::string tokenData(gcry_sexp_t sexp, const char* token) {
  gcry_sexp_t found = gcry_sexp_find_token(sexp, token, 0);
  if (found == nullptr) return {};
  std::size_t length = 0;
  const char* data = gcry_sexp_nth_data(found, 1, &length);
  std::string bytes(data, length);
  gcry_sexp_release(found);
  return bytes;
}

// Left-pads a scalar that libgcrypt printed without its leading zero bytes.
std::string fixed32(std::string bytes) { return bytes.size() < 32 ? std::string(32 - bytes.size(), '\0') + bytes : bytes; }

}  // namespace

TestSigner::TestSigner() {
  gcry_check_version(nullptr);
  gcry_sexp_t params = nullptr;
  gcry_sexp_build(&params, nullptr, "(genkey(ecc(curve Ed25519)(flags eddsa)))");
  gcry_sexp_t pair = nullptr;
  if (gcry_pk_genkey(&pair, params) != 0) std::abort();
  gcry_sexp_release(params);
  gcry_sexp_t secret = gcry_sexp_find_token(pair, "private-key", 0);
  std::string q = tokenData(pair, "q");
  // A 33-byte q that starts with 0x40 loses that byte, so the point appended below is 32 bytes and
  // the Base64 value decodes to 44.
  if (q.size() == 33 && q[0] == 0x40) q.erase(0, 1);
  // Two-pass print: the call with a null buffer only asks for the size.
  const std::size_t size = gcry_sexp_sprint(secret, GCRYSEXP_FMT_CANON, nullptr, 0);
  secretKey_.resize(size);
  gcry_sexp_sprint(secret, GCRYSEXP_FMT_CANON, secretKey_.data(), size);
  gcry_sexp_release(secret);
  gcry_sexp_release(pair);
  const std::string spki = std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) + q;
  publicKeyBase64_ = encodeBase64(spki);
}

TestSigner::TestSigner(std::string_view seed, std::string publicKeyBase64) : publicKeyBase64_(std::move(publicKeyBase64)) {
  gcry_check_version(nullptr);
  const std::string spki = decodeBase64(publicKeyBase64_).value_or("");
  // Bytes 12 to 43 of a 44-byte value are q. Any other length, including a failed decode, puts 32
  // zero bytes there.
  const std::string q = spki.size() == 44 ? spki.substr(12) : std::string(32, '\0');
  gcry_sexp_t secret = nullptr;
  if (gcry_sexp_build(&secret, nullptr, "(private-key(ecc(curve Ed25519)(flags eddsa)(q %b)(d %b)))", 32, q.data(),
                      static_cast<int>(seed.size()), seed.data()) != 0) {
    std::abort();
  }
  const std::size_t size = gcry_sexp_sprint(secret, GCRYSEXP_FMT_CANON, nullptr, 0);
  secretKey_.resize(size);
  gcry_sexp_sprint(secret, GCRYSEXP_FMT_CANON, secretKey_.data(), size);
  gcry_sexp_release(secret);
}

std::string TestSigner::sign(std::string_view message) const {
  gcry_sexp_t key = nullptr;
  gcry_sexp_new(&key, secretKey_.data(), secretKey_.size(), 0);
  gcry_sexp_t data = nullptr;
  gcry_sexp_build(&data, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))", static_cast<int>(message.size()),
                  message.data());
  gcry_sexp_t signature = nullptr;
  if (gcry_pk_sign(&signature, data, key) != 0) std::abort();
  // Padding keeps r and s at 32 bytes each, so a scalar printed short still yields a 64-byte
  // result.
  const std::string r = fixed32(tokenData(signature, "r"));
  const std::string s = fixed32(tokenData(signature, "s"));
  gcry_sexp_release(signature);
  gcry_sexp_release(data);
  gcry_sexp_release(key);
  return r + s;
}

}  // namespace torvanel::testing
