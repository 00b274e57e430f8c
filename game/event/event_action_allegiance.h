// Mission event actions that change which side an officer fights for, pull officers out of the fight and
// bring them back elsewhere, or give officers an escort order.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"
#include "game/event/event_action_officer_settings.h"

// Type 118: the officer follows the first allied leader as its escort (role 4), its squads hitting harder and
// taking less.
class MakeOfficerAllyFollower : public COfficerAction {
public:
    static constexpr std::uint8_t kRole = 4;
    static constexpr std::uint8_t kBehaviour = 4;
    static constexpr float kRateA = 1.7f;
    static constexpr float kRateB = 0.714f;

    void Apply(COfficer* officer) override;
};

// Type 121: after P2 seconds the officer withdraws; once it has (at least 10 s later) it comes back at the
// allied main area's entry cell and follows the first allied leader.
class RegroupOfficerAtAllyBase : public CEventAction {
public:
    static constexpr float kWithdrawWait = 10.0f;
    static constexpr std::uint8_t kRole = 4;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint32_t officerIndex = 0;
    float delay = 0.0f;
};

// Type 123: the officer withdraws and, at least 10 s after its withdrawal is over, it and every officer of tag
// B P2 come back at a friendly area other than the one it stands in.
class RetreatOfficerToArea : public CEventAction {
public:
    static constexpr float kWithdrawWait = 10.0f;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint32_t officerIndex = 0;
    std::uint8_t tag = 0;
};

// Type 124: up to five officers (P1 to P5) of the other teams follow the last allied leader (role 0); the last
// enemy leader weighs 30 in its team's strength.
class DefectOfficersToAlly : public CEventAction {
public:
    static constexpr std::uint32_t kOfficers = 5;
    static constexpr std::uint8_t kRole = 0;
    static constexpr std::uint8_t kBehaviour = 3;
    static constexpr float kRateA = 1.3f;
    static constexpr float kRateB = 0.833f;
    static constexpr std::uint16_t kLeaderWeight = 30;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint32_t officers[kOfficers] = {};
};

// The escort order of types 166 and 194: the officer's defeat becomes pending (its squads deal the blow),
// credited to the officer the target names (byOfficer == 1) or to a team, with the order's value.
class CEscortAction : public CEventAction {
public:
    void SetOfficerEscort(COfficer* officer) const;

    std::uint32_t targetIndex = 0;
    std::uint16_t escortValue = 0;
    float delay = 0.0f;
    std::uint16_t byOfficer = 0;
    std::uint16_t targetTeam = 0;
};

// Type 166: after P4 sixtieths officer P1 escorts officer P2 (P5 == 1) or keeps to team P6, value P3.
class SetOfficerEscortDelayed : public CEscortAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
};

// Type 179: the deployable officers of team P1 among the first 300 withdraw (P3 == 1) or join team P2.
class ChangeOfficerTeams : public CEventAction {
public:
    static constexpr std::uint32_t kScanned = 300;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team = 0;
    std::uint16_t newTeam = 0;
    std::uint16_t withdraw = 0;
};

// Type 194: after P7 sixtieths every active officer with a squad in the block rectangle (P1, P2)-(P3, P4),
// bounds included, takes the escort order (P5, P6, P8, P9) once; an online guest leaves it to the host in
// game mode 20.
class EscortOfficersInRect : public CEscortAction {
public:
    static constexpr std::uint16_t kHostOnlyMode = 20;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::int32_t x0 = 0;
    std::int32_t z0 = 0;
    std::int32_t x1 = 0;
    std::int32_t z1 = 0;
};

// Type 195: in an online battle the first such action withdraws officer P1 (not one on the players' side) and
// waits a second, then until the officer's unit has left the field; offline it ends at once.
class WithdrawOfficerOnlineAndWait : public CEventAction {
public:
    static constexpr float kOnlineDelay = 1.0f;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint32_t officerIndex = 0;
    // Written by the editor, read by nothing.
    std::uint16_t kept[5] = {};
    float delay = 0.0f;
};
