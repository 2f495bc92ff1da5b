/*
 * Checks a manifest's Ed25519 signature with libgcrypt. verifyManifestSignature checks the
 * algorithm name and key id, decodes the Base64 public key and gets its 32 raw bytes from
 * ed25519KeyFromSpki. It then decodes the signature and passes both, with signedPayload(manifest)
 * as the message, to verifyEd25519. ed25519KeyFromSpki walks the DER with readElement, which reads
 * one tag-length-value element and advances a shared offset. verifyEd25519 wraps each S-expression
 * in Sexp so it is released on every return.
 */
#include "updater/signature.h"

#include <gcrypt.h>

#include <memory>
#include <optional>
#include <string>

#include "common/core/base64.h"
#include "common/core/text.h"
#include "common/crypto/gcrypt_setup.h"
#include "updater/messages.h"

namespace torvanel::updater {
namespace {

struct SexpRelease {
  void operator()(gcry_sexp_t sexp) const { gcry_sexp_release(sexp); }
};
using Sexp = std::unique_ptr<gcry_sexp, SexpRelease>;

constexpr std::uint8_t kEd25519Oid[] = {0x2b, 0x65, 0x70};  // 1.3.101.112

// Reads one DER element at `at`: its tag, and its content as the returned view.
std::optional<std::string_view> readElement(std::string_view der, std::size_t& at, std::uint8_t tag) {
  // At least a tag and one length byte are needed. A length byte below 0x80 is the length itself;
  // otherwise its low bits count the length bytes that follow.
  if (at + 2 > der.size() || static_cast<std::uint8_t>(der[at]) != tag) return std::nullopt;
  std::size_t length = static_cast<std::uint8_t>(der[at + 1]);
  at += 2;
  if (length & 0x80) {
    const std::size_t bytes = length & 0x7f;
    // Only one or two length bytes are accepted, so content stays below 64 KiB; for example, 0x82
    // 0x01 0x00 gives a length of 256.
    if (bytes == 0 || bytes > 2 || at + bytes > der.size()) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = (length << 8) | static_cast<std::uint8_t>(der[at++]);
  }
  // The length is compared against the bytes left, so a large length cannot overflow at + length.
  // On failure `at` may already have moved, and callers drop it.
  if (length > der.size() - at) return std::nullopt;
  const std::string_view content = der.substr(at, length);
  at += length;
  return content;
}

}  // namespace

Result<std::array<std::uint8_t, 32>> ed25519KeyFromSpki(std::string_view der) {
  const Error unreadable("kein gültiger SubjectPublicKeyInfo");
  std::size_t at = 0;
  const std::optional<std::string_view> spki = readElement(der, at, 0x30);
  // The outer SEQUENCE must span the whole input, so trailing bytes are refused.
  if (!spki || at != der.size()) return unreadable;
  std::size_t inner = 0;
  const std::optional<std::string_view> algorithm = readElement(*spki, inner, 0x30);
  const std::optional<std::string_view> bits = algorithm ? readElement(*spki, inner, 0x03) : std::nullopt;
  // Inside it come the algorithm SEQUENCE and then the BIT STRING, with nothing after them.
  if (!bits || inner != spki->size()) return unreadable;
  std::size_t oidAt = 0;
  const std::optional<std::string_view> oid = readElement(*algorithm, oidAt, 0x06);
  if (!oid) return unreadable;
  // A readable SPKI of another shape gets kKeyNotEd25519 instead of the generic text. The
  // algorithm must hold the OID alone, with no parameters. The BIT STRING must be 33 bytes, and
  // its first byte, the count of unused bits, must be zero.
  const bool ed25519 = oidAt == algorithm->size() &&
                       *oid == std::string_view(reinterpret_cast<const char*>(kEd25519Oid), sizeof kEd25519Oid) &&
                       bits->size() == 33 && (*bits)[0] == 0;
  if (!ed25519) return Error(std::string(text::kKeyNotEd25519));
  std::array<std::uint8_t, 32> key{};
  // Skips the unused-bits byte; the 32 key bytes follow it.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>((*bits)[i + 1]);
  return key;
}

bool verifyEd25519(const std::array<std::uint8_t, 32>& publicKey, std::string_view signature, std::string_view message) {
  // A failed libgcrypt setup reports false, just like a bad signature.
  if (signature.size() != 64 || !gcryptSetupFailure().empty()) return false;
  gcry_sexp_t raw = nullptr;
  if (gcry_sexp_build(&raw, nullptr, "(public-key(ecc(curve Ed25519)(flags eddsa)(q %b)))",
                      static_cast<int>(publicKey.size()), publicKey.data()) != 0) {
    return false;
  }
  const Sexp key(raw);
  // The 64 signature bytes split into R (the first 32) and S (the last 32).
  if (gcry_sexp_build(&raw, nullptr, "(sig-val(eddsa(r %b)(s %b)))", 32, signature.data(), 32,
                      signature.data() + 32) != 0) {
    return false;
  }
  const Sexp sig(raw);
  // The eddsa flag passes the whole message to Ed25519, which hashes it internally with SHA-512.
  if (gcry_sexp_build(&raw, nullptr, "(data(flags eddsa)(hash-algo sha512)(value %b))",
                      static_cast<int>(message.size()), message.data()) != 0) {
    return false;
  }
  const Sexp data(raw);
  // gcry_pk_verify returns 0 only for a valid signature.
  return gcry_pk_verify(sig.get(), data.get(), key.get()) == 0;
}

Status verifyManifestSignature(const Manifest& manifest, std::string_view publicKeyBase64, std::string_view keyId) {
  if (!equalsIgnoringAsciiCase(trimSpace(manifest.signatureAlgorithm), "Ed25519")) {
    return Error(std::string(text::kNotEd25519));
  }
  // Only the manifest's key id is trimmed; the expected id must match it byte for byte.
  if (trimSpace(manifest.keyId) != keyId) return Error(std::string(text::kUnknownKey) + manifest.keyId);
  const std::optional<std::string> der = decodeBase64(publicKeyBase64);
  if (!der) return Error::wrap(text::kKeyNotBase64, Error("Base64-Text ist ungültig"));
  Result<std::array<std::uint8_t, 32>> key = ed25519KeyFromSpki(*der);
  if (!key) {
    // A well-formed key of another type keeps its own text, and every other failure is wrapped as
    // unreadable.
    if (key.error().message() == text::kKeyNotEd25519) return key.error();
    return Error::wrap(text::kKeyUnreadable, key.error());
  }
  const std::optional<std::string> signature = decodeBase64(trimSpace(manifest.signature));
  if (!signature) return Error(std::string(text::kSignatureEncoding));
  if (!verifyEd25519(*key, *signature, signedPayload(manifest))) return Error(std::string(text::kSignatureInvalid));
  return {};
}

}  // namespace torvanel::updater
