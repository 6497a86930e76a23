#!/usr/bin/env bash
# Builds and runs every test: the normal build, then the AddressSanitizer and UBSan build with
# the fuzz targets, a short run of each fuzz target, and each benchmark once at a small size.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
jobs=$(nproc)
total_passed=0
total_failed=0

run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  set +e
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 300) 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  set -e
  local line passed failed
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1 || true)
  rm -f "$log"
  if [ -z "$line" ]; then
    echo "ctest in $dir printed no summary"
    total_failed=$((total_failed + 1))
    return
  fi
  failed=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
  passed=$(( $(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line") - failed ))
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  [ "$rc" -eq 0 ] || [ "$failed" -gt 0 ] || total_failed=$((total_failed + 1))
}

echo "== normal build"
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQX_TESTS=ON -DQX_BENCH=ON
run_ctest build

echo "== sanitizer build (AddressSanitizer, UBSan) with fuzz targets"
bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DQX_SANITIZE=ON -DQX_FUZZ=ON -DQX_TESTS=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_ctest build-asan

echo "== fuzz targets, a short run each"
for f in build-asan/fuzz/fuzz_*; do
  [ -x "$f" ] || continue
  corpus=$(mktemp -d)
  # Each target keeps libFuzzer's input size unless it sets its own (the key-script reader
  # reaches the 1 MiB the programs accept).
  if "$f" -runs=30000 -max_total_time=20 "$corpus" >"$corpus.log" 2>&1; then
    echo "$(basename "$f"): ok"
    total_passed=$((total_passed + 1))
  else
    echo "$(basename "$f"): FAILED"; tail -n 40 "$corpus.log"
    total_failed=$((total_failed + 1))
  fi
  rm -rf "$corpus" "$corpus.log"
done

echo "== benchmarks, once at a small size"
for b in build/bench/bench_*; do
  [ -x "$b" ] || continue
  if "$b" --benchmark_min_time=0.001 >/dev/null 2>&1; then
    echo "$(basename "$b"): ok"
    total_passed=$((total_passed + 1))
  else
    echo "$(basename "$b"): FAILED"
    total_failed=$((total_failed + 1))
  fi
done

echo "$total_passed passed, $total_failed failed"
[ "$total_failed" -eq 0 ]
