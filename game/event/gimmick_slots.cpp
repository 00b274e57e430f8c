// The controller's effect and sound slots: placed on the object or a part each frame, created when an
// observer comes near and dropped when the observers move away.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/game_object.h"
#include "game/camera/effect_instance_pool.h"
#include "game/camera/effect_manager.h"
#include "game/event/gimmick_event_controller.h"
#include "game/event/gimmick_event_manager.h"
#include "game/event/gimmick_track.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/stage/map_object.h"
#include "game/stage/map_object_table.h"
#include "game/stage/stage_area_data.h"
#include "game/stage/stage_manager.h"
#include "game/stage/stage_object_lists_format.h"
#include "math/byte_reader.h"

namespace {

using Mesh = SStageMeshLayout;

// ViewRange treats a range at or below this as unset.
constexpr float kTinyRange = 0.000011920929f;
constexpr float kDegrees = 0.017453292f;
constexpr std::uint8_t kFlaggedDefinition = 0x40;
constexpr std::uint32_t kEffectHideBits = 0x42;
// Objects of this node class do not get the shared part level added to their slot heights in
// Placement.
constexpr std::uint8_t kFloatingClass = 3;
constexpr std::uint32_t kRequestFinished = 0x82;

// Null without a stage, so callers test the result before they create an effect or play a sound.
CStageAreaData* AreaData() {
    CStageManager* stage = GetStageManager();
    return stage != nullptr ? stage->areaData : nullptr;
}

float Distance(const float* a, const float* b) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The effect fades out at once and is no longer kept.
void FadeEffectNow(CEffectInstance*& effect) {
    if (effect == nullptr) return;
    // Without the effect manager its instances are gone: only forget it.
    if (GetEffectManager() == nullptr) {
        effect = nullptr;
        return;
    }
    effect->flags &= ~CEffectInstance::kFlagKeep;
    effect->SetFadeTime(0.0f);
    // The parameter is a reference to the slot's own pointer, so clearing it here leaves the slot
    // without an effect.
    effect = nullptr;
}

// The placement of a slot on the object or part n - 1, moved by the offset in the object's frame.
int Placement(const CMapObject* object, std::int32_t part, std::int32_t attach, const float offset[4],
              const float* rotation, bool follow, float out[16]) {
    // The output is zeroed before any refusal, because UpdateSounds measures distances from it
    // before it looks at the result.
    std::memset(out, 0, 16 * sizeof(float));
    // Part 0 is the object itself and part n is index n - 1, so a part equal to the count is
    // valid. With three parts, 0 to 3 pass and 4 is refused.
    if (object == nullptr || part < 0 || static_cast<std::uint32_t>(part) > object->GetPartCount()) return 0;
    float base[16];
    std::memcpy(base, object->instance->worldMatrix, sizeof(base));
    if (part > 0) {
        const std::int32_t index = part - 1;
        const float* partWorld = object->GetPart(static_cast<std::uint32_t>(index))->partWorldMatrix;
        float node[4];
        float direction[4];
        // Only a slot that asks for the attachment and whose part has a node takes this branch;
        // otherwise the position comes from the part definition below.
        if (attach != 0 && GetPartNode(*object, index, node, direction) != 0) {
            float d[3];
            float at[3];
            for (int k = 0; k < 3; ++k) {
                // The direction goes through the rotation rows alone, while the node's position
                // also takes the part's translation.
                d[k] = direction[0] * partWorld[k] + direction[1] * partWorld[4 + k] + direction[2] * partWorld[8 + k];
                at[k] = node[0] * partWorld[k] + node[1] * partWorld[4 + k] + node[2] * partWorld[8 + k] +
                        partWorld[12 + k];
            }
            const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (d[1] != 1.0f && length > 0.0f) {
                // A look frame along the node's direction, the world's up above it.
                const float z[3] = {d[0] / length, d[1] / length, d[2] / length};
                // This is the world's up crossed with z. For z = (0, 0, 1) it gives x = (1, 0, 0),
                // and y then comes out as (0, 1, 0).
                float x[3] = {z[2], 0.0f, -z[0]};
                const float xl = std::sqrt(x[0] * x[0] + x[2] * x[2]);
                // A vertical direction leaves x without length. The frame is then skipped and the
                // object's own axes stay in use.
                if (xl > 0.0f) {
                    x[0] /= xl;
                    x[2] /= xl;
                    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
                    for (int k = 0; k < 3; ++k) {
                        base[k] = x[k];
                        base[4 + k] = y[k];
                        base[8 + k] = z[k];
                    }
                    base[3] = base[7] = base[11] = 0.0f;
                }
            }
            // The position moves to the node even when no look frame could be built.
            for (int k = 0; k < 3; ++k) base[12 + k] = at[k];
        } else if (object->partDefs != nullptr) {
            const std::uint8_t* local = object->partDefs + std::size_t(index) * Mesh::kBytes + Mesh::kMatrix;
            // Elements 12 to 14 of the definition's matrix are its translation, which is added
            // straight to the object's world position.
            for (int k = 0; k < 3; ++k) base[12 + k] += zuno::LoadF32(local + 4 * (12 + k));
        }
    }
    std::memcpy(out, base, 16 * sizeof(float));
    // The sums read base rather than out, since out's position is being overwritten. With offset
    // (0, 2, 0, 1) on an unturned object at (10, 0, 5) the slot lands at (10, 2, 5).
    for (int k = 0; k < 3; ++k)
        out[12 + k] = offset[0] * base[k] + offset[1] * base[4 + k] + offset[2] * base[8 + k] + offset[3] * base[12 + k];
    out[15] = 1.0f;
    if (rotation != nullptr) {
        // The turns are taken in the order x, y, z, each multiplied in front of the axes so far,
        // so each one is about the slot's own current axis. The position is not affected.
        for (int axis = 0; axis < 3; ++axis) {
            if (rotation[axis] == 0.0f) continue;
            const float unit[3] = {axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f};
            const float angle = rotation[axis] * kDegrees;
            float r[16];
            MakeAxisAngleMatrix(unit, std::sin(angle), std::cos(angle), r);
            // A separate buffer is needed because each new row is mixed from all three old rows.
            float turned[12];
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 3; ++c)
                    turned[row * 4 + c] = r[row * 4] * out[c] + r[row * 4 + 1] * out[4 + c] + r[row * 4 + 2] * out[8 + c];
            for (int row = 0; row < 3; ++row)
                for (int c = 0; c < 3; ++c) out[row * 4 + c] = turned[row * 4 + c];
        }
    }
    const CMapObjectTable* table = GimmickMapObjects();
    // A following slot rides on the shared part level, the same value the surface level track in
    // gimmick_track.cpp changes over time.
    if (follow && table != nullptr && object->instance->nodeClass != kFloatingClass) out[13] += table->partLevel;
    return 1;
}

