#!/usr/bin/env bash
# Compares the symbols that libvoxa.so exports with scripts/libvoxa.exports.
#   check-exports.sh LIB            fails and prints the difference when they differ
#   check-exports.sh --update LIB   rewrites the list from the library
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
list="$here/libvoxa.exports"
update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
lib=${1:?usage: check-exports.sh [--update] path/to/libvoxa.so}
# Instantiations of standard templates over our types (a vector of QOXString,
# say) come and go with the optimisation level: they are not part of the
# interface, so they are left out of the comparison.
actual=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/ {print $3}' |
         grep -vE '^(_init|_fini|_edata|_end|__bss_start)$' |
         while read -r sym; do
           case "$sym" in
             _ZNSt*|_ZSt*|_ZNKSt*|_ZN9__gnu_cxx*|_ZNK9__gnu_cxx*) ;;
             *) printf '%s\n' "$sym" ;;
           esac
         done | LC_ALL=C sort -u)
if [ $update -eq 1 ]; then
  printf '%s\n' "$actual" > "$list"
  echo "wrote $(wc -l < "$list") symbols to $list"
  exit 0
fi
if ! diff <(LC_ALL=C sort -u "$list") <(printf '%s\n' "$actual") > /tmp/voxa-exports.diff; then
  echo "exported symbols differ from scripts/libvoxa.exports (< listed only, > exported only):"
  cat /tmp/voxa-exports.diff
  echo "run scripts/check-exports.sh --update $lib if the change is intended"
  exit 1
fi
echo "exports: $(printf '%s\n' "$actual" | wc -l) symbols match"
