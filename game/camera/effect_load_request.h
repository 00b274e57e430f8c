// What a battle asks of the battle effects (slot 1): the model parts and characters it uses and the
// effects asked for by name. The battle set-up fills it before loading, so that only the effects a battle
// can use are created.
#pragma once

#include <cstdint>

#include "game/camera/effect_set.h"

class CPackageEffectSets;
struct SCharacterActionSources;
class CUnitEffectDefinitionTable;
struct SUnitEffectDefinitionSet;

// Flags, in the mask, the main and the alternate column of the effect table rows that a definition set
// plays (its effect and end effect rows, when inside the table); the set's row count.
std::int32_t RequestUnitEffectResources(const SUnitEffectDefinitionSet& set, const CEffectTable& table,
                                        CEffectLoadMask* mask);

class CEffectLoadRequest {
public:
    static constexpr std::int32_t kModelParts = 117;
    static constexpr std::int32_t kCharacters = 212;

    // What BuildEffectMask reads besides the request.
    struct SSources {
        CUnitEffectDefinitionTable* definitions = nullptr;
        const CPackageEffectSets* packages = nullptr;
        const CEffectTable* table = nullptr;        // effect table 0
        const CEffectTable* secondTable = nullptr;  // effect table 2
        // What the model parts' effect files are read against (game/data/character_action_loader.h).
        const SCharacterActionSources* characterActions = nullptr;
    };

    // Every flag 0 and every byte of the requested mask 0.
    void Clear();
    // Selects in the mask the slot-1 effects the request needs: the requested mask; the common unit effect
    // definitions; per flagged character its content package's definitions when the game-system manager
    // lists one for it, else its unit type's definitions (read for the purpose and let go again when they
    // were not there before); per flagged model part whose character resources are not loaded, the
    // effects its effect and action files list; and the game database's effect rows.
    void BuildEffectMask(CEffectLoadMask* mask, const SSources& sources) const;

    std::uint32_t modelPartFlags[kModelParts] = {};
    std::uint32_t characterFlags[kCharacters] = {};
    CEffectLoadMask requested;
};