bool DefinitionFlagged(const CMapObject& object) {
    return object.node != nullptr && (object.node[SStageNodeLayout::kFlags] & kFlaggedDefinition) != 0;
}

// An object without a range of its own, or with one near zero, uses kEffectRange instead.
float ViewRange(const CMapObject& object) {
    const float range = object.instance->hasRange != 0 ? object.instance->rangeA : 0.0f;
    return range > kTinyRange ? range : CGimmickEventController::kEffectRange;
}

zuno::S_MATRIX44 AsMatrix(const float m[16]) {
    zuno::S_MATRIX44 out;
    // The copy length is the size of S_MATRIX44, so that type must hold exactly the 16 floats in
    // the same order.
    std::memcpy(&out, m, sizeof(out));
    return out;
}

}  // namespace

// A slot out of range returns 0 with out untouched. The caller passes follow, so the placement can
// be asked for with or without the part level.
int CGimmickEventController::GetEffectMatrix(std::uint32_t slot, bool follow, float out[16]) const {
    if (slot >= kSlots) return 0;
    const GimmickEffectSlot& s = effectSlots[slot];
    return Placement(GetMapObject(), s.part, s.attach, s.offset, s.rotation, follow, out);
}

int CGimmickEventController::GetSoundMatrix(std::uint32_t slot, bool follow, float out[16]) const {
    if (slot >= kSlots) return 0;
    const GimmickSoundSlot& s = soundSlots[slot];
    // Sound slots have no rotation, so null makes Placement skip the turning step.
    return Placement(GetMapObject(), s.part, s.attach, s.offset, nullptr, follow, out);
}

// Only the request is stored here; UpdateEffects creates the effect itself once an observer is
// close enough.
void CGimmickEventController::StartEffect(std::uint32_t slot, std::int32_t key, std::int32_t part,
                                          const float offset[4], const float rotation[3], std::int32_t looping,
                                          std::int32_t frames, std::int32_t attach, std::int32_t follow) {
    if (slot >= kSlots || GetEffectManager() == nullptr) return;
    // The old effect goes before the part is checked, so a refused part leaves the slot empty
    // rather than still running its former effect.
    StopEffect(slot);
    const CMapObject* object = GetMapObject();
    if (part != 0 && (object == nullptr || part < 0 || static_cast<std::uint32_t>(part) > object->GetPartCount()))
        return;
    GimmickEffectSlot& s = effectSlots[slot];
    std::memcpy(s.offset, offset, sizeof(s.offset));
    for (int k = 0; k < 3; ++k) s.rotation[k] = rotation[k];
    s.key = key;
    s.part = part;
    s.looping = looping;
    s.remaining = ConvertGimmickFrames(static_cast<float>(frames));
    s.attach = attach;
    s.follow = follow;
    // A looping effect with a frame count of 0 has no end. A one-shot is never endless, whatever
    // its count.
    s.endless = looping != 0 && frames == 0 ? 1 : 0;
}

