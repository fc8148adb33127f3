#!/usr/bin/env bash
# Runs a Windows program under wine in the prefix that run-tests.sh prepared (WINEPREFIX).
set -euo pipefail
: "${WINEPREFIX:?run through runner/win/run-tests.sh, which makes a prefix of its own}"
export WINEDEBUG=${WINEDEBUG:--all} LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Debian's wine64 package keeps its programs out of PATH.
exec "$(command -v wine64 || echo /usr/lib/wine/wine64)" "$@"
