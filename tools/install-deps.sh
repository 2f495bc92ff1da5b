#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, when any is missing.
set -euo pipefail
packages=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev nlohmann-json3-dev googletest
  cmake ninja-build wine wine64 xvfb
  python3 python3-pytest python3-cryptography openssl ca-certificates
  clang libclang-rt-14-dev libgcrypt20-dev zlib1g-dev
  zip unzip curl osslsigncode
  imagemagick
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
