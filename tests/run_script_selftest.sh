#!/usr/bin/env bash
# Shows that scripts/run keeps the build's output to its log: a build that succeeds shows nothing of it,
# and one that fails says where its output is and exits 1 without running anything. The build tool is a
# stand-in that talks as a compiler does and leaves a game that only says it ran.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<'TOOL'
#!/usr/bin/env bash
echo "[1/2] Building CXX object tools/content/writer.cpp.o"
echo "tools/content/writer.cpp:50:12: warning: array subscript 4 is outside array bounds [-Warray-bounds]" >&2
[ "$1" = --build ] || exit 0
if [ -n "${STAND_IN_BUILD_FAILS:-}" ]; then
  echo "tools/content/writer.cpp:7:1: error: expected ';'" >&2
  exit 1
fi
mkdir -p "$2/spine" "$2/tools/content"
printf '#!/bin/sh\nmkdir -p "$1"\n' >"$2/tools/content/varnholt_sample_content"
printf '#!/bin/sh\necho "the game ran" >&2\n' >"$2/spine/varnholt"
chmod +x "$2/tools/content/varnholt_sample_content" "$2/spine/varnholt"
TOOL
chmod +x "$work/bin/cmake"

run() {
  PATH="$work/bin:$PATH" VARNHOLT_RUN_BUILD="$work/$1" VARNHOLT_HOME="$work/home" "$root/scripts/run" \
    >"$work/$1.out" 2>&1
}

run good
status=$?
[ "$status" -eq 0 ] || fail "a good build: scripts/run exited $status"
printf 'the game ran\nvarnholt exited with code 0\n' | cmp -s - "$work/good.out" ||
  fail "a good build: scripts/run showed more than the run: $(cat "$work/good.out")"
grep -q 'warning: array subscript' "$work/good/build.log" || fail "a good build: its log lacks the build's output"

STAND_IN_BUILD_FAILS=1 run bad
status=$?
[ "$status" -eq 1 ] || fail "a failed build: scripts/run exited $status, not 1"
[ "$(cat "$work/bad.out")" = "scripts/run: the build failed; its output is in $work/bad/build.log" ] ||
  fail "a failed build: scripts/run did not name its log: $(cat "$work/bad.out")"
grep -q "error: expected ';'" "$work/bad/build.log" || fail "a failed build: its log lacks the error"
if grep -q 'the game ran' "$work/bad.out"; then fail "a failed build: the game ran"; fi

[ "$failures" -eq 0 ]
