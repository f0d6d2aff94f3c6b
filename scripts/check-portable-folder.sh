#!/usr/bin/env bash
# Checks an unpacked portable program folder on the X display of $DISPLAY, as a user meets it
# (scripts/test-package.sh runs it on a private Xvfb):
#   1. its desktop entry, opened where it lies as a file manager opens it, starts the program of
#      that folder;
#   2. the program, started in the folder, downloads the first product through the real dialog
#      (scripts/drive-update-dialog.sh) into that folder, runs it and ends with exit code 1.
#
#   check-portable-folder.sh <folder> <the first product's installer as served> <screenshots>
#
# http_proxy must lead to the server of the installer (the program's download host is the build's
# placeholder). Exits non-zero with the reason on the first failure.
set -euo pipefail
folder=$(realpath "$1")
served=$2
shots=$3
here=$(cd "$(dirname "$0")" && pwd)
program="$folder/online_update"

fail() {
  echo "check-portable-folder: $*" >&2
  exit 1
}

# ---- 1. the desktop entry, opened where it lies (scripts/launch-desktop-entry.py)
pid=$(python3 "$here/launch-desktop-entry.py" "$folder/online-update.desktop") ||
  fail "the desktop entry could not be launched"
shown=0
for _ in $(seq 150); do
  if xdotool search --onlyvisible --name '^Online Update$' >/dev/null 2>&1; then
    shown=1
    break
  fi
  sleep 0.1
done
# The entry's shell execs the program: the process started is the folder's program itself.
started=$(readlink "/proc/$pid/exe" 2>/dev/null || true)
kill "$pid" 2>/dev/null || true
[ "$shown" -eq 1 ] || fail "the desktop entry did not open the dialog"
[ "$started" = "$program" ] || fail "the desktop entry started '$started', not $program"
for _ in $(seq 100); do
  [ -d "/proc/$pid" ] || break
  sleep 0.05
done
echo "check-portable-folder: the desktop entry started $program"

# ---- 2. one download through the dialog, into the folder
rm -f "$folder"/VPAYWIN7.EXE "$folder"/INSTALLED-*.txt
code=0
(cd "$folder" && bash "$here/drive-update-dialog.sh" "$program" "$shots") >"$shots/drive.log" 2>&1 ||
  code=$?
[ "$code" -eq 1 ] || fail "the program ended with $code, not 1 (a completed download): $(cat "$shots/drive.log")"
cmp -s "$folder/VPAYWIN7.EXE" "$served" || fail "VPAYWIN7.EXE in the folder differs from the installer served"
for _ in $(seq 100); do
  [ -f "$folder/INSTALLED-VPAYWIN7.txt" ] && break
  sleep 0.05
done
[ -f "$folder/INSTALLED-VPAYWIN7.txt" ] || fail "the downloaded installer did not run"
echo "check-portable-folder: the dialog downloaded VPAYWIN7.EXE into $folder and ran it"
