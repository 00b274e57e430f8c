// bench_startup's baseline: a program that does nothing, linked against the C library alone. It writes
// the moment its main() began to the pipe its one argument names, and ends.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "bench/support/monotonic_clock.h"

int main(int argc, char** argv) {
    const std::int64_t entered = MonotonicNanoseconds();
    if (argc != 2) return 2;
    return ::write(std::atoi(argv[1]), &entered, sizeof(entered)) == sizeof(entered) ? 0 : 3;
}
