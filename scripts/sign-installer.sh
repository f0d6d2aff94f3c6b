#!/usr/bin/env bash
# Signs an installer for the Online Update program: writes FILE.minisig, the detached minisign
# signature that a build with OU_UPDATE_PUBLIC_KEY checks before it saves and runs FILE. Publish
# it next to the installer (same URL, ".minisig" appended).
#
#   bash scripts/sign-installer.sh SECRET_KEY FILE
#
# SECRET_KEY is the secret key file of "minisign -G" (asks for its password unless it was made
# with -W); its public key (the last line of the .pub file) is the build's OU_UPDATE_PUBLIC_KEY.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 SECRET_KEY FILE" >&2
  exit 2
fi
key=$1
file=$2
command -v minisign >/dev/null || { echo "$0: minisign is not installed (apt-get install minisign)" >&2; exit 2; }
[ -f "$key" ] || { echo "$0: no secret key file: $key" >&2; exit 2; }
[ -f "$file" ] || { echo "$0: no file to sign: $file" >&2; exit 2; }
minisign -S -s "$key" -m "$file" -x "$file.minisig"
echo "signed: $file.minisig"
