#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain and build
  build-essential cmake ninja-build ccache pkg-config lld
  # sanitizer and fuzzer builds (scripts/sanitize.sh)
  clang
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev locales
  # libraries the library links against
  zlib1g-dev libjson-c-dev libproj-dev proj-data libgeos-dev libsqlite3-dev
  libspatialite-dev libtiff-dev libgeotiff-dev libjpeg-dev libpng-dev libgif-dev
  liblerc-dev libqhull-dev libshp-dev libxml2-dev libxerces-c-dev
  libfreexl-dev unixodbc-dev
  # independent tools used to make test fixtures
  sqlite3 libsqlite3-mod-spatialite spatialite-bin libtiff-tools shapelib proj-bin python3-shapely python3-pyproj python3-numpy python3-pyshp python3-scipy
  geotiff-bin python3-tifffile python3-pil
  libopenjp2-tools
  python3-spectral
  python3-lxml python3-fastkml python3-feedparser python3-dbfread python3-ezdxf
  python3-matplotlib
  libjpeg-turbo-progs netpbm pngcheck libimage-exiftool-perl
  zip unzip tar gzip libxml2-utils python3 unixodbc libsqliteodbc
  # the 12-bit libjpeg build below is made from Debian's own source package
  dpkg-dev binutils
  # GeoPackages written by the JavaScript library @ngageoint/geopackage
  nodejs
)

need=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

# A locale whose decimal separator is a comma: the tests check that numbers
# never pick up the process locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
  if [ -f /etc/locale.gen ]; then
    $SUDO sed -i 's/^# *\(de_DE.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi

# The JavaScript GeoPackage library (pure JavaScript over sql.js) that the
# GeoPackage tests drive through Node.js to write fixtures; no native module.
if command -v npm >/dev/null 2>&1 && \
   [ ! -f /tmp/voxa_npm_geopackage/node_modules/@ngageoint/geopackage/package.json ]; then
  npm install --omit=optional --no-audit --no-fund --prefix /tmp/voxa_npm_geopackage \
    @ngageoint/geopackage >/dev/null 2>&1 || echo "npm install of @ngageoint/geopackage failed; its tests will skip"
fi

# libjpeg for 12-bit samples. Debian builds libjpeg-turbo for 8-bit samples
# only; the JPEG and NITF drivers link a second copy built from Debian's own
# source package with WITH_12BIT, every global symbol renamed with a voxa12_
# prefix so that both builds live in one library. Its cjpeg and djpeg are the
# tests' reference coder.
JPEG12_PREFIX=/opt/voxa-jpeg12
JPEG12_STAMP="$JPEG12_PREFIX/.built-2.1.5-1"
if [ ! -f "$JPEG12_STAMP" ]; then
  if ! grep -rqs '^Types:.*deb-src' /etc/apt/sources.list.d/ && \
     ! grep -qs '^deb-src' /etc/apt/sources.list; then
    printf '%s\n' 'Types: deb-src' 'URIs: http://deb.debian.org/debian' \
      "Suites: $(. /etc/os-release && echo "$VERSION_CODENAME")" 'Components: main' \
      'Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg' | \
      $SUDO tee /etc/apt/sources.list.d/voxa-src.sources >/dev/null
    $SUDO apt-get update -qq
  fi
  work=$(mktemp -d)
  (cd "$work" && apt-get source -qq libjpeg-turbo >/dev/null 2>&1)
  srcdir=$(find "$work" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -n1)
  cmake -S "$srcdir" -B "$work/build" -G Ninja -DWITH_12BIT=1 -DENABLE_SHARED=0 \
    -DENABLE_STATIC=1 -DWITH_TURBOJPEG=0 -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$JPEG12_PREFIX" >/dev/null
  ninja -C "$work/build" >/dev/null
  $SUDO ninja -C "$work/build" install >/dev/null
  nm -g --defined-only "$JPEG12_PREFIX/lib/libjpeg.a" | \
    awk 'NF == 3 { print $3 " voxa12_" $3 }' | sort -u > "$work/rename.map"
  $SUDO objcopy --redefine-syms="$work/rename.map" \
    "$JPEG12_PREFIX/lib/libjpeg.a" "$JPEG12_PREFIX/lib/libvoxajpeg12.a"
  $SUDO touch "$JPEG12_STAMP"
  rm -rf "$work"
fi
