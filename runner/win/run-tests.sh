#!/usr/bin/env bash
# Cross-builds the Windows program and its tests, then runs them under wine on a private X server
# with a wine prefix of their own, removed afterwards.
#   runner/win/run-tests.sh BUILD_DIR ICON.ico
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
icon=$2
jobs=${ZELMOR_JOBS:-2}
# Debian's wine64 package keeps its programs out of PATH.
export PATH=$PATH:/usr/lib/wine

cmake -S "$here" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DZELMOR_ICON="$icon" >/dev/null
cmake --build "$build" --parallel "$jobs"

work=$(mktemp -d /tmp/zelmor-wine.XXXXXX)
export WINEPREFIX=$work/prefix WINEDEBUG=-all LC_ALL=C.UTF-8
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
# Wide and tall enough for the 1920 x 1230 window of 144 dpi: wine limits a window to the screen.
Xvfb -displayfd 3 -screen 0 2560x1600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
number=$(head -n1 "$work/display")
[ -n "$number" ] || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=:$number
server_name=""
cleanup() {
  wineserver -k 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  # Wine leaves the server's socket folder in /tmp, named after the prefix's device and inode.
  if [ -n "$server_name" ]; then
    for dir in /tmp/wine-*/"$server_name"; do
      [ -d "$dir" ] && rm -rf "$(dirname "$dir")"
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The prefix: created once and waited for (a second boot would race the first), with no window
# manager needed (Managed=N) and no crash dialog that would hold a failing test forever.
# Each step's output is kept and shown when it fails, with the step and its exit status.
step() {
  local status=0
  "$@" </dev/null >"$work/step.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    echo "wine set-up step failed with status $status: $*" >&2
    tail -n 40 "$work/step.log" >&2
    exit 1
  fi
}
mkdir -p "$WINEPREFIX"
server_name=server-$(stat -c '%D' "$WINEPREFIX")-$(printf '%x' "$(stat -c '%i' "$WINEPREFIX")")
step wine64 wineboot --init
step wineserver -w
step wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f
step wine64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
step wineserver -w
# One server for the whole run, and wine's services started here rather than under ctest, whose
# output pipe they would otherwise hold open.
step wineserver -p
step wine64 cmd /c exit
cd "$build"
ctest --output-on-failure --timeout 120 </dev/null
