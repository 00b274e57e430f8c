/*
 * Computes the whole run on a local copy of RandomState, then publishes the final state with one
 * compare-exchange.
 */
#include "app/random_run.h"

#include "app/application.h"

void DrawRandomRun(const std::int32_t* bounds, std::int32_t* out, std::uint32_t count) {
    std::uint32_t start = RandomState.load(std::memory_order_relaxed);
    std::uint32_t state = start;
    do {
        // A failed exchange reloads start with the current word, so the whole run is drawn again
        // and out is overwritten.
        state = start;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (bounds[i] < 2) {
                out[i] = 0;
                continue;
            }
            state = StepRandomState(state);
            out[i] = static_cast<std::int32_t>((state >> 16) % static_cast<std::uint32_t>(bounds[i]));
        }
    } while (!RandomState.compare_exchange_weak(start, state, std::memory_order_relaxed));
}
