#!/usr/bin/env bash
# Boots the real program headless on the sample content, as a new user's run would, and checks how it ends:
# a scripted run answers the start-up save check's questions (declining save data), sees the start-up
# pictures and movies and the title, and waits in the main menu (state 23) until the window closes; it starts
# and releases its systems in order, closes with exit code 0 and says in its last line what it did, leaving
# the settings in the registry file, a new game's record, an empty documents folder and the title music's
# tone in its 48 kHz stereo float WAV mix; a second start while the first runs says so and exits 0 at once; a bad
# setting, a bad input script, a damaged or a missing archive ends start-up with 1 and one line that says
# what failed, as does a missing UI file (the font, the menu backdrop), sound file, character shader file,
# character shader table file or post-effect file or a machine without sound; a German run reads the German
# UI files; a short run whose sound goes to a WAV file leaves silence.
# The program needs none of the movie decoders' libraries to start: they load with the first movie.
set -u
here=$(cd "$(dirname "$0")" && pwd)
game="$1"
sample="$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export VARNHOLT_HOME="$work/home"
unset VARNHOLT_INPUT VARNHOLT_STORE VARNHOLT_STORE_LANGUAGE VARNHOLT_DESKTOP VARNHOLT_AUDIO VARNHOLT_FRAMES
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

if readelf -d "$game" | grep -qE 'NEEDED.*\[lib(avformat|avcodec|avutil|swscale|swresample)\.'; then
    fail "the program needs the movie decoders' libraries at start"
fi

"$sample" "$work/tree" || { echo "FAILED: sample content"; exit 1; }
cp -a "$work/tree" "$work/cases"
cd "$work/tree"

# A WAV file of the sound device's mix. Its head: format 3 (float) at 20, 2 channels, 48000 Hz, 32 bits at 34,
# then the data's size at 42.
u16() { od -An -tu2 -j "$2" -N 2 "$1" | tr -d ' '; }
u32() { od -An -tu4 -j "$2" -N 4 "$1" | tr -d ' '; }
wav_ok() {
    local file="$1" what="$2"
    [ -f "$file" ] || { fail "$what was not written"; return 1; }
    local size head data
    size=$(stat -c %s "$file")
    head="$(head -c 4 "$file")$(tail -c +9 "$file" | head -c 8) $(u16 "$file" 20) $(u16 "$file" 22) $(u32 "$file" 24) $(u16 "$file" 34)"
    [ "$head" = "RIFFWAVEfmt  3 2 48000 32" ] || { fail "$what is not 48 kHz stereo float: $head"; return 1; }
    data=$(u32 "$file" 42)
    [ "$data" -gt 0 ] && [ "$data" -eq $((size - 46)) ] || { fail "$what: its data ($data bytes) does not fill it ($size bytes)"; return 1; }
}

# A new user's start, up to the title's press (startup_road.txt, whose notes tell why its answers are spaced
# out as they are); the run then waits in the main menu.
cp "$here/startup_road.txt" "$work/input.txt"

wav="$work/sound.wav"
VARNHOLT_FRAMES=2900 VARNHOLT_INPUT="$work/input.txt" VARNHOLT_CALL_LOG="$work/calls.txt" VARNHOLT_FRAME_LOG="$work/frames.txt" \
    VARNHOLT_AUDIO="wav:$wav" "$game" 2>"$work/first.err" &
first=$!
# The first instance answers a second start's question once it presents frames: before, its start-up sets up
# its heaps under their lock, which under the sanitizers on a busy machine takes longer than a second start
# waits for an answer. It presents its first frame within a minute however busy the machine.
for _ in $(seq 1 1200); do [ -s "$work/frames.txt" ] && break; sleep 0.05; done
VARNHOLT_FRAMES=5 "$game" 2>"$work/second.err"
[ $? -eq 0 ] || fail "a second start did not exit 0"
grep -q 'ended: another instance is running' "$work/second.err" || fail "a second start did not say why it ended"

# While the scripted run goes on, the starts that cannot go on, each a short run in a copy of the tree and a
# home of their own.
cd "$work/cases"
export VARNHOLT_HOME="$work/cases-home"
printf '0 pad0 shake 1\n' > "$work/bad.txt"
VARNHOLT_FRAMES=5 VARNHOLT_INPUT="$work/bad.txt" "$game" 2>"$work/bad.err"
status=$?
[ "$status" -eq 1 ] || fail "a bad input script exited $status, not 1"
grep -q 'bad.txt:1:' "$work/bad.err" || fail "the bad script line was not reported"

