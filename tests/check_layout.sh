#!/usr/bin/env bash
# Build fact checks over a source tree (default: the repository):
#  1. each folder includes only the project headers its row of allowed_includes allows;
#  2. code outside platform/, tests/, bench/ and tools/ does not reach the host directly
#     (threads, files, clocks, environment): that belongs to the platform layer;
#  3. source file names are snake_case with .h or .cpp endings;
#  4. a source folder that holds a .cpp has tests/<same path>/, unless tested_elsewhere lists it;
#  5. least forms (header's first line "// Least form: ...") record their calls in the seam log, and
#     nothing else does.
# Prints each offence and exits 1 when there is one.
set -u

# Which project headers ("..." includes) a folder's files may include. The row of the longest folder
# prefix of the including file applies; <x> stands for any one folder name. "only A B": every include
# lies under A or B. "not A B but C": none lies under A or B unless it lies under C. A pattern may hold
# a *: tools/content may include the format descriptions, <folder>/<format>_format.h. A folder without a
# row may include anything. The floors, bottom to top: platform/, math/, engine/ and sound/, then the
# game library's app/ (services), draw2d/ (2D drawing and text), game/ and online/, ui/, and the roof:
# flow/ and spine/. A floor includes only those beneath it, but the two roof headers of the
# process-wide objects that the rows name. Nothing outside tools/ includes tools/ (the rule_everywhere
# below): the content writers serve the tests and the sample-content tool, never the game.
allowed_includes='
platform/<x>    only platform/<x>/ platform/win32/
platform/dshow  only platform/dshow/ platform/win32/ platform/media/
platform/xaudio2 only platform/xaudio2/ platform/win32/ platform/media/
math            only math/ platform/win32/
engine          not app/ draw2d/ game/ online/ ui/ flow/ spine/
engine/core     not engine/ app/ draw2d/ game/ online/ ui/ flow/ spine/ but engine/core/
sound           not engine/ app/ draw2d/ game/ online/ ui/ flow/ spine/
sound/engine    not app/ draw2d/ game/ online/ ui/ flow/ spine/
app             not draw2d/ game/ online/ ui/ flow/ spine/
draw2d          not draw2d/text/ game/ online/ ui/ flow/ spine/
draw2d/text     not game/ online/ ui/ flow/ spine/ but game/*_format.h flow/*_format.h
game            not ui/ flow/ spine/ but spine/game_system_manager.h flow/scene_state_manager.h
online          not ui/ flow/ spine/ but spine/game_system_manager.h flow/scene_state_manager.h
ui              not flow/ spine/ but flow/scene_state_manager.h
tools/content   only tools/ math/*_format.h app/*_format.h engine/*_format.h sound/*_format.h draw2d/*_format.h game/*_format.h online/*_format.h ui/*_format.h flow/*_format.h spine/*_format.h platform/*_format.h
'
rule_everywhere='not tools/ outside tools/'

# Source folders without tests/<same path>/: what they hold, and the test folders that test it through
# its callers.
tested_elsewhere='
'

root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2
status=0
code_dirs=(platform math engine sound app draw2d game online ui flow spine tools)

sources() {
    find "$@" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.hpp' -o -name '*.cc' \
        -o -name '*.hh' -o -name '*.cxx' -o -name '*.inl' \) 2>/dev/null | sort
}

report() {
    echo "$1"
    status=1
}

# Rows of allowed_includes, parsed once.
row_folder=()
row_regex=()
row_rule=()
while read -r folder rule; do
    [ -n "$folder" ] || continue
    row_folder+=("$folder")
    row_regex+=("^${folder//<x>/([^/]+)}(/|$)")
    row_rule+=("$rule")
done <<<"$allowed_includes"

# is_under PATH PATTERN: the include PATH lies under a folder pattern (ending in /) or matches a file one.
is_under() {
    # The pattern stays unquoted so that its * matches.
    if [[ "$2" == */ ]]; then [[ "$1" == $2* ]]; else [[ "$1" == $2 ]]; fi
}

