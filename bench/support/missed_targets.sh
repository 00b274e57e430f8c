#!/usr/bin/env bash
# Reads the output of benchmark programs and prints each ratio line whose "want" target the measured
# ratio missed ("label (want >= 0.7): 0.55", or "(speed, want >= 0.5)"), or "none" when every printed
# target was met.
awk '
# Colour codes of the console reporter go first.
{ gsub(/\033\[[0-9;]*m/, "") }
match($0, /want (>=|<=) [0-9.]+\)/) {
    split(substr($0, RSTART, RLENGTH), want, " ")
    target = want[3] + 0
    fields = split($0, parts, ": ")
    value = parts[fields] + 0
    if ((want[2] == ">=" && value < target) || (want[2] == "<=" && value > target)) {
        print
        missed++
    }
}
END { if (missed == 0) print "none" }
'
