#!/usr/bin/env bash
# Boots the real program headless on the sample content, as a user's run would, and checks how it ends:
# a scripted run closes with exit code 0, leaves the settings in the registry file, a new game's record
# and an empty documents folder, and says in its last line what it did; a second start while the first
# runs says so and exits 0 at once; a bad setting, a bad input script, a damaged or a missing archive
# ends start-up with 1 and one line that says what failed.
set -u
game="$1"
sample="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VARNHOLT_HOME="$work/home"
unset VARNHOLT_INPUT VARNHOLT_STORE VARNHOLT_STORE_LANGUAGE VARNHOLT_DESKTOP VARNHOLT_AUDIO VARNHOLT_FRAMES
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

VARNHOLT_FRAMES=90 VARNHOLT_INPUT="$work/input.txt" VARNHOLT_CALL_LOG="$work/calls.txt" "$game" 2>"$work/first.err" &
first=$!
# The first instance owns its window once the registry has been written at start.
for _ in $(seq 1 200); do [ -f "$VARNHOLT_HOME/registry.txt" ] && break; sleep 0.05; done
VARNHOLT_FRAMES=5 "$game" 2>"$work/second.err"
[ $? -eq 0 ] || fail "a second start did not exit 0"
grep -q 'ended: another instance is running' "$work/second.err" || fail "a second start did not say why it ended"
wait "$first"
status=$?
[ "$status" -eq 0 ] || { fail "the scripted run exited $status"; cat "$work/first.err"; }
tail -n 1 "$work/first.err" | grep -Eq '^VARNHOLT: [0-9]+ frames presented, last state 5, ended: the frame limit closed the window \(exit code 0\)$' ||
    fail "the scripted run did not end with its summary: $(tail -n 1 "$work/first.err")"
grep -q '"Resolution"=dword:' "$VARNHOLT_HOME/registry.txt" || fail "the settings were not written"
grep -q 'Quit game and return to Windows? -> Yes' "$work/first.err" || fail "the scripted close was not answered Yes"
# The game-system manager started, its database and files loaded (the start went on to the effect slots),
# and both were still in place at shutdown.
for call in CGameSystemManager::Start CreateBackReadMgr SetUpSharedLayout COverrideTableHolder::Load \
    'LoadEventSceneTables(1)' 'CEffectManager::LoadResourceSlot(1)' ReleaseGameDatabase ReleaseOverrideTable; do
    grep -qxF "$call" "$work/calls.txt" || fail "the run did not record $call"
done

# A new game's record, made from the sample parameter files on "InitializeApp": both players on entry row
# 37, the default character of its row, and costume slot 0 of every character obtained and granted.
grep -qxF 'CProgressRecord: entry rows 37/37, default character 1, costume flags 9' "$work/calls.txt" ||
    fail "the live record did not hold the new-game defaults: $(grep '^CProgressRecord:' "$work/calls.txt")"
# The boot state (its start clears the fade) creates the save manager with its image buffer; it is still
# there at shutdown, and nothing on the run's road saves, so the documents folder stays empty.
fade=$(grep -nxF CScreenFxManager::ClearFade "$work/calls.txt" | head -1 | cut -d: -f1)
created=$(grep -nxF CreateSaveManager "$work/calls.txt" | head -1 | cut -d: -f1)
[ -n "$fade" ] && [ -n "$created" ] && [ "$created" -gt "$fade" ] ||
    fail "the boot state did not create the save manager"
grep -qxF DestroySaveManager "$work/calls.txt" || fail "the save manager was gone before shutdown"
[ -z "$(ls -A "$VARNHOLT_HOME/Documents" 2>/dev/null)" ] || fail "the run wrote into the documents folder"

printf '0 pad0 shake 1\n' > "$work/bad.txt"
VARNHOLT_FRAMES=5 VARNHOLT_INPUT="$work/bad.txt" "$game" 2>"$work/bad.err"
status=$?
[ "$status" -eq 1 ] || fail "a bad input script exited $status, not 1"
grep -q 'bad.txt:1:' "$work/bad.err" || fail "the bad script line was not reported"

# Each start that cannot go on ends with 1 and a last line that says what failed.
expect_refused() {
    local what="$1" said="$2"
    shift 2
    env VARNHOLT_FRAMES=5 "$@" "$game" 2>"$work/refused.err"
    local status=$?
    [ "$status" -eq 1 ] || fail "$what exited $status, not 1"
    local last
    last=$(tail -n 1 "$work/refused.err")
    [[ "$last" == *"ended: start-up failed: "*"$said"*"(exit code 1)" ]] || fail "$what did not say so: $last"
}
expect_refused "a frame limit of -5" "VARNHOLT_FRAMES: '-5' is not a whole number of 1 or more" VARNHOLT_FRAMES=-5
expect_refused "an audio output of 'speakers'" "VARNHOLT_AUDIO: 'speakers'" VARNHOLT_AUDIO=speakers

cp LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A "$work/"
truncate -s 1000 LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A
expect_refused "a damaged archive" "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A: damaged"
cp "$work/LINKDATA_EU_OS_EUNA.A" LINKDATA_DX9/

mv LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D "$work/"
expect_refused "a missing archive" "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D: no such file"

if [ "$failures" -eq 0 ]; then echo "end-to-end run: all cases behave"; fi
[ "$failures" -eq 0 ]
