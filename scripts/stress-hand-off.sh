#!/usr/bin/env bash
# A long run of the message channel's hand-off stress test: senders calling the main thread as
# fast as they can while they are suspended, resumed and killed at random, the main thread waiting
# without a time limit (a lost wake-up stalls it and fails the run).
#   bash scripts/stress-hand-off.sh [SECONDS] [PRESET...]   default: 300 s under tsan, then debug
# The test suite runs the same test for 5 s in each of its builds.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-300}
[ $# -gt 0 ] && shift
presets=("$@")
[ ${#presets[@]} -eq 0 ] && presets=(tsan debug)

bash scripts/deps.sh
for preset in "${presets[@]}"; do
  echo "=== $preset: ${seconds} s"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$(nproc)" --target user_hand_off_stress_test
  OU_STRESS_SECONDS=$seconds "build/$preset/user/tests/user_hand_off_stress_test"
done
