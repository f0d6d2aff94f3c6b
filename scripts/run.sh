#!/usr/bin/env bash
# The program's main job on a fresh Debian 12 machine, end to end: installs what is missing,
# starts a local nginx on loopback that serves two sample installers under /downloads/, signed
# with a throwaway minisign key made for this run, builds the Online Update program with its
# download host pointed at that nginx and that key built in, and runs the dialog. The second
# product's installer is changed after it was signed, as a hostile mirror would: the dialog
# refuses it ("ERROR Signature !").
#
#   bash scripts/run.sh [--headless] [screenshot folder]
#
# With a display ($DISPLAY reachable) the dialog opens for you to use. Without one (or with
# --headless) it runs on a private X server (Xvfb): one download is made through the real
# Download button and product menu (xdotool), after the changed installer has been refused, the
# question is answered Yes, screenshots are saved (default folder: build/screenshots), and the
# exit code and the downloaded file are reported.
#
# The sample installers are harmless shell scripts: run, they write INSTALLED-<name>.txt next to
# themselves. They are padded and served at a limited rate so that the progress text can be seen.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

headless=0
if [ "${1:-}" = "--headless" ]; then
  headless=1
  shift
fi
shots=$(realpath -m "${1:-build/screenshots}")

bash scripts/deps.sh

# ---- the local download server
work=$(mktemp -d /tmp/online-update-run.XXXXXX)
source scripts/local-nginx.sh
cleanup() {
  local_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/docroot/downloads"
make_installer() {  # <file> <product name>
  local file=$1 name=$2 base
  base=$(basename "$file" .exe | tr '[:lower:]' '[:upper:]')
  {
    echo '#!/bin/sh'
    echo "# Sample installer of $name, served by scripts/run.sh."
    echo "echo \"$name installed by the Online Update sample installer\" > \"\$(dirname \"\$0\")/INSTALLED-$base.txt\""
    echo "echo \"$name: sample installer ran\""
    echo 'exit 0'
    # Padding (comments never read): makes the transfer last long enough to watch its progress.
    head -c 1500000 /dev/zero | tr '\0' '#' | fold -w 99
  } >"$file"
  chmod 755 "$file"
}
make_installer "$work/docroot/downloads/vpaywin7.exe" "VESTRA PAY for Windows"
make_installer "$work/docroot/downloads/vtmswin.exe" "VESTRA TMS for Windows"

# Both signed with a throwaway key (no password) made for this run and gone with it; the second
# is then changed, as a hostile mirror would hand it out.
minisign -G -W -p "$work/update.pub" -s "$work/update.key" >/dev/null
public_key=$(tail -n 1 "$work/update.pub")
for installer in "$work"/docroot/downloads/*.exe; do
  bash scripts/sign-installer.sh "$work/update.key" "$installer" >/dev/null
done
echo '# changed after signing' >>"$work/docroot/downloads/vtmswin.exe"

local_nginx_start "$work/nginx" "$work/docroot" 'location /downloads/ { limit_rate 400k; }'
port=$LOCAL_NGINX_PORT
nginx_pid=$LOCAL_NGINX_PID
echo "Download server: http://127.0.0.1:$port/downloads/ (nginx, pid $nginx_pid)"
echo "Installers signed with the throwaway key $public_key;"
echo "VESTRA TMS for Windows was changed after signing: the dialog refuses it."

# ---- the program, built with that download host and that key
build=build/run
cmake --preset release -B "$build" -DOU_DOWNLOAD_HOST="127.0.0.1:$port" \
  -DOU_UPDATE_PUBLIC_KEY="$public_key" >/dev/null
cmake --build "$build" --target online_update -j "$(nproc)"
program="$root/$build/update/online_update"
folder=$(dirname "$program")
rm -f "$folder"/VPAYWIN7.EXE "$folder"/VTMSWIN.EXE "$folder"/INSTALLED-*.txt

report() {  # <exit code>
  echo "Online Update ended with exit code $1 (0: dialog closed; 1: a download completed)."
  local found=0
  for file in "$folder"/VPAYWIN7.EXE "$folder"/VTMSWIN.EXE; do
    [ -f "$file" ] || continue
    found=1
    echo "Downloaded: $file ($(stat -c %s "$file") bytes)"
    [ -f "$folder/INSTALLED-$(basename "$file" .EXE).txt" ] &&
      echo "The installer ran: $(cat "$folder/INSTALLED-$(basename "$file" .EXE).txt")"
  done
  [ $found -eq 1 ] || echo "No installer was downloaded."
}

if [ $headless -eq 0 ] && [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  set +e
  "$program"
  code=$?
  set -e
  report $code
  exit 0
fi

# ---- no display: one download driven through the real controls on a private X server
mkdir -p "$shots"
set +e
forms/tests/run-with-xvfb.sh bash scripts/drive-update-dialog.sh "$program" "$shots" refused
code=$?
set -e
report $code
echo "Screenshots:"
ls -1 "$shots"/update-*.png
