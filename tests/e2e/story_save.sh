#!/usr/bin/env bash
# A new user who says "yes" to creating save data at start-up plays the story's first battle, and a second
# run in the same home reads that save at start-up. The first run answers the save check (confirm the
# message, "yes" to creating save data, "yes" to the save manager's own question, confirm "saved", confirm
# the first-run question), presses through the title, starts the story from the main menu, confirms the start
# in the pre-battle menu (36) and plays the sample battle to its win; the result (27) saves automatically,
# as a save is bound, and goes on by the session's origin. Afterwards the documents folder holds the save, and
# its progress record (read as the game reads it, by the save checker) shows the battle won and the growth
# points its items gave; the first run's frame log shows the grade page's stamps and the experience count, and
# its mix the result's sounds. The second run's save check finds the save and loads it (confirm the load
# question and "loaded").
#
# Presses (pad 0, button 0 confirms), each counted from the frame in which the game entered the screen's
# scene state (the scripts' `state` lines) or, in the result, showed the result page (`page` lines: 28 the
# grade, 29 the experience, 31 the growth items, 33 the money tally), so that the result's save and page
# loads take what time they take; a dialog's answers 120 frames apart: back in the save check (5) from the
# achievement sync (6), confirm the first message and "create save data?" (yes preselected); in the
# save-data state (3), the save manager's "save?" and "saved"; back in the save check, the first-run
# question; Space at the title (9) once it is back from movie 21 (2); the story in the main menu (23); the
# pre-battle menu's (36) map page and its start; in the battle (11) the title card's close, and one more that
# the battle takes as the player's input. The battle plays itself to the sample mission's win; in the result
# (27) the player lets the grade page stamp its three criteria and the grade, confirms it, starts the
# experience count, lets it run its 180 frames and confirms the total and what the new levels unlock; on the
# growth item page, which the battle's 20 items open, the player brings in their three batches, moves to
# "yes" in the question whether to use them, lets the two materials fly into their slot and confirms twice
# more; the money tally then counts on a confirm and ends on the next. The frame limits leave room for a slow machine's loads.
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
page 28
240 pad0 button0 down
242 pad0 button0 up
page 29
64 pad0 button0 down
66 pad0 button0 up
304 pad0 button0 down
306 pad0 button0 up
384 pad0 button0 down
386 pad0 button0 up
page 31
80 pad0 button0 down
82 pad0 button0 up
160 pad0 button0 down
162 pad0 button0 up
240 pad0 button0 down
242 pad0 button0 up
300 pad0 hat0 27000
302 pad0 hat0 centre
340 pad0 button0 down
342 pad0 button0 up
420 pad0 button0 down
422 pad0 button0 up
500 pad0 button0 down
502 pad0 button0 up
page 33
80 pad0 button0 down
82 pad0 button0 up
180 pad0 button0 down
182 pad0 button0 up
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
# The self-playing battle's worker threads race the frame, so on a busy machine it can now and then end
# without the items that open the growth page, and the presses then wait for a page that never comes. Such
# a first run is played once more from a fresh home, and the run says so; every check reads the last one.
for attempt in 1 2; do
    rm -rf "$work/home"
    VARNHOLT_HOME="$work/home" VARNHOLT_FRAMES=5200 VARNHOLT_INPUT="$work/first.txt" VARNHOLT_FRAME_LOG="$work/first.frames" \
        VARNHOLT_AUDIO="wav:$work/first.wav" VARNHOLT_CALL_LOG="$work/first.calls" "$game" 2>"$work/first.err"
    status=$?
    case "$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/first.calls" | tr '\n' ' ')" in
        *" 27 29 "*) break ;;
    esac
    [ "$attempt" -eq 1 ] && echo "the first run's battle ended without reaching the result's end; playing it again"
done
[ "$status" -eq 0 ] || { fail "the first run exited $status"; cat "$work/first.err"; }
states=$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/first.calls" | tr '\n' ' ')
case "$states" in
    *"38 36 18 11 19 38 27 29 "*) ;;
    *) fail "the first run did not go from the battle through the result: $states" ;;
esac
[ -f "$save" ] || fail "the first run left no save"
[ "$(stat -c %s "$save" 2>/dev/null)" = 1268996 ] || fail "the save is not a whole save file"
won=$("$check_save" "$save" 2>&1) || fail "the save does not show the battle won and its items spent: $won"
saved=$(stat -c %Y "$save" 2>/dev/null)

