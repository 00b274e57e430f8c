#!/usr/bin/env bash
# Shows that the benchmark summary lists exactly the lines that missed their "want" target, whatever its
# form, and the programs that failed.
set -u
filter="$(cd "$(dirname "$0")/.." && pwd)/bench/support/missed_targets.sh"
failures=0

# expect NAME EXPECTED INPUT: the filter's output for INPUT must be EXPECTED.
expect() {
    local got
    got=$(printf '%s\n' "$3" | "$filter")
    if [ "$got" != "$2" ]; then
        echo "case $1: got"; echo "$got"; echo "expected"; echo "$2"; failures=$((failures + 1))
    fi
}

expect all_met "none" "== bench_a
BM_One/real_time  10 ns  10 ns  1000
LoadFileById speed / pread (want >= 0.7): 0.85
convert / copy (want <= 2): 1.40"
expect floor_missed "LoadFileById speed / pread (want >= 0.7): 0.55" "LoadFileById speed / pread (want >= 0.7): 0.55
convert / copy (want <= 2): 2.00"
expect ceiling_missed "convert / copy (want <= 2): 2.01" "convert / copy (want <= 2): 2.01"
expect labelled "two copies / seal and open (speed, want >= 0.3): 0.29" \
    "two copies / seal and open (speed, want >= 0.3): 0.29
write and fsync / full save (speed, want >= 0.5): 0.75"
expect coloured "convert / copy (want <= 2): 2.50" "$(printf '\033[mconvert / copy (want <= 2): 2.50')"
expect no_ratios "none" "== bench_b
a ratio without a target: 3.00"
expect range "period (want 0.998 to 1.002): 1.0031
period (want 0.998 to 1.002): 0.9970" "period (want 0.998 to 1.002): 1.0000
period (want 0.998 to 1.002): 1.0031
period (want 0.998 to 1.002): 0.9970"
# Every value before a ";" must meet the target; what follows it is told, not judged.
expect strict_with_unit "start (want < 100 ms): fastest 80.1 ms, median 100.0 ms" \
    "start (want < 100 ms): fastest 80.1 ms, median 99.9 ms
start (want < 100 ms): fastest 80.1 ms, median 100.0 ms"
expect exactly "allocations (want 0): engine 0, new 3; the direct commands' new 5" \
    "allocations (want 0): engine 0, new 0; the direct commands' new 5
allocations (want 0): engine 0, new 3; the direct commands' new 5"
expect unreadable "frames (want fewer): 3
frames (want <= 2): nothing" "frames (want fewer): 3
frames (want <= 2): nothing"
expect failed_program "== bench_b ended with exit code 1" "== bench_a
LoadFileById speed / pread (want >= 0.7): 0.85
== bench_b
the archives could not be set up
== bench_b ended with exit code 1
== bench_c"

[ "$failures" -eq 0 ]
