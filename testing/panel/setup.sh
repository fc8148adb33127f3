#!/usr/bin/env bash
# One-time preparation of the simulated panel, run by scripts/setup: the mediasoup worker.
# The worker is built once per machine from the sources in the npm package, against Debian's
# libraries, and cached outside the clone; when the cached binary exists this returns at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/sfu/build-worker.sh"
