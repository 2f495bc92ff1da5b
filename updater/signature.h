#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/core/result.h"
#include "updater/manifest.h"

// The manifest's Ed25519 signature (libgcrypt), free of Windows calls.
namespace torvanel::updater {

// The 32-byte key of a DER SubjectPublicKeyInfo that holds an Ed25519 key (RFC 8410). The DER
// is walked by hand: an Ed25519 SPKI is a fixed 12-byte header and the key, and any other
// shape of key is refused with its own text.
Result<std::array<std::uint8_t, 32>> ed25519KeyFromSpki(std::string_view der);

// Pure Ed25519 (RFC 8032, no context, no pre-hash): true when `signature` is 64 bytes and
// signs `message` with `publicKey`.
bool verifyEd25519(const std::array<std::uint8_t, 32>& publicKey, std::string_view signature, std::string_view message);

// The checks in their order: algorithm, key id, the key (Base64 SPKI), the signature's
// encoding, the signature over signedPayload(manifest).
Status verifyManifestSignature(const Manifest& manifest, std::string_view publicKeyBase64, std::string_view keyId);

}  // namespace torvanel::updater
