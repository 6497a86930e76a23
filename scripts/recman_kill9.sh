#!/usr/bin/env bash
# Kills a program that writes to a record-manager file with SIGKILL at a random moment, many
# times over, and checks after each kill that every write the program had been told was done
# is in the file and that the file passes its check. Usage: recman_kill9.sh [TRIALS] [BUILD]
# (1000 trials in the build folder "build" by default). Exit status 0 only with 0 losses.
set -euo pipefail
trials=${1:-1000}
build=${2:-build}
case $trials in ''|*[!0-9]*) echo "recman_kill9.sh: TRIALS must be a number, not '$trials'" >&2; exit 2;; esac
test_program="$build/tests/test_recman"
if [ ! -x "$test_program" ]; then
  echo "recman_kill9.sh: $test_program is missing; build with -DQX_TESTS=ON first" >&2
  exit 2
fi
echo "kill -9 of a writing program, $trials trials"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# The test runs the trials in batches so that progress shows; each batch is one run.
batch=50
done_trials=0
losses=0
while [ "$done_trials" -lt "$trials" ]; do
  n=$(( trials - done_trials < batch ? trials - done_trials : batch ))
  if ! QX_KILL9_TRIALS=$n "$test_program" --gtest_filter='Durability.KillNineLosesNothingReportedDone' \
       >"$log" 2>&1; then
    cat "$log" >&2
    echo "recman_kill9.sh: a batch failed after $done_trials trials" >&2
    exit 1
  fi
  lost=$(sed -n 's/^kill -9 trials: [0-9]*, losses: \([0-9]*\)$/\1/p' "$log")
  if [ -z "$lost" ]; then
    cat "$log" >&2
    echo "recman_kill9.sh: the test printed no count" >&2
    exit 1
  fi
  losses=$(( losses + lost ))
  done_trials=$(( done_trials + n ))
  printf '%s trials, %s losses\n' "$done_trials" "$losses"
done
echo "kill -9: $losses losses in $trials trials"
[ "$losses" -eq 0 ]
