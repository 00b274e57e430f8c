// The motion step of a model instance: one job per animated part and shadow model on the model-object
// channel (its worker composes their matrices and hands their cloth steps on), and the instance's cloth and
// per-instance material parameter operations.
#include "game/render/model_instance.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/core/memory_allocator.h"
#include "engine/scene/cloth_object.h"
#include "engine/scene/cloth_set.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object_channel.h"
#include "engine/scene/ponytail_object.h"
#include "engine/scene/skinned_cloth_object.h"
#include "engine/scene/verlet_cloth_object.h"
#include "game/render/pooled_model_object.h"

namespace {

using ParameterTable = zuno::TModelTable<zuno::S_MATERIAL_PARAMETER_SET*>;

constexpr std::uint8_t kOpFinish = 10;
constexpr std::uint8_t kOpCloth = 13;
constexpr std::uint8_t kOpClothThenFinish = 14;
// Below this a step counts as none.
constexpr float kNoStep = 1.1920929e-05f;
constexpr zuno::S_ALLOCATION_INFO kTableInfo = {43, 0};
constexpr zuno::S_ALLOCATION_INFO kListInfo = {7, 0};
constexpr zuno::S_VECTOR4 kNoForce = {0.0f, 0.0f, 0.0f, 0.0f};

// The number of bone sets (levels of detail) of a part's model.
std::uint32_t BoneSetCount(const CPooledModelObject& part) {
    const zuno::CModelData* model = part.record.modelData;
    return model != nullptr && model->meshGroups != nullptr ? model->meshGroups->listCounts[0] : 0;
}

// The skinning lists of the selected bone set; above one the part may have cloth to step.
std::uint32_t SelectedListCount(const CPooledModelObject& part) {
    const zuno::S_MESH_GROUP* set = part.record.GetBoneSet();
    return set != nullptr ? set->paletteTotal : 0;
}

// Deferred cloth steps read the bones through pose snapshots taken here, from the set's own model record;
// the outputs the draw reads are swapped first.
void PrepareForChannel(zuno::S_CLOTH_SET* set) {
    set->SwapOutputBuffers();
    const auto capture = [set](zuno::CClothBaseObject* object) {
        if (object != nullptr) object->CapturePose(set->modelObject);
    };
    for (std::uint32_t i = 0; i < set->clothCount; ++i) capture(set->cloths[i]);
    for (std::uint32_t i = 0; i < set->ponytailCount; ++i) capture(set->ponytails[i]);
    for (std::uint32_t i = 0; i < set->verletCount; ++i) capture(set->verlets[i]);
    for (std::uint32_t i = 0; i < set->skinnedCount; ++i) capture(set->skinned[i]);
}

void RestartCloth(zuno::S_CLOTH_SET* set, float timeScale) {
    if (set == nullptr) return;
    set->SetTimeScale(timeScale >= 0.0f ? timeScale : -1.0f);
    set->ResetAll();
}

// Frees one part's copies (the lists the table holds, then the table).
void FreeTableCopy(ParameterTable* copy, std::uint32_t lists, zuno::IMemoryAllocator* allocator) {
    if (copy == nullptr) return;
    for (std::uint32_t k = 0; k < lists; ++k) {
        if ((*copy)[k] != nullptr) allocator->Free((*copy)[k]);
    }
    allocator->Free(copy);
}

// A copy of the list's header and parameters (the names they point to stay the model's); null when the
// allocation fails or the size passes what the allocator can give.
zuno::S_MATERIAL_PARAMETER_SET* CopyList(const zuno::S_MATERIAL_PARAMETER_SET& list, zuno::IMemoryAllocator* allocator) {
    const std::uint64_t bytes =
        sizeof(zuno::S_MATERIAL_PARAMETER_SET) + std::uint64_t{list.count} * sizeof(zuno::S_MATERIAL_PARAMETER);
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) return nullptr;
    void* block = allocator->Allocate(static_cast<std::int32_t>(bytes), &kListInfo);
    if (block != nullptr) std::memcpy(block, &list, bytes);
    return static_cast<zuno::S_MATERIAL_PARAMETER_SET*>(block);
}

}  // namespace

// ---- the channel's job writer -----------------------------------------------------------------------------

bool BeginModelJob(zuno::CModelObjectChannel* channel, CPooledModelObject* part) {
    return channel != nullptr && part != nullptr && channel->BeginJob(&part->record);
}

void FinishModelJob(zuno::CModelObjectChannel* channel) {
    const zuno::S_MODEL_OBJECT* part = channel->openObject;
    if (part == nullptr) return;
    // Padding zeroed too, so that a frame's job list is the same bytes every run.
    zuno::S_CMD_SKINNING record;
    std::memset(&record, 0, sizeof record);
    record.output = part->skinningOutput;
    record.subMode = part->skinningSubMode;
    record.mode = part->skinningMode;
    channel->AddCommand(kOpFinish, record);
}

