#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what is missing, checks the format,
# then builds and runs every test in the debug build (clang: its -Wthread-safety checks the lock
# annotations), every test under AddressSanitizer + UndefinedBehaviorSanitizer, and the
# thread-related tests under ThreadSanitizer (both GCC); then it builds the optimised release
# preset (benchmarks included, GCC), whose warnings differ, installs it into a temporary prefix
# and checks the package and the portable program folder (scripts/test-package.sh); last it runs
# every libFuzzer target of the parsers briefly (clang, ASan + UBSan) from its seed corpus.
# The transfer tests labelled "link" run in a network namespace of their own shaped like a real
# link; they need root (CI has it) and are skipped with the reason otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/check-format.sh
jobs=$(nproc)
for preset in debug asan tsan; do
  echo "=== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
echo "=== release (build only)"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
echo "=== package (install, a program outside the tree, the portable folder)"
bash scripts/test-package.sh build/release
echo "=== fuzz (short runs)"
bash scripts/fuzz.sh 20
