#include "sound/se/pavo_se_manager.h"

#include <algorithm>

#include "platform/win32/win32_sync.h"

namespace {

// The sound device's lock: bank loads and loaders on other threads meet here. Zeroed data is a free
// section, so it needs no start-up.
win32::CRITICAL_SECTION g_deviceLock = {};
std::uint8_t g_loopFlags[CPavoSeManager::kBankCount][CPavoSeManager::kCuesPerBank] = {};

bool IsBank(std::int32_t bank) {
    return bank >= 0 && bank < CPavoSeManager::kBankCount;
}

}  // namespace

void CPavoSeManager::SetBankLoopFlags(std::int32_t bank, const std::uint8_t* flags, std::int32_t count) {
    if (!IsBank(bank)) return;
    win32::CCriticalSectionLock lock(&g_deviceLock);
    std::uint8_t* row = g_loopFlags[bank];
    std::fill(row, row + kCuesPerBank, std::uint8_t{0});
    if (flags == nullptr) return;
    const std::int32_t kept = std::clamp(count, 0, kCuesPerBank);
    for (std::int32_t cue = 0; cue < kept; ++cue) row[cue] = flags[cue] != 0 ? 1 : 0;
}

void CPavoSeManager::ClearBank(std::int32_t bank) {
    SetBankLoopFlags(bank, nullptr, 0);
}

int CPavoSeManager::GetCueLoopFlag(std::int32_t bank, std::int32_t cue, std::uint8_t* looping) {
    if (!IsBank(bank) || cue < 0 || cue >= kCuesPerBank || looping == nullptr) return 0;
    win32::CCriticalSectionLock lock(&g_deviceLock);
    *looping = g_loopFlags[bank][cue];
    return 1;
}