void QueueSimpleClothJob(zuno::CModelObjectChannel* channel, float step, zuno::S_CLOTH_SET* set) {
    zuno::S_CMD_CLOTH record;
    std::memset(&record, 0, sizeof record);
    record.set = set;
    record.dt = step;
    if (channel->AddCommand(kOpCloth, record)) PrepareForChannel(set);
}

void QueueClothJob(zuno::CModelObjectChannel* channel, float step, zuno::S_CLOTH_SET* set) {
    const zuno::S_MODEL_OBJECT* part = channel->openObject;
    if (part == nullptr || set == nullptr) return;
    // Skinned cloth writes bones that the part's skinning then reads: its step comes first, inside the job.
    if (set->skinnedCount == 0) {
        QueueSimpleClothJob(channel, step, set);
        FinishModelJob(channel);
        return;
    }
    zuno::S_CMD_CLOTH_SKINNING record;
    std::memset(&record, 0, sizeof record);
    record.output = part->skinningOutput;
    record.unread[0] = part->skinningSubMode;
    record.unread[1] = part->skinningMode;
    record.set = set;
    record.dt = step;
    if (channel->AddCommand(kOpClothThenFinish, record)) PrepareForChannel(set);
}

// ---- the motion step ----------------------------------------------------------------------------------------

void CModelInstance::UpdateMotion(zuno::CModelObjectChannel* channel, SBumpArena* /*arena*/, float step,
                                  float alternateStep) {
    if (parts[0] != nullptr) parts[0]->record.boneMatrices = binding.current;
    ShareMatricesWithParts();

    SModelFrameHalf& half = CurrentHalf();
    const bool overlay = (half.flags & (kFrameOverlay[0] | kFrameOverlay[1])) != 0;
    const float clamped = std::clamp(step, kMinMotionStep, kMaxMotionStep);
    const std::uint32_t n = std::min(partCount, kMaxParts);

    // A part's job: with a cloth set its cloth step (the cloth requests of this frame around it), else the
    // finish alone. `restartIndex` is the shadow model a restart request names.
    const auto queuePart = [&](CPooledModelObject* part, float partStep, std::uint32_t restartIndex, bool shadow) {
        if (!BeginModelJob(channel, part)) return;
        zuno::S_CLOTH_SET* set = part->clothSet;
        if (SelectedListCount(*part) > 1 && set != nullptr && binding.current != nullptr) {
            if (shadow) {
                if ((drawFlags & kDrawClothReset) != 0) set->ResetAll();
                if ((drawFlags & kDrawClothRestart) != 0) RestartShadowModelCloth(restartIndex);
            }
            QueueClothJob(channel, partStep, set);
            channel->CloseJob();
            stateFlags |= kStateClothQueued;
            // The set has no immediate reset: its reset request is taken by the step just queued.
            if (!shadow && (drawFlags & kDrawClothReset) != 0) set->ResetAll();
            if (!shadow && (drawFlags & kDrawClothRestart) != 0) RestartShadowModelCloth(restartIndex);
            return;
        }
        FinishModelJob(channel);
        channel->CloseJob();
    };

    float lastStep = step;
    for (std::uint32_t i = 1; i < n; ++i) {
        CPooledModelObject* part = parts[i];
        if (part == nullptr) continue;
        const std::uint32_t bit = 1u << i;
        if (motionLevel >= BoneSetCount(*part)) {
            half.visibleParts &= ~bit;
            continue;
        }
        if ((half.visibleParts & bit) == 0) continue;
        float partStep = clamped;
        if (overlay) {
            partStep = alternateStep;
        } else if (std::fabs(step) < kNoStep || (requestedDrawWords[i] & kDrawWordNoMotion) != 0) {
            partStep = 0.0f;
        }
        lastStep = partStep;
        SelectModelObjectBoneSet(part, motionLevel);
        // Kept as the game has it: a restart request names the shadow model of the part's own index.
        queuePart(part, partStep, i, false);
    }

    if ((stateFlags & kStateMayCastShadow) != 0) {
        std::uint32_t mask = (half.flags & kFrameNoSingleShadow) != 0 ? 0 : half.visibleParts >> 1;
        for (std::uint32_t rest = mask; rest != 0; rest &= rest - 1) {
            const auto j = static_cast<std::uint32_t>(std::countr_zero(rest));
            CPooledModelObject* shadow = j < std::min(shadowModelCount, kMaxParts) ? shadowModels[j] : nullptr;
            if (shadow == nullptr || shadowBoneSet >= BoneSetCount(*shadow)) {
                mask &= ~(1u << j);
                continue;
            }
            SelectModelObjectBoneSet(shadow, shadowBoneSet);
            queuePart(shadow, lastStep, j, true);
        }
        half.shadowModels = mask;
    }

    drawFlags &= ~(kDrawClothRequests | kDrawMotionStepped);
    clothTimeScale = -1.0f;
}

// ---- cloth ----------------------------------------------------------------------------------------------------

void CModelInstance::SetPartsClothForce(const zuno::S_VECTOR4& force) {
    if ((drawFlags & kDrawHasCloth) == 0) return;
    for (std::uint32_t i = 1; i < std::min(partCount, kMaxParts); ++i) {
        if (parts[i] != nullptr && parts[i]->clothSet != nullptr) parts[i]->clothSet->SetExternalForce(&force);
    }
}

