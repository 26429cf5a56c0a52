#!/usr/bin/env bash
# Sets the machine up, builds libvoxa and runs the demo program.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/setup.sh
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
build="$root/build-demo"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVOXA_BUILD_TESTS=OFF > /dev/null
ninja -C "$build" voxa_demo
"$build/demo/voxa_demo" "$@"
