// A live unit's change into another unit type and back.
#include <algorithm>
#include <iterator>

#include "math/byte_reader.h"
#include "game/battle/battle_manager.h"
#include "game/data/character_pair_table.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/unit/unit.h"

namespace {

using Character = SCharacterRowLayout;

// requestFlags word 0: the unit left an action of attribute 32 by transforming.
constexpr std::uint32_t kRequestLeftSpecial = 0x80000000u;
// stateFlags word 1 bit that the new type starts without.
constexpr std::uint32_t kState1ClearedByTransform = 0x800;

}  // namespace

// Update calls this when either transform request bit is set. The target comes from the slot stack
// or the pair table and is checked against the database. Only then is the old model torn down, the
// new type set up, the lasting identity fields put back and the stack moved by one.
void CUnit::Transform() {
    const bool back = requestFlags.HasAny(0, kRequest1TransformBack);
    // Both bits go before any early return, so a refused change is dropped instead of being tried
    // again next frame; the direction had to be read first.
    requestFlags.words[1] &= ~(kRequest1Transform | kRequest1TransformBack);
    // Either half of the model's double state may carry the removal flag, and a model on its way
    // out is not rebuilt.
    if (((model.CurrentHalf().flags | model.NextHalf().flags) & CUnitModel::kFrameRemove) != 0) return;
    // The stack has two slots: a third identity has nowhere to go.
    if (!back && transformDepth >= kTransformSlots) return;
    // Going back reads the top entry and going forward uses the next free one: at depth 1, back
    // takes slot 0 and forward slot 1. The clamp keeps the index from going negative at depth 0.
    const std::int32_t slot = back ? std::max(transformDepth - 1, 0) : std::max(transformDepth, 0);

    // A slot holds the type first and the group row second, the order in which the forward branch
    // below stores them. An empty slot falls through to the table's target for the current type.
    SCharacterPair target = {transformSlots[slot][0], transformSlots[slot][1]};
    if (target.groupRow == kNoTransform) target = GetCharacterTransformTarget(identity.typeId);
    const CGameDatabase* database = GetGameDatabase();
    const std::uint8_t* group = database != nullptr ? database->GetKindRow(target.groupRow) : nullptr;
    const bool validType = target.type != SCharacterPair::kNoType;
    const std::uint8_t* character = validType && database != nullptr ? database->GetCharacterRow(target.type) : nullptr;
    const std::uint8_t* type = validType && database != nullptr ? database->GetCharacterRow2(target.type) : nullptr;
    // A target the tables do not hold leaves the unit as it is.
    if (group == nullptr || character == nullptr || type == nullptr) return;
    const std::int32_t motionIndex = zuno::LoadU16(group + SKindRowLayout::kMotionSet);

    // Copied before the setup calls, because the fields restored further down and the entry pushed
    // on the stack both need the values from before the change.
    const CUnitIdentity saved = identity;
    if (actionAttributes.HasAny(0, kAttr32Word1)) requestFlags.words[0] |= kRequestLeftSpecial;

    // The old type's effects, voice, attachment and afterimage go with its model.
    effectSlots.ReleaseAll();
    effectSlotObject = nullptr;
    if (voice.currentRequest != nullptr) voice.SetCurrentRequest(nullptr);
    attachmentObject = nullptr;
    ReturnAfterimageRecord();
    const std::uint32_t characterFlags = zuno::LoadU32(character + Character::kFlags);
    std::int16_t costume = 0;
    // Going back restores the costume remembered in the slot. Going forward keeps the current one
    // only if the new character's flag allows it; every other case ends with costume 0.
    if (back && transformCostumes[slot] != kNoTransformCostume) {
        costume = transformCostumes[slot];
    } else if (!back && (characterFlags & Character::kFlagKeepsCostume) != 0) {
        costume = saved.costumeId;
    }
    model.Release();
    model.characterRow = character;
    // The column is looked up for the new type and group, but with the unit's old variant, which
    // also stays in its identity.
    const std::uint32_t modelVariant = database->GetMaskedColumn(target.type, target.groupRow, saved.variant);
    CreateModel(target.type, IsPlayerControlled() ? 1 : 0, (kindFlags & kKindExtra) != 0 ? 1 : 0, 0, costume, type,
                modelVariant);

    SetupParameters(target.groupRow, target.type, type, motionIndex, saved.spawnScale);
    SetupMotionSets(motionIndex);
    SetupModelLinks(target.type, character, group);
    SetupActionTables(target.groupRow);
    BuildCancelMask(character);
    // The new model's motion starts from its beginning.
    model.motionState.frame = 0.0f;
    model.motionState.endFrame = 0.0f;
    ApplyTypeRows(group, character, type);

    // Who the unit is stays; what it is changes.
    const std::int16_t newGroup = identity.groupRow;
    // Group row and type are taken from the identity as setup left it, not from the saved copy,
    // since these two are what the change replaces.
    const std::int16_t newType = identity.typeId;
    identity.playerIndex = saved.playerIndex;
    identity.ownerPlayer = saved.ownerPlayer;
    identity.extraPlayer = saved.extraPlayer;
    identity.officerPlayer = saved.officerPlayer;
    identity.groupSlot = saved.groupSlot;
    identity.rank = saved.rank;
    identity.rankFlag = saved.rankFlag;
    identity.value2 = saved.value2;
    identity.variant = saved.variant;
    identity.powerBonus = saved.powerBonus;
    identity.powerLevel = saved.powerLevel;
    identity.groupRow = newGroup;
    identity.typeId = newType;
    identity.costumeId = costume;

    // Counterpart of the return made before the old model was released.
    TakeAfterimageRecord();
    ActiveSlot().currentRow = nullptr;

    if (back) {
        // Emptying the slot makes the next forward change from this depth consult the pair table
        // again.
        transformSlots[slot][0] = kNoTransform;
        transformSlots[slot][1] = kNoTransform;
        transformCostumes[slot] = kNoTransformCostume;
        transformDepth = std::max(transformDepth - 1, 0);
    } else {
        // The identity being left is pushed, so from depth 0 it lands in slot 0, the depth becomes
        // 1, and a later change back reads slot 0 again.
        transformSlots[slot][0] = static_cast<std::uint16_t>(saved.typeId);
        transformSlots[slot][1] = static_cast<std::uint16_t>(saved.groupRow);
        transformCostumes[slot] = static_cast<std::uint8_t>(saved.costumeId);
        ++transformDepth;
    }

    stateFlags.words[0] &= ~kStateActionRunning;
    stateFlags.words[1] &= ~kState1ClearedByTransform;
    const std::int32_t player = GetPlayerIndex();
    const CBattleManager* battle = GetBattleManager();
    // The player index is tested before it indexes cameraSet, and only a player shown in camera
    // set 0 or 1 gets the camera attached anew.
    if (IsPlayerControlled() && player < CUnitIdentity::kNoPlayer && battle != nullptr &&
        (battle->cameraSet[player] == 0 || battle->cameraSet[player] == 1))
        AttachPlayerCamera(player, 0);
    ApplyGaugeBonus();
}
