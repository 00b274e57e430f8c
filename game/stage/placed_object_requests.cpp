#include "game/stage/placed_object_requests.h"

#include "game/seams/seam_log.h"

namespace {
std::uint32_t g_requestCount = 0;
}  // namespace

int AddPlacedObjectRequest(float /*x*/, float /*y*/, float /*z*/, float /*angle*/, std::int32_t /*direction*/,
                           std::int32_t /*kindCode*/, std::uint8_t /*state*/, std::uint8_t /*variant*/,
                           std::uint8_t /*owner*/) {
    RecordSeamCall("AddPlacedObjectRequest");
    if (g_requestCount >= kMaxPlacedObjectRequests) return 0;
    ++g_requestCount;
    return 1;
}

void ClearPlacedObjectRequests() {
    g_requestCount = 0;
}

std::uint32_t GetPlacedObjectRequestCount() {
    return g_requestCount;
}
