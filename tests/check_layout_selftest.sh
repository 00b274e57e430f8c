#!/usr/bin/env bash
# Shows that the layout check fails on each kind of offence and passes a clean tree.
set -u
check="$(cd "$(dirname "$0")" && pwd)/check_layout.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# expect NAME EXPECTED_STATUS: runs the check over the tree made so far in $work/NAME.
expect() {
    "$check" "$work/$1" >"$work/$1.out" 2>&1
    local got=$?
    if [ "$got" -ne "$2" ]; then
        echo "case $1: check answered $got, expected $2"; cat "$work/$1.out"; failures=$((failures + 1))
    fi
}

tree() { mkdir -p "$work/$1/$(dirname "$2")"; printf '%s\n' "$3" >"$work/$1/$2"; }

tree clean engine/core/stream.h '#include "app/math/vector.h"'
tree clean game/flow/state.cpp '#include "engine/core/stream.h"'
tree clean platform/win32/file.cpp '#include <fstream>'
tree clean tools/content/writer.cpp 'std::ofstream out;'
expect clean 0

tree engine_includes_game engine/core/a.cpp '#include "game/flow/state.h"'
expect engine_includes_game 1
tree sound_includes_app sound/a.cpp '#  include "app/application.h"'
expect sound_includes_app 1
tree engine_includes_ui engine/a.h '#include "ui/menu_window.h"'
expect engine_includes_ui 1

tree game_thread game/a.cpp 'std::thread worker;'
expect game_thread 1
tree app_fstream app/a.cpp '#include <fstream>'
expect app_fstream 1
tree engine_getenv engine/a.cpp 'const char* v = getenv("HOME");'
expect engine_getenv 1
tree ui_clock ui/a.cpp 'auto t = std::chrono::steady_clock::now();'
expect ui_clock 1
tree online_fopen online/a.cpp 'FILE* f = fopen("x", "r");'
expect online_fopen 1

tree camel_name game/StateManager.cpp ''
expect camel_name 1
tree hpp_name engine/a_b.hpp ''
expect hpp_name 1

if [ "$failures" -eq 0 ]; then echo "layout check: all cases behave"; fi
[ "$failures" -eq 0 ]
