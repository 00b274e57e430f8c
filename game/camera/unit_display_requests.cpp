/*
 * Holds a unit's display selections between reset and read. ResetSelections puts in the "none"
 * values, ApplyDefinition replaces them only where a definition gives a value, and the getters
 * turn the result into bytes.
 */
#include "game/camera/unit_display_requests.h"

#include "game/camera/unit_effect_definition.h"

void CUnitDisplayRequests::ResetSelections(bool keepSelectionC) {
    partValue1 = kNoPartValue1;
    partValue2 = kNoPartSelection;
    hideModel = 0;
    for (std::int32_t part = 0; part < kParts; ++part) {
        partSelA[part] = kNoPartSelection;
        partSelB[part] = kNoPartSelection;
        if (!keepSelectionC) partSelC[part] = kNoPartSelectionC;
    }
}

void CUnitDisplayRequests::ApplyDefinition(const UnitEffectDefinition& definition, std::uint32_t groupMask) {
    if (definition.flags & UnitEffectDefinition::kFlagHideModel) hideModel = 1;
    if (definition.partValue1 != 0xFF) partValue1 = definition.partValue1;
    // Tested before the cast, which would turn -1 into 0xFFFF.
    if (definition.partValue2 != -1) partValue2 = static_cast<std::uint16_t>(definition.partValue2);
    for (std::int32_t part = 0; part < kParts; ++part) {
        // A groupMask of 0x5 changes parts 0 and 2 and leaves the other thirty as earlier
        // definitions set them.
        if ((groupMask & (1u << part)) == 0) continue;
        if (definition.partValueC != -1) partSelC[part] = static_cast<std::uint16_t>(definition.partValueC);
        if (definition.partValueB != -1) partSelB[part] = static_cast<std::uint16_t>(definition.partValueB);
        if (definition.partValueA != -1) partSelA[part] = static_cast<std::uint16_t>(definition.partValueA);
    }
}

std::uint8_t CUnitDisplayRequests::GetPartValue1Byte() const {
    // No value leaves the unit's default choice 4.
    return partValue1 == kNoPartValue1 || static_cast<std::uint16_t>(partValue1) == 0xFFFF
               ? 4
               : static_cast<std::uint8_t>(partValue1);
}
