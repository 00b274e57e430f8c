/*
 * Plays the timed effects that a unit's current action asks for. Each frame Update takes the
 * action's run of packed events from the common or the unit's own table and hands them to
 * RunEvent, which starts, carries over or ends the effect in the slot of the event's key.
 * EndStaleSlots has to follow, because it judges slots by the action id that RunEvent has just
 * renewed. A slot keeps pointers to its instance and to the event record that started it, so the
 * table's records must stay loaded while the slot is taken.
 */
#include "game/camera/unit_effect_slots.h"

#include "game/camera/action_effect_table.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/camera/effect_object_steps.h"
#include "game/data/character_action_format.h"
#include "game/unit/unit.h"
#include "math/byte_reader.h"
#include "math/matrix_math.h"
#include "spine/game_system_manager.h"

namespace {

using Record = SEffectRecordLayout;
using Table = CActionEffectTable;

// Frames are signed 16-bit counts at 60 per second: 90 gives 1.5 s, and -1 a time just below 0.
float FrameSeconds(const std::uint8_t* event, std::uint32_t at) {
    return static_cast<float>(static_cast<std::int16_t>(zuno::LoadU16(event + at))) /
           CUnitEffectSlots::kFramesPerSecond;
}

std::uint32_t EventFlags(const std::uint8_t* event) {
    return zuno::LoadU32(event + Record::kEventFlags);
}

// The fade frames of the event's group 6, or -1 without one.
std::int32_t FadeFrames(const std::uint8_t* event) {
    const std::uint8_t* group = Table::FindGroup(event, 6);
    if (group == nullptr) return -1;
    // FindGroup gives the address of the group itself, so the record offset is first reduced by
    // the group's base. The value is signed: a stored negative count also means no fade.
    return static_cast<std::int16_t>(zuno::LoadU16(group + (Record::kFadeFrames - Record::kParams457)));
}

bool IsHiddenForAction(const CUnit& unit, std::uint32_t eventFlags) {
    return !unit.CanShowActionEffect(eventFlags);
}

// Detached where the bone is now and faded over the frames, or stopped without a fade.
void EndWithFade(CEffectInstance* instance, std::int32_t fadeFrames) {
    instance->RefreshAttachment();
    // 0 frames still takes the fade path; a negative count stops the effect outright.
    if (fadeFrames >= 0) {
        instance->SetFadeTime(static_cast<float>(fadeFrames));
    } else {
        instance->Stop();
    }
}

void SetParameter(CEffectInstance* instance, std::uint32_t index, float value) {
    // -1.0 leaves the emitter's own value.
    if (value != Record::kNoParameter) SetEmitterParameter(instance->effect, index, value);
}

zuno::S_VECTOR4 Vector(const std::uint8_t* at, float w) {
    return {zuno::LoadF32(at), zuno::LoadF32(at + 4), zuno::LoadF32(at + 8), w};
}

}  // namespace

// Forgets the slots without stopping their instances, so running effects have to go through
// ReleaseAll first or no slot is left to end them.
void CUnitEffectSlots::Init() {
    unitTable = nullptr;
    currentActionId = -1;
    for (SSlot& slot : slots) slot = {};
}

void CUnitEffectSlots::ReleaseAll() {
    for (SSlot& slot : slots) {
        // An instance that is no longer live is left alone; its slot is freed either way.
        if (slot.instance != nullptr && slot.instance->IsLive()) {
            slot.instance->flags &= ~CEffectInstance::kFlagKeep;
            slot.instance->RefreshAttachment();
            slot.instance->RequestStop();
        }
        slot = {};
    }
}

// The search cannot end at the first free slot, because the key may sit in a later one: with slot
// 2 free and the key in slot 7, slot 7 is returned. Without the key, free slots 0 and 3 give slot
// 3.
CUnitEffectSlots::SSlot* CUnitEffectSlots::FindSlot(std::int16_t key) {
    SSlot* free = nullptr;
    for (SSlot& slot : slots) {
        if (slot.key == key) return &slot;
        if (slot.IsFree()) free = &slot;
    }
    return free;
}

