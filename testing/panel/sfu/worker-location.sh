# Sourced: where the built mediasoup worker lives. Shared by the build script and the test runners.
ZELMOR_MEDIASOUP_VERSION=3.19.3
ZELMOR_MEDIASOUP_WORKER_DIR=${ZELMOR_MEDIASOUP_WORKER_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zelmor/mediasoup-worker-$ZELMOR_MEDIASOUP_VERSION}
ZELMOR_MEDIASOUP_WORKER_BIN=$ZELMOR_MEDIASOUP_WORKER_DIR/mediasoup-worker