# The UI's font and sets are entries of archive C. An entry is taken out of the tree by zeroing its two sizes
# in the archive's header: the entry of id i lies at 16 + 16 (i - 3538), its sizes 8 bytes into it.
archive_c=LINKDATA_DX9/LINKDATA_EU_OS_EUNA.C
cp "$archive_c" "$work/archive.c"
empty_entry() {
    printf '\0\0\0\0\0\0\0\0' | dd of="$archive_c" bs=1 seek=$((16 + 16 * ($1 - 3538) + 8)) conv=notrunc status=none
}
# Without the English atlas's layout (3570) a German run starts on the German files (3647/3648, 3649/3650,
# 3661/3662); an English one does not.
empty_entry 3570
VARNHOLT_FRAMES=5 VARNHOLT_STORE=1 VARNHOLT_STORE_LANGUAGE=german "$game" 2>/dev/null
status=$?
[ "$status" -eq 0 ] || fail "a German run without the English atlas exited $status, not 0"
VARNHOLT_FRAMES=5 "$game" 2>/dev/null
status=$?
[ "$status" -eq 1 ] || fail "an English run without its atlas exited $status, not 1"
cp "$work/archive.c" "$archive_c"
empty_entry 3538
VARNHOLT_FRAMES=5 "$game" 2>/dev/null
status=$?
[ "$status" -eq 1 ] || fail "a tree without the font (3538) exited $status, not 1"
cp "$work/archive.c" "$archive_c"
# Nor without the menu backdrop (3563), the first file UI start-up reads.
empty_entry 3563
VARNHOLT_FRAMES=5 "$game" 2>"$work/backdrop.err"
status=$?
[ "$status" -eq 1 ] || fail "a tree without the menu backdrop (3563) exited $status, not 1"
tail -n 1 "$work/backdrop.err" | grep -qF 'ended: start-up failed: the UI system could not start' ||
    fail "a tree without the menu backdrop did not say so: $(tail -n 1 "$work/backdrop.err")"
cp "$work/archive.c" "$archive_c"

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
expect_refused "a machine without sound" "no valid sound device" VARNHOLT_AUDIO=none
grep -qF '[message box] VARNHOLT: No valid sound devices found.' "$work/refused.err" ||
    fail "a machine without sound was not told so"

# The first 30 frames play nothing, so the mastering output of so short a run is silence.
short_wav="$work/short.wav"
VARNHOLT_FRAMES=30 VARNHOLT_AUDIO="wav:$short_wav" "$game" 2>/dev/null
status=$?
[ "$status" -eq 0 ] || fail "a short run into a WAV file exited $status, not 0"
if wav_ok "$short_wav" "the short run's WAV file"; then
    [ "$(tail -c +47 "$short_wav" | tr -d '\0' | wc -c)" -eq 0 ] || fail "the short run's WAV file holds sound, not silence"
fi

cp LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A "$work/"
truncate -s 1000 LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A
expect_refused "a damaged archive" "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A: damaged"
cp "$work/LINKDATA_EU_OS_EUNA.A" LINKDATA_DX9/

# Without common sound bank 0's data (2541, archive A, whose entries lie as archive C's from id 0) the sound
# system cannot start: start-up ends with 1 and says so, and the player sees no sound-device box.
printf '\0\0\0\0\0\0\0\0' |
    dd of=LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A bs=1 seek=$((16 + 16 * 2541 + 8)) conv=notrunc status=none
expect_refused "a tree without sound bank 2541" "the sound banks could not be loaded"
if grep -qF 'No valid sound devices found.' "$work/refused.err"; then
    fail "a tree without sound bank 2541 showed the sound-device box"
fi
cp "$work/LINKDATA_EU_OS_EUNA.A" LINKDATA_DX9/

# Nor without character shader archive 2230 (archive A): the character shaders cannot all be made, and the
# line names the file.
printf '\0\0\0\0\0\0\0\0' |
    dd of=LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A bs=1 seek=$((16 + 16 * 2230 + 8)) conv=notrunc status=none
# The game systems start after the sound, so the run is given the frames to get there.
expect_refused "a tree without character shader 2230" "the character shader file 2230 could not be loaded" \
    VARNHOLT_FRAMES=20000
