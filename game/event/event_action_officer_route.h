// Mission-event actions that send officers over the battlefield: back to their own squad, to a world point,
// along a route of stage points, near another officer or an area, to an area by class and number, to
// another officer's cell; tagged officers to a chosen area; the squads standing in a block rectangle
// regrouped.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"

// Type 111: officer F1 goes back to its own squad (a squad with a body only flags the body).
class ReturnOfficerToSquad : public CEventAction {
public:
    static constexpr std::uint32_t kControllerReturn = 0x10000000;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
};

// Type 120: every officer of tag A F1 is sent to one area: the nearest reachable (F4 == 1) or a random one
// (F4 == 0), of team F3 only with F2 == 1; without a choice the last reachable area of team 1, 2, then 0.
class SendTaggedOfficersToArea : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t tag = 0;
    std::uint16_t teamFilter = 0;
    std::uint16_t team = 0;
    std::uint16_t nearest = 0;

private:
    // The area by the filter and the choice; null without one.
    CBattleArea* ChooseArea() const;
};

// Type 142: after the delay officer F1 is ordered to world point (F2, F3) facing code F4, or placed there.
class MoveOfficerToPoint : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t x = 0;
    std::uint16_t z = 0;
    std::uint16_t heading = 0;
    float delay = 0.0f;
    std::uint16_t flagC = 0;
    std::uint16_t flagD = 0;
    std::uint16_t clearOrders = 0;
};

// Type 159: officer F1 follows the route of stage points P2 to P6 (255: none).
class SetOfficerRoute : public CEventAction {
public:
    static constexpr std::uint32_t kPoints = 5;
    static constexpr std::uint16_t kNoPoint = 255;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t points[kPoints] = {};
};

// Type 160: as type 159, then route mode P7.
class SetOfficerRouteWithMode : public SetOfficerRoute {
public:
    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint16_t mode = 0;
};

// Types 167 to 169: after the delay an officer is ordered to a free cell found ring by ring around a start
// point: another officer's squad (167), an area (168) or an area of a class (169).
class CMoveOfficerNearAction : public CEventAction {
public:
    static constexpr std::uint32_t kAttemptsPerRing = 4;

    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint32_t officerIndex = 0;
    std::uint16_t rings = 0;
    std::uint16_t heading = 0;
    float delay = 0.0f;
    std::uint16_t flagC = 0;
    std::uint16_t flagD = 0;

protected:
    // The start point (x, z); false to wait and try again next frame.
    virtual bool FindStart(float (&start)[2]) = 0;
    // One search at ring distance d; 1 with the destination in out.
    virtual std::int32_t Search(const float (&start)[2], std::int16_t d, float (&out)[2]) = 0;
    // The officer an index names; the placeholder or an index past the table gives the table's first.
    COfficer* TableOfficer(std::uint32_t index) const;
};

class MoveOfficerNearOfficer : public CMoveOfficerNearAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint32_t targetIndex = 0;
    std::uint16_t strict = 0;

protected:
    bool FindStart(float (&start)[2]) override;
    std::int32_t Search(const float (&start)[2], std::int16_t d, float (&out)[2]) override;
};

class MoveOfficerNearArea : public CMoveOfficerNearAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t areaKey = 0;
    std::uint16_t strict = 0;

protected:
    bool FindStart(float (&start)[2]) override;
    std::int32_t Search(const float (&start)[2], std::int16_t d, float (&out)[2]) override;

    CBattleArea* area = nullptr;
};

class MoveOfficerToAreaOfClass : public MoveOfficerNearArea {
public:
    // The number that stands for any area of the class, drawn at random.
    static constexpr std::uint16_t kAnyNumber = 99;

    int Init(const std::uint8_t* entry) override;

    std::uint16_t areaClass = 0;
    std::uint16_t areaNumber = 0;

protected:
    bool FindStart(float (&start)[2]) override;
};

// Type 201: officer F1 is routed to the area of class F2 and number F3.
class SendOfficerToAreaByPair : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::int16_t areaClass = 0;
    std::int16_t areaNumber = 0;
};

// Type 202: as type 201 (the number a byte), then route mode F4.
class SendOfficerToAreaByPairWithMode : public SendOfficerToAreaByPair {
public:
    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint16_t mode = 0;
};

// Type 203: after the delay officer F1 is ordered to the cell of the officer with key pair (F2, F3).
class MoveOfficerToOfficerCell : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;
    void Apply(COfficer* officer) override;

    std::uint32_t officerIndex = 0;
    std::int16_t key1 = 0;
    std::int16_t key2 = 0;
    float delay = 0.0f;
    std::uint16_t clearOrders = 0;
    std::uint16_t flagC = 0;
    std::uint16_t flagD = 0;
};

// Type 207: the active squads of team F1 standing in block rectangle [F2, F4] x [F3, F5] regroup.
class OrderSquadsInRect : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t team = 0;
    std::uint16_t x0 = 0;
    std::uint16_t z0 = 0;
    std::uint16_t x1 = 0;
    std::uint16_t z1 = 0;
};

