// The condition types that ask about the battlefield's areas and the stage's map objects: an area's owner,
// activity, flag words, kind and health, how many areas a team holds, a gate of the roster's gate list, and
// the display state, gate state or value of map objects found by stage key or in a rectangle of 500-unit
// cells. Area keys are looked up in the roster's area key table in the column of the condition's group.
#pragma once

#include <cstdint>

#include "game/event/event_condition.h"

class CBattleArea;
class CMapObject;

// Type 25: gate P1 of the roster's gate list closed (P2 0) or open (P2 1) on its stage link: met (3), else
// unchanged. Recheck P3.
class CGateState final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t gate = 0;
    std::uint16_t wanted = 0;
    std::uint16_t recheck = 0;
};

// Type 27: the gate state (P6) of the map objects of kind P5 in the cell rectangle P1..P4; P7 0 asks for
// some object, 1 for every object. Recheck P8.
class CMapObjectsStateInRect final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t rect[4] = {};
    std::uint16_t kind = 0;
    std::uint16_t state = 0;
    std::uint16_t all = 0;
    std::uint16_t recheck = 0;
};

// Type 33: the display state (P5) of the map objects in the cell rectangle P1..P4, only of kind P9 when P8
// is 1; P6 0 asks for some object, 1 for every object: 3 / 0. Recheck P7.
class CMapObjectsDisplayInRect final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t rect[4] = {};
    std::uint16_t display = 0;
    std::uint16_t all = 0;
    std::uint16_t recheck = 0;
    std::uint16_t filter = 0;
    std::uint16_t kind = 0;
};

// The area types share the key, the sense or expected parameter and the recheck; `value` is the type's
// second parameter (team, bit, kind, mode or percent) and `op` its comparison where it has one.
class CAreaCondition : public CEventCondition {
public:
    int WantsRecheck() const override;

    std::uint16_t key = 0;
    std::uint16_t value = 0;
    std::uint16_t op = 0;
    std::uint16_t expected = 0;
    std::uint16_t recheck = 0;

protected:
    // Key P1 (its low byte when byteKey), value P2, expected P3, recheck P4.
    void InitKeyed(bool byteKey);
    // The area the key names in the group's column; null for none.
    CBattleArea* FindKeyedArea() const;
};

// Type 34: area P1's owner team P2 (P3 1) or not P2 (other P3): 3 / 0; a missing area leaves result.
class CAreaOwner final : public CAreaCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 35: the active areas that team P1 owns against the count P2 with Op P3, as signed bytes, under the
// Exp rule of P4: 3 / 0. Recheck P5.
class CTeamAreaCount final : public CAreaCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;

    std::uint16_t team = 0;
    std::uint16_t count = 0;
};

// Type 36: area P1 active (P2 1) or inactive (other P2): 3 / 0; a missing area leaves result. No recheck.
class CAreaActive final : public CAreaCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;
};

// Type 37: status kind P2 of the area's captain (the officer status tests), negated when P3 is 0: 3 / 0;
// 0 without the area or its captain.
class CAreaCaptainStatus final : public CAreaCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 41: area P1 exists with kind P2, negated when P3 is 0: 3 / 0.
class CAreaKind final : public CAreaCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Types 48, 49 and 62: bit P2 mod 32 of the area's first (48) or second (49, 62) flag word under the Exp
// rule of P3: 3 / 0, also 0 without the area. Type 62 keeps the whole 16-bit key.
class CAreaFlagBit : public CAreaCondition {
public:
    int Evaluate() override;

protected:
    virtual std::uint32_t FlagWord(const CBattleArea& area) const = 0;
};
class CAreaFirstFlagBit final : public CAreaFlagBit {
public:
    int Init(const std::uint8_t* entry) override;

protected:
    std::uint32_t FlagWord(const CBattleArea& area) const override;
};
class CAreaSecondFlagBit : public CAreaFlagBit {
public:
    int Init(const std::uint8_t* entry) override;

protected:
    std::uint32_t FlagWord(const CBattleArea& area) const override;
};
class CAreaSecondFlagBitWide final : public CAreaSecondFlagBit {
public:
    int Init(const std::uint8_t* entry) override;
};

// Type 61: area P1 (16-bit key) inactive, active or marked by mode P2, read the other way round unless P3
// is 1: 3 / 0, also 0 without the area.
class CAreaStatus final : public CAreaCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Type 76: area P1's health in percent of its maximum against P2 with Op P3 (16-bit): 3 / 0; a missing
// area leaves result. An area without maximum health reads 0 %.
class CAreaHealthPercent final : public CAreaCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
};

// Types 38 and 47: the map object of stage key P1 with display state (38) or gate state (47) P2, negated
// when P3 is 0 (a missing object then holds): 3 / 0. Recheck P4.
class CKeyedMapObjectCondition : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t key = 0;
    std::uint16_t wanted = 0;
    std::uint16_t sense = 0;
    std::uint16_t recheck = 0;

protected:
    virtual std::int32_t ObjectState(const CMapObject& object) const = 0;
};
class CMapObjectDisplayState final : public CKeyedMapObjectCondition {
protected:
    std::int32_t ObjectState(const CMapObject& object) const override;
};
class CMapObjectGateState final : public CKeyedMapObjectCondition {
protected:
    std::int32_t ObjectState(const CMapObject& object) const override;
};

// Type 75: the value of the map object of stage key P1 (16-bit) against P2 with Op P3 (16-bit): 3 / 0; a
// missing object leaves result. Recheck P4.
class CMapObjectValue final : public CEventCondition {
public:
    int Init(const std::uint8_t* entry) override;
    int Evaluate() override;
    int WantsRecheck() const override;

    std::uint16_t key = 0;
    std::uint16_t value = 0;
    std::uint16_t op = 0;
    std::uint16_t recheck = 0;
};