cp "$work/LINKDATA_EU_OS_EUNA.A" LINKDATA_DX9/

# Nor without the character shader tables' file 24 (archive A), read after the draw manager's set-up.
printf '\0\0\0\0\0\0\0\0' |
    dd of=LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A bs=1 seek=$((16 + 16 * 24 + 8)) conv=notrunc status=none
expect_refused "a tree without character shader table 24" "the character shader table file 24 could not be loaded" \
    VARNHOLT_FRAMES=20000
cp "$work/LINKDATA_EU_OS_EUNA.A" LINKDATA_DX9/

# Nor without the post-effect file (2195, archive A): the game's systems cannot start. They start after the
# boot state's first frames, so this run's frame limit leaves room for them; it ends as soon as they fail.
printf '\0\0\0\0\0\0\0\0' |
    dd of=LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A bs=1 seek=$((16 + 16 * 2195 + 8)) conv=notrunc status=none
expect_refused "a tree without post-effect file 2195" "the post effects could not be loaded" VARNHOLT_FRAMES=3000
cp "$work/LINKDATA_EU_OS_EUNA.A" LINKDATA_DX9/

# Nor without the stage placement markers (14595, archive D, whose entries lie from id 14594): the game
# database's start-up load fails.
archive_d=LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D
cp "$archive_d" "$work/archive.d"
printf '\0\0\0\0\0\0\0\0' | dd of="$archive_d" bs=1 seek=$((16 + 16 * (14595 - 14594) + 8)) conv=notrunc status=none
expect_refused "a tree without the placement markers 14595" "the game database could not be loaded" VARNHOLT_FRAMES=20000
cp "$work/archive.d" "$archive_d"

# Nor without the effect shader archive (5215, archive C): the effect manager cannot start.
empty_entry 5215
expect_refused "a tree without effect shader 5215" "the effect files could not be loaded" VARNHOLT_FRAMES=3000
cp "$work/archive.c" "$archive_c"

# Nor without the voice index (12913, archive C): the line names it, and there is no sound-device box either.
empty_entry 12913
expect_refused "a tree without voice index 12913" "the voice index could not be loaded"
if grep -qF 'No valid sound devices found.' "$work/refused.err"; then
    fail "a tree without voice index 12913 showed the sound-device box"
fi
cp "$work/archive.c" "$archive_c"

# Nor without the music link file: the music player cannot start, and again no sound-device box.
mv FILE_DX9/SOUND/BGM/BGMLink.g1l "$work/"
expect_refused "a tree without the music link file" "the music link file could not be loaded"
if grep -qF 'No valid sound devices found.' "$work/refused.err"; then
    fail "a tree without the music link file showed the sound-device box"
fi
mv "$work/BGMLink.g1l" FILE_DX9/SOUND/BGM/

mv LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D "$work/"
expect_refused "a missing archive" "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D: no such file"
cd "$work/tree"
export VARNHOLT_HOME="$work/home"

wait "$first"
status=$?
[ "$status" -eq 0 ] || { fail "the scripted run exited $status"; cat "$work/first.err"; }
tail -n 1 "$work/first.err" | grep -Eq '^VARNHOLT: [0-9]+ frames presented, last state 23, ended: the frame limit closed the window \(exit code 0\)$' ||
    fail "the scripted run did not end with its summary: $(tail -n 1 "$work/first.err")"
