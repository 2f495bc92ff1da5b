#!/usr/bin/env bash
# Runs a Windows program in the test session that session.sh prepared in <dir>.
#   wine-exec.sh <dir> <program.exe> [args...]
# Fixtures that serve the tests (for example HTTPS servers) leave their settings as shell
# files in <dir>/env.d; they reach the Windows programs as environment variables.
set -euo pipefail
dir=$1
shift
# shellcheck disable=SC1091
. "$dir/env"
if [ -d "$dir/env.d" ]; then
  for f in "$dir"/env.d/*.sh; do
    # shellcheck disable=SC1090
    [ -f "$f" ] && . "$f"
  done
fi
exec wine "$@"