# include_allowed DIR PATH: 0 when files of DIR may include PATH; sets $row to the row that decided.
include_allowed() {
    local best=-1 best_length=-1 i x=""
    if [[ "$2" == tools/* && "$1/" != tools/* ]]; then
        row="everywhere $rule_everywhere"
        return 1
    fi
    for i in "${!row_folder[@]}"; do
        if [[ "$1" =~ ${row_regex[$i]} ]] && [ ${#row_folder[$i]} -gt $best_length ]; then
            best=$i
            best_length=${#row_folder[$i]}
            x="${BASH_REMATCH[1]}"
        fi
    done
    [ $best -ge 0 ] || return 0
    row="${row_folder[$best]} ${row_rule[$best]}"
    local words pattern listed=0 excepted=0 in_but=0
    read -r -a words <<<"${row_rule[$best]//<x>/$x}"
    for pattern in "${words[@]:1}"; do
        if [ "$pattern" = but ]; then in_but=1; continue; fi
        is_under "$2" "$pattern" || continue
        if [ $in_but -eq 1 ]; then excepted=1; else listed=1; fi
    done
    if [ "${words[0]}" = only ]; then
        [ $listed -eq 1 ]
    else
        [ $listed -eq 0 ] || [ $excepted -eq 1 ]
    fi
}

include_pattern='^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]*)"'
while IFS= read -r hit; do
    file="${hit%%:*}"
    rest="${hit#*:}"
    line="${rest%%:*}"
    [[ "${rest#*:}" =~ $include_pattern ]] || continue
    included="${BASH_REMATCH[1]}"
    include_allowed "${file%/*}" "$included" ||
        report "include: $file:$line: \"$included\" (row: $row)"
done < <(sources "${code_dirs[@]}" | xargs -r grep -HnE "$include_pattern")

host_dirs=()
for d in math engine sound app draw2d game online ui flow spine; do [ -d "$d" ] && host_dirs+=("$d"); done
if [ ${#host_dirs[@]} -gt 0 ]; then
    pattern='std::(j?thread|(i|o)?fstream|filesystem)\b|#[[:space:]]*include[[:space:]]*<(thread|fstream|filesystem|pthread\.h|unistd\.h|fcntl\.h|sys/[a-z]+\.h)>'
    pattern+='|\b(fopen|freopen|fdopen|getenv|secure_getenv|setenv|clock_gettime|gettimeofday|pthread_create|std::this_thread)\b'
    pattern+='|\b(steady_clock|system_clock|high_resolution_clock)\b|\bstd::(time|clock)\('
    while IFS= read -r hit; do
        [ -n "$hit" ] && report "host access outside the platform layer: $hit"
    done < <(sources "${host_dirs[@]}" | xargs -r grep -nE "$pattern")
fi

while IFS= read -r file; do
    name="${file##*/}"
    [[ "$name" =~ ^[a-z0-9]+(_[a-z0-9]+)*\.(h|cpp)$ ]] || report "file name: $file"
done < <(sources "${code_dirs[@]}" tests bench)

declare -A exempt=()
while read -r folder _; do
    [ -n "$folder" ] || continue
    exempt["$folder"]=1
    [ -d "tests/$folder" ] &&
        report "tests: $folder is listed as tested elsewhere but tests/$folder/ exists: take it off the list"
done <<<"$tested_elsewhere"
while IFS= read -r dir; do
    [ -d "tests/$dir" ] || [ -n "${exempt[$dir]+set}" ] ||
        report "tests: $dir holds .cpp files but tests/$dir/ is missing"
done < <(find "${code_dirs[@]}" -type f -name '*.cpp' -printf '%h\n' 2>/dev/null | sort -u)

# Least forms go by file pair: x.h carries the marker (x.cpp when there is no header), and either of
# the pair may record. The seam log itself defines the recording. The engine and the sound library sit
# beneath the game and cannot reach the seam log: their least forms are marked but need not record.
declare -A marked=() records=()
least_form_files=$(sources "${code_dirs[@]}" bench | grep -vE '^game/seams/seam_log\.[a-z]+$')
while IFS= read -r file; do
    [ -n "$file" ] && marked["$file"]=1
done < <(xargs -r awk 'FNR == 1 && /^\/\/ Least form:/ { print FILENAME }' <<<"$least_form_files")
# A call, not a mention after // in a comment.
while IFS= read -r file; do
    [ -n "$file" ] && records["${file%.*}"]=1
done < <(xargs -r grep -lE '^([^/]|/[^/])*\bRecordSeamCall[[:space:]]*\(' <<<"$least_form_files")
while IFS= read -r file; do
    stem="${file%.*}"
    header="$stem.h"
    [ -f "$header" ] || header="$stem.cpp"
    [ "$file" = "$header" ] || continue
    if [ -n "${marked[$header]+set}" ] && [ -z "${records[$stem]+set}" ] && [[ "$stem" != engine/* && "$stem" != sound/* ]]; then
        report "least form: $header is marked // Least form: but its pair records no call in the seam log"
    elif [ -z "${marked[$header]+set}" ] && [ -n "${records[$stem]+set}" ]; then
        report "least form: $stem records calls in the seam log but $header does not begin // Least form:"
    fi
done <<<"$least_form_files"

exit $status
