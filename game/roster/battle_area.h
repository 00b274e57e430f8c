// Least form: only what the roster's frame passes read; every step of an area and of a gate does nothing yet,
// and the area's steps carry the pass's own words for them until the area code names them.
// A battle area, one of the at most 25 parts of the battlefield that the sides fight over, and an area gate,
// through which troops enter and leave the field. The battle roster owns both in its tables.
#pragma once

#include <cstdint>

class CAreaSite;

class CBattleArea {
public:
    static constexpr std::uint32_t kChanging = 0x1;
    static constexpr std::uint32_t kReleased = 0x2;
    static constexpr std::uint32_t kFlag4 = 0x4;
    static constexpr std::uint32_t kFlag10 = 0x10;
    // Second flag word.
    static constexpr std::uint32_t kSecondBit11 = 0x800;

    // ---- the steps of the roster's area pass, in the order it runs them ----
    void PreStep();
    void ChangingStep();
    void TimerStep(float dt);
    void OwnerStep();
    void GateStep();
    void CaptureStep(float dt);
    void HealthStep();
    void Flag10Step();
    void UpdateLowHealth();

    std::uint32_t flags = 0;
    std::uint32_t secondFlags = 0;
    std::uint8_t owner = 0;
    std::uint8_t onlineOwner = 0;
};

class CAreaGate {
public:
    static constexpr std::uint32_t kKeeperOnly = 0x4;
    static constexpr std::uint8_t kNoTeam = 3;

    void AssignKeeper();
    void Update(float dt);
    void FollowOfficerTeam();

    std::uint32_t flags = 0;
    std::uint8_t team = kNoTeam;
    std::uint8_t onlineTeam = kNoTeam;
};
