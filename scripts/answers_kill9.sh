#!/usr/bin/env bash
# Kills a program in the middle of its answer-set saves with SIGKILL, TRIALS times, and checks
# after each kill that every set reads back whole (as before that save or as saved), that no
# save reported done is lost, and that the file passes `qx_rm check`.
# Usage: answers_kill9.sh [TRIALS] [BUILD]   (1000 trials in "build" by default)
set -euo pipefail
trials=${1:-1000}
build=${2:-build}
case $trials in ''|*[!0-9]*) echo "answers_kill9.sh: TRIALS must be a number, not '$trials'" >&2; exit 2;; esac
program="$build/tests/test_run_ANS_IO"
[ -x "$program" ] || { echo "answers_kill9.sh: $program is missing; build with -DQX_TESTS=ON" >&2; exit 2; }
echo "kill -9 during answer-set saves, $trials trials"
for (( done_trials = 0; done_trials < trials; done_trials += 100 )); do
  n=$(( trials - done_trials < 100 ? trials - done_trials : 100 ))
  if ! QX_KILL_TRIALS=$n "$program" --gtest_filter='Stations.AStationKilledWhileSavingLeavesEverySetWhole' >/dev/null 2>&1; then
    echo "answers_kill9.sh: a set was torn or a save lost within trials $done_trials to $(( done_trials + n ))" >&2
    QX_KILL_TRIALS=$n "$program" --gtest_filter='Stations.AStationKilledWhileSavingLeavesEverySetWhole' >&2 || true
    exit 1
  fi
  echo "$(( done_trials + n )) trials, every set whole"
done
