// Least form: the officer's squad-brain reset, sliced AI, player-side, out-of-action, contact, reach and
// special steps do nothing yet.
// An officer of the battle roster: the state words and the few bytes that the battle section reads when it
// counts defeats, downs and the entries at the end of a battle. The whole record comes with the roster.
#pragma once

#include <cstdint>

#include "ui/menu/hub/ptr_array.h"

class CSquad;
class CUnitController;

class COfficer {
public:
    static constexpr std::uint32_t kStateAlive = 0x1;
    static constexpr std::uint32_t kStateLeader = 0x4;
    static constexpr std::uint32_t kStateBit3 = 0x8;
    static constexpr std::uint32_t kStateBit4 = 0x10;
    static constexpr std::uint32_t kStateBit5 = 0x20;
    // Roster flag bit 1: the officer belongs to the stage's own cast.
    static constexpr std::uint8_t kRosterFlagCast = 0x2;

    int IsLeader() const { return (stateWord & kStateLeader) != 0 ? 1 : 0; }
    int HasStateBit0() const { return (stateWord & kStateAlive) != 0 ? 1 : 0; }
    int HasStateBit3() const { return (stateWord & kStateBit3) != 0 ? 1 : 0; }
    int HasStateBit4() const { return (stateWord & kStateBit4) != 0 ? 1 : 0; }
    int HasStateBit5() const { return (stateWord & kStateBit5) != 0 ? 1 : 0; }
    // Alive, neither state bit 3 nor 5, and its squad is in the field.
    int IsActiveWithSquad() const;

    std::uint32_t stateWord = 0;
    std::uint32_t secondStateWord = 0;
    std::uint16_t entryRow = 0;  // an EntryRow
    std::uint8_t hidden = 0;
    std::uint8_t rosterFlags = 0;
    std::uint8_t flags27 = 0;  // the record's byte 27
    std::uint8_t squadActive = 0;
    CUnitController* controller = nullptr;

    // The text the HUD's officer banner shows when the officer's unit first moves.
    std::int32_t textId = 0;

    // ---- read and stepped by the roster's frame passes ----
    static constexpr std::uint64_t kStateExists = 0x1;
    static constexpr std::uint64_t kStatePlayerOfficer = 0x2;
    static constexpr std::uint64_t kStateAllSquadsOut = 0x8;
    static constexpr std::uint64_t kStateDefeated = 0x10;
    static constexpr std::uint64_t kStateWithdrawn = 0x20;
    static constexpr std::uint64_t kStateRetreating = 0x80;
    static constexpr std::uint64_t kStatePlayerSide = 0x80000;
    static constexpr std::uint64_t kStateAreaBound = 0x1000000;
    static constexpr std::uint32_t kGaugeBit24 = 0x1000000;
    std::uint64_t state = 0;
    std::uint64_t extA = 0;
    std::uint64_t extB = 0;
    std::uint32_t gaugeFlags = 0;
    std::uint8_t team = 0;
    std::uint8_t kind = 0;
    std::uint8_t gaugeLevel = 0;
    std::uint8_t entryClass = 0;
    std::uint8_t rankPosition = 0;
    std::uint16_t strengthValue = 0;
    std::uint16_t ownIndex = 0;
    std::uint16_t ownSquadIndex = 0;
    std::uint8_t playerIndex = 2;  // 2: not a player's
    std::uint8_t playerBound = 0;
    float standbyTimer = 0.0f;
    float specialTimer = 0.0f;
    CSquad* ownSquad = nullptr;
    CPtrArray squads;
    int HasActiveSquad() const;
    int IsAreaBound() const { return (state & kStateAreaBound) != 0 ? 1 : 0; }
    int HasExtFlagBit(std::uint32_t n) const;
    int HasExtFlagBit30() const { return HasExtFlagBit(30); }
    CSquad* GetSquad(std::uint32_t i) const;
    std::uint32_t GetSquadCount() const { return static_cast<std::uint32_t>(squads.count); }
    void ResetSquadBrains(float dt);
    void StepSliced(float dt);
    void PruneContactsByRange();
    void ChooseTargetGate();
    void ScanForContacts();
    void BuildReachMap();
    void BeginSpecial();
    void UpdateSpecialStart(float dt);
    void EndSpecialEffects(int argument);
};

// Alive and neither state bit 3 nor 5.
int IsOfficerAliveAndVisible(const COfficer* officer);
