#!/usr/bin/env bash
# The Windows package's tables as msiinfo reads them back: identity, upgrade rules, files,
# folders, shortcut, Uninstall entry values, the Client folder's permissions and the removal
# step; and the product code that follows from the version.
#   tables_test.sh PACKAGE.msi VERSION LAUNCHER.exe HELPER.exe
set -uo pipefail
msi=$1 version=$2 launcher=$3 helper=$4
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
passed=0 failed=0

# rows TABLE: the table's rows, without msiinfo's three header lines.
rows() { msiinfo export "$msi" "$1" | tail -n +4 | tr -d '\r'; }
# expect NAME EXPECTED ACTUAL
expect() {
  if [ "$2" == "$3" ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s\n  expected: %s\n  actual:   %s\n' "$1" "$2" "$3"
  fi
}
# expect_row NAME TABLE ROW: one of the table's rows is ROW (tab-separated).
expect_row() {
  if rows "$2" | grep -qxF -- "$3"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAILED %s: no row\n  %s\nin %s:\n%s\n' "$1" "$3" "$2" "$(rows "$2")"
  fi
}
property() { rows Property | awk -F'\t' -v name="$1" '$1 == name { print $2 }'; }
T=$'\t'

upgrade_code='{8E4C2A7B-3F51-4D9A-B6E0-5C17D2F3A948}'
expect "product name" "KESTRAN Launcher" "$(property ProductName)"
expect "manufacturer" "Ostrandel" "$(property Manufacturer)"
expect "version" "$version" "$(property ProductVersion)"
expect "upgrade code" "$upgrade_code" "$(property UpgradeCode)"
expect "per machine" "1" "$(property ALLUSERS)"
expect "no modify button" "1" "$(property ARPNOMODIFY)"
summary=$(msiinfo suminfo "$msi")
expect "64-bit package" "Template: x64;1033" "$(grep '^Template:' <<<"$summary")"

# Older versions are replaced (migrating their features), newer ones only detected and refused.
expect_row "upgrades older" Upgrade "$upgrade_code$T$T$version${T}${T}1$T${T}WIX_UPGRADE_DETECTED"
expect_row "detects newer" Upgrade "$upgrade_code$T$version$T${T}${T}2$T${T}WIX_DOWNGRADE_DETECTED"
expect_row "refuses newer" LaunchCondition \
  "NOT WIX_DOWNGRADE_DETECTED${T}A newer version of [ProductName] is already installed."
sequence() { rows InstallExecuteSequence | awk -F'\t' -v name="$1" '$1 == name { print $3 }'; }
# The older version goes first, right after the check of files in use, before anything is written.
expect "older removed after InstallValidate" "$(($(sequence InstallValidate) + 1))" \
  "$(sequence RemoveExistingProducts)"
expect "location set after costing" "$(($(sequence CostFinalize) + 1))" "$(sequence SetInstallLocation)"

expect_row "install folder" Directory "INSTALLDIR${T}ProgramFiles64Folder${T}KESTRANLauncher"
expect_row "client folder" Directory "ClientDir${T}INSTALLDIR${T}Client"
expect_row "client folder created" CreateFolder "ClientDir${T}ClientFolder"
# Stripped copies of the build's programs, as scripts/package-windows makes them.
strip_copy() { SOURCE_DATE_EPOCH=$(stat -c %Y "$1") x86_64-w64-mingw32-strip -o "$2" "$1"; }
strip_copy "$launcher" "$scratch/launcher.exe"
strip_copy "$helper" "$scratch/helper.exe"
expect_row "launcher file" File \
  "LauncherExe${T}Launcher${T}kestran-launcher.exe$T$(stat -c %s "$scratch/launcher.exe")$T$T${T}512${T}1"
expect_row "helper file" File \
  "InstallHelperExe${T}InstallHelper${T}kestran-install-helper.exe$T$(stat -c %s "$scratch/helper.exe")$T$T${T}512${T}2"
mkdir "$scratch/out" "$scratch/dump"
msiextract -C "$scratch/out" "$msi" >/dev/null
expect "launcher bytes" "$(sha256sum <"$scratch/launcher.exe")" \
  "$(sha256sum <"$scratch/out/KESTRANLauncher/kestran-launcher.exe")"

expect_row "start-menu shortcut" Shortcut \
  "StartMenuShortcut${T}ProgramMenuFolder${T}KESTRAN Launcher${T}Launcher${T}[#LauncherExe]$T${T}KESTRAN Desktop Launcher$T${T}KestranLauncher.ico$T$T${T}INSTALLDIR$T$T$T$T"
msidump -s -d "$scratch/dump" "$msi" >/dev/null
expect "shortcut icon is the program's" "$(sha256sum <"$root/src/resources/program.ico")" \
  "$(sha256sum <"$scratch/dump/_Streams/Icon.KestranLauncher.ico")"
expect "entry icon" "2${T}Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\[ProductCode]${T}DisplayIcon${T}[#LauncherExe]${T}Launcher" \
  "$(rows Registry | cut -f2-)"

# Windows applies it to the folder it creates: SYSTEM and Administrators keep full control, the
# Users group (BU) gets modify rights (0x1301bf), for the folder and what is made in it.
expect_row "client permissions" MsiLockPermissionsEx \
  "ClientFolderUsersModify${T}ClientDir${T}CreateFolder${T}D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)$T"

# Removal, and not an upgrade's removal of the older version, runs the helper for the Run value,
# as the user (deferred, impersonated: 18 + 64 + 1024) and never failing the removal.
expect_row "autostart removal" CustomAction \
  "RemoveAutostart${T}1106${T}InstallHelperExe${T}remove-autostart kestran-launcher$T"
expect_row "autostart removal step" InstallExecuteSequence \
  "RemoveAutostart${T}REMOVE~=\"ALL\" AND NOT UPGRADINGPRODUCTCODE${T}3400"

# One version is one product; another version is another.
product_of() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }'; }
bash "$root/scripts/package-windows" --version "$version" --launcher "$launcher" --helper "$helper" \
  --out "$scratch/same.msi" >/dev/null
bash "$root/scripts/package-windows" --version 200.0.0 --launcher "$launcher" --helper "$helper" \
  --out "$scratch/other.msi" >/dev/null
expect "same version, same product" "$(property ProductCode)" "$(product_of "$scratch/same.msi")"
if [ "$(product_of "$scratch/other.msi")" == "$(property ProductCode)" ]; then
  failed=$((failed + 1)); echo "FAILED another version is another product"
else
  passed=$((passed + 1))
fi
for bad in 0.1.4-beta 1.2 256.0.0 1.2.65536; do
  if bash "$root/scripts/package-windows" --version "$bad" --launcher "$launcher" --helper "$helper" \
       --out "$scratch/bad.msi" >/dev/null 2>&1; then
    failed=$((failed + 1)); echo "FAILED version $bad was packaged"
  else
    passed=$((passed + 1))
  fi
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