grep -q '"Resolution"=dword:' "$VARNHOLT_HOME/registry.txt" || fail "the settings were not written"
grep -q 'Quit game and return to Windows? -> Yes' "$work/first.err" || fail "the scripted close was not answered Yes"
# The application's lifecycle: its real systems made in order on the way to the boot state (0), whose
# start makes the game's systems; then the start-up road: the save check (5) with the achievement sync (6) it
# pushes, the start-up pictures (8) with movie 23 pushed (2), the menu loader (29), the title (9) with movie 21
# pushed (2), and the main menu (23); and everything released in order at the end.
sed -n 's/^lifecycle: //p' "$work/calls.txt" > "$work/lifecycle.txt"
cat > "$work/real.txt" <<'STEPS'
ReadPlatformLanguage
CThread::Create
StartPlatformConnection
CreateFileReadManager
CreateParamDatabase
CProgressRecord::Create
CreateInputConfig
CSoundSystem::Create
CSceneStateManager::Init
CreateContentTextRegistry
CreateDlcRegistry
CreateAchievementManager
CreateSaveManager
CreateGameSystemManager
CGameSystemManager::Initialize
ApplyStateTransition 0
ApplyStateTransition 5
ApplyStateTransition 6
ApplyStateTransition 5
ApplyStateTransition 8
ApplyStateTransition 2
ApplyStateTransition 8
ApplyStateTransition 29
ApplyStateTransition 9
ApplyStateTransition 2
ApplyStateTransition 9
ApplyStateTransition 23
CSceneStateManager::Teardown
CProgressRecord::Destroy
ReleaseParamDatabase
DestroySaveManager
StopAchievementManager
DestroyAchievementManager
ReleaseDlcRegistry
ReleaseContentTextRegistry
CGameSystemManager::ReleaseSession
ReleaseGameSystemManager
CSoundSystem::Shutdown
ReleaseInputConfig
ReleaseFileReadManager
ReleasePlatformConnection
CThread::Stop
STEPS
grep -xF -f "$work/real.txt" "$work/lifecycle.txt" | cmp -s - "$work/real.txt" ||
    fail "the lifecycle of the real systems differs: $(grep -xF -f "$work/real.txt" "$work/lifecycle.txt" | tr '\n' ' ')"
# The game-system manager's start, with its database and files, succeeded: the game start went on to its
# last step before the boot state ended.
sed -n '/^CGameSystemManager::Initialize$/,/^ApplyStateTransition 0$/p' "$work/lifecycle.txt" |
    grep -qxF CreateLoadingIndicator || fail "the game start stopped at the game-system manager"

# A new game's record, made from the sample parameter files on "InitializeApp": both players on entry row
# 37, the default character of its row, and costume slot 0 of every character obtained and granted.
grep -qxF 'CProgressRecord: entry rows 37/37, default character 1, costume flags 9' "$work/calls.txt" ||
    fail "the live record did not hold the new-game defaults: $(grep '^CProgressRecord:' "$work/calls.txt")"
# The effect manager, made at start-up with its start files loaded, gives back at shutdown every byte it took
# from its pool.
grep -qE '^effect pool: ([0-9]+) bytes in use at start, \1 at the end$' "$work/calls.txt" ||
    fail "the effect pool is not back at its start: $(grep '^effect pool:' "$work/calls.txt")"
# Declining save data writes nothing, so the documents folder stays empty.
[ -z "$(ls -A "$VARNHOLT_HOME/Documents" 2>/dev/null)" ] || fail "the run wrote into the documents folder"

