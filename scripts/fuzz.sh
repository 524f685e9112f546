#!/usr/bin/env bash
# Runs each libFuzzer target for SECONDS (default 600) and prints executions
# per second and coverage. Builds build/asan first unless --no-build.
#   bash scripts/fuzz.sh [SECONDS] [--no-build] [FUZZER...]
# Fuzzers: data_file wav_entry state_restore parameter_text. Each keeps its
# corpus in build/asan/fuzz/corpus/<name> (seeded from build/asan/fuzz/seeds,
# made by our tools at build time); a finding is saved in
# build/asan/fuzz/artifacts/<name>/ and fails the run. Replay one with
#   build/asan/tests/fuzz/fuzz_<name> <file>
set -euo pipefail
source "$(dirname "$0")/env.sh"
source "$ROOT/scripts/sanitizers.sh"

SECONDS_EACH=600
BUILD_FIRST=1
FUZZERS=()
for arg in "$@"; do
    case "$arg" in
        --no-build) BUILD_FIRST=0 ;;
        ''|*[!0-9]*) FUZZERS+=("$arg") ;;
        *) SECONDS_EACH="$arg" ;;
    esac
done
[ ${#FUZZERS[@]} -gt 0 ] || FUZZERS=(data_file wav_entry state_restore parameter_text)

if [ "$BUILD_FIRST" = 1 ]; then
    bash "$ROOT/scripts/setup.sh"
    build_asan
fi

FUZZ="$ASAN_BUILD/fuzz"
failed=()
summary=()

for name in "${FUZZERS[@]}"; do
    corpus="$FUZZ/corpus/$name"
    artifacts="$FUZZ/artifacts/$name"
    log="$FUZZ/logs/$name.log"
    mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"

    dict=()
    [ -f "$ROOT/tests/fuzz/$name.dict" ] && dict=(-dict="$ROOT/tests/fuzz/$name.dict")

    echo "== fuzzing $name for ${SECONDS_EACH} s"
    set +e
    "$ASAN_BUILD/tests/fuzz/fuzz_$name" "$corpus" "$FUZZ/seeds/$name" \
        -max_total_time="$SECONDS_EACH" -timeout=25 -rss_limit_mb=2048 \
        -print_final_stats=1 -artifact_prefix="$artifacts/" "${dict[@]}" >"$log" 2>&1
    rc=$?
    set -e

    # The last status line holds the coverage; the final stats the rate.
    status=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status")
    ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status")
    corp=$(sed -n 's/.* corp: \([0-9]*\)\/.*/\1/p' <<<"$status")
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
    rss=$(sed -n 's/^stat::peak_rss_mb: *//p' "$log")
    line=$(printf '%-15s runs %9s  exec/s %6s  cov %5s  ft %6s  corpus %5s  rss %5s MB' \
                  "$name" "${runs:--}" "${rate:--}" "${cov:--}" "${ft:--}" "${corp:--}" "${rss:--}")

    if [ $rc -ne 0 ]; then
        failed+=("$name")
        line="$line  FAILED (exit $rc)"
        echo "---- $name: last lines of $log"
        tail -60 "$log"
        echo "---- findings in $artifacts:"
        ls -1 "$artifacts" || true
    fi

    echo "$line"
    summary+=("$line")
done

echo
echo "== fuzzing summary (${SECONDS_EACH} s each; cov = edges covered, ft = features)"
printf '%s\n' "${summary[@]}"

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: FAILED: ${failed[*]}"
    exit 1
fi
echo "fuzz: no crash, leak, timeout or out-of-memory"
