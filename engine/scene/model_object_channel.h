// Least form: no worker thread or job lists; a flip only counts, and a waiting flip has nothing to wait for.
// The model update channel: the main thread records one job per animated model into the back list, and a
// flip hands the list to the channel's worker thread.
#pragma once

#include <cstdint>

namespace zuno {

class CModelObjectChannel {
public:
    // Swaps the job lists and wakes the worker; wait blocks until the worker has taken the previous list.
    void Flip(bool wait);

    std::uint32_t flips = 0;
    std::uint32_t waitingFlips = 0;
};

}  // namespace zuno
