#!/usr/bin/env bash
# Makes the test's other packages from the build's programs (one version up, and an older one),
# then runs the package's life under Wine in a fresh prefix on a private display.
#   lifecycle_test.sh WITH_WINE PACKAGE VERSION NEXT_VERSION OLDER_VERSION LAUNCHER HELPER
#                     LIFECYCLE_TEST UPDATE_CLIENT
set -euo pipefail
with_wine=$1 package=$2 version=$3 next=$4 older=$5 launcher=$6 helper=$7 test=$8 client=$9
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for v in "$next" "$older"; do
  bash "$root/scripts/package-windows" --version "$v" --launcher "$launcher" --helper "$helper" \
    --out "$scratch/KESTRAN-Launcher-$v-x64.msi" >/dev/null
done
# Wine's drive Z: is this machine's root.
win() { printf 'Z:%s' "${1//\//\\}"; }
bash "$with_wine" --display "$test" "$(win "$package")" "$(win "$scratch/KESTRAN-Launcher-$next-x64.msi")" \
  "$(win "$scratch/KESTRAN-Launcher-$older-x64.msi")" "$(win "$client")" "$version" "$next" \
  "$(win "$root/src/resources/program.ico")"
