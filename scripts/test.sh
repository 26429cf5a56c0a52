#!/usr/bin/env bash
# Sets the machine up, builds libvoxa and its tests, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

# A warm ccache from any other clone of the project serves this one.
export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"

build="${VOXA_BUILD_DIR:-$root/build-ci}"
jobs=$(nproc)

mkdir -p "$build"
t0=$(date +%s)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_C_FLAGS_DEBUG="-O0" -DCMAKE_CXX_FLAGS_DEBUG="-O0" \
      -DVOXA_BUILD_TESTS=ON -DVOXA_BUILD_DEMO=ON > "$build/cmake.log" 2>&1 ||
  { cat "$build/cmake.log"; exit 1; }
ninja -C "$build" -j "$jobs"
t1=$(date +%s)

status=0
(cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 300) || status=$?
t2=$(date +%s)

echo "build wall time: $((t1 - t0)) s"
echo "test wall time: $((t2 - t1)) s"
exit $status
