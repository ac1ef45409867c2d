#!/usr/bin/env bash
# Runs a CTest command again and again and sums up the tests that failed (scripts/test.sh
# --repeat N [--load] calls it once the build is done):
#   scripts/repeat_tests.sh RUNS LOAD BUILD_FOLDER CTEST_COMMAND...
# LOAD 1 keeps every core busy with stress during runs 1, 4, 7, ... Each run's output goes to
# BUILD_FOLDER/repeat/run-<i>.log. Exits 1 when any run failed.
set -uo pipefail
runs=$1
load=$2
logs=$3/repeat
shift 3
mkdir -p "$logs"
rm -f "$logs"/run-*.log

stress_group=
stop_load() {
  if [ -n "$stress_group" ]; then
    kill -TERM -- "-$stress_group" 2>/dev/null
    wait "$stress_group" 2>/dev/null
    stress_group=
  fi
}
trap stop_load EXIT
trap 'exit 130' INT TERM

if [ "$load" = 1 ] && ! command -v stress >/dev/null; then
  echo "repeat: --load needs stress (apt-get install stress)" >&2
  exit 2
fi

declare -A failures first_run
order=()
failed_runs=0
for ((i = 1; i <= runs; i++)); do
  log=$logs/run-$i.log
  kind=quiet
  if [ "$load" = 1 ] && [ $(((i - 1) % 3)) -eq 0 ]; then
    kind=loaded
    # A group of its own, so that its workers end with it.
    setsid stress -c "$(nproc)" >/dev/null 2>&1 &
    stress_group=$!
  fi
  "$@" >"$log" 2>&1
  code=$?
  stop_load
  failed=$(sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9][0-9]* - \([^ ]*\) (.*/\1/p' "$log")
  summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
  if [ $code -eq 0 ]; then
    echo "run $i/$runs ($kind): ${summary:-passed}"
    continue
  fi
  failed_runs=$((failed_runs + 1))
  if [ -z "$failed" ]; then
    echo "run $i/$runs ($kind): CTest ended with $code and named no failed test (see $log)"
    failed="(CTest itself, exit $code)"
  else
    echo "run $i/$runs ($kind): ${summary:-failed}; failed: $(echo $failed)"
  fi
  while IFS= read -r name; do
    [ -n "$name" ] || continue
    if [ -z "${failures[$name]:-}" ]; then
      failures[$name]=0
      first_run[$name]=$i
      order+=("$name")
    fi
    failures[$name]=$((failures[$name] + 1))
  done <<<"$failed"
done

# A failed test's own output: from its status line to the next test's (CTest prints it there
# with --output-on-failure).
failure_lines() {
  awk -v name="$2" '
    /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / { inside = index($0, " " name " ") > 0; next }
    /^[0-9]+% tests passed/ { inside = 0 }
    inside { print }
  ' "$1" | awk '
    /: Failure$|ERROR: AddressSanitizer|ERROR: LeakSanitizer|runtime error:|Timeout|Exception|Segmentation/ && !shown { shown = 1; left = 8 }
    shown && left > 0 { print "    " $0; left-- }
    /^\[  FAILED  \] [^ ]+\.[^ ]+ \(/ { failed[++n] = "    " $0 }
    { tail[NR % 8] = "    " $0; lines = NR }
    END {
      if (!shown) for (i = lines - 7; i <= lines; i++) if (i > 0) print tail[i % 8]
      if (!shown) for (i = 1; i <= n; i++) print failed[i]
    }'
}

echo
if [ $failed_runs -eq 0 ]; then
  echo "repeat: all $runs runs passed (logs in $logs)"
  exit 0
fi
echo "repeat: $failed_runs of $runs runs failed (logs in $logs)"
for name in "${order[@]}"; do
  echo "$name: failed in ${failures[$name]} of $runs runs; first in run ${first_run[$name]}:"
  [ "${name:0:1}" = "(" ] || failure_lines "$logs/run-${first_run[$name]}.log" "$name"
done
exit 1
