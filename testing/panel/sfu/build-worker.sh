#!/usr/bin/env bash
# Builds the mediasoup worker from testing/panel/node_modules/mediasoup/worker without network:
# the worker's meson wraps would download their own openssl, libuv, libsrtp, abseil… so each
# is replaced by a small subproject that hands over the Debian library instead, and the two
# source changes in port-worker.py make it build and run against them.
#   build-worker.sh            build unless the cached binary exists
#   build-worker.sh --force    build again
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
panel=$(dirname "$here")
. "$here/worker-location.sh"
bin=$ZELMOR_MEDIASOUP_WORKER_BIN
dir=$ZELMOR_MEDIASOUP_WORKER_DIR

if [ "${1:-}" != "--force" ] && [ -x "$bin" ]; then
  exit 0
fi
src=$panel/node_modules/mediasoup/worker
if [ ! -f "$src/meson.build" ]; then
  echo "build-worker: $src is missing; run npm ci in testing/panel first" >&2
  exit 1
fi
version=$(node -p "require('$panel/node_modules/mediasoup/package.json').version")
if [ "$version" != "$ZELMOR_MEDIASOUP_VERSION" ]; then
  echo "build-worker: node_modules has mediasoup $version, expected $ZELMOR_MEDIASOUP_VERSION" >&2
  exit 1
fi

mkdir -p "$dir"
# Two clones running setup at once build once; the second waits and then finds the binary.
exec 9>"$dir/.lock"
flock 9
if [ "${1:-}" != "--force" ] && [ -x "$bin" ]; then
  exit 0
fi

work=$(mktemp -d "$dir/build.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "build-worker: building mediasoup-worker $version in $work (several minutes, once per machine)"
cp -a "$src" "$work/worker"
cd "$work/worker"

# Debian 12 has meson 1.0.1; the worker asks for 1.1 but needs nothing newer.
sed -i "s/meson_version: '>= 1.1.0'/meson_version: '>= 1.0.0'/" meson.build

cd subprojects
rm -f ./*.wrap
# stand_in NAME MESON_BODY [OPTIONS_BODY]: the worker link_whole's the *_lib variables, so each
# stand-in also defines an empty static library next to the Debian dependency.
stand_in() {
  mkdir -p "$1"
  echo "int zelmor_stand_in_$(echo "$1" | tr -c 'a-z0-9\n' _);" > "$1/empty.c"
  printf '%s\n' "$2" > "$1/meson.build"
  if [ -n "${3:-}" ]; then printf '%s\n' "$3" > "$1/meson_options.txt"; fi
}
stand_in openssl "project('openssl', 'c')
openssl_dep = dependency('openssl')
libcrypto_lib = static_library('stand_in_crypto', 'empty.c')
libssl_lib = static_library('stand_in_ssl', 'empty.c')"
stand_in libuv "project('libuv', 'c')
libuv_dep = dependency('libuv')
libuv = static_library('stand_in_uv', 'empty.c')" \
"option('build_tests', type: 'boolean', value: false)
option('build_benchmarks', type: 'boolean', value: false)"
stand_in libsrtp3 "project('libsrtp3', 'c')
libsrtp3_dep = declare_dependency(dependencies: dependency('libsrtp2'), include_directories: include_directories('/usr/include/srtp2'))
libsrtp3 = static_library('stand_in_srtp', 'empty.c')" \
"option('crypto-library', type: 'string', value: 'openssl')
option('crypto-library-kdf', type: 'string', value: 'disabled')
option('tests', type: 'string', value: 'disabled')"
stand_in usrsctp "project('usrsctp', 'c')
usrsctp_dep = dependency('usrsctp')
usrsctp = static_library('stand_in_usrsctp', 'empty.c')" \
"option('sctp_build_programs', type: 'boolean', value: false)"
stand_in abseil-cpp "project('abseil-cpp', 'c', 'cpp')
absl_container_dep = declare_dependency(dependencies: [dependency('absl_flat_hash_map'), dependency('absl_flat_hash_set'), dependency('absl_btree'), dependency('absl_inlined_vector'), dependency('absl_raw_hash_set'), dependency('absl_hash'), dependency('absl_memory')])
absl_strings_dep = dependency('absl_strings')
absl_types_dep = dependency('absl_optional')
absl_container_lib = static_library('stand_in_absl', 'empty.c')"
stand_in catch2 "project('catch2', 'c')
catch2_dep = declare_dependency()"
stand_in flatbuffers "project('flatbuffers', 'c', 'cpp')
flatbuffers_dep = dependency('flatbuffers')
flatbuffers_lib = static_library('stand_in_fb', 'empty.c')"
cd ..

python3 "$here/port-worker.py" .

meson setup build --buildtype=release -Dms_disable_liburing=true --wrap-mode=nodownload >"$work/meson.log" 2>&1 \
  || { cat "$work/meson.log" >&2; exit 1; }
# The generated flatbuffers headers are not a dependency of the worker target: build them first.
ninja -C build -j "$(nproc)" fbs/FBS >/dev/null
ninja -C build -j "$(nproc)" mediasoup-worker >"$work/ninja.log" 2>&1 || { tail -50 "$work/ninja.log" >&2; exit 1; }
install -m 755 build/mediasoup-worker "$bin.new"
mv -f "$bin.new" "$bin"
echo "build-worker: built $bin"
