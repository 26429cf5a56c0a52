#!/usr/bin/env bash
# The installed form of the library, as an application developer meets it:
# install the build tree to a temporary prefix; check what went there; build
# a C consumer through pkg-config (C99, warnings as errors) and a C++17
# consumer through find_package(libvoxa CONFIG) and run both; then run the
# test cases that need "no support file found" from where the installed
# library stands, so that its own data directory is the installed one.
#
# Nothing is left outside the temporary directory: the install manifest that
# "cmake --install" writes into the build tree is put back as it was.
#
# Usage: install_test.sh CMAKE BUILD_DIR HERE CC CXX GENERATOR MAKE_PROGRAM
#                        SANITIZER_FLAGS LIBDIR INCLUDEDIR DATADIR PLUGINDIR
#                        [TEST_BINARY GTEST_FILTER]...
set -euo pipefail

cmake_cmd=$1 build=$2 here=$3 cc=$4 cxx=$5 generator=$6 make_program=$7
san_flags=$8 libdir=$9 includedir=${10} datadir=${11} plugindir=${12}
shift 12

for dir in "$libdir" "$includedir" "$datadir" "$plugindir"; do
    if [[ $dir == /* ]]; then
        echo "SKIP: $dir is an absolute installation directory; it would be written outside the prefix"
        exit 77
    fi
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/voxa_install.XXXXXX")
manifest=$build/install_manifest.txt
had_manifest=0
if [[ -e $manifest ]]; then
    cp -p "$manifest" "$tmp/install_manifest.saved"
    had_manifest=1
fi
cleanup() {
    if [[ $had_manifest == 1 ]]; then
        cp -p "$tmp/install_manifest.saved" "$manifest"
    else
        rm -f "$manifest"
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The installed library must find its files by itself.
unset VOXA_DATA VOXA_DRIVER_PATH ZEK_DRIVER_PATH VOXA_CONFIG_FILE

prefix=$tmp/prefix
"$cmake_cmd" --install "$build" --prefix "$prefix" > "$tmp/install.log" ||
    { cat "$tmp/install.log"; fail "cmake --install"; }

# The shared library with its soname links.
lib=$prefix/$libdir
[[ -L $lib/libvoxa.so && -L $lib/libvoxa.so.0 ]] || fail "soname links missing in $lib"
real=$(readlink "$lib/libvoxa.so.0")
[[ -f $lib/$real && ! -L $lib/$real ]] || fail "libvoxa.so.0 does not lead to the library"
# (Read whole first: grep -q would cut the pipe, and pipefail would report it.)
headers=$(objdump -p "$lib/libvoxa.so")
grep -Eq 'SONAME +libvoxa\.so\.0$' <<< "$headers" || fail "SONAME is not libvoxa.so.0"

# The public headers, and nothing private.
inc=$prefix/$includedir/voxa
for header in qox_port.h qox_conv.h qox_vuq.h voxa.h voxa_priv.h zek_api.h zek_srs_api.h zeksf_frmts.h; do
    [[ -f $inc/$header ]] || fail "header $header not installed"
done
private=$(cd "$inc" && ls | grep -E '_p\.h$|_priv\.h$' | grep -vx 'voxa_priv\.h' || true)
[[ -z $private ]] || fail "private headers installed: $private"
# Every installed header compiles with only the installed ones beside it.
for header in "$inc"/*.h; do
    echo "#include \"$(basename "$header")\""
done > "$tmp/all_headers.cpp"
"$cxx" -std=c++17 -fsyntax-only -Wall -Wextra -Werror -I"$inc" "$tmp/all_headers.cpp" ||
    fail "the installed headers do not compile on their own"

# The support files and the plug-in directory.
[[ -f $prefix/$datadir/stateplane.csv ]] || fail "support files not under $prefix/$datadir"
[[ -d $prefix/$plugindir ]] || fail "plug-in directory $prefix/$plugindir missing"

# C through pkg-config.
export PKG_CONFIG_PATH=$lib/pkgconfig${PKG_CONFIG_PATH:+:$PKG_CONFIG_PATH}
pkg-config --exists --print-errors libvoxa || fail "pkg-config does not know libvoxa"
pkg-config --static --libs libvoxa > /dev/null || fail "the private requirements of libvoxa.pc do not resolve"
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 -pedantic -Wall -Wextra -Werror $san_flags $(pkg-config --cflags libvoxa) \
    "$here/c_consumer.c" -o "$tmp/c_consumer" $(pkg-config --libs libvoxa) -Wl,-rpath,"$lib" \
    ${VOXA_C_CONSUMER_LINK_FLAGS:-} ||
    fail "the C consumer does not build"
"$tmp/c_consumer" "$prefix" || fail "the C consumer"

# C++17 through the CMake package.
"$cmake_cmd" -S "$here/cpp_consumer" -B "$tmp/cpp_build" -G "$generator" \
    -DCMAKE_MAKE_PROGRAM="$make_program" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON \
    -DCMAKE_CXX_FLAGS="$san_flags" -DCMAKE_EXE_LINKER_FLAGS="$san_flags" \
    > "$tmp/cpp_configure.log" 2>&1 || { cat "$tmp/cpp_configure.log"; fail "the C++ consumer does not configure"; }
"$cmake_cmd" --build "$tmp/cpp_build" > "$tmp/cpp_build.log" 2>&1 ||
    { cat "$tmp/cpp_build.log"; fail "the C++ consumer does not build"; }
"$tmp/cpp_build/cpp_consumer" "$prefix" || fail "the C++ consumer"

# The cases that need a support file to be missing, run by a test program
# that stands where the installed library does: left to itself, its data
# directory would be the installed one, which holds every support file.
while [[ $# -ge 2 ]]; do
    binary=$1 filter=$2
    shift 2
    standin=$lib/$(basename "$binary")
    ln -s "$binary" "$standin"
    "$standin" --gtest_filter="$filter" > "$tmp/isolation.log" 2>&1 ||
        { cat "$tmp/isolation.log"; fail "$filter with the support files installed"; }
    if grep -q '^\[  SKIPPED \]' "$tmp/isolation.log"; then
        cat "$tmp/isolation.log"
        fail "$filter skipped: the installed support files were seen"
    fi
    grep '^\[  PASSED  \]' "$tmp/isolation.log"
    rm -f "$standin"
done

echo "install test: OK"
