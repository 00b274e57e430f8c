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
# Frames and presses (pad 0, button 0 confirms, the hat's 27000 is "yes" where "no" is preselected):
#   1500 confirm the first message; 1620 confirm "create save data?" (yes preselected); 1740 confirm the
#   save manager's "save?"; 1860 confirm "saved"; 1980 confirm the first-run question; 2820 Space at the
#   title; 3120 confirm the story in the main menu; 3420 confirm the pre-battle menu's map page and 3520 its
#   start (3720 and 3820 again for a slow start-up; they fall into the battle otherwise); the battle plays
#   itself to the sample mission's win; the result pages end at their first update.
set -u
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

cat > "$work/first.txt" <<SCRIPT
0 pad0 connect 045E:028E
1500 pad0 button0 down
1502 pad0 button0 up
1620 pad0 button0 down
1622 pad0 button0 up
1740 pad0 button0 down
1742 pad0 button0 up
1860 pad0 button0 down
1862 pad0 button0 up
1980 pad0 button0 down
1982 pad0 button0 up
2820 keyboard 0x39 down
3120 pad0 button0 down
3122 pad0 button0 up
3420 pad0 button0 down
3422 pad0 button0 up
3520 pad0 button0 down
3522 pad0 button0 up
3720 pad0 button0 down
3722 pad0 button0 up
3820 pad0 button0 down
3822 pad0 button0 up
SCRIPT
cat > "$work/second.txt" <<SCRIPT
0 pad0 connect 045E:028E
1500 pad0 button0 down
1502 pad0 button0 up
1620 pad0 button0 down
1622 pad0 button0 up
1740 pad0 button0 down
1742 pad0 button0 up
SCRIPT

save="$work/home/Documents/ZRF/Varnholt/SAVEDATA/VH9WIN0000.dat"
VARNHOLT_HOME="$work/home" VARNHOLT_FRAMES=5600 VARNHOLT_INPUT="$work/first.txt" \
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