void CModelInstance::ClearPartsClothForce() {
    SetPartsClothForce(kNoForce);
}

void CModelInstance::ResetPartsCloth() {
    for (std::uint32_t i = 1; i < std::min(partCount, kMaxParts); ++i) {
        if (parts[i] != nullptr && parts[i]->clothSet != nullptr) parts[i]->clothSet->ResetAll();
    }
}

void CModelInstance::RestartPartCloth(std::uint32_t index) {
    if (index < std::min(partCount, kMaxParts) && parts[index] != nullptr)
        RestartCloth(parts[index]->clothSet, clothTimeScale);
}

void CModelInstance::RestartShadowModelCloth(std::uint32_t index) {
    if (index < std::min(shadowModelCount, kMaxParts) && shadowModels[index] != nullptr)
        RestartCloth(shadowModels[index]->clothSet, clothTimeScale);
}

// ---- material parameters ------------------------------------------------------------------------------------

void CModelInstance::BindFluxaParameters() {
    for (std::uint32_t i = 0; i < std::min(partCount, kMaxParts); ++i) {
        CPooledModelObject* part = parts[i];
        ParameterTable* table = partParameters[i].copy;
        if (part == nullptr || table == nullptr) continue;
        SPartDrawSettings& settings = part->settings;
        const struct {
            const char* name;
            const void* value;
        } bindings[] = {{"fFluxaThreshold", &settings.alphaLevel},
                        {"f2FluxaAdditionalTexOffset", &settings.scrollU},
                        {"f3FluxaMaskBlendScale", settings.channelColor},
                        {"fFluxaAdditionalTexThreshold", &settings.colorWeight}};
        for (std::uint32_t k = 0; k < table->count; ++k) {
            zuno::S_MATERIAL_PARAMETER_SET* list = (*table)[k];
            if (list == nullptr) continue;
            for (std::uint32_t p = 0; p < list->count; ++p) {
                zuno::S_MATERIAL_PARAMETER& parameter = (*list)[p];
                if (parameter.name == nullptr) continue;
                for (const auto& binding : bindings) {
                    if (std::strcmp(parameter.name, binding.name) == 0) parameter.value = binding.value;
                }
            }
        }
    }
}

int CModelInstance::CloneParameterLists(zuno::IMemoryAllocator* allocator) {
    if ((stateFlags & kStatePrivateParameters) != 0) return 1;
    if (allocator == nullptr) return 0;
    const std::uint32_t n = std::min(partCount, kMaxParts);
    const auto undo = [&](std::uint32_t upTo) {
        for (std::uint32_t i = 0; i < upTo; ++i) {
            SPartParameterLists& lists = partParameters[i];
            if (lists.copy == nullptr) continue;
            lists.modelData->parameterSets = lists.original;
            FreeTableCopy(lists.copy, lists.copy->count, allocator);
            lists.modelData->Release();
            lists = {};
        }
    };
    for (std::uint32_t i = 0; i < n; ++i) {
        zuno::CModelData* model = parts[i] != nullptr ? parts[i]->record.modelData : nullptr;
        // Only a model data of the instance's own may carry its lists: a shared one would hand them to every
        // instance of the model.
        if (model == nullptr || model->parent == nullptr) continue;
        ParameterTable* table = model->parameterSets;
        const std::uint32_t count = table != nullptr ? table->count : 0;
        if (count == 0 || count > kMaxParameterLists) {
            undo(i);
            return 0;
        }
        const auto bytes = static_cast<std::int32_t>(sizeof(ParameterTable) + count * sizeof(void*));
        auto* copy = static_cast<ParameterTable*>(allocator->Allocate(bytes, &kTableInfo));
        if (copy == nullptr) {
            undo(i);
            return 0;
        }
        *copy = *table;
        for (std::uint32_t k = 0; k < count; ++k) {
            const zuno::S_MATERIAL_PARAMETER_SET* list = (*table)[k];
            (*copy)[k] = list != nullptr ? CopyList(*list, allocator) : nullptr;
            if (list != nullptr && (*copy)[k] == nullptr) {
                FreeTableCopy(copy, k, allocator);
                undo(i);
                return 0;
            }
        }
        model->AddRef();
        partParameters[i] = {model, copy, table};
        model->parameterSets = copy;
    }
    parameterAllocator = allocator;
    stateFlags |= kStatePrivateParameters;
    return 1;
}

void CModelInstance::FreeParameterLists() {
    if ((stateFlags & kStatePrivateParameters) == 0) return;
    for (SPartParameterLists& lists : partParameters) {
        if (lists.copy == nullptr) continue;
        lists.modelData->parameterSets = lists.original;
        FreeTableCopy(lists.copy, lists.copy->count, parameterAllocator);
        lists.modelData->Release();
        lists = {};
    }
    parameterAllocator = nullptr;
    stateFlags &= ~kStatePrivateParameters;
}
