#!/usr/bin/env bash
# Reads the output of benchmark programs and prints each line whose "want" target this run missed, and each
# program that failed ("== NAME ended with exit code N", as scripts/bench reports it), or "none" when every
# printed target was met. A target is "want >= X", "want <= X", "want > X", "want < X" (a unit may follow X),
# "want X to Y" or "want X", closed by ")"; the values are the numbers after the colon that follows it, up
# to a ";" (after it the line tells more), and each must meet the target:
#   label (want >= 0.7): 0.55
#   two copies / seal and open (speed, want >= 0.3): 0.29
#   mean paced frame period 16660.1 us / 16666 us (want 0.998 to 1.002): 0.9996
#   process start to the save check (want < 100 ms): fastest 80.1 ms, median 95.3 ms
#   allocations over 10 frames (want 0): engine 0, new 3; the direct commands' new 5
awk '
# Colour codes of the console reporter go first.
{ gsub(/\033\[[0-9;]*m/, "") }
/^== .* ended with exit code [0-9]+$/ { print; missed++; next }
match($0, /want [^)]*\)/) {
    count = split(substr($0, RSTART + 5, RLENGTH - 6), want, " ")
    rest = substr($0, RSTART + RLENGTH)
    if (substr(rest, 1, 2) != ": ") next
    rest = substr(rest, 3)
    cut = index(rest, ";")
    if (cut > 0) rest = substr(rest, 1, cut - 1)
    number = "^-?[0-9]+(\\.[0-9]+)?$"
    if (want[1] ~ /^[<>]=?$/ && want[2] ~ number) form = want[1]
    else if (count >= 3 && want[1] ~ number && want[2] == "to" && want[3] ~ number) form = "to"
    else if (count == 1 && want[1] ~ number) form = "="
    else form = ""
    values = 0
    bad = 0
    while (form != "" && match(rest, /-?[0-9]+(\.[0-9]+)?/)) {
        value = substr(rest, RSTART, RLENGTH) + 0
        rest = substr(rest, RSTART + RLENGTH)
        values++
        if (form == ">=") bad += value < want[2] + 0
        else if (form == "<=") bad += value > want[2] + 0
        else if (form == ">") bad += value <= want[2] + 0
        else if (form == "<") bad += value >= want[2] + 0
        else if (form == "to") bad += value < want[1] + 0 || value > want[3] + 0
        else bad += value != want[1] + 0
    }
    # A target it cannot read, or one with no value, counts as missed.
    if (values == 0 || bad > 0) {
        print
        missed++
    }
}
END { if (missed == 0) print "none" }
'
