#!/usr/bin/env bash
# The manifest embedded in the program: asInvoker, PerMonitorV2 and exactly one supported OS.
set -euo pipefail
manifest=$(wrestool -x --raw --type=24 --name=1 "$1")
fail=0
check() { if grep -q -- "$1" <<<"$manifest"; then echo "ok   $2"; else echo "FAIL $2"; fail=1; fi; }
check 'level="asInvoker"' "execution level asInvoker"
check 'uiAccess="false"' "without UI access"
check '>PerMonitorV2<' "DPI awareness PerMonitorV2"
check '8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a' "the Windows 10 and 11 entry"
count=$(grep -o '<supportedOS' <<<"$manifest" | wc -l)
[ "$count" = 1 ] && echo "ok   one supportedOS entry" || { echo "FAIL $count supportedOS entries"; fail=1; }
exit $fail