void CGimmickEventController::StopEffect(std::uint32_t slot) {
    if (slot >= kSlots) return;
    GimmickEffectSlot& s = effectSlots[slot];
    // The fade must come before the reset, which would lose the pointer to the instance.
    FadeEffectNow(s.effect);
    s = GimmickEffectSlot{};
}

void CGimmickEventController::HideEffect(std::uint32_t slot) {
    if (slot >= kSlots) return;
    GimmickEffectSlot& s = effectSlots[slot];
    // A looping slot keeps its settings and its clock, so UpdateEffects can create the effect
    // again later. A one-shot is given up altogether.
    if (s.looping != 0) FadeEffectNow(s.effect);
    else StopEffect(slot);
}

// Each slot is either hidden, placed or created, and then its lifetime is counted down. The two
// points are the observers, and one of them in range is enough.
void CGimmickEventController::UpdateEffects(const float first[4], const float second[4], float frameStep) {
    if (GetEffectManager() == nullptr) return;
    const CGimmickEventManager* manager = GetGimmickEventManager();
    const CStageAreaData* area = AreaData();
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        GimmickEffectSlot& s = effectSlots[i];
        if (s.key == -1) {
            StopEffect(i);
            continue;
        }
        const CMapObject* object = GetMapObject();
        float placement[16];
        if (object == nullptr) {
            StopEffect(i);
            continue;
        }
        // A hidden object drops its effect before any placement is worked out, so neither distance
        // matters here.
        if ((object->StateFlags() & CMapObject::kKindFilterBit) != 0 ||
            (DefinitionFlagged(*object) && manager != nullptr && manager->hideFlagged != 0)) {
            HideEffect(i);
        } else if (GetEffectMatrix(i, s.follow != 0, placement) == 0) {
            StopEffect(i);
            continue;
        } else {
            const float d1 = Distance(placement + 12, first);
            const float d2 = Distance(placement + 12, second);
            const float range = ViewRange(*object);
            if (d1 <= range || d2 <= range) {
                if (s.effect != nullptr) {
                    // An effect that does not follow keeps the transform it was given at creation.
                    if (s.follow != 0) s.effect->SetTransform(AsMatrix(placement), false);
                } else if (d1 <= range - kEffectMargin || d2 <= range - kEffectMargin) {
                    // Creation needs an observer inside the range by kEffectMargin, while an
                    // existing effect lasts up to the full range. An observer moving about the
                    // edge therefore does not create and drop it over and over.
                    CEffectInstance* effect = area != nullptr ? area->effectTable.CreateEffect(s.key) : nullptr;
                    if (effect == nullptr) {
                        StopEffect(i);
                        continue;
                    }
                    if (DefinitionFlagged(*object)) effect->hideBits |= kEffectHideBits;
                    effect->SetTransform(AsMatrix(placement), true);
                    // The area data is not null here, since the effect was created through it.
                    // Only an effect with a nonzero parameter is held by the slot and faded later.
                    if (area->effectTable.GetEffectParam(s.key) != 0) {
                        s.effect = effect;
                        effect->flags |= CEffectInstance::kFlagKeep;
                    } else {
                        // It plays out alone.
                        StopEffect(i);
                        continue;
                    }
                }
            } else {
                HideEffect(i);
            }
        }
        // HideEffect may just have reset the slot, and endless slots skip the countdown.
        if (s.key == -1 || s.endless != 0) continue;
        // Time also runs while the effect is hidden or out of range, so a looping effect can
        // expire unseen.
        s.remaining -= frameStep;
        // A one-shot gets a single update: if it was not created in this one, for instance inside
        // the margin, it is dropped.
        if (s.remaining <= 0.0f || s.looping == 0) StopEffect(i);
    }
}

