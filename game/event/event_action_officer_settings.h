// Mission event actions that change one officer's settings: the tags other actions select officers by, bytes
// and flags that the unit controller and the AI read, the officer's level and promotion, its squads' values
// and the flags of its body's controller.
#pragma once

#include <cstdint>

#include "game/event/event_action.h"

// The layouts most officer actions share: officer P1 (relative to the group's first officer), run on the
// officer it names for the action's own player mask.
class COfficerAction : public CEventAction {
public:
    int Init(const std::uint8_t* entry) override;
    int Execute(std::uint8_t mask) override;

    std::uint32_t officerIndex = 0;
};

// Officer P1 and value P2.
class COfficerValueAction : public COfficerAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t value = 0;
};

// Officer P1 and values P2, P3.
class COfficerTwoValuesAction : public COfficerValueAction {
public:
    int Init(const std::uint8_t* entry) override;

    std::uint16_t second = 0;
};

// Type 104: unit byte A := P2.
class SetOfficerUnitByteA : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 106: P2 == 1 sets bit 21 of extended set A, any other value clears it.
class SetOfficerExtFlag21 : public COfficerValueAction {
public:
    static constexpr std::uint32_t kBit = 21;
    void Apply(COfficer* officer) override;
};

// Type 119: the officer weighs 30 in its team's strength.
class RaiseOfficerWeight : public COfficerAction {
public:
    static constexpr std::uint16_t kWeight = 30;
    void Apply(COfficer* officer) override;
};

// Type 125: every officer effect of the officer ends.
class ClearOfficerEffects : public COfficerAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 126: the body's controller gets bit 0x20000000 (P2 == 1) or 0x40000000 of its first flag word.
class FlagOfficerSquadLeader : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 129: the squads' movement class := P2.
class SetOfficerSquadPace : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 130: an officer with extended bit 20 is bound to gate P2, when P2 is not below the commander count.
class SetOfficerLinkByte : public COfficerValueAction {
public:
    static constexpr std::uint32_t kBit = 20;
    void Apply(COfficer* officer) override;
};

// Type 131: speech byte := P2.
class SetOfficerSpeechByte : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

// Types 143 and 146: tag A or B (the officer's event groups) := P2.
class SetOfficerTagA : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

class SetOfficerTagB : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 147: stage byte := P2.
class SetOfficerStageByte : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 149: bit 29 of extended set A.
class SetOfficerExtFlag29 : public COfficerAction {
public:
    static constexpr std::uint32_t kBit = 29;
    void Apply(COfficer* officer) override;
};

// Type 157: script flag P2 set (P3 == 1) or cleared; P2 of 32 or more changes nothing.
class SetOfficerScriptFlag : public COfficerTwoValuesAction {
public:
    static constexpr std::uint16_t kBits = 32;
    void Apply(COfficer* officer) override;
};

// Type 180: guard byte := P2 with P3 == 1, else 0, and every standing unit of the officer's squads takes it at
// its next controller refresh; nothing for a down officer.
class SetOfficerGuard : public COfficerTwoValuesAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 181: level := P2 (P3 == 0) or the weight + P2, at most 6 when P2 is positive; the strength follows the
// level; extended bit 40 of set A := (P4 == 1).
class SetOfficerLevel : public COfficerAction {
public:
    static constexpr std::uint8_t kTopLevel = 6;
    static constexpr std::uint32_t kFrozenBit = 40;

    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint16_t value = 0;
    std::uint16_t addMode = 0;
    std::uint16_t freeze = 0;
};

// Type 182: the four behaviour-table bytes := the low bytes of P2 to P5, each only when it is not 255.
class SetOfficerBehaviourBytes : public COfficerAction {
public:
    static constexpr std::uint8_t kKeep = 255;

    int Init(const std::uint8_t* entry) override;
    void Apply(COfficer* officer) override;

    std::uint8_t bytes[4] = {};
};

// Type 183: unit byte B (the stance value the body takes) := P2, and the body's unit takes it at once.
class SetOfficerUnitByteB : public COfficerValueAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 185: the officer is promoted to its team's top level (6 for team 0, 4 for the others) with that
// level's strength; a team whose special state runs keeps a ready commander's unless P2 forces it.
class PromoteOfficer : public COfficerValueAction {
public:
    static constexpr std::uint8_t kTeam0Level = 6;
    static constexpr std::uint8_t kOtherLevel = 4;
    // The third flag word's bits a team-0 promotion sets: the target tag and the unlocked top level.
    static constexpr std::uint32_t kTeam0Flags = 0x200800;
    // A commander whose special state is ready keeps the team's promotion.
    static constexpr std::uint32_t kReadyFlag = 0x100;

    void Apply(COfficer* officer) override;
};

// Type 186: every squad of the ring fights at (P2, P3) percent; the officer is marked strong when both exceed
// 100.
class SetOfficerSquadValues : public COfficerTwoValuesAction {
public:
    static constexpr std::int16_t kBase = 100;
    void Apply(COfficer* officer) override;
};

// Type 197: an officer with extended bit 16 flags its body's controller (second flag word 0x2); runs for the
// event's player mask.
class FlagOfficerSquadLeaderB : public COfficerAction {
public:
    static constexpr std::uint32_t kBit = 16;
    int Execute(std::uint8_t mask) override;
    void Apply(COfficer* officer) override;
};

// Type 211: the body's level byte cleared; a body that stands as its own member takes it at its next refresh.
class ClearOfficerExtraByte : public COfficerAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 212: event word := P2, the word after it := 0, event byte := the low byte of P3.
class SetOfficerEventWord : public COfficerTwoValuesAction {
public:
    void Apply(COfficer* officer) override;
};

// Type 214: hold value := 0.
class ClearOfficerHold : public COfficerAction {
public:
    void Apply(COfficer* officer) override;
};
