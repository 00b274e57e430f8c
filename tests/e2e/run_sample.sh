#!/usr/bin/env bash
# Boots the real program headless on the sample content, as a user's run would, and checks how it ends:
# a scripted run closes with exit code 0 and leaves the settings in the registry file; a second start
# while the first runs exits 0 at once; a missing archive or a bad input script ends start-up with 1.
set -u
game="$1"
sample="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VARNHOLT_HOME="$work/home"
unset VARNHOLT_INPUT VARNHOLT_STORE VARNHOLT_STORE_LANGUAGE VARNHOLT_DESKTOP
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$sample" "$work/tree" || { echo "FAILED: sample content"; exit 1; }
cd "$work/tree"

cat > "$work/input.txt" <<'SCRIPT'
# A pad plugged in at the start, a button held for a few frames.
0 pad0 connect 045E:028E
2 pad0 button0 down
5 pad0 button0 up
SCRIPT

VARNHOLT_FRAMES=90 VARNHOLT_INPUT="$work/input.txt" "$game" 2>"$work/first.err" &
first=$!
# The first instance owns its window once the registry has been written at start.
for _ in $(seq 1 200); do [ -f "$VARNHOLT_HOME/registry.txt" ] && break; sleep 0.05; done
VARNHOLT_FRAMES=5 "$game" 2>/dev/null
[ $? -eq 0 ] || fail "a second start did not exit 0"
wait "$first"
status=$?
[ "$status" -eq 0 ] || { fail "the scripted run exited $status"; cat "$work/first.err"; }
grep -q '"Resolution"=dword:' "$VARNHOLT_HOME/registry.txt" || fail "the settings were not written"
grep -q 'Quit game and return to Windows? -> Yes' "$work/first.err" || fail "the scripted close was not answered Yes"

printf '0 pad0 shake 1\n' > "$work/bad.txt"
VARNHOLT_FRAMES=5 VARNHOLT_INPUT="$work/bad.txt" "$game" 2>"$work/bad.err"
status=$?
[ "$status" -eq 1 ] || fail "a bad input script exited $status, not 1"
grep -q 'bad.txt:1:' "$work/bad.err" || fail "the bad script line was not reported"

mv LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D "$work/"
VARNHOLT_FRAMES=5 "$game" 2>/dev/null
status=$?
[ "$status" -eq 1 ] || fail "a missing archive exited $status, not 1"

if [ "$failures" -eq 0 ]; then echo "end-to-end run: all cases behave"; fi
[ "$failures" -eq 0 ]
