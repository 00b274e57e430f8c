/*
 * Puts a search object back to its empty starting values, so that it can be used again.
 */
#include "game/battle/target_search.h"

#include <algorithm>
#include <iterator>

void CTargetSearch::Reset() {
    std::fill(std::begin(head), std::end(head), std::uint8_t{0});
    std::fill(std::begin(bestDistances), std::end(bestDistances), kNoDistance);
    bestIndex = -1;
    limit = kDefaultLimit;
    examined = 0;
    found = 0;
}
