#include "game/roster/battle_player.h"

namespace {

constexpr SPendingAreaEffect kFreeEntry = {SPendingAreaEffect::kFree, 0, 0, 0xFFFF, 0};

}  // namespace

void CBattlePlayer::Init() {
    attackTime = 0.0f;
    defenceTime = 0.0f;
    attackBonus = 0;
    defenceBonus = 0;
    countdown = 0;
    pad11 = 0;
    for (SPendingAreaEffect& entry : pendingEffects) entry = kFreeEntry;
    pending = 0;
    for (std::uint8_t& byte : pad29) byte = 0;
    officer = nullptr;
    squad = nullptr;
    controller = nullptr;
    secondOfficer = nullptr;
    thirdOfficer = nullptr;
    spare = nullptr;
}

void CBattlePlayer::QueueAreaEffect(std::uint16_t effect, std::int8_t first, std::int8_t second,
                                    std::uint16_t third) {
    for (SPendingAreaEffect& entry : pendingEffects) {
        if (entry.effect != SPendingAreaEffect::kFree) continue;
        entry = {effect, first, second, third, 0};
        pending = 1;
        return;
    }
}
