#!/usr/bin/env bash
# Builds the whole tree with clang under the sanitizers and runs it:
#   asan  the full test suite under AddressSanitizer+UBSan, in a build that
#         also makes every fuzz target (tests/fuzz/fuzz_*.cpp) a libFuzzer
#         program;
#   fuzz  each fuzz target for the given number of seconds, from its seed
#         corpus and dictionary (uses the asan build);
#   tsan  the full test suite under ThreadSanitizer.
# Run it before landing a subsystem or a driver.
#
# Usage: scripts/sanitize.sh [-s SECONDS] [-j JOBS] [-t REGEX] [STAGE...]
#   STAGE       asan, fuzz, tsan (default: all three, in that order)
#   -s SECONDS  time per fuzz target (default 60)
#   -j JOBS     build and test jobs; fuzz targets run JOBS/2 at a time
#               (default: the number of cores)
#   -t REGEX    only the fuzz targets whose name matches
# Build directories: $VOXA_SANITIZE_BUILD_PREFIX-asan and -tsan (default
# build-sanitize-asan, build-sanitize-tsan). Fuzzing keeps what it finds in
# <asan build>/fuzz/<target>/ (grown corpus, crash-*, leak-*, timeout-*);
# a crash input, once the fault is fixed, goes into
# tests/fuzz/crashes/<target>/ so that the normal suite replays it.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=60
jobs=$(nproc)
only=""
while getopts "s:j:t:h" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    t) only=$OPTARG ;;
    *) sed -n '2,25p' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
stages=("$@")
[ ${#stages[@]} -eq 0 ] && stages=(asan fuzz tsan)

prefix="${VOXA_SANITIZE_BUILD_PREFIX:-$root/build-sanitize}"
asan_dir="$prefix-asan"
tsan_dir="$prefix-tsan"

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-10G}"

# Any report fails the test that made it.
export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

status=0
summary=()

configure() { # dir sanitizer [extra cmake args...]
  local dir=$1 san=$2
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
        -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVOXA_BUILD_TESTS=ON \
        -DVOXA_BUILD_DEMO=ON -DVOXA_SANITIZE="$san" "$@" > "$dir/cmake.log" 2>&1 ||
    { cat "$dir/cmake.log"; return 1; }
}

build_and_test() { # name dir sanitizer [extra cmake args...]
  local name=$1 dir=$2
  shift 2
  mkdir -p "$dir"
  if ! configure "$dir" "$@" || ! ninja -C "$dir" -j "$jobs"; then
    summary+=("$name: build FAILED")
    status=1
    return 1
  fi
  if (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 900); then
    summary+=("$name: suite passed")
  else
    summary+=("$name: suite FAILED")
    status=1
  fi
}

build_fuzzers() {
  # The fuzz stage alone still needs the (incremental) build.
  mkdir -p "$asan_dir"
  [ -f "$asan_dir/build.ninja" ] ||
    configure "$asan_dir" address -DVOXA_BUILD_FUZZERS=ON || return 1
  ninja -C "$asan_dir" -j "$jobs" $(fuzz_targets)
}

fuzz_targets() {
  for src in tests/fuzz/fuzz_*.cpp; do
    local name
    name=$(basename "$src" .cpp)
    if [ -z "$only" ] || [[ $name =~ $only ]]; then
      echo "$name"
    fi
  done
}

run_fuzzer() { # name
  local name=$1
  local out="$asan_dir/fuzz/$name"
  mkdir -p "$out/corpus"
  local args=("$out/corpus")
  [ -d "tests/fuzz/corpus/$name" ] && args+=("tests/fuzz/corpus/$name")
  [ -d "tests/fuzz/crashes/$name" ] && args+=("tests/fuzz/crashes/$name")
  [ -f "tests/fuzz/$name.dict" ] && args+=("-dict=tests/fuzz/$name.dict")
  nice -n 19 "$asan_dir/tests/fuzz/$name" "${args[@]}" -max_total_time="$seconds" \
      -rss_limit_mb=2048 -timeout=60 -artifact_prefix="$out/" \
      -print_final_stats=1 > "$out/log.txt" 2>&1
  local rc=$?
  if [ $rc -eq 0 ]; then
    echo "$name: clean for ${seconds}s"
  else
    echo "$name: FAULT (exit $rc), see $out/log.txt and $out/"
  fi
  return $rc
}

fuzz_all() {
  if ! build_fuzzers; then
    summary+=("fuzz: build FAILED")
    status=1
    return
  fi
  local parallel=$((jobs / 2))
  [ $parallel -lt 1 ] && parallel=1
  local results="$asan_dir/fuzz/results.txt"
  mkdir -p "$asan_dir/fuzz"
  : > "$results"
  local running=0
  for name in $(fuzz_targets); do
    run_fuzzer "$name" >> "$results" &
    running=$((running + 1))
    if [ $running -ge $parallel ]; then
      wait -n
      running=$((running - 1))
    fi
  done
  wait
  cat "$results"
  if grep -q FAULT "$results"; then
    summary+=("fuzz: faults found")
    status=1
  else
    summary+=("fuzz: every target clean for ${seconds}s")
  fi
}

for stage in "${stages[@]}"; do
  case $stage in
    asan) build_and_test asan "$asan_dir" address -DVOXA_BUILD_FUZZERS=ON ;;
    fuzz) fuzz_all ;;
    tsan) build_and_test tsan "$tsan_dir" thread ;;
    *) echo "unknown stage: $stage" >&2; exit 2 ;;
  esac
done

printf '%s\n' "${summary[@]}"
exit $status
