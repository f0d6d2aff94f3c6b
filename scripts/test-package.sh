#!/usr/bin/env bash
# The install and the portable program folder of a release build, checked as their users meet
# them (scripts/test.sh runs it after the release build):
#   1. `cmake --install` into a temporary prefix: the headers, libraries, CMake package and
#      pkg-config file are there, the test support and the program are not, and no installed
#      CMake or pkg-config file names a path of this machine's tree or prefix;
#   2. the prefix is moved elsewhere; examples/consumer, a CMake project of its own, finds the
#      package there (find_package(OnlineUpdate), OnlineUpdate::winhttp), is built and downloads
#      a file from a local nginx: OnDone must report the file's type and size, and the body must
#      be the file byte for byte; a missing file must end with OnHTTPError 404;
#      examples/get_into_memory, built in the same project, prints the same file;
#   3. the same program is built once more with the flags of the pkg-config file, and run;
#   4. cpack makes the portable folder's .tar.gz; unpacked into a fresh folder, its desktop entry
#      validates and, on a private X server, starts the program, and the dialog started in the
#      folder downloads the first product into it (scripts/check-portable-folder.sh). The
#      release build keeps its placeholder download host: http_proxy leads it to the local nginx.
#
#   bash scripts/test-package.sh [build folder]     (default: build/release, already built)
#
# Fails loudly (non-zero, naming the step) when anything is wrong; removes what it made.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath "${1:-build/release}")
work=$(mktemp -d /tmp/ou-package-test.XXXXXX)
source scripts/local-nginx.sh
cleanup() {
  local_nginx_stop
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "--- test-package: $*"; }
fail() {
  echo "test-package: FAILED: $*" >&2
  exit 1
}

[ -f "$build/CPackConfig.cmake" ] || fail "$build is no configured build folder"

# ---- the local server: a file for the consumer, a sample installer for the dialog
docroot="$work/docroot"
mkdir -p "$docroot/downloads"
head -c 300000 /dev/urandom >"$docroot/data.bin"
{
  echo '#!/bin/sh'
  echo '# Sample installer served by scripts/test-package.sh: leaves a note beside itself.'
  echo 'echo "sample installer ran" > "$(dirname "$0")/INSTALLED-VPAYWIN7.txt"'
} >"$docroot/downloads/vpaywin7.exe"
local_nginx_start "$work/nginx" "$docroot" || fail "the local nginx did not start"
server="http://127.0.0.1:$LOCAL_NGINX_PORT"

# ---- 1. the install
step "cmake --install $build"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "cmake --install: $(cat "$work/install.log")"
for file in include/OnlineUpdate/winhttp/win_http.h include/OnlineUpdate/winthread/win_thread.h \
  include/OnlineUpdate/kernel/thread.h lib/OnlineUpdate/libwinhttp.a lib/OnlineUpdate/libforms.a \
  lib/cmake/OnlineUpdate/OnlineUpdateConfig.cmake lib/cmake/OnlineUpdate/OnlineUpdateConfigVersion.cmake \
  lib/pkgconfig/onlineupdate-winhttp.pc; do
  [ -f "$prefix/$file" ] || fail "the install has no $file"
done
if find "$prefix" \( -path '*testsupport*' -o -name online_update -o -name 'lib*update.a' \) | grep -q .; then
  fail "the install holds test support or program files: $(find "$prefix" -path '*testsupport*' -o -name online_update -o -name 'lib*update.a')"
fi
if grep -rlF -e "$root" -e "$prefix" "$prefix/lib/cmake" "$prefix/lib/pkgconfig"; then
  fail "installed files above name paths of this machine (not relocatable)"
fi

# ---- 2. a CMake project of its own against the moved prefix
moved="$work/elsewhere/OnlineUpdate"
mkdir -p "$(dirname "$moved")"
mv "$prefix" "$moved"
step "examples/consumer against the package in $moved"
consumer="$work/consumer"
cmake -S examples/consumer -B "$consumer" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$moved" >"$work/consumer-configure.log" 2>&1 ||
  fail "configuring examples/consumer: $(cat "$work/consumer-configure.log")"
