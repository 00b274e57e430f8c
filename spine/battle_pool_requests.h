// The battle preload's requests as the game-system manager serves them: icons from the character icon table,
// motion sets and bodies from its pools, resource rows through RequestResourceRow.
#pragma once

#include <cstdint>

#include "game/roster/battle_resource_requests.h"

class CGameSystemManager;

class CBattlePoolRequests : public IBattleResourceRequests {
public:
    explicit CBattlePoolRequests(CGameSystemManager* manager) : manager(manager) {}

    void RequestCharacterIcon(std::int32_t entry) override;
    void RequestMotionSet(std::int32_t set, std::uint32_t motionMask) override;
    void RequestResourceRow(std::int32_t row, std::uint32_t motionMask, std::uint32_t characterMask,
                            int shared, std::int32_t colour) override;
    void RequestBody(std::int32_t body, std::uint32_t flags) override;

private:
    CGameSystemManager* manager;
};
