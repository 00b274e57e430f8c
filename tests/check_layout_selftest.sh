#!/usr/bin/env bash
# Shows that the layout check passes a clean tree and reports each kind of offence planted in a copy of it,
# as exactly the one report line the case expects.
set -u
check="$(cd "$(dirname "$0")" && pwd)/check_layout.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# plant TREE FILE TEXT: writes FILE into TREE; \n in TEXT breaks lines.
plant() {
    mkdir -p "$1/$(dirname "$2")"
    printf '%b\n' "$3" >"$1/$2"
}

# run_check TREE EXPECTED NAME: EXPECTED empty means the tree passes, else the one report line must match it.
run_check() {
    local out got lines
    out=$("$check" "$1" 2>&1)
    got=$?
    lines=$(grep -c . <<<"$out")
    if [ -z "$2" ] && { [ $got -ne 0 ] || [ "$lines" -ne 0 ]; }; then
        echo "case $3: expected a pass, check answered $got:"; echo "$out"; failures=$((failures + 1))
    elif [ -n "$2" ] && { [ $got -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -qE -- "$2" <<<"$out"; }; then
        echo "case $3: expected one report matching '$2', check answered $got:"; echo "$out"
        failures=$((failures + 1))
    fi
}

# A clean tree with a permitted use of each rule. Its .cpp folders are ones the repository tests itself,
# so that the check's own tested_elsewhere list never applies to them.
base="$work/base"
plant "$base" platform/win32/file.h '#pragma once'
plant "$base" platform/win32/file.cpp '#include "platform/win32/file.h"\n#include <fstream>'
plant "$base" platform/d3d9/device.h '#include "platform/d3d9/types.h"\n#include "platform/win32/file.h"'
plant "$base" math/vector.h '#include "math/scalar.h"\n#include "platform/win32/file.h"'
plant "$base" app/application.cpp '#include "engine/core/stream.h"\n#include "math/vector.h"\n#include "app/memory_pools.h"'
plant "$base" spine/application_run.cpp \
    '#include "app/application.h"\n#include "flow/state.h"\n#include "ui/menu_window.h"\n#include "online/network.h"'
plant "$base" draw2d/canvas.h '#include "draw2d/command_buffer.h"\n#include "app/memory_pools.h"\n#include "engine/core/stream.h"'
plant "$base" draw2d/text/font.h \
    '#include "draw2d/text/glyphs.h"\n#include "draw2d/canvas.h"\n#include "game/data/text_table_format.h"\n#include "app/application.h"'
plant "$base" game/battle/frame.h \
    '#include "game/data/record.h"\n#include "draw2d/canvas.h"\n#include "draw2d/text/font.h"\n#include "online/session.h"\n#include "spine/game_system_manager.h"\n#include "flow/scene_state_manager.h"'
plant "$base" online/session.h '#include "online/message.h"\n#include "game/battle/frame.h"\n#include "draw2d/canvas.h"\n#include "draw2d/text/font.h"'
plant "$base" ui/battle/hud.h \
    '#include "draw2d/canvas.h"\n#include "game/battle/frame.h"\n#include "online/session.h"\n#include "flow/scene_state_manager.h"'
plant "$base" engine/core/stream.h \
    '#include "engine/core/file.h"\n#include "math/vector.h"\n#include "platform/d3d9/device.h"\n#include <sound/asound.h>'
plant "$base" engine/render/shader.h '#include "engine/core/stream.h"\n#include "math/vector.h"'
plant "$base" sound/se/bank.h '#include "sound/core/device.h"\n#include "math/vector.h"'
plant "$base" sound/engine/sound_object.h '#include "engine/core/stream.h"\n#include "sound/se/bank.h"'
plant "$base" flow/state.cpp \
    '#include "flow/state.h"\n#include "app/application.h"\n#include "ui/menu_window.h"\n#include "online/network.h"'
plant "$base" tools/content/writer.cpp \
    '#include "tools/content/writer.h"\n#include "game/data/table_format.h"\n#include "engine/core/gt1g_format.h"\n#include "platform/xaudio2/wave_format.h"\nstd::ofstream out;'
plant "$base" ui/fx/screen_fade.h '// Fades the screen.\n#pragma once'
plant "$base" ui/fx/screen_fade.cpp '#include "ui/fx/screen_fade.h"'
plant "$base" ui/fx/screen_fx_manager.h '// Least form: draws no effect.\n#pragma once'
plant "$base" ui/fx/screen_fx_manager.cpp 'void Clear() { RecordSeamCall("CScreenFxManager::Clear"); }'
plant "$base" ui/help_bar.h '// Least form: draws nothing.\ninline void Close() { RecordSeamCall("CHelpBar::Close"); }'
plant "$base" game/seams/seam_log.h 'void RecordSeamCall(const char* name);'
plant "$base" game/data/progress_record.h 'void Save();  // real code: RecordSeamCall(name) is for least forms'
plant "$base" tests/flow/state_test.cpp 'void Fake() { RecordSeamCall("Fake"); }'
for dir in platform/win32 app spine flow tools/content ui/fx; do mkdir -p "$base/tests/$dir"; done
run_check "$base" "" clean

# The first folder the check lists as tested elsewhere.
exempt=$(awk -v q="'" '$0 == "tested_elsewhere=" q { on = 1; next } on && $0 == q { exit } on && NF { print $1; exit }' "$check")

# name | file planted into a copy of the clean tree | its text | the one report expected (none: it passes)
cases=$(
    cat <<'EOF'
platform_sibling  | platform/d3d9/a.h     | #include "platform/dinput/pad.h"   | ^include: platform/d3d9/a\.h:1: "platform/dinput/pad
platform_engine   | platform/win32/a.h    | #include "engine/core/stream.h"    | ^include: platform/win32/a\.h:1:
math_app          | math/a.h              | #include "app/application.h"       | ^include: math/a\.h:1:
math_device       | math/a.h              | #include "platform/d3d9/device.h"  | ^include: math/a\.h:1:
core_render       | engine/core/a.h       | #include "engine/render/shader.h"  | ^include: engine/core/a\.h:1:
core_scene_nested | engine/core/sub/a.h   | #pragma once\n#  include "engine/scene/x.h" | ^include: engine/core/sub/a\.h:2:
engine_game       | engine/render/a.h     | #include "flow/state.h"            | ^include: engine/render/a\.h:1:
engine_app        | engine/scene/a.h      | #include "app/application.h"       | ^include: engine/scene/a\.h:1:
engine_ui         | engine/effect/a.h     | #include "ui/menu_window.h"        | ^include: engine/effect/a\.h:1:
engine_online     | engine/a.h            | #include "online/network.h"        | ^include: engine/a\.h:1:
sound_engine      | sound/se/a.h          | #include "engine/core/stream.h"    | ^include: sound/se/a\.h:1:
sound_app         | sound/a.h             | #include "app/application.h"       | ^include: sound/a\.h:1:
sound_engine_game | sound/engine/a.h      | #include "game/sound/se_manager.h" | ^include: sound/engine/a\.h:1:
app_tools         | app/a.h               | #include "tools/content/writer.h"  | ^include: app/a\.h:1:
game_tools        | game/battle/a.h       | #include "tools/content/writer.h"  | ^include: game/battle/a\.h:1:
ui_tools          | ui/a.h                | #include "tools/content/writer.h"  | ^include: ui/a\.h:1:
online_tools      | online/a.h            | #include "tools/content/writer.h"  | ^include: online/a\.h:1:
tools_reader      | tools/content/a.h     | #include "game/data/game_database.h" | ^include: tools/content/a\.h:1:
tools_platform    | tools/content/a.h     | #include "platform/xaudio2/xaudio2.h" | ^include: tools/content/a\.h:1:
app_spine         | app/a.h               | #include "spine/load_steps.h"      | ^include: app/a\.h:1: "spine/load_steps\.h" \(row: app not
app_game          | app/a.cpp             | #include "game/data/progress_record.h" | ^include: app/a\.cpp:1: .*\(row: app not
app_ui_draw       | app/a.h               | #include "draw2d/canvas.h"         | ^include: app/a\.h:1: .*\(row: app not
app_online        | app/a.h               | #include "online/session.h"        | ^include: app/a\.h:1: .*\(row: app not
draw_ui           | draw2d/a.h            | #include "ui/ui_system.h"          | ^include: draw2d/a\.h:1: .*\(row: draw2d not
draw_text         | draw2d/a.h            | #include "draw2d/text/font.h"      | ^include: draw2d/a\.h:1: .*\(row: draw2d not
draw_game         | draw2d/a.h            | #include "game/render/passes.h"    | ^include: draw2d/a\.h:1: .*\(row: draw2d not
text_ui           | draw2d/text/a.h       | #include "ui/widgets/colours.h"    | ^include: draw2d/text/a\.h:1: .*\(row: draw2d/text not
text_game         | draw2d/text/a.h       | #include "game/data/progress_record.h" | ^include: draw2d/text/a\.h:1: .*\(row: draw2d/text not
text_spine        | draw2d/text/a.h       | #include "spine/load_steps.h"      | ^include: draw2d/text/a\.h:1: .*\(row: draw2d/text not
game_ui           | game/battle/a.h       | #include "ui/battle/hud.h"         | ^include: game/battle/a\.h:1: .*\(row: game not
game_flow         | game/battle/a.h       | #include "flow/state.h"            | ^include: game/battle/a\.h:1: .*\(row: game not
game_spine        | game/a.h              | #include "spine/load_steps.h"      | ^include: game/a\.h:1: .*\(row: game not
online_ui         | online/a.h            | #include "ui/system_message_window.h" | ^include: online/a\.h:1: .*\(row: online not
online_flow       | online/a.h            | #include "flow/state.h"            | ^include: online/a\.h:1: .*\(row: online not
online_spine      | online/a.h            | #include "spine/load_steps.h"      | ^include: online/a\.h:1: .*\(row: online not
ui_flow           | ui/widgets/a.h        | #include "flow/state.h"            | ^include: ui/widgets/a\.h:1: .*\(row: ui not
ui_spine          | ui/a.h                | #include "spine/game_system_manager.h" | ^include: ui/a\.h:1: .*\(row: ui not
spine_tools       | spine/a.h             | #include "tools/content/writer.h"  | ^include: spine/a\.h:1: .*\(row: everywhere not tools/
flow_tools        | flow/a.h              | #include "tools/content/writer.h"  | ^include: flow/a\.h:1: .*\(row: everywhere not tools/
game_flow_battle  | game/battle/a.h       | #include "flow/state_battle.h"     | ^include: game/battle/a\.h:1: "flow/state_battle\.h" \(row: game not
engine_math       | engine/render/a.h     | #include "math/vector_math.h"      |
sound_math        | sound/se/a.h          | #include "math/scalar_math.h"      |
math_engine       | math/a.h              | #include "engine/core/stream.h"    | ^include: math/a\.h:1:
engine_draw2d     | engine/a.h            | #include "draw2d/canvas.h"         | ^include: engine/a\.h:1: .*\(row: engine not
engine_spine      | engine/a.h            | #include "spine/save_manager.h"    | ^include: engine/a\.h:1: .*\(row: engine not
app_flow          | app/a.h               | #include "flow/scene_state_manager.h" | ^include: app/a\.h:1: .*\(row: app not
draw_flow         | draw2d/a.h            | #include "flow/state.h"            | ^include: draw2d/a\.h:1: .*\(row: draw2d not
game_draw2d       | game/a.h              | #include "draw2d/text/font.h"      |
flow_spine        | flow/a.h              | #include "spine/load_steps.h"      |
spine_flow        | spine/a.h             | #include "flow/state.h"            |
game_thread       | game/a.h              | std::thread worker;                | ^host access outside the platform layer: game/a\.h
app_fstream       | app/a.h               | #include <fstream>                 | ^host access outside the platform layer: app/a\.h
engine_getenv     | engine/a.h            | const char* v = getenv("HOME");    | ^host access outside the platform layer: engine/a\.h
ui_clock          | ui/a.h                | auto t = std::chrono::steady_clock::now(); | ^host access outside the platform layer: ui/a\.h
online_fopen      | online/a.h            | FILE* f = fopen("x", "r");         | ^host access outside the platform layer: online/a\.h
camel_name        | game/StateManager.h   |                                    | ^file name: game/StateManager\.h
hpp_name          | engine/a_b.hpp        |                                    | ^file name: engine/a_b\.hpp
untested_folder   | game/untested/a.cpp   |                                    | ^tests: game/untested holds .* tests/game/untested/ is missing
untested_nested   | math/vector.cpp       |                                    | ^tests: math holds .* tests/math/ is missing
marked_silent     | ui/fx/fade.h          | // Least form: no fade.\n#pragma once | ^least form: ui/fx/fade\.h is marked
marked_engine     | engine/scene/a.h      | // Least form: no scene.\n#pragma once |
marked_sound      | sound/se/a.h          | // Least form: no bank.\n#pragma once |
marked_real_pair  | ui/fx/screen_fade.h   | // Least form: no fade.\n#pragma once | ^least form: ui/fx/screen_fade\.h is marked
unmarked_cpp      | ui/fx/screen_fade.cpp | void F() { RecordSeamCall("F"); }  | ^least form: ui/fx/screen_fade records .* ui/fx/screen_fade\.h does not
unmarked_header   | ui/fx/b.h             | inline void B() { RecordSeamCall("B"); } | ^least form: ui/fx/b records .* ui/fx/b\.h does not
lone_cpp          | flow/a.cpp            | void A() { RecordSeamCall("A"); }  | ^least form: flow/a records .* flow/a\.cpp does not
marker_below_top  | ui/fx/c.h             | #pragma once\n// Least form: no C.\nvoid C() { RecordSeamCall("C"); } | ^least form: ui/fx/c records
EOF
    if [ -n "$exempt" ]; then
        echo "tested_elsewhere  | $exempt/a.cpp | |"
        echo "stale_exemption   | tests/$exempt/a_test.cpp | | ^tests: $exempt is listed .* but tests/$exempt/ exists"
    fi
)

trim() {
    local s="${1#"${1%%[![:space:]]*}"}"
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}

while IFS='|' read -r name file text expected; do
    name=$(trim "$name")
    tree="$work/$name"
    cp -r "$base" "$tree"
    plant "$tree" "$(trim "$file")" "$(trim "$text")"
    run_check "$tree" "$(trim "$expected")" "$name"
done <<<"$cases"

if [ "$failures" -eq 0 ]; then echo "layout check: all cases behave"; fi
[ "$failures" -eq 0 ]
