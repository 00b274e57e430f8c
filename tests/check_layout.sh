#!/usr/bin/env bash
# Build fact checks over a source tree (default: the repository):
#  1. engine/ and sound/ include no game, app (but app/math/), ui or online headers;
#  2. code outside platform/, tests/, bench/ and tools/ does not reach the host directly
#     (threads, files, clocks, environment): that belongs to the platform layer;
#  3. source file names are snake_case with .h or .cpp endings.
# Prints each offence and exits 1 when there is one.
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2
status=0

sources() {
    find "$@" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' -o -name '*.hpp' -o -name '*.cc' \
        -o -name '*.hh' -o -name '*.cxx' -o -name '*.inl' \) 2>/dev/null | sort
}

report() {
    echo "$1"
    status=1
}

layer_dirs=()
for d in engine sound; do [ -d "$d" ] && layer_dirs+=("$d"); done
if [ ${#layer_dirs[@]} -gt 0 ]; then
    while IFS= read -r hit; do
        [ -n "$hit" ] && report "layering: $hit"
    done < <(sources "${layer_dirs[@]}" | xargs -r grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(game|ui|online|app)/' \
        | grep -vE '#[[:space:]]*include[[:space:]]*"app/math/')
fi

host_dirs=()
for d in app engine sound game ui online; do [ -d "$d" ] && host_dirs+=("$d"); done
if [ ${#host_dirs[@]} -gt 0 ]; then
    pattern='std::(j?thread|(i|o)?fstream|filesystem)\b|#[[:space:]]*include[[:space:]]*<(thread|fstream|filesystem|pthread\.h|unistd\.h|fcntl\.h|sys/[a-z]+\.h)>'
    pattern+='|\b(fopen|freopen|fdopen|getenv|secure_getenv|setenv|clock_gettime|gettimeofday|pthread_create|std::this_thread)\b'
    pattern+='|\b(steady_clock|system_clock|high_resolution_clock)\b|\bstd::(time|clock)\('
    while IFS= read -r hit; do
        [ -n "$hit" ] && report "host access outside the platform layer: $hit"
    done < <(sources "${host_dirs[@]}" | xargs -r grep -nE "$pattern")
fi

while IFS= read -r file; do
    name=$(basename "$file")
    [[ "$name" =~ ^[a-z0-9]+(_[a-z0-9]+)*\.(h|cpp)$ ]] || report "file name: $file"
done < <(sources app engine sound game ui online platform tools tests bench)

exit $status
