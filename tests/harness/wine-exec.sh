#!/usr/bin/env bash
# Runs a Windows program in the test session that session.sh prepared in <dir>.
#   wine-exec.sh <dir> <program.exe> [args...]
set -euo pipefail
dir=$1
shift
# shellcheck disable=SC1091
. "$dir/env"
[ -f "$dir/extra-env" ] && . "$dir/extra-env"
exec wine "$@"
