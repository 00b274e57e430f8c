/*
 * Checks three floats for being finite by looking at their bits, and wraps filling a vector and
 * leaving or deleting a critical section.
 */
#include "sound/core/pavo_conventions.h"

#include <cstring>

namespace {

constexpr std::uint32_t kLargestFiniteBits = 0x7F7FFFFFu;

bool IsFiniteBits(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // Infinity is 0x7F800000 and NaNs lie above it, so one integer comparison refuses both.
    return (bits & 0x7FFFFFFFu) <= kLargestFiniteBits;
}

}  // namespace

bool IsFiniteVector3(const float* vector) {
    return IsFiniteBits(vector[0]) && IsFiniteBits(vector[1]) && IsFiniteBits(vector[2]);
}

void PavoSetVector4(float* vector, float x, float y, float z, float w) {
    vector[0] = x;
    vector[1] = y;
    vector[2] = z;
    vector[3] = w;
}

void PavoLeaveLock(win32::CRITICAL_SECTION* lock) {
    win32::LeaveCriticalSection(lock);
}

void PavoDeleteLock(win32::CRITICAL_SECTION* lock) {
    win32::DeleteCriticalSection(lock);
}
