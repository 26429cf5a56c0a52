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
  python3-lxml python3-fastkml python3-feedparser python3-dbfread
  python3-matplotlib
  libjpeg-turbo-progs netpbm pngcheck libimage-exiftool-perl
  zip unzip tar gzip libxml2-utils python3 unixodbc libsqliteodbc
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