grep -q "OnlineUpdate 1.0 in $moved/lib/cmake/OnlineUpdate" "$work/consumer-configure.log" ||
  fail "examples/consumer did not find the package in the moved prefix: $(cat "$work/consumer-configure.log")"
cmake --build "$consumer" >"$work/consumer-build.log" 2>&1 ||
  fail "building examples/consumer: $(cat "$work/consumer-build.log")"

check_consumer() {  # <program>
  local said
  said=$("$1" "$server/data.bin" "$work/got.bin") || fail "$1 on data.bin: '$said'"
  [ "$said" = "OnDone application/octet-stream 300000" ] || fail "$1 reported '$said'"
  cmp -s "$work/got.bin" "$docroot/data.bin" || fail "$1 wrote a body other than the file"
  said=$("$1" "$server/missing.bin" "$work/none.bin") && fail "$1 succeeded on a missing file"
  [ "$said" = "OnHTTPError 404" ] || fail "$1 reported '$said' for a missing file"
  rm -f "$work/got.bin"
}
check_consumer "$consumer/consumer"
step "examples/get_into_memory against the package"
"$consumer/get_into_memory" "$server/data.bin" >"$work/got.bin" || fail "get_into_memory failed"
cmp -s "$work/got.bin" "$docroot/data.bin" || fail "get_into_memory printed a body other than the file"
rm -f "$work/got.bin"

# ---- 3. the same program with pkg-config's flags
step "examples/consumer with pkg-config --cflags --libs onlineupdate-winhttp"
flags=$(PKG_CONFIG_PATH="$moved/lib/pkgconfig" pkg-config --cflags --libs onlineupdate-winhttp) ||
  fail "pkg-config does not know onlineupdate-winhttp"
# shellcheck disable=SC2086  # the flags are words
c++ -std=c++20 -O1 examples/consumer/main.cpp -o "$work/consumer-pc" $flags >"$work/pc-build.log" 2>&1 ||
  fail "building with the pkg-config flags ($flags): $(cat "$work/pc-build.log")"
check_consumer "$work/consumer-pc"

# ---- 4. the portable program folder
step "cpack: the portable program folder"
cpack --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$work/cpack.log" 2>&1 ||
  fail "cpack: $(cat "$work/cpack.log")"
archive=$(find "$work/cpack" -maxdepth 1 -name 'OnlineUpdate-*-Linux.tar.gz')
[ -n "$archive" ] || fail "cpack made no OnlineUpdate-*-Linux.tar.gz: $(ls "$work/cpack")"
mkdir "$work/fresh"
tar -xzf "$archive" -C "$work/fresh"
folder=$(find "$work/fresh" -mindepth 1 -maxdepth 1 -type d)
[ "$(find "$work/fresh" -mindepth 1 -maxdepth 1 | wc -l)" -eq 1 ] && [ -n "$folder" ] ||
  fail "the archive does not hold exactly one folder: $(tar -tzf "$archive")"
listing=$(cd "$folder" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$listing" = "./README.txt ./online-update.desktop ./online-update.svg ./online_update " ] ||
  fail "the folder holds: $listing"
[ -x "$folder/online_update" ] && [ -x "$folder/online-update.desktop" ] ||
  fail "the program or its desktop entry is not executable"
desktop-file-validate "$folder/online-update.desktop" || fail "the desktop entry does not validate"
step "the unpacked folder on a private X server"
mkdir "$work/shots"
env -u no_proxy -u NO_PROXY -u https_proxy -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
  http_proxy="$server" \
  forms/tests/run-with-xvfb.sh bash scripts/check-portable-folder.sh "$folder" \
  "$docroot/downloads/vpaywin7.exe" "$work/shots" || fail "the portable folder (above)"
step "passed"
