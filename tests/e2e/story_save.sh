#!/usr/bin/env bash
# A new user who says "yes" to creating save data at start-up plays the story's first battle, and a second
# run in the same home reads that save at start-up. The first run answers the save check (confirm the
# message, "yes" to creating save data, "yes" to the save manager's own question, confirm "saved", confirm
# the first-run question), presses through the title, starts the story from the main menu, confirms the start
# in the pre-battle menu (36) and plays the sample battle to its win; the result (27) saves automatically,
# as a save is bound, and goes on by the session's origin. Afterwards the documents folder holds the save, and
# its progress record (read as the game reads it, by the save checker) shows the battle won. The second run's
# save check finds it and loads it (confirm the load question and "loaded").
#
# Presses (pad 0, button 0 confirms), each counted from the frame in which the game entered the screen's
# scene state (the scripts' `state` lines), a dialog's answers 120 frames apart: back in the save check (5)
# from the achievement sync (6), confirm the first message and "create save data?" (yes preselected); in the
# save-data state (3), the save manager's "save?" and "saved"; back in the save check, the first-run
# question; Space at the title (9) once it is back from movie 21 (2); the story in the main menu (23); the
# pre-battle menu's (36) map page and its start; in the battle (11) the title card's close, and one more that
# the battle takes as the player's input. The battle plays itself to the sample mission's win; in the result
# (27) the player lets the grade page stamp its three criteria and the grade, confirms it, starts the
# experience count, lets it run its 180 frames and confirms the total and what the new levels unlock. The
# frame limits leave room for a slow machine's loads.
set -u
here=$(cd "$(dirname "$0")" && pwd)
game="$1"
sample="$2"
check_save="$3"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset VARNHOLT_INPUT VARNHOLT_STORE VARNHOLT_STORE_LANGUAGE VARNHOLT_DESKTOP VARNHOLT_AUDIO VARNHOLT_FRAMES
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$sample" "$work/tree" || { echo "FAILED: sample content"; exit 1; }
cd "$work/tree"

{
    cat <<SCRIPT
0 pad0 connect 045E:028E
state 6
state 5
120 pad0 button0 down
122 pad0 button0 up
240 pad0 button0 down
242 pad0 button0 up
state 3
120 pad0 button0 down
122 pad0 button0 up
240 pad0 button0 down
242 pad0 button0 up
state 5
120 pad0 button0 down
122 pad0 button0 up
state 29
state 2
state 9
120 keyboard 0x39 down
SCRIPT
    cat "$here/story_road.txt"
    cat <<SCRIPT
state 27
240 pad0 button0 down
242 pad0 button0 up
320 pad0 button0 down
322 pad0 button0 up
560 pad0 button0 down
562 pad0 button0 up
640 pad0 button0 down
642 pad0 button0 up
SCRIPT
} > "$work/first.txt"
# The second run finds the save: confirm the first message, then in the save-data state the load question
# and "loaded".
cat > "$work/second.txt" <<SCRIPT
0 pad0 connect 045E:028E
state 6
state 5
120 pad0 button0 down
122 pad0 button0 up
state 3
120 pad0 button0 down
122 pad0 button0 up
240 pad0 button0 down
242 pad0 button0 up
SCRIPT

save="$work/home/Documents/ZRF/Varnholt/SAVEDATA/VH9WIN0000.dat"
VARNHOLT_HOME="$work/home" VARNHOLT_FRAMES=5200 VARNHOLT_INPUT="$work/first.txt" \
    VARNHOLT_CALL_LOG="$work/first.calls" "$game" 2>"$work/first.err"
status=$?
[ "$status" -eq 0 ] || { fail "the first run exited $status"; cat "$work/first.err"; }
states=$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/first.calls" | tr '\n' ' ')
case "$states" in
    *"38 36 18 11 19 38 27 29 "*) ;;
    *) fail "the first run did not go from the battle through the result: $states" ;;
esac
[ -f "$save" ] || fail "the first run left no save"
[ "$(stat -c %s "$save" 2>/dev/null)" = 1268996 ] || fail "the save is not a whole save file"
won=$("$check_save" "$save" 2>&1) || fail "the save does not show the battle won: $won"
saved=$(stat -c %Y "$save" 2>/dev/null)

VARNHOLT_HOME="$work/home" VARNHOLT_FRAMES=2400 VARNHOLT_INPUT="$work/second.txt" \
    VARNHOLT_CALL_LOG="$work/second.calls" "$game" 2>"$work/second.err"
status=$?
[ "$status" -eq 0 ] || { fail "the second run exited $status"; cat "$work/second.err"; }
# The save check pushes the save-data state (3) to load what it found.
sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/second.calls" | head -n 8 | grep -qx 3 ||
    fail "the second run's save check did not load the save"
[ "$(stat -c %Y "$save")" = "$saved" ] || fail "the second run rewrote the save"

if [ "$failures" -eq 0 ]; then echo "story save runs: all cases behave"; fi
[ "$failures" -eq 0 ]
