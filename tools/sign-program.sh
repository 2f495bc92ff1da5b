#!/usr/bin/env bash
# Signs one Windows program in place with Authenticode (osslsigncode, SHA-256), as the build does
# after linking each program when TORVANEL_SIGN_CERT is set (cmake/Signing.cmake).
#
#   tools/sign-program.sh --cert <cert.p12|cert.pem> [--key <key.pem>] [--password-file <file>]
#                         [--timestamp-url <url>] [--time <unix time>] <program.exe>
#
# A PKCS#12 file (.p12, .pfx) holds certificate and key; a PEM certificate (chain) needs --key.
# --time is the signing time written into the signature. Without a time-stamp server and with a
# fixed --time, the same program and key (RSA: its signatures are deterministic) give the same
# signed bytes on every run; a time-stamp server's answer differs on every run.
set -euo pipefail

cert="" key="" password_file="" timestamp_url="" signing_time="" program=""
while [ $# -gt 0 ]; do
  case "$1" in
    --cert) cert="$2"; shift 2 ;;
    --key) key="$2"; shift 2 ;;
    --password-file) password_file="$2"; shift 2 ;;
    --timestamp-url) timestamp_url="$2"; shift 2 ;;
    --time) signing_time="$2"; shift 2 ;;
    -*) echo "sign-program: unknown option $1" >&2; exit 2 ;;
    *) program="$1"; shift ;;
  esac
done
if [ -z "$cert" ] || [ -z "$program" ]; then
  echo "usage: sign-program.sh --cert <cert.p12|cert.pem> [--key <key.pem>] [--password-file <file>] [--timestamp-url <url>] [--time <unix time>] <program.exe>" >&2
  exit 2
fi

args=(sign -h sha256 -n "Torvanel Development Tool")
case "$cert" in
  *.p12|*.pfx|*.P12|*.PFX) args+=(-pkcs12 "$cert") ;;
  *)
    if [ -z "$key" ]; then
      echo "sign-program: a PEM certificate needs its private key (--key)" >&2
      exit 2
    fi
    args+=(-certs "$cert" -key "$key") ;;
esac
[ -n "$password_file" ] && args+=(-readpass "$password_file")
[ -n "$timestamp_url" ] && args+=(-ts "$timestamp_url")
[ -n "$signing_time" ] && args+=(-time "$signing_time")

# Written beside the program and moved over it, so an interrupted run never leaves half a file
# under the program's name.
signed="$program.signing"
trap 'rm -f "$signed"' EXIT
if ! output=$(osslsigncode "${args[@]}" -in "$program" -out "$signed" 2>&1); then
  echo "sign-program: signing $program failed:" >&2
  echo "$output" >&2
  exit 1
fi
mv -f "$signed" "$program"
