#!/usr/bin/env bash
# Two new users' runs into the main menu (state 23) along the start-up road of startup_road.txt, run side by
# side in homes of their own. The first sees the menu (its six entries, the locked one dimmed, the story's
# first picture and the first guide), hears the guide's line, moves up to the last entry and quits through
# its question: the run ends with exit code 0 before its frame limit, without the quit question. The second
# starts the story on the fresh record and plays the sample battle: the session start (38) hands over to the
# pre-battle menu (36), whose start leads through the battle start (18) into the battle (11). There the player
# pauses (21 over 11: the pause page with the battle map, the battle's time standing still, no post effects)
# and closes the menu, and the battle runs on with one post-effect pass a frame; a second pause leaves the
# battle: the music stops, the session end (19) follows and the menus come back through the menu loader (29)
# to the main menu, where the run waits for the frame limit's close. Nothing is written. The third plays the same story and then takes the main menu's first
# entry again: with the story started it leads to the top menu (31), and when its pages end, back through 29
# to the main menu (23); from there it opens the collection's character viewer, which shows its preview's
# loading mark, and comes back. The fourth takes the top menu's first command with a second player joining on the
# second pad, and chooses both characters: the session start (38) plays the chosen stage's presentations and
# leads to the pre-battle menu (36).
set -u
here=$(cd "$(dirname "$0")" && pwd)
game="$1"
sample="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset VARNHOLT_INPUT VARNHOLT_STORE VARNHOLT_STORE_LANGUAGE VARNHOLT_DESKTOP VARNHOLT_AUDIO VARNHOLT_FRAMES
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$sample" "$work/tree" || { echo "FAILED: sample content"; exit 1; }
cd "$work/tree"

# Each press counts from the frame in which the game entered the screen's scene state (the scripts' `state`
# lines). The main menu (23) draws its entries from its third frame, and they have slid in a third of a
# second after that. On the pad the hat's 0 is up and 27000 "yes"; button 0 confirms. Up from the first
# entry wraps to the last (quit), whose question (menu text 48, "no" preselected) opens about 45 frames after
# the confirm. The quitting run's frame limit only stops a run that went astray; the others wait for theirs
# in the main menu, with room for a slow machine's loads before it.
up=180
{
    cat "$here/startup_road.txt"
    cat <<SCRIPT
state 23
$up pad0 hat0 0
$((up + 2)) pad0 hat0 centre
$((up + 60)) pad0 button0 down
$((up + 62)) pad0 button0 up
$((up + 180)) pad0 hat0 27000
$((up + 182)) pad0 hat0 centre
$((up + 185)) pad0 button0 down
$((up + 187)) pad0 button0 up
SCRIPT
} > "$work/quit.txt"
# The story: the main menu's first entry leads through the session start (38) to the pre-battle menu (36),
# which opens on its map page, where confirm leads to the top page, and confirm there starts the battle. Its
# loads are done long before, so the battle starts a few frames after the second confirm, behind its title
# card, which the next confirm closes; one more falls into the battle, which takes it as the player's input.
# The battle opens with its opening sequence, which START (the pad's button 7) skips: the screen fades to
# opaque and back in within a second. The battle plays some 500 frames before its win (10 s of play, which a
# loaded machine's longer frame steps pass in fewer frames); in it START pauses, soon after the skip, and
# 50 frames after the pause (21) opened closes it; START pauses again 40 frames later, where up (wrapping)
# reaches the leave entry, confirm asks whether to leave, and left and confirm answer yes; in the save (3)
# right and confirm answer no; back in the menu its answer is asked about, which left and confirm answer yes:
# the battle is left.
close=50
{
    cat "$here/startup_road.txt" "$here/story_road.txt"
    cat <<SCRIPT
300 pad0 button7 down
302 pad0 button7 up
375 pad0 button7 down
377 pad0 button7 up
state 21
$close pad0 button7 down
$((close + 2)) pad0 button7 up
$((close + 40)) pad0 button7 down
$((close + 42)) pad0 button7 up
state 21
30 pad0 hat0 0
32 pad0 hat0 centre
60 pad0 button0 down
62 pad0 button0 up
120 pad0 hat0 27000
122 pad0 hat0 centre
130 pad0 button0 down
132 pad0 button0 up
state 3
120 pad0 hat0 9000
122 pad0 hat0 centre
130 pad0 button0 down
132 pad0 button0 up
state 21
60 pad0 hat0 27000
62 pad0 hat0 centre
70 pad0 button0 down
72 pad0 button0 up
SCRIPT
} > "$work/story.txt"