# The grade page in the frame log: each criterion's level stamp (UI atlas sprites 131 to 135, cells 3 to 7 of
# the sheet's ninth row) comes to rest at 32 x 48 about (482, y + 38) for the rows y = 181, 297, 413, and the
# grade stamp (sprites 136 to 140) at 96 x 96 about (482, 550), fully opaque, one after the other.
grade=$(awk '
BEGIN { split("465.5,194.5,497.5,242.5 465.5,310.5,497.5,358.5 465.5,426.5,497.5,474.5 433.5,501.5,529.5,597.5", at, " ") }
/ size=512x512 / && / color=ffffffff / {
    delete f
    for (i = 1; i <= NF; i++) { eq = index($i, "="); f[substr($i, 1, eq - 1)] = substr($i, eq + 1) }
    split(f["src"], src, ",")
    if (src[2] != 224) next
    for (k = 1; k <= 4; k++) {
        if (f["rect"] != at[k] || (k in shown)) continue
        if (k < 4 ? src[1] < 96 || src[1] > 224 : src[1] < 256 || src[1] > 384) continue
        shown[k] = f["frame"] + 0
    }
}
END {
    for (k = 1; k <= 4; k++) if (!(k in shown)) { print "stamp " k " never rests"; exit }
    for (k = 2; k <= 4; k++) if (shown[k] <= shown[k - 1]) { print "stamp " k " rests before stamp " k - 1; exit }
    print "ok"
}' "$work/first.frames")
[ "$grade" = ok ] || fail "the grade page: $grade"

# The experience page in the frame log: while it lists the base experience (its number in 64-pixel digits
# at y 208), the total plate below (digits at y 580) counts up through many values from 0 and stops at that
# number, the battle's only reward.
count=$(awk '
function flush() {
    if (row != "") { frames++; if (total != last) { values++; last = total }; if (first == "") first = total; final = total; base = row }
    row = ""; total = ""
}
{
    n = substr($1, 7) + 0
    if (n != frame) { flush(); frame = n }
    r = ""; s = ""
    for (i = 2; i <= NF; i++) { if ($i ~ /^rect=/) r = substr($i, 6); else if ($i ~ /^src=/) s = substr($i, 5) }
    split(r, xy, ",")
    if (xy[2] == "207.5" && xy[4] == "271.5") row = row s ";"
    if (xy[2] == "579.5" && xy[4] == "643.5") total = total s ";"
}
END {
    flush()
    if (frames == 0) { print "the page never shows"; exit }
    if (values < 20) { print "the total takes only " values " values"; exit }
    if (first == final) { print "the total does not count"; exit }
    if (final != base) { print "the total stops at another number than the reward"; exit }
    print "ok"
}' "$work/first.frames")
[ "$count" = ok ] || fail "the experience page: $count"

# The result's sounds in the mix, cut into hundredths of a second; one holds a tone when its frequency carries
# a third of its energy, and a tone heard again after a twentieth without is a new one. The sample's tones:
# the stamp (bank 0, sound 85) at 1175 Hz, the level-up (sound 44) at 880 Hz, the grade line of the new game's
# character (voices 3204 to 3206) at 784 Hz and its level-up voice (3203) at 698 Hz. Four stamps, the grade's
# line, and the level-up sound (the two levels the battle's experience gains play it close together, under
# the level-up voice, so the two may be heard as one).
heard=$(tail -c +47 "$work/first.wav" | od -An -v -tf4 -w8 | awk '
BEGIN { pi = atan2(0, -1); split("1175 880 784 698", hz, " "); for (k = 1; k <= 4; k++) c[k] = 2 * cos(2 * pi * hz[k] / 48000) }
{
    n = NR - 1; x = $1 + 0
    if (n % 480 == 0) { for (k = 1; k <= 4; k++) { s1[k] = 0; s2[k] = 0 }; e = 0 }
    for (k = 1; k <= 4; k++) { s0 = x + c[k] * s1[k] - s2[k]; s2[k] = s1[k]; s1[k] = s0 }
    e += x * x
    if (n % 480 != 479) next
    w = int(n / 480)
    for (k = 1; k <= 4; k++) {
        if (e < 0.01 || (s1[k] * s1[k] + s2[k] * s2[k] - c[k] * s1[k] * s2[k]) / (240 * e) < 0.3) continue
        if (!(k in last) || w - last[k] > 5) runs[k]++
        last[k] = w
    }
}
END {
    if (runs[1] != 4) { print "the stamp sounds " runs[1] + 0 " times"; exit }
    if (runs[3] < 1) { print "the grade line is not heard"; exit }
    if (runs[2] < 1 || runs[2] > 2) { print "the level-up sound plays " runs[2] + 0 " times"; exit }
    if (runs[4] < 1) { print "the level-up voice is not heard"; exit }
    print "ok"
}')
[ "$heard" = ok ] || fail "the result sounds: $heard"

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
