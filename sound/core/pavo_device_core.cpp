#include "sound/core/pavo_device_core.h"

#include <algorithm>

namespace {

S_PAVO_LISTENER g_listener = kDefaultPavoListener;

void CopyVector(float* destination, const float* source, const float* fallback) {
    const float* from = source != nullptr ? source : fallback;
    std::copy(from, from + 3, destination);
}

}  // namespace

void CPavoDeviceCore::SetListener(const float* position, const float* front, const float* up) {
    CopyVector(g_listener.position, position, kDefaultPavoListener.position);
    CopyVector(g_listener.front, front, kDefaultPavoListener.front);
    CopyVector(g_listener.up, up, kDefaultPavoListener.up);
}

const S_PAVO_LISTENER& CPavoDeviceCore::GetListener() {
    return g_listener;
}