# The third run: the story's presses, then the main menu's first entry once the menu is back. In the top
# menu, after the new stage's presentation, confirm opens the command column, cancel closes it, and cancel
# again leaves the top menu. Back in the main menu, up twice (wrapping past the first entry to quit) reaches
# the collection (24); down five times on its top page (51) and confirm open the character viewer (57), whose
# preview of the first character shows the loading mark while its model loads; two cancels lead back through
# the menu loader (29) to the main menu.
{
    cat "$work/story.txt"
    printf 'state 23\n300 pad0 button0 down\n302 pad0 button0 up\n'
    printf 'state 31\n240 pad0 button0 down\n242 pad0 button0 up\n'
    printf '300 pad0 button1 down\n302 pad0 button1 up\n360 pad0 button1 down\n362 pad0 button1 up\n'
    printf 'state 23\n300 pad0 hat0 0\n302 pad0 hat0 centre\n330 pad0 hat0 0\n332 pad0 hat0 centre\n'
    printf '390 pad0 button0 down\n392 pad0 button0 up\nstate 24\n'
    for press in 200 220 240 260 280; do printf '%d pad0 hat0 18000\n%d pad0 hat0 centre\n' $press $((press + 2)); done
    printf '340 pad0 button0 down\n342 pad0 button0 up\n'
    printf '600 pad0 button1 down\n602 pad0 button1 up\n700 pad0 button1 down\n702 pad0 button1 up\n'
} > "$work/top.txt"

# The fourth run: the same way into the top menu, with a second pad connected from the start (the game looks
# for its pads once). Confirm opens the command column and confirm again takes key 0, the chosen stage's
# character choice (screen 6), which shows the character's portrait, where START on the second pad lets the second player join. The first player
# opens the character's command column and decides; once the character's voice has played, the second player
# moves to the other character and decides the same way. Both chosen, the session start (38) plays the chosen
# stage's presentation row (the newly opened stage 1: a presentation, an event scene and a comic) and hands
# over to the pre-battle menu (36), where the frame limit closes it. In the comic (15) the fourth face button
# (button 3), once its first page has faded in, switches auto advance on, and the comic's lines go by
# themselves to its end.
{
    sed '/^0 pad0 connect /a 0 pad1 connect 045E:028E' "$work/story.txt"
    printf 'state 23\n300 pad0 button0 down\n302 pad0 button0 up\n'
    printf 'state 31\n240 pad0 button0 down\n242 pad0 button0 up\n300 pad0 button0 down\n302 pad0 button0 up\n'
    printf '420 pad1 button7 down\n422 pad1 button7 up\n'
    printf '480 pad0 button0 down\n482 pad0 button0 up\n540 pad0 button0 down\n542 pad0 button0 up\n'
    printf '700 pad1 hat0 9000\n702 pad1 hat0 centre\n'
    printf '760 pad1 button0 down\n762 pad1 button0 up\n820 pad1 button0 down\n822 pad1 button0 up\n'
    printf 'state 15\n60 pad0 button3 down\n62 pad0 button3 up\n'
} > "$work/choose.txt"

VARNHOLT_HOME="$work/home1" VARNHOLT_FRAMES=3600 VARNHOLT_INPUT="$work/quit.txt" VARNHOLT_CALL_LOG="$work/quit.calls" \
    VARNHOLT_FRAME_LOG="$work/quit.frames" VARNHOLT_AUDIO="wav:$work/quit.wav" "$game" 2>"$work/quit.err" &
quit_run=$!
VARNHOLT_HOME="$work/home2" VARNHOLT_FRAMES=4800 VARNHOLT_INPUT="$work/story.txt" VARNHOLT_CALL_LOG="$work/story.calls" \
    VARNHOLT_FRAME_LOG="$work/story.frames" VARNHOLT_AUDIO="wav:$work/story.wav" "$game" 2>"$work/story.err" &
story_run=$!
VARNHOLT_HOME="$work/home3" VARNHOLT_FRAMES=6600 VARNHOLT_INPUT="$work/top.txt" VARNHOLT_CALL_LOG="$work/top.calls" \
    VARNHOLT_FRAME_LOG="$work/top.frames" VARNHOLT_AUDIO="wav:$work/top.wav" "$game" 2>"$work/top.err" &
top_run=$!
VARNHOLT_HOME="$work/home4" VARNHOLT_FRAMES=6600 VARNHOLT_INPUT="$work/choose.txt" VARNHOLT_CALL_LOG="$work/choose.calls" \
    VARNHOLT_FRAME_LOG="$work/choose.frames" "$game" 2>"$work/choose.err" &
