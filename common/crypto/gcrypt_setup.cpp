#include "common/crypto/gcrypt_setup.h"

#include <gcrypt.h>

namespace torvanel {
namespace {

// The oldest libgcrypt with the interfaces used here; an older DLL or library is refused.
constexpr char kMinimumGcryptVersion[] = "1.8.0";

}  // namespace

const std::string& gcryptSetupFailure() {
  static const std::string failure = []() -> std::string {
    // Before the version check, which initialises the library: otherwise a file
    // /etc/gcrypt/fips_enabled (on Windows \etc\gcrypt on the current drive, a folder any user may
    // create) or an environment variable switches FIPS mode on, whose self-tests and algorithm
    // rules decide whether an update manifest can be verified at all.
    gcry_control(GCRYCTL_NO_FIPS_MODE, 0);
    if (gcry_check_version(kMinimumGcryptVersion) == nullptr) {
      return std::string("libgcrypt ist älter als ") + kMinimumGcryptVersion;
    }
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return {};
  }();
  return failure;
}

}  // namespace torvanel
