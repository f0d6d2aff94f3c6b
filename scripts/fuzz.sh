#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, ASan + UBSan; only the fuzz executables) and
# runs each for SECONDS (default 20) on a writable copy of its seed corpus, one after the other.
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     e.g. bash scripts/fuzz.sh 600 fuzz_form_file
# The corpus a target grows is kept in build/fuzz/corpus/<target> and used again by the next run;
# the seed corpus in the tree is never written. An input that makes a target fail is saved in
# build/fuzz/findings/<target>/ and the full log in build/fuzz/logs/<target>.log. Exits non-zero
# when any target reports a finding (crash, sanitizer report, broken property, leak, time-out).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ $# -gt 0 ] && shift
wanted=("$@")

bash scripts/deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"

out=build/fuzz
manifest=$out/fuzz_targets.tsv
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

failed=()
ran=0
while IFS=$'\t' read -r name binary seeds max_len dict; do
  if [ ${#wanted[@]} -gt 0 ] && [[ ! " ${wanted[*]} " =~ " $name " ]]; then continue; fi
  corpus=$out/corpus/$name
  findings=$out/findings/$name
  log=$out/logs/$name.log
  mkdir -p "$corpus" "$findings" "$(dirname "$log")"
  cp "$seeds"/* "$corpus"/
  args=(-max_total_time="$seconds" -max_len="$max_len" -timeout=30 -rss_limit_mb=2048
        -print_final_stats=1 -artifact_prefix="$findings/")
  [ "$dict" != "-" ] && args+=(-dict="$dict")
  status=0
  started=$SECONDS
  "$binary" "${args[@]}" "$corpus" </dev/null >"$log" 2>&1 || status=$?
  ran=$((ran + 1))

  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2 || true)
  inputs=$(find "$corpus" -type f | wc -l)
  kib=$(($(du -sb "$corpus" | cut -f1) / 1024))
  printf '%-22s %4ss  runs %-10s cov %-6s corpus %s inputs (%s KiB)\n' \
    "$name" "$((SECONDS - started))" "${runs:-?}" "${cov:-?}" "$inputs" "$kib"
  if [ "$status" -ne 0 ]; then
    failed+=("$name")
    echo "  FINDING (exit $status), log $log:"
    grep -E '==ERROR|SUMMARY|runtime error|broken: |terminate called|Test unit written|INFO: Seed' \
      "$log" | head -n 8 | sed 's/^/    /' || true
  fi
done <"$manifest"

if [ "$ran" -eq 0 ]; then
  echo "no fuzz target matched: ${wanted[*]}" >&2
  exit 2
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