void CUnitEffectSlots::Update(CUnit* unit, std::uint32_t conditionWord) {
    bones.unit = unit;
    // The value is compared with times in seconds. The margin makes a time that rounding left just
    // short of a boundary count as reached: 0.499995 becomes about 0.500007 and so starts an event
    // of frame 30.
    const float t = unit->model.motionState.frame + kTimeMargin;
    const std::uint8_t* action = unit->actionRecord;
    currentActionId = action != nullptr
                          ? static_cast<std::int16_t>(zuno::LoadU16(action + SActionRecordLayout::kId))
                          : std::int16_t{-1};
    if (action != nullptr) {
        // Compared as unsigned, so an id with its top bit set counts as a common action.
        const auto id = static_cast<std::uint16_t>(currentActionId);
        const CActionEffectTable* table = id >= kFirstCommonAction ? commonTable : unitTable;
        // The action names a run of consecutive records: first 40 and count 3 are records 40, 41
        // and 42.
        const std::int32_t first = zuno::LoadU16(action + SActionRecordLayout::kFirstEffectEvent);
        const std::int32_t count = zuno::LoadU16(action + SActionRecordLayout::kEffectEventCount);
        if (table != nullptr && table->HasData()) {
            // A run past the table's records (the action names another kind's list) skips what is not there.
            for (std::int32_t i = 0; i < count; ++i) {
                const std::uint8_t* event = table->GetRecord(first + i);
                if (event == nullptr) break;
                RunEvent(unit, conditionWord, event, t);
            }
        }
    }
    // Also runs when there is no action or no table data, so that effects of the previous action
    // still end.
    EndStaleSlots(unit);
}

void CUnitEffectSlots::RunEvent(CUnit* unit, std::uint32_t conditionWord, const std::uint8_t* event, float t) {
    const auto key = static_cast<std::int16_t>(zuno::LoadU16(event + Record::kKey));
    SSlot* slot = FindSlot(key);
    // All slots are taken by other keys: the event is skipped this frame and tried again while its
    // window lasts.
    if (slot == nullptr) return;
    const float end = FrameSeconds(event, Record::kEndFrame);
    if (!slot->IsFree()) {
        // A running effect of the same key passes to the new action and ends at this event's end.
        slot->actionId = static_cast<std::uint16_t>(currentActionId);
        // The slot stays taken until the end frame even when the effect has finished by itself, so
        // one window does not start it twice.
        if (t < end) return;
        if (slot->instance != nullptr) {
            slot->instance->flags &= ~CEffectInstance::kFlagKeep;
            // The fade comes from the record that started the effect, not from the event being
            // run, which may belong to a later action.
            EndWithFade(slot->instance, slot->event != nullptr ? FadeFrames(slot->event) : -1);
        }
        *slot = {};
        return;
    }
    // The window includes its start and excludes its end: frames 30 to 60 run from 0.5 s to just
    // before 1.0 s, and equal frames start nothing.
    if (FrameSeconds(event, Record::kStartFrame) > t || t >= end) return;
    const std::uint8_t* scaleGroup = Table::FindGroup(event, 1);
    if (scaleGroup != nullptr) {
        const std::uint32_t mask = zuno::LoadU32(scaleGroup + (Record::kConditionMask - Record::kScale));
        // Mask 0 sets no condition; otherwise one shared bit is enough, so mask 0x6 passes with
        // word 0x4. The test is made at the start alone: a running effect does not end when the
        // word changes.
        if (mask != 0 && (mask & conditionWord) == 0) return;
    }
    const std::uint32_t flags = EventFlags(event);
    if (IsHiddenForAction(*unit, flags)) return;
    const CEffectManager* manager = GetEffectManager();
    CEffectInstance* instance =
        manager != nullptr ? manager->tables[0].SpawnEffect(zuno::LoadU16(event + Record::kEffectId), 1, kSpawnKind)
                           : nullptr;
    // The slot is still unwritten here, so a failed spawn is tried again next frame.
    if (instance == nullptr) return;
    *slot = {static_cast<std::uint16_t>(currentActionId), key, instance, event};
    instance->flags |= CEffectInstance::kFlagKeep;

    zuno::S_VECTOR4 scale = scaleGroup != nullptr ? Vector(scaleGroup, 1.0f) : zuno::S_VECTOR4{1.0f, 1.0f, 1.0f, 1.0f};
    // A radius of 70 doubles the scale; the translation below keeps its length.
    if ((flags & Record::kFlagSizeScaled) != 0) {
        // 35 is the common unit's radius.
        const float size = unit->identity.radius / kDefaultSize;
        scale.x *= size;
        scale.y *= size;
        scale.z *= size;
    }
    const std::uint8_t* rotationGroup = Table::FindGroup(event, 2);
    const zuno::S_VECTOR4 rotation = rotationGroup != nullptr
                                         ? zuno::S_VECTOR4{zuno::LoadF32(rotationGroup), zuno::LoadF32(rotationGroup + 4),
                                                           zuno::LoadF32(rotationGroup + 8),
                                                           zuno::LoadF32(rotationGroup + 12)}
                                         : zuno::S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    const std::uint8_t* translationGroup = Table::FindGroup(event, 3);
    const zuno::S_VECTOR4 translation =
        translationGroup != nullptr ? Vector(translationGroup, 1.0f) : zuno::S_VECTOR4{0.0f, 0.0f, 0.0f, 1.0f};
    zuno::S_MATRIX44 local;
    MakeMatrixFromScaleQuatTranslation(&local, &scale, &rotation, &translation);
    if (translationGroup != nullptr) {
        // The group's fourth float is an emitter parameter, not the w of the translation.
        SetParameter(instance, 6, zuno::LoadF32(translationGroup + 12));
    }
    if (const std::uint8_t* group = Table::FindGroup(event, 4)) {
        for (std::uint32_t i = 0; i < 4; ++i) SetParameter(instance, 8 + i, zuno::LoadF32(group + 4 * i));
    }
    if (const std::uint8_t* group = Table::FindGroup(event, 5)) {
        // Float i goes to parameter i; 1, 3, 2, 0 is merely the order of the calls.
        for (const std::uint32_t i : {1u, 3u, 2u, 0u}) SetParameter(instance, i, zuno::LoadF32(group + 4 * i));
    }
    if (const std::uint8_t* group = Table::FindGroup(event, 6)) {
        SetParameter(instance, 4, zuno::LoadF32(group));
        SetParameter(instance, 5, zuno::LoadF32(group + 4));
        SetParameter(instance, 7, zuno::LoadF32(group + 8));
    }
    const CGameSystemManager* system = GetGameSystemManager();
    // Without a manager the session counts as not reduced.
    if (system == nullptr || (system->sessionFlags & kSessionReducedEffects) == 0) instance->hideBits |= kHideUnitEffects;
    // The table row's own offset is not applied to timed effects.
    instance->localMatrix = local;

    bones.unit = unit;
    const auto bone = static_cast<std::int16_t>(zuno::LoadU16(event + Record::kBone));
    // A negative bone means no attachment: the effect is placed by the matrix bone 0 has now.
    if (bone >= 0) {
        if (!bones.HasBone(bone)) {
            // A bone the unit's model does not have: no attachment, the effect goes.
            instance->flags &= ~CEffectInstance::kFlagKeep;
            instance->RequestStop();
            *slot = {};
            return;
        }
        instance->AttachToBone(bone, &bones, false);
        if ((flags & Record::kFlagAlignToGround) != 0) instance->SetBehaviour(kBehaviourAlignToGround);
    } else {
        zuno::S_MATRIX44 root;
        bones.GetMatrix(0, &root);
        instance->SetTransform(root, false);
    }
    // Set last, once matrix and placement are complete, and not reached when the bone is missing.
    instance->flags |= CEffectInstance::kFlagStartPending;
}

