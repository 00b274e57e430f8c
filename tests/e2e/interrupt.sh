#!/usr/bin/env bash
# Runs without a frame limit, ended by a signal as Ctrl-C in a terminal or the system's TERM would end them:
# the first SIGINT or SIGTERM closes the main window as its user would, the quit question is answered Yes,
# and the run ends with its summary line and exit code 130 or 143; a second signal ends the process at once,
# before any summary.
set -u
game="$1"
sample="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VARNHOLT_HOME="$work/home"
unset VARNHOLT_INPUT VARNHOLT_STORE VARNHOLT_STORE_LANGUAGE VARNHOLT_DESKTOP VARNHOLT_AUDIO VARNHOLT_FRAMES \
    VARNHOLT_CALL_LOG
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$sample" "$work/tree" || { echo "FAILED: sample content"; exit 1; }
cd "$work/tree"

# start_run NAME: starts the game, its frame log on a pipe, and returns once it has drawn a frame (it has
# taken over both signals long before); the run's process id is in $run. The pipe is drained from then on,
# so that the run never waits on its log.
start_run() {
    local log="$work/$1.frames" drew=0
    mkfifo "$log"
    # Read and write: opening does not wait for the game, nor does the game's open wait for a reader.
    exec 3<>"$log"
    VARNHOLT_FRAME_LOG="$log" "$game" 2>"$work/$1.err" &
    run=$!
    # Frames end with a line of their own; the first drawn frame is the first with a draw line.
    local line
    while read -r -t 120 line <&3; do
        case "$line" in *" draw="*) drew=1; break ;; esac
    done
    exec 4<"$log" 3<&-
    cat <&4 >/dev/null 2>&1 &
    exec 4<&-
    [ "$drew" -eq 1 ] || fail "$1: the run drew nothing within two minutes"
}

# finish NAME: waits for the run's end, at most a minute (a run still going then is killed); its exit
# status is in $status.
finish() {
    (
        exec >/dev/null 2>&1
        sleep 60
        kill -KILL "$run"
    ) &
    local watchdog=$!
    wait "$run"
    status=$?
    kill "$watchdog" 2>/dev/null
    [ "$status" -ne 137 ] || fail "$1: the run did not end within a minute of its signal"
}

for signal in INT TERM; do
    start_run "$signal"
    kill -s "$signal" "$run"
    finish "$signal"
    code=$([ "$signal" = INT ] && echo 130 || echo 143)
    [ "$status" -eq "$code" ] || fail "SIG$signal: the run exited $status, not $code"
    grep -qF 'Quit game and return to Windows? -> Yes' "$work/$signal.err" ||
        fail "SIG$signal: the quit question was not answered Yes"
    tail -n 1 "$work/$signal.err" |
        grep -Eq "^VARNHOLT: [0-9]+ frames presented, last state [0-9]+, ended: interrupted by SIG$signal \(exit code $code\)\$" ||
        fail "SIG$signal: the run did not end with its summary: $(tail -n 1 "$work/$signal.err")"
done

# Both signals wait while the run is stopped, so that the second surely comes while the first one's close
# is under way: the run dies of the second without a summary. Two threads may take the two at once, so
# either may count as the second.
start_run twice
kill -s STOP "$run"
kill -s INT "$run"
kill -s TERM "$run"
kill -s CONT "$run"
finish twice
[ "$status" -eq 130 ] || [ "$status" -eq 143 ] || fail "a second signal: the run exited $status, not by the signal"
if grep -q 'frames presented' "$work/twice.err"; then
    fail "a second signal did not end the run at once: $(tail -n 1 "$work/twice.err")"
fi

if [ "$failures" -eq 0 ]; then echo "interrupted runs: all cases behave"; fi
[ "$failures" -eq 0 ]
