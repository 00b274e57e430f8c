// Mission event actions that change the stage: gates opened and closed, placed map objects in a rectangle
// of 500-unit cells or with a stage key shown, switched or commanded, and the stage's keyed effect slots and
// countdown slots set. Most wait their delay in the mission and act in Tick.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"

class CMapObject;
class CMapObjectTable;

// Gate `gate` of the roster's gate list takes state 1 to 3, else 0; before the battle proper (mission state 0)
// 1 becomes 3 and 0 becomes 2 (at once, without the move). With alert == 1 the battle map blinks the gate's
// cell and the cell is marked for the next log line. Nothing for a gate the list lacks or without a stage.
void SetGateFromAction(std::uint32_t gate, std::uint32_t state, std::uint32_t alert);
// The alert of the gate on side `side` (0..3) of link block (blockX, blockZ): the battle map briefly blinks the
// cell of the gate's marker, or without one the middle of that side, and the cell is marked for the next log line.
void AlertGateCell(std::int32_t blockX, std::int32_t blockZ, std::int32_t side);

// What a cell rectangle walk asks of each object it meets.
class IMapObjectRectVisitor {
public:
    virtual bool Passes(const CMapObject& object) const = 0;
    virtual void Visit(CMapObject& object) = 0;

protected:
    ~IMapObjectRectVisitor() = default;
};

// Visits every object that passes, once, listed in the table's fine grid cells of the inclusive rectangle
// [x0, x1] x [z0, z1] (x outer; clipped to the grid), then every large object kept outside the grid whose
// cell rectangle overlaps it. The table's visited bytes are cleared once per call. The number visited.
std::uint32_t WalkMapObjectsInRect(CMapObjectTable& table, std::uint32_t x0, std::uint32_t z0, std::uint32_t x1,
                                   std::uint32_t z1, IMapObjectRectVisitor& visitor);

// Type 2: SetGateFromAction (F1, F2, F3).
class SetGateState : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t gate = 0;
    std::uint16_t state = 0;
    std::uint16_t alert = 0;
    std::uint16_t unused[2] = {};
};

// Type 27: with F1 == 0, countdown slot F2 of the stage starts with limit F3 and value F4.
class StartStageCountdown : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint16_t mode = 0;
    std::int16_t slot = 0;
    std::int16_t limit = 0;
    std::int16_t value = 0;
};

// The rectangle types: after their delay they walk the rectangle [F1, F3] x [F2, F4] once and finish.
class CMapObjectRectAction : public CEventAction, public IMapObjectRectVisitor {
public:
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t rect[4] = {};
    float delay = 0.0f;

protected:
    void ReadRect();
};

// Type 34: the objects of type F5 and subtype F7 take event command F6.
class CommandMapObjectsInRect : public CMapObjectRectAction {
public:
    int Init(const std::uint8_t* entry) override;
    bool Passes(const CMapObject& object) const override;
    void Visit(CMapObject& object) override;

    std::uint16_t objectType = 0;
    std::uint16_t command = 0;
    std::uint16_t subtype = 0;
};

// Type 35: every object is switched on (F5 == 1) or off.
class SwitchMapObjectsInRect : public CMapObjectRectAction {
public:
    int Init(const std::uint8_t* entry) override;
    bool Passes(const CMapObject& object) const override;
    void Visit(CMapObject& object) override;

    std::uint16_t on = 0;
};

// Type 57: the objects (of type F8 when F7 == 1) take display state F5.
class SetMapObjectsDisplayInRect : public CMapObjectRectAction {
public:
    int Init(const std::uint8_t* entry) override;
    bool Passes(const CMapObject& object) const override;
    void Visit(CMapObject& object) override;

    std::uint16_t display = 0;
    std::uint16_t filter = 0;
    std::uint16_t objectType = 0;
};

// Type 83: the objects of type F5 take display state F6.
class SetMapObjectsDisplayInRectByType : public CMapObjectRectAction {
public:
    int Init(const std::uint8_t* entry) override;
    bool Passes(const CMapObject& object) const override;
    void Visit(CMapObject& object) override;

    std::uint16_t objectType = 0;
    std::uint16_t display = 0;
};

// Type 70: F2 == 1 fills a stage effect slot of kind F1 (the low byte of P1) with keys F3 to F5 and value F6
// (8 is stored as 6); else the slots with those keys are cleared.
class SetStageEffectSlot : public CEventAction {
public:
    static constexpr std::int32_t kReplacedValue = 8;
    static constexpr std::int32_t kStoredValue = 6;

    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint8_t kind = 0;
    std::uint16_t set = 0;
    std::uint16_t keys[3] = {};
    std::uint16_t value = 0;
};

// Type 71: after the delay the map objects of stage key F1 (the low byte of P1) take display state F2.
class SetMapObjectsDisplayByKey : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint8_t key = 0;
    std::uint16_t display = 0;
    float delay = 0.0f;
};

// Type 91: after the delay the map objects of stage key F1 (all 16 bits) take event command F2.
class CommandMapObjectsByKey : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;
    int Tick(float step) override;

    std::uint16_t key = 0;
    std::uint16_t command = 0;
    float delay = 0.0f;
};