choose_run=$!
wait "$quit_run"
quit_status=$?
wait "$story_run"
story_status=$?
wait "$top_run"
top_status=$?
wait "$choose_run"
choose_status=$?

# The quit run: "yes" to the question closes the window at once, in the main menu.
[ "$quit_status" -eq 0 ] || { fail "the quitting run exited $quit_status"; cat "$work/quit.err"; }
tail -n 1 "$work/quit.err" | grep -Eq '^VARNHOLT: [0-9]+ frames presented, last state 23, ended: the window was closed \(exit code 0\)$' ||
    fail "the quitting run did not end by its close: $(tail -n 1 "$work/quit.err")"
presented=$(tail -n 1 "$work/quit.err" | sed -n 's/^VARNHOLT: \([0-9]*\) frames.*/\1/p')
[ "${presented:-3601}" -lt 3600 ] || fail "the quitting run ran to its frame limit"
if grep -qF 'Quit game and return to Windows?' "$work/quit.err"; then fail "the quitting run asked the quit question"; fi
[ "$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/quit.calls" | tail -n 1)" = 23 ] ||
    fail "the quitting run left the main menu"
# After a story battle and its way back to the main menu, the effect pool holds at shutdown what it held at
# start: every effect, slot and table of the battle and of the menus was given back.
grep -qE '^effect pool: ([0-9]+) bytes in use at start, \1 at the end$' "$work/story.calls" ||
    fail "the story run's effect pool is not back at its start: $(grep '^effect pool:' "$work/story.calls")"

# The main menu's sprite sheet lays entry i out at ((i mod 16) x 32, (i / 16) x 64), 32 x 64. Entry sprites
# 0 to 5 sit at their boxes of 416 x 96; a locked mode's entry is drawn again in black at alpha 0x99. A new
# record has every mode but the second. Behind them the story's first picture (3549, the only one of a
# fresh record, so no other replaces it): its 1024 x 1024 texture as a 640 x 640 square and a 912 x 720 view.
# Beside them guide 0: its portrait is sprite 22 + 0.
first=$(awk '/ size=512x512 / && / src=0,0,32,64 / { split($1, f, "="); print f[2]; exit }' "$work/quit.frames")
if [ -z "$first" ]; then
    fail "no frame shows the main menu's entries"