void CGimmickEventController::StartSound(std::uint32_t slot, std::int32_t key, std::int32_t part,
                                         const float offset[4], std::int32_t positional, std::int32_t looping,
                                         std::int32_t frames, std::int32_t attach, std::int32_t follow) {
    if (slot >= kSlots) return;
    StopSound(slot, false);
    GimmickSoundSlot& s = soundSlots[slot];
    std::memcpy(s.offset, offset, sizeof(s.offset));
    s.key = key;
    s.part = part;
    s.positional = positional;
    s.looping = looping;
    s.remaining = ConvertGimmickFrames(static_cast<float>(frames));
    s.attach = attach;
    s.follow = follow;
    s.endless = looping != 0 && frames == 0 ? 1 : 0;
    // Looping sounds and sounds without a place stay in the slot until UpdateSounds starts them.
    if (positional == 0 || looping != 0) return;
    // A one-shot placed sound goes through the manager's queue, nearest first.
    float placement[16];
    if (GetSoundMatrix(slot, follow != 0, placement) != 0) {
        if (CGimmickEventManager* manager = GetGimmickEventManager()) manager->QueueSound(key, placement + 12);
    }
    // The slot is emptied whether or not the sound could be queued, as the queue was handed the
    // key and position.
    StopSound(slot, false);
}

// With faded set the request is stopped and marked finished; without it the request goes straight
// back to the pool. The slot is reset in both cases.
void CGimmickEventController::StopSound(std::uint32_t slot, bool faded) {
    if (slot >= kSlots) return;
    GimmickSoundSlot& s = soundSlots[slot];
    if (s.request != nullptr) {
        if (faded) FadeOutSound(slot);
        else GetSeManager().GetRequestPool().Release(s.request);
    }
    s = GimmickSoundSlot{};
}

// Only the request is let go. The key and remaining time stay, which lets UpdateSounds start the
// sound again.
void CGimmickEventController::FadeOutSound(std::uint32_t slot) {
    if (slot >= kSlots) return;
    GimmickSoundSlot& s = soundSlots[slot];
    if (s.request == nullptr) return;
    if (s.request->player != nullptr && s.request->handle != 0) s.request->player->Stop(s.request->handle, 0);
    s.request->flags |= kRequestFinished;
    s.request = nullptr;
}

void CGimmickEventController::UpdateSounds(const float first[4], const float second[4], float frameStep) {
    const CGimmickEventManager* manager = GetGimmickEventManager();
    const bool muted = manager != nullptr && manager->muted != 0;
    CStageAreaData* area = AreaData();
    for (std::uint32_t i = 0; i < kSlots; ++i) {
        GimmickSoundSlot& s = soundSlots[i];
        if (muted) {
            // Muted slots lose their requests but skip the countdown, so a timed sound resumes
            // with the time it had left.
            FadeOutSound(i);
            continue;
        }
        if (s.key != -1) {
            float placement[16];
            const int placed = GetSoundMatrix(i, s.follow != 0, placement);
            const float d1 = Distance(placement + 12, first);
            const float d2 = Distance(placement + 12, second);
            if (placed == 0) {
                StopSound(i, true);
                continue;
            }
            bool done = false;
            // Out of range of both observers the sound is silenced but its clock goes on; it
            // starts again if one returns in time. Sounds without a position ignore the distance.
            if (d1 > kSoundRange && d2 > kSoundRange && s.positional != 0) {
                FadeOutSound(i);
                done = true;
            } else if (s.request != nullptr) {
                const bool alive = (s.request->flags & CSeRequest::kActive) != 0 &&
                                   (s.request->flags & CSeRequest::kFinished) == 0;
                if (alive) {
                    if (s.follow != 0) s.request->SetPosition(placement + 12);
                    done = true;
                } else {
                    // The old request has ended, so it is let go and the block below starts the
                    // sound anew while the slot still has time.
                    FadeOutSound(i);
                }
            }
            if (!done) {
                const bool keep = area != nullptr && area->GetSoundParam(s.key) != 0;
                CSeRequest* request = nullptr;
                if (area != nullptr) {
                    if (s.positional != 0)
                        request = area->PlaySound(s.key, placement[12], placement[13], placement[14], 1.0f, keep ? 0 : 1);
                    else
                        request = keep ? area->PlaySoundLoop(s.key) : area->PlaySoundFlat(s.key);
                }
                // A looping sound that gave no request matches neither case, so its slot stays and
                // tries again on the next update until its time is up.
                if (request != nullptr && keep) {
                    s.request = request;
                } else if (request != nullptr || s.looping == 0) {
                    // Started alone, or a one-shot that could not start.
                    s = GimmickSoundSlot{};
                    continue;
                }
            }
        }
        if (s.key == -1) {
            StopSound(i, true);
            continue;
        }
        if (s.endless != 0) continue;
        s.remaining -= frameStep;
        if (s.remaining <= 0.0f) StopSound(i, true);
    }
}
