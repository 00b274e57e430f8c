#!/usr/bin/env bash
# A new user's run through the settings (state 16), along the start-up road of startup_road.txt into the
# main menu (23). Its fourth entry (two down: the locked second is passed over) opens the settings menu
# (screen 37). Its sixth item opens the volume levels (43): left three times lowers the music level from 15
# to 12, and the apply row keeps it. The seventh item opens the display menu (44), whose first item opens the
# display page (45): right on its second row ("Resolution") takes the next usable mode, and the apply row
# applies it and goes back to the display menu: the device is reset to the new back buffer, the registry
# file holds the new "Resolution" and the game goes on at that size. Two cancels leave the display menu and
# the settings menu, and the menu loader (29) leads back to the main menu, where the frame limit closes the
# run with exit code 0. KEEP=1 keeps the run's folder.
set -u
here=$(cd "$(dirname "$0")" && pwd)
game="$1"
sample="$2"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset VARNHOLT_INPUT VARNHOLT_STORE VARNHOLT_STORE_LANGUAGE VARNHOLT_DESKTOP VARNHOLT_AUDIO VARNHOLT_FRAMES
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

"$sample" "$work/tree" || { echo "FAILED: sample content"; exit 1; }
cd "$work/tree"

# Presses in state 16 count from its first frame and come 40 frames apart, well after each screen's slide.
# On the pad the hat's 0 is up, 9000 right, 18000 down and 27000 left; button 0 confirms, button 1 cancels.
press() { printf '%d pad0 %s\n%d pad0 %s\n' "$1" "$2" $(($1 + 2)) "$3"; }
hat() { press "$1" "hat0 $2" "hat0 centre"; }
button() { press "$1" "button$2 down" "button$2 up"; }
{
    cat "$here/startup_road.txt"
    echo "state 23"
    hat 180 18000
    hat 200 18000
    button 240 0
    echo "state 16"
    t=120
    for _ in 1 2 3 4 5; do hat $t 18000; t=$((t + 20)); done
    button $((t + 20)) 0            # volume levels (43)
    t=$((t + 80))
    for _ in 1 2 3; do hat $t 27000; t=$((t + 20)); done
    for _ in 1 2 3 4 5; do hat $t 18000; t=$((t + 20)); done
    button $((t + 20)) 0            # apply: back to 37
    t=$((t + 100))
    hat $t 18000
    button $((t + 40)) 0            # display menu (44)
    button $((t + 120)) 0           # display page (45)
    t=$((t + 200))
    hat $t 18000
    hat $((t + 30)) 9000            # the next resolution
    t=$((t + 60))
    for _ in 1 2 3 4; do hat $t 18000; t=$((t + 20)); done
    button $((t + 20)) 0            # apply
    t=$((t + 200))
    button $t 1                     # leave the display menu
    button $((t + 80)) 1            # leave the settings menu
} > "$work/settings.txt"

VARNHOLT_HOME="$work/home" VARNHOLT_FRAMES=3000 VARNHOLT_INPUT="$work/settings.txt" \
    VARNHOLT_CALL_LOG="$work/settings.calls" VARNHOLT_FRAME_LOG="$work/settings.frames" \
    VARNHOLT_AUDIO="wav:$work/settings.wav" "$game" 2>"$work/settings.err"
status=$?

[ "$status" -eq 0 ] || { fail "the settings run exited $status"; tail -n 20 "$work/settings.err"; }
tail -n 1 "$work/settings.err" | grep -Eq 'last state 23, ended: the frame limit closed the window \(exit code 0\)$' ||
    fail "the settings run did not end in the main menu: $(tail -n 1 "$work/settings.err")"
road=$(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/settings.calls" | tail -n 4 | tr '\n' ' ')
case "$road" in
    *"23 16 29 23 ") ;;
    *) fail "the run did not go 23 16 29 23: $(sed -n 's/^lifecycle: ApplyStateTransition //p' "$work/settings.calls" | tr '\n' ' ')" ;;
esac

# The registry file holds the new resolution (the first start wrote the default, 3).
resolution=$(sed -n 's/^"Resolution"=dword:\([0-9a-fA-F]*\)$/\1/p' "$work/home/registry.txt" 2>/dev/null | tail -n 1)
if [ -z "$resolution" ]; then
    fail "the registry file holds no \"Resolution\""
elif [ $((16#$resolution)) -eq 3 ]; then
    fail "the registry file still holds resolution 3"
fi

# The game goes on at the new back buffer: each frame's last line gives its size; the first frames' differs
# from the last frames', and the size changes once.
if [ -s "$work/settings.frames" ]; then
    sizes=$(sed -n 's/^frame=[0-9]* textures=[0-9]* bb=\([0-9x]*\)$/\1/p' "$work/settings.frames" | uniq)
    first_size=$(echo "$sizes" | head -n 1)
    last_size=$(echo "$sizes" | tail -n 1)
    [ -n "$first_size" ] && [ "$first_size" != "$last_size" ] && [ "$(echo "$sizes" | wc -l)" -eq 2 ] ||
        fail "the back buffer did not change once: $(echo $sizes)"
else
    fail "no frame log"
fi

[ "$failures" -eq 0 ] || exit 1
echo "settings run: ok"