void CUnitEffectSlots::EndStaleSlots(CUnit* unit) {
    for (SSlot& slot : slots) {
        CEffectInstance* instance = slot.instance;
        if (instance == nullptr) continue;
        const std::uint32_t flags = slot.event != nullptr ? EventFlags(slot.event) : 0;
        // A unit that hides the effect ends it without a fade, even while the slot belongs to the
        // current action.
        if (slot.IsFree() || slot.event == nullptr || IsHiddenForAction(*unit, flags)) {
            instance->flags &= ~CEffectInstance::kFlagKeep;
            instance->RequestStop();
            slot = {};
            continue;
        }
        // Events shared with the new action had their slot's id renewed by RunEvent, so they stay
        // here.
        if (slot.actionId == static_cast<std::uint16_t>(currentActionId)) continue;
        instance->flags &= ~CEffectInstance::kFlagKeep;
        const std::int32_t fade = FadeFrames(slot.event);
        // Stop-on-change wins over a fade, and a fade over the endless check.
        if ((flags & Record::kFlagStopOnChange) != 0) {
            instance->RefreshAttachment();
            instance->RequestStop();
        } else if (fade >= 0) {
            EndWithFade(instance, fade);
        } else if ((instance->flags & CEffectInstance::kFlagEndless) != 0) {
            // An endless effect would not finish by itself, and after this no slot follows it.
            EndWithFade(instance, -1);
        }
        // Otherwise it plays out on its own.
        slot = {};
    }
}
