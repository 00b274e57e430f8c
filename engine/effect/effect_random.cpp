#include "engine/effect/effect_random.h"

#include <atomic>

#include "engine/effect/effect_lock.h"

namespace zuno {

namespace {

// Both under the effect lock; the filled flag publishes the table to readers that take no lock.
std::uint32_t g_seed = EffectRandom::kStartSeed;
float g_table[EffectRandomTable::kSize] = {};
std::atomic<bool> g_tableFilled{false};

std::uint32_t Step() {
    g_seed = g_seed * 69069u + 1u;
    return g_seed;
}

}  // namespace

float EffectRandom::Unsigned() {
    CEffectLockScope lock;
    return static_cast<float>(Step() >> 16) / 65535.0f;
}

float EffectRandom::Signed() {
    return (Unsigned() - 0.5f) * 2.0f;
}

std::uint32_t EffectRandom::Below(std::uint32_t n) {
    CEffectLockScope lock;
    return (Step() >> 16) % n;
}

std::uint32_t EffectRandom::Seed() {
    CEffectLockScope lock;
    return g_seed;
}

void EffectRandom::SetSeed(std::uint32_t seed) {
    CEffectLockScope lock;
    g_seed = seed;
}

void EffectRandom::Reset() {
    SetSeed(kStartSeed);
}

void EffectRandomTable::FillOnce() {
    if (g_tableFilled.load(std::memory_order_acquire)) return;
    CEffectLockScope lock;
    if (g_tableFilled.load(std::memory_order_relaxed)) return;
    g_seed = 0;
    Fill();
}

void EffectRandomTable::Fill() {
    CEffectLockScope lock;
    for (float& value : g_table) value = EffectRandom::Unsigned();
    // Set after the values, so that a reader who sees it set reads the whole table.
    g_tableFilled.store(true, std::memory_order_release);
}

bool EffectRandomTable::IsFilled() {
    return g_tableFilled.load(std::memory_order_acquire);
}

const float* EffectRandomTable::Values() {
    return g_table;
}

void EffectRandomTable::Reset() {
    CEffectLockScope lock;
    g_tableFilled.store(false, std::memory_order_release);
    for (float& value : g_table) value = 0.0f;
}

}  // namespace zuno