else
    shown=$((first + 60))
    menu=$(awk -v frame="$shown" -v first="$first" -v up="$((first - 3 + up))" '
function box(x, y) { return (x - 0.5) "," (y - 0.5) "," (x + 415.5) "," (y + 95.5) }
BEGIN {
    split("79,94 94,173 71,251 121,330 98,408 71,491", at, " ")
    for (p = 1; p <= 6; p++) { split(at[p], xy, ","); rect[p - 1] = box(xy[1], xy[2]) }
}
{
    delete f
    for (i = 1; i <= NF; i++) { eq = index($i, "="); f[substr($i, 1, eq - 1)] = substr($i, eq + 1) }
    n = f["frame"] + 0
    if (n >= first && n < up && f["size"] == "1024x1024") pictures[f["tex"]] = 1
    if (n != frame) next
    for (p = 0; p < 6; p++) {
        if (f["rect"] != rect[p] || f["src"] != (p * 32) ",0,32,64") continue
        if (f["color"] == "ffffffff") drawn[p] = 1
        else if (f["color"] == "99000000") dimmed[p] = 1
    }
    if (f["size"] == "1024x1024" && f["src"] == "0,0,640,640" && f["rect"] == "572.5,32.5,1212.5,672.5") square = 1
    if (f["size"] == "1024x1024" && f["src"] == "0,0,912,720" && f["rect"] == "367.5,-0.5,1279.5,719.5") view = 1
    if (f["src"] == "192,64,32,64" && f["rect"] == "1049.5,534.5,1161.5,614.5") portrait = 1
}
END {
    for (p = 0; p < 6; p++) {
        if (!(p in drawn)) { print "entry " p " is not drawn"; exit }
        if ((p in dimmed) != (p == 1)) { print "entry " p (p in dimmed ? " is" : " is not") " dimmed"; exit }
    }
    if (!square || !view) { print "the picture is not drawn as square and view"; exit }
    count = 0
    for (t in pictures) count++
    if (count != 1) { print count " pictures were shown"; exit }
    if (!portrait) { print "guide 0 is not shown"; exit }
    print "ok"
}' "$work/quit.frames")
    [ "$menu" = ok ] || fail "the main menu at frame $shown: $menu"
fi

# The guide's line (voice 3462, the sample's 587 Hz tone of half a second) plays 72 frames of game time after
# the menu opens. The mix is cut into hundredths of a second; one holds the line when 587 Hz carries half its
# energy, and a sound effect (the title's press, the move up) starts with one four times as loud as the
# music, after a tenth without. The line must fall between the two. A busy machine presents frames late, and
# the game's step follows the clock then; and it starves the mixer now and then, so that the mix falls behind
# the frames over seconds. The line is therefore placed by the mix's time back from the move up, which comes
# `up` frames after the menu was entered, three frames before it drew its entries, and that time is turned
# into frames at the run's own pace: the whole mix's hundredths over the frames the run presented (5/3 on a
# machine that keeps 60 frames a second). A machine that kept fewer frames took longer steps, which pass the
# line's 72 frames of game time in fewer frames: the window's low end comes down by as much.
if [ -n "$first" ] && [ -s "$work/quit.wav" ]; then
    voice=$(tail -c +47 "$work/quit.wav" | od -An -v -tf4 -w8 | awk -v up="$((up - 3))" -v frames="${presented:-0}" '
BEGIN { pi = atan2(0, -1); c = 2 * cos(2 * pi * 587 / 48000); tone = -1; quiet = 10 }
{
    n = NR - 1; x = $1 + 0
    if (n % 480 == 0) { s1 = 0; s2 = 0; e = 0 }
    s0 = x + c * s1 - s2; s2 = s1; s1 = s0; e += x * x
    if (n % 480 != 479) next
    w = int(n / 480)
    if (e > 0.1 && (s1 * s1 + s2 * s2 - c * s1 * s2) / (240 * e) > 0.5) {
        if (tone < 0) tone = w
        heard++
        next
    }
    if (e > 8) {
        if (quiet >= 10) { if (tone < 0) before = w; else if (after == "") after = w }
        quiet = 0
    } else quiet++
}
END {
    if (tone < 0) { print "the line is not heard"; exit }
    tenths = int(heard / 10 + 0.5)
    if (tenths < 3 || tenths > 7) { print "the line sounds for " tenths " tenths"; exit }
    if (before == "" || after == "") { print "no sound effect around the line"; exit }
    pace = frames > 0 ? NR / 480 / frames : 5 / 3
    at = up - (after - tone) / pace
    scale = 5 / 3 / pace
    if (scale > 1) scale = 1
    if (at < 60 * scale || at > 120) { printf "the line starts about %d frames after the menu opens (the run kept %.2f hundredths of mix a frame)\n", at, pace; exit }
    print "ok"
}')
    [ "$voice" = ok ] || fail "the guide's line: $voice"
else
    fail "the quitting run left no frame log or WAV file"
fi

# The story run: the first entry on a fresh record starts the session (38) and goes through the pre-battle
# menu (36) into the sample battle (11), which is paused twice (21) and left by the second pause; the session
# end (19) leads back through the menu loader (29) to the main menu, where the run waits for its close.
# Nothing was saved: the documents folder stays empty.
[ "$story_status" -eq 0 ] || { fail "the story run exited $story_status"; cat "$work/story.err"; }
tail -n 1 "$work/story.err" | grep -Eq '^VARNHOLT: [0-9]+ frames presented, last state 23, ended: the frame limit closed the window \(exit code 0\)$' ||
    fail "the story run did not end in state 23: $(tail -n 1 "$work/story.err")"
grep -q 'Quit game and return to Windows? -> Yes' "$work/story.err" || fail "the story run's close was not answered Yes"
road=$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/story.calls" | tail -n 14 | tr '\n' ' ')
[ "$road" = "23 38 36 18 11 21 11 21 3 21 11 19 29 23 " ] ||
    fail "the story run did not go 23 38 36 18 11 21 11 21 3 21 11 19 29 23: $(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/story.calls" | tr '\n' ' ')"
[ -z "$(ls -A "$work/home2/Documents" 2>/dev/null)" ] || fail "the story run wrote into the documents folder"
# The story battle fights: the computer's squads near the players come onto the field, and over the battle
# units launch attacks from their motions (the count the session end writes). Whether an attack also lands,
# and a struck unit reacts, before the run leaves the battle some two seconds into its play depends on how
# the fights fall, which the machine's load moves: the battle-run tests check hits and reactions on stepped
# frames.
for count in BattleActionLaunches; do
    n=$(sed -n "s/^lifecycle: $count //p" "$work/story.calls" | tail -n 1)
    [ "${n:-0}" -gt 0 ] 2>/dev/null || fail "the story battle's $count: ${n:-not written}"
done

# The pauses in the frame log. The battle shows as its scene, a 1280 x 720 target drawn over the screen; the
# pause page draws the battle map's frame (the 400 x 400 sprite 352,192 of the banner set) and the time the
# battle has left in 24-pixel digits at y 54. Each pause is a run of frames with the page and without the
# scene; its time stays the same throughout (the battle stands still) and the second shows less time left
# than the first (the battle ran between them). The first closes at its close press, `close` frames after the
# pause was entered, a frame before its page shows: the page stays on for the menu's sixteen closing frames
# and the scene follows at once.
if [ -s "$work/story.frames" ]; then
    pauses=$(awk -v closed="$close" '
{
    split($1, f, "="); n = f[2] + 0
    if (n != frame) { end_frame(); frame = n; scene = 0; page = 0; digits = "" }
    if (/ size=1280x720 /) scene = 1
    if (/ src=352,192,32,64 / && / rect=743.5,89.5,1143.5,489.5 /) page = 1
    if (/ tex=24 / && / rect=[0-9.]*,53.5,[0-9.]*,77.5 /) digits = digits " " $4 $6
}
function end_frame() {
    if (!played && scene) played = 1
    if (!played) return
    if (page && !scene) {
        if (!inside) { count++; start[count] = frame; time[count] = digits; inside = 1 }
        if (digits != time[count]) moved[count] = 1
        last[count] = frame
        return
    }
    if (inside && scene && count == 1) resumed = frame
    inside = 0
}
END {
    end_frame()
    if (count != 2) { print count + 0 " pauses show the page"; exit }
    for (i = 1; i <= 2; i++) {
        if (time[i] == "") { print "pause " i " shows no time"; exit }
        if (i in moved) { print "the time moves in pause " i; exit }
    }
    if (time[1] == time[2]) { print "the battle did not run between the pauses"; exit }
    shut = start[1] - 1 + closed
    if (last[1] < shut + 16 || last[1] > shut + 40) { print "the first pause ends at " last[1] " after its close at " shut; exit }
    if (resumed != last[1] + 1) { print "the battle does not follow the first pause at once"; exit }
    print "ok"
}' "$work/story.frames")
    [ "$pauses" = ok ] || fail "the story run's pauses: $pauses"
    # The battle's post effects: one full-screen pass a frame (a strip of two triangles) reading the battle's
    # scene target, in every frame that shows the scene; none in a frame that shows the pause page without it.
    posts=$(awk '
{
    split($1, f, "="); n = f[2] + 0
    if (n != frame) { end_frame(); frame = n; scene = 0; page = 0; passes = 0 }
    if (/ quad=/ && / size=1280x720 /) scene = 1
    if (/ src=352,192,32,64 / && / rect=743.5,89.5,1143.5,489.5 /) page = 1
    if (/ kind=plain type=5 prims=2 / && / size=1280x720 /) passes++
}
function end_frame() {
    if (scene) { shown++; if (passes != 1) { bad = frame " shows the scene with " passes + 0 " post passes"; } }
    if (page && !scene) { paused++; if (passes != 0) { bad = frame " shows the pause with " passes " post passes" } }
}
END {
    end_frame()
    if (bad != "") { print "frame " bad; exit }
    if (!shown || !paused) { print shown + 0 " scene frames, " paused + 0 " paused ones"; exit }
    print "ok"
}' "$work/story.frames")
    [ "$posts" = ok ] || fail "the story run's post effects: $posts"
    # The battle's units: every frame that shows the scene before the first pause draws the player's unit
    # into the scene's target, its drawn part (the sample quad and its two cloth sheets) through the
    # character shaders with depth writes; the view's shadow pass draws the same primitives of the unit's
    # shadow model into the shadow map (a depth texture) before.
    units=$(awk '
{
    split($1, f, "="); n = f[2] + 0
    if (n != frame) { end_frame(); frame = n; scene = 0; page = 0; delete drawn; delete casters }
    if (/ quad=/ && / size=1280x720 /) { scene = 1; split($0, t, " tex="); split(t[2], s, " "); target = s[1] }
    if (/ src=352,192,32,64 / && / rect=743.5,89.5,1143.5,489.5 /) page = 1
    if (/ kind=indexed type=4 prims=2 verts=4 / && / zwrite=1 / && / vs=1 ps=1/) {
        split($0, t, " target="); split(t[2], s, " ")
        drawn[s[1]]++
        if (/ zbuf=/) casters[s[1]]++
    }
}
function end_frame() {
    if (scene) played = 1
    if (played && page && !scene) paused = 1
    if (paused || !scene) return
    # The first frame of the battle comes before any unit has its pose.
    if (++shown == 1) return
    cast = 0
    for (c in casters) if (c != target) cast += casters[c]
    if (drawn[target] < 3) { bad = frame " draws " drawn[target] + 0 " unit primitives into the scene target" }
    else if (cast < 3) { bad = frame " draws " cast " unit primitives into the shadow map" }
}
END {
    end_frame()
    if (bad != "") { print "frame " bad; exit }
    if (shown < 2) { print "no scene frame before the pause"; exit }
    print "ok"
}' "$work/story.frames")
    [ "$units" = ok ] || fail "the story run's units: $units"
    # The stage's area effect: the player starts in the stage's first area, whose own effect (the sample
    # fountain) plays where the player stands. Once its first sprites show, every frame that shows the scene
    # before the first pause draws them (additive quads of a 4 x 4 effect texture, depth-tested without depth
    # writes) into the scene's target in one run, its layer drawn once; only the frame in which the pause
    # opens shows the scene without them (the world stands still, so no layer is filled). A frame that shows
    # the pause page without the scene draws none. The frame play starts, the opening puts the view on the
    # follow camera, the character's distance behind the player, so the fountain stays in sight.
    effects=$(awk '
{
    split($1, f, "="); n = f[2] + 0
    if (n != frame) { end_frame(); frame = n; scene = 0; page = 0; count = 0; delete into; runs = 0; previous = -2 }
    if (/ quad=/ && / size=1280x720 /) { scene = 1; split($0, t, " tex="); split(t[2], s, " "); target = s[1] }
    if (/ src=352,192,32,64 / && / rect=743.5,89.5,1143.5,489.5 /) page = 1
    if (/ kind=plain type=5 prims=2 verts=4 / && / size=4x4 / && / ztest=4 zwrite=0 / && !/ blend=off /) {
        split($2, d, "="); i = d[2] + 0
        if (i != previous + 1) runs++
        previous = i
        split($0, t, " target="); split(t[2], s, " "); into[s[1]]++
        count++
    }
}
function end_frame() {
    if (scene) played = 1
    if (!played) return
    if (page && !scene) {
        paused++
        missing = ""
        if (count != 0 && bad == "") bad = frame " draws " count " effect sprites in the pause"
        return
    }
    if (!scene || paused) return
    if (into[target] > 0) {
        if (missing != "" && bad == "") bad = missing " shows the scene without the area effect"
        if (!started) started = frame
        shown++
        if ((runs != 1 || into[target] != count) && bad == "") bad = frame " draws its effect sprites in " runs " runs"
    } else if (started) {
        missing = frame
    }
}
END {
    end_frame()
    if (bad != "") { print "frame " bad; exit }
    if (shown < 2 || !paused) { print shown + 0 " frames show the area effect, " paused + 0 " the pause"; exit }
    print "ok"
}' "$work/story.frames")
    [ "$effects" = ok ] || fail "the story run's area effect: $effects"
    # The battle's opening: the scene shows uncovered, then the first START skips the opening, which fades
    # the screen to opaque over the scene (the fade's cover, an untextured quad from the screen's origin at
    # depth 0, opaque black); the battle state then fades it back in, so that scene frames after it, before
    # the first pause, show it uncovered. The pre-battle menu draws the pause page's sprite too: frames before
    # the scene first shows do not count.
    opening=$(awk '
{
    split($1, f, "="); n = f[2] + 0
    if (n != frame) { end_frame(); frame = n; scene = 0; page = 0; cover = 0 }
    if (/ quad=/ && / size=1280x720 /) scene = 1
    if (/ src=352,192,32,64 / && / rect=743.5,89.5,1143.5,489.5 /) page = 1
    if (/ quad=[0-9]+ rect=-0\.5,-0\.5,/ && / depth=0 / && / tex=none / && / color=ff000000 /) cover = 1
}
function end_frame() {
    if (scene) played = 1
    if (!played) return
    if (page && !scene) paused = 1
    if (paused || !scene) return
    if (cover) { if (seen && !opaque) opaque = frame }
    else if (!seen) seen = frame
    else if (opaque && !after) after = frame
}
END {
    end_frame()
    if (!seen) { print "no scene frame before the pause"; exit }
    if (!opaque) { print "no scene frame after " seen " and before the pause is covered opaque"; exit }
    if (!after) { print "the screen stays covered from frame " opaque; exit }
    print "ok"
}' "$work/story.frames")
    [ "$opening" = ok ] || fail "the story run's opening: $opening"
    # The textures the program holds (each frame's `textures=` line). The way into the battle loads the
    # stage's, its texture among them, and the session end lets them go: once the battle's scene is gone,
    # the menus load again and hold, until the main menu adds what a started story shows, the count the
    # main menu held longest before the story (its pictures arrive from background reads, so the first
    # frames after its entries show may still lack one).
    textures=$(awk '
/ textures=/ { split($1, f, "="); split($2, t, "="); count[f[2] + 0] = t[2] + 0; if (f[2] + 0 > frames) frames = f[2] + 0; next }
/ size=512x512 / && / src=0,0,32,64 / { split($1, f, "="); menu[f[2] + 0] = 1 }
/ size=1280x720 / { split($1, f, "="); scene[f[2] + 0] = 1 }
END {
    for (n = 0; n <= frames; n++) {
        if (menu[n] && firstMenu == "") firstMenu = n
        if (scene[n]) { if (firstScene == "") firstScene = n; lastScene = n }
        if (menu[n] && lastScene != "" && back == "") back = n
    }
    if (firstMenu == "" || firstScene == "" || back == "") { print "no main menu, battle and main menu again"; exit }
    # The main menu frames end where the way into the story lets their textures go.
    for (n = firstMenu + 1; n < firstScene && count[n] * 2 >= count[firstMenu]; n++) {
        run = count[n] == count[n - 1] ? run + 1 : 1
        if (run > longest) { longest = run; before = count[n] }
    }
    run = 0
    longest = 0
    most = 0
    for (n = firstScene; n <= lastScene; n++) if (count[n] > most) most = count[n]
    if (most == 0) { print "the battle holds no textures"; exit }
    # The count the frames between the battle and the main menu hold longest.
    for (n = lastScene + 1; n < back; n++) {
        run = count[n] == count[n - 1] ? run + 1 : 1
        if (run > longest) { longest = run; held = count[n] }
    }
    if (held != before) { print "the menus come back holding " held " textures, the main menu held " before; exit }
    print "ok"
}' "$work/story.frames")
    [ "$textures" = ok ] || fail "the story run's textures: $textures"
else
    fail "the story run left no frame log"
fi

# The pre-battle menu starts the battle's music (track 1, the sample's Ogg stream: a tone of 294 Hz) and the
# battle plays it on, through its pauses; before it the title's music (349 Hz) sounds in the main menu. The
# mix is cut into tenths of a second; a tenth holds a tone when it carries half the tenth's energy. After the
# title's tone the battle's must hold at least five seconds (the menu and the battle take more than ten); once
# the battle is left it stops, and the main menu's music comes back for at least a second.
if [ -s "$work/story.wav" ]; then
    music=$(tail -c +47 "$work/story.wav" | od -An -v -tf4 -w8 | awk '
BEGIN { pi = atan2(0, -1); cb = 2 * cos(2 * pi * 294 / 48000); ct = 2 * cos(2 * pi * 349 / 48000) }
{
    n = NR - 1; x = $1 + 0
    if (n % 4800 == 0) { b1 = b2 = t1 = t2 = 0; e = 0 }
    b0 = x + cb * b1 - b2; b2 = b1; b1 = b0
    t0 = x + ct * t1 - t2; t2 = t1; t1 = t0
    e += x * x
    if (n % 4800 != 4799 || e < 1) next
    if ((b1 * b1 + b2 * b2 - cb * b1 * b2) / (2400 * e) > 0.5) {
        if (!title) early++
        else if (back) late++
        else battle++
    } else if ((t1 * t1 + t2 * t2 - ct * t1 * t2) / (2400 * e) > 0.5) {
        if (battle) back++
        else title++
    }
}
END {
    if (!title) { print "the title music is not heard"; exit }
    if (early) { print "the battle music is heard before the title music"; exit }
    if (battle < 50) { print "the battle music sounds for " battle + 0 " tenths"; exit }
    if (back < 10) { print "the menu music comes back for " back + 0 " tenths"; exit }
    if (late) { print "the battle music is heard after the menus came back"; exit }
    print "ok"
}')
    [ "$music" = ok ] || fail "the story run's music: $music"
else
    fail "the story run left no WAV file"
fi

# The third run: back in the main menu after the story's battle, the first entry leads to the top menu (31),
# which stays until its cancel; the menu loader (29) then leads back to the main menu (23), where the frame
# limit closes it.
[ "$top_status" -eq 0 ] || { fail "the top menu run exited $top_status"; cat "$work/top.err"; }
tail -n 1 "$work/top.err" | grep -Eq '^VARNHOLT: [0-9]+ frames presented, last state 23, ended: the frame limit closed the window \(exit code 0\)$' ||
    fail "the top menu run did not end in state 23: $(tail -n 1 "$work/top.err")"
top_road=$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/top.calls" | tail -n 10 | tr '\n' ' ')
[ "$top_road" = "11 19 29 23 31 29 23 24 29 23 " ] ||
    fail "the top menu run did not go 31 29 23 24 29 23 from the main menu: $(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/top.calls" | tr '\n' ' ')"

# While the command column stands open, its panel is drawn at (420, 159) and its icons from the first
# family's strip 3 (48-pixel rows) one under the other, 52 px apart, in key order: with no companion met
# yet, icons 41, 46, 47, 45, 42 and 48 (each image 36 px right of its item at x 434, 14 px above it).
if [ -s "$work/top.frames" ]; then
    column=$(awk '
    / rect=419.5,158.5,/ { panel[$1] = 1 }
    / size=64x1024 / && / rect=469.5,/ {
        split($4, r, "[=,]"); split($6, q, "[=,]")
        key = $1 SUBSEP r[3]
        if (!(key in seen)) { seen[key] = 1; icons[$1] = icons[$1] " " (r[3] + 0.5) ":" q[3] / 48 + 41 }
    }
    END {
        want = " 156:41 208:46 260:47 312:45 364:42 416:48"
        for (f in panel) if (icons[f] == want) { print "ok"; exit }
        for (f in panel) { print "icons" icons[f]; exit }
        print "no column"
    }' "$work/top.frames")
    [ "$column" = ok ] || fail "the top menu's command column: $column"
    # The viewer's loading mark: the UI atlas's caption (its 32 x 28 cell at (32, 308)) stretched to 368 x 48
    # at (689, 339), where the preview's model will stand.
    grep -q ' rect=688\.5,338\.5,1056\.5,386\.5 .* src=32,308,32,28 ' "$work/top.frames" ||
        fail "the character viewer shows no loading mark for its preview"
else
    fail "the top menu run left no frame log"
fi

# The fourth run: from the top menu through the character choice to the session start, which plays stage 1's
# presentation (37), event scene (14) and comic (15) between its steps, then to the pre-battle menu (36).
[ "$choose_status" -eq 0 ] || { fail "the character choice run exited $choose_status"; cat "$work/choose.err"; }
tail -n 1 "$work/choose.err" | grep -Eq '^VARNHOLT: [0-9]+ frames presented, last state 36, ended: the frame limit closed the window \(exit code 0\)$' ||
    fail "the character choice run did not end in state 36: $(tail -n 1 "$work/choose.err")"
choose_road=$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/choose.calls" | tail -n 12 | tr '\n' ' ')
[ "$choose_road" = "19 29 23 31 38 37 38 14 38 15 38 36 " ] ||
    fail "the character choice run did not go 31 38 37 38 14 38 15 38 36 from the main menu: $(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/choose.calls" | tr '\n' ' ')"

# The second player's indicator, drawn from the UI atlas at y 54 to 86 and out to x 1159: the pulsing "may
# join" sprite (185, from x 903) until START on the second pad, then "joined" (186, from x 979), and once the
# first player has decided, "fixed" (184, in the same place) while the second chooses.
if [ -s "$work/choose.frames" ]; then
    indicator=$(awk '
    / rect=902\.5,53\.5,1158\.5,85\.5 / && / src=288,308,32,28 / { s = "185" }
    / rect=978\.5,53\.5,1158\.5,85\.5 / && / src=320,308,32,28 / { s = "186" }
    / rect=978\.5,53\.5,1158\.5,85\.5 / && / src=256,308,32,28 / { s = "184" }
    s != "" { if (s != last) { order = order " " s; last = s } s = "" }
    END { print order == " 185 186 184" ? "ok" : "sprites" order }' "$work/choose.frames")
    [ "$indicator" = ok ] || fail "the second player's indicator: $indicator"
    # The chosen character's large portrait, faded in and settled: its 672 x 704 picture at x 610, opaque.
    grep -q ' rect=609\.5,-0\.5,1281\.5,703\.5 .* src=0,0,672,704 .* color=ffffffff ' "$work/choose.frames" ||
        fail "the character choice shows no portrait"
else
    fail "the character choice run left no frame log"
fi

if [ "$failures" -eq 0 ]; then echo "main menu runs: all cases behave"; fi
[ "$failures" -eq 0 ]
