#pragma once

#include <string>
#include <string_view>

namespace torvanel::testing {

// A fresh Ed25519 key pair (libgcrypt) that signs like the update server does.
class TestSigner {
 public:
  TestSigner();
  // The key pair of a raw 32-byte seed and its public key (Base64 SubjectPublicKeyInfo).
  TestSigner(std::string_view seed, std::string publicKeyBase64);
  // Base64 of the DER SubjectPublicKeyInfo, as the build settings take it.
  const std::string& publicKeyBase64() const { return publicKeyBase64_; }
  // The 64-byte signature (R and S) of `message`.
  std::string sign(std::string_view message) const;

 private:
  std::string secretKey_;  // the canonical S-expression of the private key
  std::string publicKeyBase64_;
};

}  // namespace torvanel::testing
