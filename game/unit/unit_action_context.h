// The unit's action context of a frame: what its action step hands the hit reactions, damage, gauges and
// ailments (the tuning, the queued and the current action record and the unit's model), and the reads of
// an action record they share.
#pragma once

#include <cstdint>

#include "app/math/byte_reader.h"
#include "game/data/character_action_format.h"
#include "game/unit/unit_action_tuning.h"

class CUnitModel;

struct UnitActionContext {
    const UnitActionTuning* tuning = nullptr;
    const std::uint8_t* queuedAction = nullptr;   // requested this frame; null for none
    const std::uint8_t* currentAction = nullptr;  // null for none
    CUnitModel* model = nullptr;

    // The tuning handed in, else the defaults.
    const UnitActionTuning& GetTuning() const;
    // The queued action record, else the current one; null without either.
    const std::uint8_t* GetActionRecord() const {
        return queuedAction != nullptr ? queuedAction : currentAction;
    }
};

inline constexpr UnitActionTuning kDefaultUnitActionTuning = DefaultUnitActionTuning();

inline const UnitActionTuning& UnitActionContext::GetTuning() const {
    return tuning != nullptr ? *tuning : kDefaultUnitActionTuning;
}

// An action record's move type, id, and whether it carries attribute n (bit n of its two attribute words).
inline std::uint16_t GetActionMoveType(const std::uint8_t* record) {
    return zuno::LoadU16(record + SActionRecordLayout::kMoveType);
}
inline std::uint16_t GetActionId(const std::uint8_t* record) {
    return zuno::LoadU16(record + SActionRecordLayout::kId);
}
inline bool HasActionAttribute(const std::uint8_t* record, std::uint32_t n) {
    return n < 64 && (zuno::LoadU32(record + SActionRecordLayout::kAttributeWords + 4 * (n / 32)) &
                      (1u << (n % 32))) != 0;
}
// Move types 7 and 8 launch the unit.
inline bool IsLaunchMoveType(const std::uint8_t* record) {
    const std::uint16_t type = GetActionMoveType(record);
    return type == 7 || type == 8;
}
