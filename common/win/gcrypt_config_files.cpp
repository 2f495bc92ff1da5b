// libgcrypt reads /etc/gcrypt/fips_enabled, hwf.deny and random.conf by these fixed names. On
// Windows they are root-relative: \etc\gcrypt on the current drive, a folder that any user may
// create, whose files would switch off the hardware hashing or the library's modes inside an
// elevated updater. The programs are linked with -Wl,--wrap=fopen, so every fopen comes here.
#include <cerrno>
#include <cstdio>
#include <cstring>

extern "C" FILE* __real_fopen(const char* path, const char* mode);

extern "C" FILE* __wrap_fopen(const char* path, const char* mode) {
  static constexpr char kGcryptConfigFolder[] = "/etc/gcrypt/";
  if (path != nullptr && std::strncmp(path, kGcryptConfigFolder, sizeof kGcryptConfigFolder - 1) == 0) {
    errno = ENOENT;
    return nullptr;
  }
  return __real_fopen(path, mode);
}