# The sound device mixes for the whole run into the WAV file.
# The title music starts at the title and plays on in the main menu, where nothing else sounds. The title
# plays track 78, the sample music link file's WAV stream: a tone of 349 Hz. In each tenth of the last two
# seconds before the close (the very last tenth, cut by the close, left out) the loudest tone of the left
# channel, found among 200 to 1000 Hz in steps of 10 Hz, must be the title's. A loaded machine can starve
# the music's stream thread for a tenth now and then, so half of the tenths must hold it.
title_tone=349
if wav_ok "$wav" "the scripted run's WAV file"; then
    music=$(tail -c $((21 * 9600 * 4)) "$wav" | od -An -v -tf4 -w4 | awk -v tone="$title_tone" '
        NR % 2 == 1 {
            i = (NR - 1) / 2; block = int(i / 4800)
            if (block < 20) {
                v = $1 + 0; x[i] = v; if (v < 0) v = -v
                if (v > peak[block]) peak[block] = v
            }
        }
        END {
            pi = atan2(0, -1); held = 0; heard = ""
            for (b = 0; b < 20; b++) {
                if (peak[b] < 0.01) { heard = heard " -"; continue }
                best = 0; bestPower = -1
                for (f = 200; f <= 1000; f += 10) {
                    c = 2 * cos(2 * pi * f / 48000); s1 = 0; s2 = 0
                    for (n = b * 4800; n < (b + 1) * 4800; n++) { s0 = x[n] + c * s1 - s2; s2 = s1; s1 = s0 }
                    power = s1 * s1 + s2 * s2 - c * s1 * s2
                    if (power > bestPower) { bestPower = power; best = f }
                }
                heard = heard " " best
                if (best >= tone - 10 && best <= tone + 10) held++
            }
            print held ":" heard
        }')
    [ "${music%%:*}" -ge 10 ] ||
        fail "the main menu's last two seconds do not hold the title music's $title_tone Hz tone: loudest tones by tenth (Hz, - quiet):${music#*:}"
fi

[ -s "$work/frames.txt" ] || fail "the run wrote no frame log"
# The frames presented while state 0 loads are the first run of frames that show the ring (UI atlas entry
# 173, see below); the save check after it fades in from black and shows the ring again while it waits.
ring_run=$(awk '
BEGIN { first = -1 }
/ quad=/ && / size=512x512 / && (/ src=416,280,32,28 / || / src=417,281,30,26 /) {
    split($1, f, "="); frame = f[2] + 0; ring[frame] = 1
    if (first < 0 || frame < first) first = frame
}
END { if (first < 0) exit; last = first; while ((last + 1) in ring) last++; print first, last }' "$work/frames.txt")
zero_end=${ring_run#* }
# The boot state uncovers the screen: no frame presented while state 0 loads carries the fade's cover (an
# untextured quad from the screen's origin at depth 0, in front of everything, not transparent).
cover=$(awk -v end="${zero_end:--1}" '{ split($1, f, "=") } f[2] + 0 <= end' "$work/frames.txt" |
    grep -E ' quad=[0-9]+ rect=-0\.5,-0\.5,' | grep ' depth=0 ' | grep ' tex=none ' | grep -v ' color=00' | head -n 1)
[ -z "$cover" ] || fail "a frame was covered by the fade: $cover"
# While state 0 loads on its own thread, each frame the scripted run presents shows the loading ring, as its
# frame log tells: UI atlas entries 173 (the ring, drawn framed, one texel in from the entry's edges), 174 (the
# centre) and 177 (the caption) from one 512 x 512 texture, the ring turned by 2 pi / 540 more in each frame
# from 0, and (counter mod 120) / 30 dots (entry 176). The sample atlas lays entry i out at
# ((i mod 16) x 32, (i / 16) x 28), 32 x 28.
ring=$(awk '
function entry(i) { return (i % 16) * 32 "," int(i / 16) * 28 ",32,28" }
function framed(i) { return (i % 16) * 32 + 1 "," int(i / 16) * 28 + 1 ",30,26" }
BEGIN { pi = atan2(0, -1); first = -1 }
{
    delete f
    for (i = 1; i <= NF; i++) { eq = index($i, "="); f[substr($i, 1, eq - 1)] = substr($i, eq + 1) }
    if (!("quad" in f) || f["size"] != "512x512") next
    frame = f["frame"] + 0
    if (f["src"] == entry(173) || f["src"] == framed(173)) {
        split(f["pos"], p, ",")
        angle[frame] = atan2(p[4] - p[2], p[3] - p[1])
        ring[frame] = f["tex"]
        if (first < 0 || frame < first) first = frame
    } else if (f["src"] == entry(174)) centre[frame] = f["tex"]
    else if (f["src"] == entry(177)) caption[frame] = f["tex"]
    else if (f["src"] == entry(176)) dots[frame]++
}
END {
    if (first < 0) { print "no frame shows the ring (entry 173)"; exit }
    last = first
    while ((last + 1) in ring) last++
    if (last == first) { print "only frame " first " shows the ring"; exit }
    for (frame = first; frame <= last; frame++) {
        k = frame - first
        if (centre[frame] != ring[frame] || caption[frame] != ring[frame]) {
            print "frame " frame " lacks the centre (174) or the caption (177) of the ring texture"; exit
        }
        off = angle[frame] - k * 2 * pi / 540
        off -= 2 * pi * int(off / (2 * pi) + (off < 0 ? -0.5 : 0.5))
        if (off > 0.001 || off < -0.001) { print "frame " frame ": ring at " angle[frame] " rad, not counter " k " x 2 pi / 540"; exit }
        if (dots[frame] + 0 != int((k % 120) / 30)) { print "frame " frame ": " dots[frame] + 0 " dots at counter " k; exit }
    }
    print "ok"
}' "$work/frames.txt" 2>&1)
[ "$ring" = ok ] || fail "the loading ring: $ring"

if [ "$failures" -eq 0 ]; then echo "end-to-end run: all cases behave"; fi
[ "$failures" -eq 0 ]
