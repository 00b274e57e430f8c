// The online pages' time limit, process-wide: the pages set the remaining frames and ask IsOnlineTimeUp each
// frame they show it, which keeps it running for that frame; the online menu state counts it down. Main
// thread only.
#pragma once

#include <cstdint>

struct SOnlineTimeLimit {
    std::int32_t running = 0;
    std::int32_t remaining = 0;
};
SOnlineTimeLimit& GetOnlineTimeLimit();
// While the limit runs: it stops (until asked again) and drops by the step in whole frames, at least 1, not
// below 0.
void CountDownOnlineTimeLimit(float step);
// Only in state 35 while the record's online menu word is 0: keeps the limit running and answers 1 once no
// frames remain; 0 otherwise.
std::int32_t IsOnlineTimeUp();
