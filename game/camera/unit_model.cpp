/*
 * Builds, updates and tears down the drawable instance behind one unit. Create first releases what
 * the unit held, then takes an instance from the draw manager's pool, looks up the database rows
 * and texture slot, and fills the instance with part objects, bounds and a bone palette. Later
 * steps read what earlier ones stored, so the order inside Create matters. Afterwards the setters
 * only record fades, blinks and colour effects in per-part arrays, and the per-frame updates turn
 * that state into part colours and settings. Bit masks with one bit per part tell the updates
 * which entries to visit, and Release hands the pooled pieces back.
 */
#include "game/camera/unit_model.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>

#include "app/application.h"
#include "app/memory_pools.h"
#include "spine/game_system_manager.h"
#include "math/byte_reader.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/scene/model_data.h"
#include "engine/scene/model_object.h"
#include "game/battle/battle_manager.h"
#include "game/camera/hit_volume_set.h"
#include "game/camera/swing_chain.h"
#include "game/camera/unit_pose.h"
#include "game/data/game_database.h"
#include "game/data/game_database_format.h"
#include "game/data/resource_pools.h"
#include "game/render/model_draw_manager.h"
#include "game/render/model_instance.h"
#include "game/render/pooled_model_object.h"
#include "game/seams/seam_log.h"

namespace {

// The colour a part rests at when no fade runs. StartColorFlash also uses it as the starting end
// of its fade.
constexpr zuno::S_VECTOR4 kMaterialIdle = {1.0f, 1.0f, 1.0f, 1.0f};
// Below this the ends of a colour range are one value.
constexpr float kLevelEpsilon = 1.1920929e-05f;
// The lowest alpha a blink ramp writes, so a blinking part dims to a fifth and does not vanish.
constexpr float kBlinkFloor = 0.2f;

// The texture slot's set when the slot is loaded; null otherwise.
const STextureSlot* LoadedTextureSlot(std::int32_t slot) {
    const CGameSystemManager* system = GetGameSystemManager();
    // A missing system or pool gives the same answer as an unloaded slot, so callers need only one
    // null test.
    const CTextureResourcePool* textures = system != nullptr ? system->texturePool : nullptr;
    return textures != nullptr && textures->IsSlotLoaded(slot) != 0 ? textures->GetSlot(slot) : nullptr;
}

// What part objects hold of a texture slot: its first texture set, the one its file made.
zuno::CDX9TexContext* PartTextureSet(const STextureSlot* slot) {
    return slot != nullptr && slot->textureCount > 0 ? slot->textures[0] : nullptr;
}

// A model drawn where no mip bias nor the file's filters suit it (a menu's display): every image of the
// slot's sets samples with a bias of -1 and the filter bits 0x222 within 0xF222.
void ClearTextureFlags(const STextureSlot& slot) {
    // Bits in the mask are cleared first and the wanted ones set after, and bits outside it
    // survive: a word of 0xFFFF becomes 0x0DDD and then 0x0FFF.
    constexpr std::uint16_t kFilterMask = 0xF222;
    constexpr std::uint16_t kFilterBits = 0x222;
    // The records are reached through the slot and not through a copy made for the unit, so the
    // change stays in the slot's sets after the unit is gone.
    for (std::int32_t t = 0; t < slot.textureCount; ++t) {
        const zuno::CDX9TexContext* set = slot.textures[t];
        if (set == nullptr) continue;
        for (std::uint32_t i = 0; i < set->GetRecordCount(); ++i) {
            zuno::S_TEXTURE_RECORD* record = set->GetRecord(i);
            if (record == nullptr) continue;
            record->sampler.mipLodBias = -1.0f;
            record->sampler.filterWord =
                static_cast<std::uint16_t>((record->sampler.filterWord & ~kFilterMask) | kFilterBits);
        }
    }
}

// Copies a slot's state into the settings the part is drawn with. The weight is how far alpha lies
// above colour: alpha 0.8 and colour 0.3 give 0.5, while alpha 0.2 and colour 0.6 give 0 through
// the clamp. The channel becomes a pure red, green or blue triple, and a channel number of 3 or
// more would give black.
void WriteColorLook(SPartDrawSettings& out, const ColorEffectSlot& slot) {
    out.colorLevel = slot.colorLevel;
    out.alphaLevel = slot.alphaLevel;
    out.colorWeight = std::clamp(slot.alphaLevel - slot.colorLevel, 0.0f, 1.0f);
    out.scrollU = slot.scrollU;
    out.scrollV = slot.scrollV;
    out.channelColor[0] = slot.channel == 0 ? 1.0f : 0.0f;
    out.channelColor[1] = slot.channel == 1 ? 1.0f : 0.0f;
    out.channelColor[2] = slot.channel == 2 ? 1.0f : 0.0f;
}

}  // namespace

// Hands out one scratch half per thread, reset on each call. A second call on the same thread
// wipes what was written through an earlier reference, so the result must not be kept across
// calls.
SModelFrameHalf& CUnitModel::DetachedHalf() {
    thread_local SModelFrameHalf half;
    half = {};
    return half;
}

// Colours and alphas rest at one, so both arrays need filling before the first fade or blink
// touches them.
CUnitModel::CUnitModel() {
    std::fill(std::begin(materialCurrent), std::end(materialCurrent), kMaterialIdle);
    std::fill(std::begin(blinkAlpha), std::end(blinkAlpha), 1.0f);
}

// Only forgets the pointers and ids. Nothing goes back to a pool here, so whatever the unit still
// holds has to pass through Release first.
void CUnitModel::Reset() {
    instance = nullptr;
    modelId = -1;
    variant = -1;
    textureSlot = -1;
    characterRow = nullptr;
    modelRow = nullptr;
    hitVolumeRow = nullptr;
    hitVolumes = nullptr;
    swingChain = nullptr;
    unposeable = false;
    holderMode = 3;
}

// Returns false only when the pool has no free instance, and then the old ids stay as they were.
// Without a draw manager the unit is still set up from its database rows, but has no instance, and
// the result is true. The results of the setup helpers do not change the return value.
bool CUnitModel::Create(std::int32_t id, std::int32_t partOption, std::int16_t variantId, std::uint32_t partMask,
                        bool withSwingChain, bool clearTextureFlags) {
    RecordSeamCall("CUnitModel::Create");
    // Comes first because the steps below overwrite the instance, hit volume and swing chain
    // pointers without giving back what they held.
    Release();
    CModelDrawManager* manager = GetModelDrawManager();
    CModelInstance* model = nullptr;
    if (manager != nullptr) {
        manager->instancePool.Acquire(&model);
        if (model == nullptr) return false;
        model->ResetForUse();
    }
    // The helpers below take no model argument and read this member, so it has to be set before
    // the first of them runs.
    instance = model;
    // Has to come before CreateParts, which reads modelId and textureSlot, and before the clone
    // test just below, which reads characterRow.
    SetModelIds(id, variantId);
    if (model != nullptr) {
        // A row whose clone field differs from the shared marker asks for a private copy of the
        // body's model data. Without a row the data is shared.
        const bool clone = characterRow != nullptr &&
                           zuno::LoadU16(characterRow + SCharacterRowLayout::kCloneField) !=
                               SCharacterRowLayout::kSharedModelData;
        // Parts come first: the bounds may be measured from the parts' model data, and the bone
        // map is sized by the body's skeleton.
        CreateParts(partMask, clone, clearTextureFlags);
        SetupBounds();
        SetupBoneMap();
    }
    TakeHitVolumes();
    // Without a free chain the unit runs without one.
    if (withSwingChain) AttachSwingChain();
    if (model != nullptr) {
        // The motion is cleared before RefreshMotionBinding, so the binding is not refreshed while
        // motion pointers of an earlier use are still set.
        ResetInstanceMotion();
        ApplyPartSettings(partOption);
        model->RefreshMotionBinding();
    }
    tintValue = 0.0f;
    // The forced end also writes the idle look into the new part objects, so this has to follow
    // CreateParts.
    ClearColorSlots();
    ResetMaterialFades();
    // Marks all 32 bits so that the next blink update writes an alpha into each new part object
    // once, blinking or not. Bits without an object are dropped there.
    blinkShownMask = ~0u;
    // Ending a slot keeps its mode flags, the pause bit among them, so a pause from the previous
    // model would otherwise freeze effects on the new one.
    for (ColorEffectSlot& slot : colorSlots) slot.modeFlags &= static_cast<std::uint8_t>(~ColorEffectSlot::kPaused);
    // The framing cameras read the model's width as its depth, and its height.
    if (characterRow != nullptr) {
        recordSizes[0] = zuno::LoadU16(characterRow + SCharacterRowLayout::kWidth);
        recordSizes[1] = zuno::LoadU16(characterRow + SCharacterRowLayout::kHeight);
    }
    return true;
}

// Stores the ids, looks up both rows and settles the texture slot. The id is narrowed to 16 bits
// before the lookups, and a missing database leaves both rows null. Without a texture pool the
// previous texture slot stays.
void CUnitModel::SetModelIds(std::int32_t id, std::int16_t variantId) {
    modelId = static_cast<std::int16_t>(id);
    variant = variantId;
    const CGameDatabase* database = GetGameDatabase();
    characterRow = database != nullptr ? database->GetCharacterRow(modelId) : nullptr;
    modelRow = database != nullptr ? database->GetCharacterRow2(modelId) : nullptr;
    const CGameSystemManager* system = GetGameSystemManager();
    const CTextureResourcePool* textures = system != nullptr ? system->texturePool : nullptr;
    if (textures == nullptr) return;
    // A negative variant asks for no particular one and goes straight to the search. So does a
    // variant whose slot is not loaded.
    if (variant >= 0) {
        // A texture pool can only have come from a system, so the pointer needs no second null
        // test here or in the loop below.
        const std::int32_t slot = system->ResolveTextureSlot(modelId, variant);
        if (textures->IsSlotLoaded(slot) != 0) {
            textureSlot = static_cast<std::int16_t>(slot);
            return;
        }
    }
    // The first loaded variant of the row, else the last one tried; a row without variants keeps the slot.
    const std::uint16_t count =
        characterRow != nullptr ? zuno::LoadU16(characterRow + SCharacterRowLayout::kVariantCount) : 0;
    // With three variants of which only the second is loaded, the loop tries 0 and 1 and stops
    // with the slot of 1. With none loaded it ends holding the slot of variant 2.
    for (std::uint16_t v = 0; v < count; ++v) {
        const std::int32_t slot = system->ResolveTextureSlot(modelId, v);
        textureSlot = static_cast<std::int16_t>(slot);
        if (textures->IsSlotLoaded(slot) != 0) return;
    }
}

// Fills the instance from the loaded model resource. Entry 0 is the body and is attempted whatever
// the mask says; bit i of the mask asks for part i. Each attached part gets two objects, one in
// parts and one in shadowModels. False means that nothing could be built or that a wanted piece is
// missing.
bool CUnitModel::CreateParts(std::uint32_t partMask, bool cloneModelData, bool clearTextureFlags) {
    auto* model = instance;
    CModelDrawManager* manager = GetModelDrawManager();
    const CGameSystemManager* system = GetGameSystemManager();
    const CModelResourcePool* pool = system != nullptr ? system->modelPool : nullptr;
    const SModelSlot* resource = pool != nullptr && pool->IsSlotLoaded(modelId) != 0 ? pool->GetSlot(modelId) : nullptr;
    if (model == nullptr || manager == nullptr || resource == nullptr) return false;
    const std::int32_t count = resource->modelCount;
    // The part arrays hold kMaxParts entries, so a resource with more is refused whole and not cut
    // short.
    if (count < 1 || count > static_cast<std::int32_t>(CModelInstance::kMaxParts)) return false;
    // Set before any object is taken: Release walks the arrays up to this count, so a build that
    // stops halfway can still be handed back.
    model->partCount = static_cast<std::uint32_t>(count);
    // The body has no second object, so the shadow of part i sits at index i - 1: four models give
    // three shadows, at 0 to 2.
    model->shadowModelCount = static_cast<std::uint32_t>(count - 1);
    model->multiSkeleton = 1;
    model->motionLevel = 0;

    const STextureSlot* textures = LoadedTextureSlot(textureSlot);
    if (textures != nullptr && clearTextureFlags) ClearTextureFlags(*textures);
    zuno::CDX9TexContext* textureSet = PartTextureSet(textures);
    // Every object gets its cloth set from the draw manager's allocator; the parts hang from the body.
    const auto takeObject = [&](zuno::CModelData* data, CPooledModelObject* parent) -> CPooledModelObject* {
        CPooledModelObject* object = nullptr;
        // An exhausted pool leaves the pointer null, and the null is passed on for the caller to
        // count as a missing part.
        manager->motionObjectPool.Acquire(&object);
        if (object == nullptr) return nullptr;
        InitModelObjectWithCloth(object, data, textureSet, manager->allocator, parent);
        object->settings.defaultPattern = 2;
        return object;
    };
    zuno::CModelData* body = resource->models[0];
    if (body != nullptr && cloneModelData) {
        // The per-instance copy holds the only reference the object keeps.
        zuno::CModelData* copy = body->Clone();
        if (copy != nullptr) {
            CPooledModelObject* object = takeObject(copy, nullptr);
            // Gives back the reference that came with the clone, whether or not an object was
            // made. From here the object alone keeps the copy alive.
            copy->Release();
            model->parts[0] = object;
        }
    } else {
        model->parts[0] = body != nullptr ? takeObject(body, nullptr) : nullptr;
    }
    bool complete = model->parts[0] != nullptr;
    for (std::int32_t i = 1; i < count; ++i) {
        zuno::CModelData* data = resource->models[i];
        // A part that is masked out or has no data is simply absent and does not make the result
        // false.
        if ((partMask & (1u << i)) == 0 || data == nullptr) continue;
        model->parts[i] = takeObject(data, model->parts[0]);
        model->shadowModels[i - 1] = takeObject(data, model->parts[0]);
        // Part and shadow are wanted as a pair. Whichever of the two was made stays in its array,
        // where Release finds it.
        if (model->parts[i] == nullptr || model->shadowModels[i - 1] == nullptr) return false;
    }
    // The instance's own copy of the model takes private parameter lists, then binds them to the parts'
    // settings (bound before the copy, the shared lists would point into this instance after it is gone).
    // Without them the model is still flagged below.
    if (cloneModelData) {
        if (model->CloneParameterLists(GetDefaultGameAllocator()) == 0) complete = false;
        model->BindFluxaParameters();
    }
    // One attached part with a cloth set is enough to flag the whole instance. The body is not
    // looked at.
    for (std::int32_t i = 1; i < count; ++i)
        if (model->parts[i] != nullptr && model->parts[i]->clothSet != nullptr) model->drawFlags |= CModelInstance::kDrawHasCloth;
    UpdateSkeletonCountFlags(*model);
    return complete;
}

// Gives the instance its bounding box, either from the sizes in the character row or from the
// union of the attached parts' own boxes, as the row's flags choose. Without a row the box stays a
// single point at the origin.
bool CUnitModel::SetupBounds() {
    auto* model = instance;
    if (model == nullptr) return true;
    SModelBounds& box = model->bounds;
    box.min = {0.0f, 0.0f, 0.0f, 1.0f};
    box.max = {0.0f, 0.0f, 0.0f, 1.0f};
    if (characterRow == nullptr) return true;
    const std::uint32_t flags = zuno::LoadU32(characterRow + SCharacterRowLayout::kFlags);
    // Neither part-bounds flag is set, so the box comes from the row's numbers and the parts are
    // not measured.
    if ((flags & (SCharacterRowLayout::kFlagPartBounds | SCharacterRowLayout::kFlagWidePartBounds)) == 0) {
        const bool wide = (flags & SCharacterRowLayout::kFlagWideBounds) != 0;
        const std::int32_t m = wide ? 500 : 100;
        if (wide)
            model->drawFlags |= CModelInstance::kDrawLargeBounds;
        else
            model->drawFlags &= ~CModelInstance::kDrawLargeBounds;
        const std::int32_t r = zuno::LoadU16(characterRow + SCharacterRowLayout::kRadius);
        const std::int32_t h = zuno::LoadU16(characterRow + SCharacterRowLayout::kHeight);
        const std::int32_t f = zuno::LoadU16(characterRow + SCharacterRowLayout::kFootOffset);
        // The foot offset moves the box down. Radius 50, height 200, foot offset 20 and margin 100
        // give x and z from -150 to 150 and y from -120 to 280.
        box.min = {static_cast<float>(-(r + m)), static_cast<float>(-(f + m)), static_cast<float>(-(r + m)), 1.0f};
        box.max = {static_cast<float>(r + m), static_cast<float>(h - f + m), static_cast<float>(r + m), 1.0f};
        return true;
    }
    // The union starts from the point at the origin, so the origin lies inside the result. Parts
    // reaching from x 10 to 40 give 0 to 40 here, and -300 to 340 after the widening. The body at
    // entry 0 is left out.
    for (std::uint32_t i = 1; i < std::min(model->partCount, CModelInstance::kMaxParts); ++i) {
        const CPooledModelObject* part = model->parts[i];
        if (part == nullptr || part->record.modelData == nullptr) continue;
        const zuno::CModelData& data = *part->record.modelData;
        box.min = {std::min(box.min.x, data.boundsMin.x), std::min(box.min.y, data.boundsMin.y),
                   std::min(box.min.z, data.boundsMin.z), 1.0f};
        box.max = {std::max(box.max.x, data.boundsMax.x), std::max(box.max.y, data.boundsMax.y),
                   std::max(box.max.z, data.boundsMax.z), 1.0f};
    }
    // Swinging parts reach beyond their rest pose.
    box.min.x -= 300.0f;
    box.min.z -= 300.0f;
    box.max.x += 300.0f;
    box.max.z += 300.0f;
    if ((flags & SCharacterRowLayout::kFlagWidePartBounds) != 0) model->drawFlags |= CModelInstance::kDrawLargeBounds;
    return true;
}

// Takes a palette big enough for the body's skeleton and fills its two tables: the parent of each
// bone, and the bone behind each table slot. It needs the body made by CreateParts. On failure the
// model is marked undrawable and unposeable and false is returned.
bool CUnitModel::SetupBoneMap() {
    auto* model = instance;
    CModelDrawManager* manager = GetModelDrawManager();
    const CPooledModelObject* body = model != nullptr ? model->parts[0] : nullptr;
    const zuno::S_MESH_GROUP* set = body != nullptr ? body->record.GetBoneSet() : nullptr;
    CBonePalette* map = nullptr;
    if (manager != nullptr && set != nullptr && set->skeleton != nullptr)
        manager->AcquireBonePalette(&map, set->skeleton->boneCount);
    if (map == nullptr) {
        // A model without a bone map is never posed: it stays undrawn rather than reading a map it lacks.
        if (model != nullptr) {
            model->boneMap = nullptr;
            model->drawFlags &= ~CModelInstance::kDrawDrawable;
        }
        unposeable = true;
        return false;
    }
    unposeable = false;
    model->boneMap = map;
    const zuno::S_MODEL_SKELETON& skeleton = *set->skeleton;
    const std::int32_t n = skeleton.boneCount;
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t parent = set->bones != nullptr ? set->bones[i].parent : -1;
        // A parent not below the bone is no parent: a root, which hangs from bone 0 unless it is bone 0.
        std::int16_t entry = static_cast<std::int16_t>(parent);
        // Bone 5 naming parent 2 keeps 2, naming 7 it gets 0, and bone 0 gets -1. Each stored
        // parent is thus lower than its bone, so a pass in index order meets parents first.
        if (parent < 0 || parent >= i) entry = static_cast<std::int16_t>(i == 0 ? -1 : 0);
        // The table is raw bytes holding one 16-bit number per bone. Copying the bytes avoids
        // reading or writing it through a pointer of another type.
        std::memcpy(map->boneStates + 2 * i, &entry, sizeof entry);
    }
    // Two 0xFF bytes read back as a 16-bit -1, so slots that the loop below does not reach say
    // that they have no bone.
    std::fill(std::begin(map->boneTable), std::end(map->boneTable), std::uint8_t{0xFF});
    const CGameSystemManager* system = GetGameSystemManager();
    const CModelResourcePool* pool = system != nullptr ? system->modelPool : nullptr;
    const SModelSlot* resource = pool != nullptr ? pool->GetSlot(modelId) : nullptr;
    const std::int32_t slots = resource != nullptr ? std::min(resource->infoCount, SModelSlot::kInfoWords) : 0;
    for (std::int32_t j = 0; j < slots; ++j) {
        // The table runs the other way round from the info words: j is looked up in the id map,
        // and the word at j says where the bone goes. If word 3 holds 7 and id 3 maps to bone 12,
        // bytes 14 and 15 receive 12. When two words name the same slot, the later one wins.
        const std::uint32_t slot = resource->info[j];
        // Slots past the table are ignored.
        if (slot >= sizeof(map->boneTable) / 2) continue;
        const std::int16_t bone = static_cast<std::int16_t>(j < skeleton.idMapLength ? skeleton.MapBone(j) : -1);
        std::memcpy(map->boneTable + 2 * slot, &bone, sizeof bone);
    }
    if (map->matrices[0] != nullptr) {
        // The first matrix block is also read as an array of pose bones. Only bone 0's position is
        // zeroed; its w component is carried over.
        auto* pose = reinterpret_cast<zuno::S_POSE_BONE*>(map->matrices[0]);
        pose[0].translation = {0.0f, 0.0f, 0.0f, pose[0].translation.w};
    }
    return true;
}

// Leaves the instance with no motion to play: both motion pointers null, both frames at zero, full
// weight and no turning bone.
bool CUnitModel::ResetInstanceMotion() {
    auto* model = instance;
    if (model == nullptr) return true;
    SInstanceMotion& motion = model->motion;
    motion.zeroTest = 0.0f;
    motion.primary = nullptr;
    motion.secondary = nullptr;
    motion.primaryFrame = 0.0f;
    motion.secondaryFrame = 0.0f;
    motion.weight = 1.0f;
    motion.turnWeight = 0.0f;
    motion.turnBone = SInstanceMotion::kNoTurnBone;
    return true;
}

// Applies the row's flags and part masks to the instance and to each part object. It reads the
// part count and objects, so CreateParts has to come first.
bool CUnitModel::ApplyPartSettings(std::int32_t option) {
    auto* model = instance;
    if (model == nullptr) return true;
    // The row's first mask names the parts drawn in the two-pass pass; without a row there are none.
    const std::uint32_t twoPass = modelRow != nullptr ? zuno::LoadU32(modelRow + SUnitTypeRowLayout::kPartMasks) : 0;
    // The second mask, four bytes after the first, names parts whose draw mode SetPartBlink leaves
    // alone. They still receive the mode from the option here.
    const std::uint32_t locked = modelRow != nullptr ? zuno::LoadU32(modelRow + SUnitTypeRowLayout::kPartMasks + 4) : 0;
    const std::uint32_t flags = characterRow != nullptr ? zuno::LoadU32(characterRow + SCharacterRowLayout::kFlags) : 0;
    const bool clone = characterRow != nullptr && zuno::LoadU16(characterRow + SCharacterRowLayout::kCloneField) !=
                                                       SCharacterRowLayout::kSharedModelData;
    model->twoPassParts = twoPass;
    const std::uint32_t count = std::min(model->partCount, CModelInstance::kMaxParts);
    // A mask of the parts that can exist: a count of 4 gives 0xF. Shifting a 32-bit one by 32 is
    // undefined, so a full count gets all ones directly.
    const std::uint32_t below = count >= 32 ? ~0u : (1u << count) - 1u;
    // Row bits beyond the model's own parts do not switch the instance to two passes.
    if ((twoPass & below) != 0) model->stateFlags |= CModelInstance::kStateTwoPass;
    if ((flags & SCharacterRowLayout::kFlagModelFlag) != 0) model->stateFlags |= CModelInstance::kStateStageOwned;
    for (std::uint32_t i = 0; i < count; ++i) {
        CPooledModelObject* part = model->parts[i];
        if (part == nullptr) continue;
        part->settings.textureChoice = (flags & SCharacterRowLayout::kFlagPartOption) != 0 ? 1 : 0;
        part->settings.drawMode = option != 0 ? 1 : 0;
        // Entry 0 is excluded, so only attached parts of a model with private data carry this
        // flag.
        if (clone && i >= 1) part->settings.partFlags |= CPooledModelObject::kPartRebindAlways;
        if ((locked & (1u << i)) != 0)
            part->settings.partFlags |= CPooledModelObject::kPartDrawModeLocked;
        else
            part->settings.partFlags &= ~CPooledModelObject::kPartDrawModeLocked;
    }
    settingsWord = 32;
    return true;
}

// Switches a built model to another texture variant. The slot is resolved from modelId, so
// SetModelIds has to have run before.
void CUnitModel::SetTextureVariant(std::int16_t variantId) {
    const CGameSystemManager* system = GetGameSystemManager();
    if (system == nullptr) return;
    const std::int32_t slot = system->ResolveTextureSlot(modelId, variantId);
    const STextureSlot* textures = LoadedTextureSlot(slot);
    // A variant that is not loaded leaves the model as it is.
    if (textures == nullptr) return;
    textureSlot = static_cast<std::int16_t>(slot);
    zuno::CDX9TexContext* set = PartTextureSet(textures);
    // The second part objects keep the set they were made with.
    auto* model = instance;
    if (model == nullptr) return;
    for (std::uint32_t i = 0; i < std::min(model->partCount, CModelInstance::kMaxParts); ++i)
        if (model->parts[i] != nullptr) model->parts[i]->SetTextureSet(set);
}

// Picks the motion level for this frame from the measured view distance. With a limit of 500, a
// unit at 300 gets level 0 and one at 800, or at exactly 500, gets level 2. Models without the
// three-bone-set state keep the level they have.
void CUnitModel::UpdateMotionDetail(float nearLimit, float /*farLimit*/) {
    auto* model = instance;
    if (model == nullptr || (model->stateFlags & CModelInstance::kStateThreeBoneSets) == 0) return;
    model->motionLevel = 2;
    // The half chosen by the inverse of the parity bit: the one drawn this frame, which holds the view
    // distance its classification measured.
    const SModelFrameHalf& half = model->CurrentHalf();
    // Either bit keeps level 2, and the distance is not consulted.
    if ((half.flags & 0x4u) != 0 || (half.flags & 0x10u) != 0) return;
    if (nearLimit > half.viewDistance[0]) model->motionLevel = 0;
}

// Writes the parents saved by SetupBoneMap back into the pose, where each bone carries its parent
// index in the w component of its scale.
void CUnitModel::RestorePoseParents() {
    auto* model = instance;
    const auto* map = model != nullptr ? static_cast<const CBonePalette*>(model->boneMap) : nullptr;
    const CPooledModelObject* body = model != nullptr ? model->parts[0] : nullptr;
    const zuno::S_MESH_GROUP* set = body != nullptr ? body->record.GetBoneSet() : nullptr;
    if (map == nullptr || map->matrices[0] == nullptr || set == nullptr || set->skeleton == nullptr) return;
    auto* pose = reinterpret_cast<zuno::S_POSE_BONE*>(map->matrices[0]);
    // Bounded by the table as well as the skeleton, since the loop reads two bytes per bone from
    // it.
    const std::int32_t n = std::min<std::int32_t>(set->skeleton->boneCount, sizeof(map->boneStates) / 2);
    for (std::int32_t i = 0; i < n; ++i) {
        std::int16_t parent = 0;
        std::memcpy(&parent, map->boneStates + 2 * i, sizeof parent);
        // Widened as a signed number, so a 16-bit -1 stays -1 and does not turn into 65535.
        const std::int32_t word = parent;
        // The component is declared as a float but holds an integer here. Copying the bits keeps
        // them; an assignment would store a converted number.
        std::memcpy(&pose[i].scale.w, &word, sizeof word);
    }
}

void CUnitModel::GetRootPosition(float out[3]) const {
    const zuno::S_MATRIX44* bones = CurrentBoneMatrices();
    // The fourth row of a bone matrix holds its translation. A unit without bone matrices reports
    // the origin.
    out[0] = bones != nullptr ? bones[0].m[3][0] : 0.0f;
    out[1] = bones != nullptr ? bones[0].m[3][1] : 0.0f;
    out[2] = bones != nullptr ? bones[0].m[3][2] : 0.0f;
}

// The array belongs to the instance's binding, so the pointer must not be kept past Release. It is
// null without an instance.
const zuno::S_MATRIX44* CUnitModel::CurrentBoneMatrices() const {
    const auto* model = instance;
    return model != nullptr ? model->binding.current : nullptr;
}

std::int32_t CUnitModel::BoneCount() const {
    const auto* model = instance;
    return model != nullptr ? model->binding.boneCount : 0;
}

std::int32_t CUnitModel::PartCount() const {
    const auto* model = instance;
    return model != nullptr ? static_cast<std::int32_t>(model->partCount) : 0;
}

void CUnitModel::StartModelEffect() {
    RecordSeamCall("CUnitModel::StartModelEffect");
    ++modelEffectCount;
}

// Leaves either both the row and the set filled in or neither. The old pointer is dropped
// unreleased, so an earlier set has to be given back before this runs, as Create does through
// Release.
void CUnitModel::TakeHitVolumes() {
    hitVolumeRow = nullptr;
    hitVolumes = nullptr;
    const CGameDatabase* database = GetGameDatabase();
    if (characterRow == nullptr || database == nullptr) return;
    const std::uint8_t* row =
        database->GetHitVolumeRow(zuno::LoadU16(characterRow + SCharacterRowLayout::kHitVolumeRow));
    if (row == nullptr) return;
    // With every set in use the unit runs without hit volumes.
    hitVolumes = AcquireHitVolumeSet();
    if (hitVolumes != nullptr) hitVolumeRow = row;
}

// Overwrites the pointer, so a chain held from before must go through ReleaseSwingChain first.
// Attach is called only on a chain that was really taken.
bool CUnitModel::AttachSwingChain() {
    swingChain = BattleSwingChains.Acquire();
    if (swingChain == nullptr) return false;
    swingChain->Attach();
    return true;
}

// Clearing the pointer makes a repeated call do nothing.
void CUnitModel::ReleaseSwingChain() {
    if (swingChain == nullptr) return;
    BattleSwingChains.Release(swingChain);
    swingChain = nullptr;
}

// Hands back the chain, hit volumes, parameter lists, part objects, palette and finally the
// instance. The instance goes last because the earlier steps still find the other pieces through
// it. The pointers are cleared on the way, so a second call finds no instance to empty.
void CUnitModel::Release() {
    RecordSeamCall("CUnitModel::Release");
    ReleaseSwingChain();
    ReleaseHitVolumeSet(hitVolumes);
    hitVolumes = nullptr;
    auto* model = instance;
    CModelDrawManager* manager = GetModelDrawManager();
    if (model != nullptr) model->FreeParameterLists();
    if (model != nullptr && manager != nullptr) {
        // Takes the array entry by reference so that the entry itself becomes null. The instance
        // returns to a pool, and its next user must not find objects that were already given back.
        const auto releaseObject = [manager](CPooledModelObject*& object) {
            if (object == nullptr) return;
            // The object lets go of its model before it returns to the pool. With a per-instance
            // copy this drops the reference that kept the copy alive.
            object->ReleaseModel();
            CPooledModelObject* ref = object;
            manager->motionObjectPool.Release(&ref);
            object = nullptr;
        };
        releaseObject(model->parts[0]);
        for (std::uint32_t i = 1; i < std::min(model->partCount, CModelInstance::kMaxParts); ++i) {
            releaseObject(model->parts[i]);
            releaseObject(model->shadowModels[i - 1]);
        }
        if (model->boneMap != nullptr) {
            auto* map = const_cast<CBonePalette*>(static_cast<const CBonePalette*>(model->boneMap));
            // The palette itself records which pool it came from. An index above 2 falls back to
            // pool 0.
            manager->palettePools[map->poolIndex < 3 ? map->poolIndex : 0].Release(&map);
            model->boneMap = nullptr;
        }
        // The counts are cleared after the loop above, which still needs partCount to find the
        // objects.
        model->partCount = 0;
        model->shadowModelCount = 0;
        CModelInstance* ref = model;
        manager->instancePool.Release(&ref);
    }
    instance = nullptr;
    unposeable = false;
}

void CUnitModel::SetPartStatePattern(std::int32_t part, std::uint8_t pattern, float blend) {
    // The index wraps within the 32 entries, so part 33 would address entry 1. The mask below uses
    // the same wrapped number and stays in step with the array.
    SUnitModelPartLook& look = partLooks[part & 31];
    look.statePattern = pattern;
    look.stateBlend = blend;
    look.displayBits |= kPartState;
    stateMask |= 1u << (part & 31);
}

// Undoes SetPartStatePattern for one part. The blend value is left in place, and a pattern
// requested through StartPartPattern is not touched.
void CUnitModel::ClearPartState(std::int32_t part) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.statePattern = SUnitModelPartLook::kNoPattern;
    look.displayBits &= static_cast<std::uint8_t>(~kPartState);
    stateMask &= ~(1u << (part & 31));
}

// Requests are kept apart from the state pattern, with their own fields and mask, so either can be
// set or cleared without disturbing the other.
void CUnitModel::StartPartPattern(std::int32_t part, std::uint8_t pattern, float blend) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.requestPattern = pattern;
    look.requestBlend = blend;
    requestMask |= 1u << (part & 31);
}

void CUnitModel::ResetPartPattern(std::int32_t part, float blend) {
    SUnitModelPartLook& look = partLooks[part & 31];
    look.requestPattern = SUnitModelPartLook::kNoPattern;
    // The blend is stored on a reset too, which gives the way back to no pattern its own value.
    look.requestBlend = blend;
    requestMask &= ~(1u << (part & 31));
}


// Returns one bit for each part that has an object, and zero without an instance. The loops in
// this file take the lowest set bit as the part index and clear it with mask & (mask - 1): 0b1101
// visits parts 0, 2 and 3.
std::uint32_t CUnitModel::PresentParts() const {
    const auto* model = instance;
    if (model == nullptr) return 0;
    const std::uint32_t count = std::min(model->partCount, CModelInstance::kMaxParts);
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        if (model->parts[i] != nullptr) mask |= 1u << i;
    return mask;
}

CPooledModelObject* CUnitModel::PartObject(std::int32_t part) const {
    const auto* model = instance;
    // Negative and too large part numbers give null just as an absent part does, so callers can
    // pass an unchecked number and test the result.
    if (model == nullptr || part < 0 || static_cast<std::uint32_t>(part) >= std::min(model->partCount, kSlots))
        return nullptr;
    return model->parts[part];
}

void CUnitModel::SetPartsPattern(std::uint8_t pattern) {
    // Remembered even when the unit has no parts to write it to.
    basePattern = pattern;
    for (std::uint32_t mask = PresentParts(); mask != 0; mask &= mask - 1)
        PartObject(std::countr_zero(mask))->settings.pattern = pattern;
}

// ---- material fades ----

void CUnitModel::StartMaterialFade(std::int32_t part, const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to,
                                   float duration) {
    if (part < 0 || part >= static_cast<std::int32_t>(kSlots)) return;
    const std::uint32_t bit = 1u << part;
    materialDuration[part] = duration;
    materialElapsed[part] = 0.0f;
    materialEnabledMask |= bit;
    // A new fade drops both end-of-fade bits, so a caller that wants ping-pong or an automatic
    // stop must set them after this call, as StartColorFlash does.
    materialPingPongMask &= ~bit;
    materialStopAtEndMask &= ~bit;
    materialFrom[part] = from;
    materialTo[part] = to;
    // The instance reads the colour through this pointer, so later updates show without another
    // write. The pointer leads into this object, which must stay in place while it is set. Until
    // the next update the part shows the last current colour.
    if (auto* model = instance) model->partColours[part] = &materialCurrent[part];
}

void CUnitModel::StartMaterialFadeAll(float duration, const zuno::S_VECTOR4& from, const zuno::S_VECTOR4& to) {
    for (std::uint32_t mask = PresentParts(); mask != 0; mask &= mask - 1)
        StartMaterialFade(std::countr_zero(mask), from, to, duration);
}

void CUnitModel::StopMaterialFade(std::int32_t part) {
    if (part < 0 || part >= static_cast<std::int32_t>(kSlots)) return;
    const std::uint32_t bit = 1u << part;
    materialCurrent[part] = kMaterialIdle;
    materialDuration[part] = 0.0f;
    materialElapsed[part] = 0.0f;
    materialEnabledMask &= ~bit;
    materialPingPongMask &= ~bit;
    materialStopAtEndMask &= ~bit;
    // A null entry takes the part's colour override away again.
    if (auto* model = instance) model->partColours[part] = nullptr;
}

// Visits only the parts that have an object now. ResetMaterialFades covers the whole array
// instead.
void CUnitModel::StopAllMaterialFades() {
    for (std::uint32_t mask = PresentParts(); mask != 0; mask &= mask - 1) StopMaterialFade(std::countr_zero(mask));
}

// Create uses this one because an earlier model may have had more parts: a fade left on part 9
// must not wait there for a later model that has a part 9.
void CUnitModel::ResetMaterialFades() {
    for (std::int32_t part = 0; part < static_cast<std::int32_t>(kSlots); ++part) StopMaterialFade(part);
}

// Advances the fades of parts that have an object, and returns true if there was at least one. The
// colour is worked out before the time is added: with a duration of 1 and steps of 0.5, three
// calls show the start, the middle and the end, and the third one handles the finish.
bool CUnitModel::UpdateRunningMaterialFades(float dt) {
    bool stepped = false;
    for (std::uint32_t mask = materialEnabledMask & PresentParts(); mask != 0; mask &= mask - 1) {
        const std::int32_t i = std::countr_zero(mask);
        const std::uint32_t bit = 1u << i;
        stepped = true;
        const float duration = materialDuration[i];
        // A duration of zero or less counts as finished, which also avoids dividing by zero.
        const float t = duration > 0.0f ? materialElapsed[i] / duration : 1.0f;
        const zuno::S_VECTOR4& from = materialFrom[i];
        const zuno::S_VECTOR4& to = materialTo[i];
        materialCurrent[i] = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t,
                              from.z + (to.z - from.z) * t, from.w + (to.w - from.w) * t};
        if (materialElapsed[i] < duration) {
            materialElapsed[i] = std::min(materialElapsed[i] + dt, duration);
        } else if ((materialPingPongMask & bit) != 0) {
            // Swapping the ends lets the next leg run back through the same code, starting from
            // the colour now shown.
            std::swap(materialFrom[i], materialTo[i]);
            materialElapsed[i] = 0.0f;
            // A ping-pong that should also stop runs back once, then ends.
            if ((materialStopAtEndMask & bit) != 0) materialPingPongMask &= ~bit;
        } else {
            materialElapsed[i] = duration;
            materialCurrent[i] = to;
            // Without the stop bit the fade stays enabled and holds its end colour. With it, the
            // part goes back to the idle colour and loses its override.
            if ((materialStopAtEndMask & bit) != 0) StopMaterialFade(i);
        }
    }
    return stepped;
}

// Fades to the colour and back once. The first finish swaps the ends and drops the ping-pong bit,
// and the second one stops the fade, so the whole flash takes about twice the given seconds.
void CUnitModel::StartColorFlash(const zuno::S_VECTOR4& colour, float seconds) {
    const std::uint32_t parts = PresentParts();
    StartMaterialFadeAll(seconds, kMaterialIdle, colour);
    // Has to follow the start, which clears both bits for each part it touches.
    materialPingPongMask |= parts;
    materialStopAtEndMask |= parts;
}

// ---- blink ----

void CUnitModel::SetPartBlink(std::int32_t part, std::int32_t mode, float limit, float alpha) {
    if (part < 0 || part >= static_cast<std::int32_t>(kSlots)) return;
    const std::uint32_t bit = 1u << part;
    // A limit of zero or less switches the blink off and rewinds its ramp. The next update then
    // writes 1.0 over the alpha stored below.
    if (limit <= 0.0f) {
        blinkEnabledMask &= ~bit;
        blinkActiveMask &= ~bit;
        blinkRisingMask |= bit;
        blinkLimit[part] = 0.0f;
        blinkValue[part] = 0.0f;
    } else {
        // A running blink keeps its ramp position.
        if ((blinkActiveMask & bit) == 0) {
            blinkRisingMask |= bit;
            blinkActiveMask |= bit;
            blinkValue[part] = 0.0f;
        }
        blinkLimit[part] = limit;
        blinkEnabledMask |= bit;
    }
    // For a running blink this value lasts only until the next update computes one from the ramp.
    blinkAlpha[part] = alpha;
    CPooledModelObject* object = PartObject(part);
    if (object != nullptr && (object->settings.partFlags & CPooledModelObject::kPartDrawModeLocked) == 0)
        object->settings.drawMode = static_cast<std::uint8_t>(mode);
    // A part object exists only inside an instance, so the instance is not tested again. Modes of
    // zero and below leave the override bit as it is; ClearBlink is what removes it.
    if (mode > 0 && object != nullptr)
        instance->requestedDrawWords[part] |= CModelInstance::kDrawWordOverride;
}

void CUnitModel::SetBlinkAll(std::int32_t mode, float limit, float alpha) {
    for (std::uint32_t mask = PresentParts(); mask != 0; mask &= mask - 1)
        SetPartBlink(std::countr_zero(mask), mode, limit, alpha);
}

void CUnitModel::ClearBlink() {
    // Without an instance the mask below is zero and the loop does not run, so the pointer is not
    // used while null.
    auto* model = instance;
    for (std::uint32_t mask = PresentParts(); mask != 0; mask &= mask - 1) {
        const std::int32_t i = std::countr_zero(mask);
        model->parts[i]->settings.drawMode = 0;
        model->requestedDrawWords[i] &= static_cast<std::uint16_t>(~CModelInstance::kDrawWordOverride);
        // The enabled bit stays, so the update goes on writing a steady 1.0 without moving the
        // ramp. With the active bit gone, the next SetPartBlink starts its ramp from zero.
        blinkActiveMask &= ~(1u << i);
        blinkAlpha[i] = 1.0f;
    }
}

void CUnitModel::UpdateBlinkingParts(float dt) {
    // A part whose blink is off shows 1.0; once written it needs no further visit.
    const std::uint32_t touched = blinkEnabledMask | blinkActiveMask | blinkShownMask;
    // A part without an object has nothing to write, now or later: Create marks every part again.
    const std::uint32_t present = PresentParts();
    blinkShownMask &= present;
    auto* model = instance;
    for (std::uint32_t mask = touched & present; mask != 0; mask &= mask - 1) {
        const std::int32_t i = std::countr_zero(mask);
        const std::uint32_t bit = 1u << i;
        // The blink is off: 1.0 is written a last time below, and dropping the bits keeps later
        // updates from visiting the part.
        if ((blinkEnabledMask & bit) == 0) {
            blinkActiveMask &= ~bit;
            blinkAlpha[i] = 1.0f;
            blinkShownMask &= ~bit;
        } else {
            blinkShownMask |= bit;
            if ((blinkActiveMask & bit) != 0) {
                const float limit = blinkLimit[i];
                float& value = blinkValue[i];
                if ((blinkRisingMask & bit) != 0) {
                    // The ramp runs up to the limit and down to zero, each way taking the limit in
                    // time. Time beyond a turning point is dropped and not carried into the next
                    // leg.
                    value += dt;
                    if (value >= limit) {
                        value = limit;
                        blinkRisingMask &= ~bit;
                    }
                } else {
                    value -= dt;
                    if (value <= 0.0f) {
                        value = 0.0f;
                        blinkRisingMask |= bit;
                    }
                }
                // Maps 0 up to the limit onto 0.2 up to 1.0: a value of 0.25 with a limit of 0.5
                // gives 0.6. Enabling requires a limit above zero, so the division holds.
                blinkAlpha[i] = value * (1.0f - kBlinkFloor) / limit + kBlinkFloor;
            }
        }
        model->parts[i]->settings.blinkAlpha = blinkAlpha[i];
    }
}

// ---- colour slots ----

std::uint8_t CUnitModel::PickColorChannel(std::uint8_t mask, std::uint8_t current) {
    // Only three channels have a colour.
    const std::uint32_t bits = mask & 0x7u;
    const int n = std::popcount(bits);
    // An empty choice keeps the channel already shown.
    if (n == 0) return current;
    if (n == 1) return static_cast<std::uint8_t>(std::countr_zero(bits));
    // Clears r of the set bits from the bottom and takes the next one. Mask 0b101 with r = 1 loses
    // bit 0 and yields channel 2. The random number has to stay below n, or no bit would be left.
    std::int32_t r = RandomBelow(n);
    std::uint32_t rest = bits;
    while (r-- > 0) rest &= rest - 1;
    return static_cast<std::uint8_t>(std::countr_zero(rest));
}

// Picks the first channel and decides whether later cycles may pick again. A zero mask means that
// the channel stays fixed: 0b010 gives channel 1 and mask 0, while 0b011 gives channel 0 or 1 and
// keeps the mask. The flag keeps the mask even for a single channel.
void CUnitModel::SetColorChannel(ColorEffectSlot& slot, std::uint8_t channels, bool alwaysMask) {
    const int n = std::popcount(static_cast<std::uint32_t>(channels & 0xFu));
    slot.channel = n == 0 ? 0 : PickColorChannel(channels, slot.channel);
    slot.channelMask = alwaysMask || n >= 2 ? channels : 0;
}

bool CUnitModel::StartColorFade(std::int32_t part, float a, float b, float speed, float hold, float scrollSpeedU,
                                float scrollSpeedV, float c, float d, float altSpeed, float fadeOutSpeed,
                                std::uint8_t channels, bool keepLevels) {
    using Slot = ColorEffectSlot;
    if (part < 0 || part >= static_cast<std::int32_t>(kSlots)) return false;
    Slot& slot = colorSlots[part];
    // A locked slot or an absent part refuses the request before anything in the slot has changed.
    if ((slot.flags & Slot::kLocked) != 0 || PartObject(part) == nullptr) return false;
    const std::uint32_t bit = 1u << part;
    // The update turns around at a high and a low end, so each pair is sorted. The order in which
    // the caller gave them only picks the starting direction below.
    slot.colorHigh = std::max(c, d);
    slot.colorLow = std::min(c, d);
    slot.alphaHigh = std::max(a, b);
    slot.alphaLow = std::min(a, b);
    slot.speed = speed;
    // The hold counts down during the effect, and the duration keeps the original value to refill
    // it from at each new cycle.
    slot.duration = hold;
    slot.hold = hold;
    slot.altSpeed = altSpeed;
    slot.fadeOutSpeed = fadeOutSpeed;
    SetColorChannel(slot, channels, false);
    if (keepLevels) {
        slot.colorLevel = c;
        slot.alphaLevel = a;
        slot.scrollU = 0.0f;
        slot.scrollV = 0.0f;
        slot.modeFlags |= Slot::kAlphaEndsAtZero | Slot::kColorEndsAtZero;
    } else if ((colorSlotActiveMask & bit) == 0) {
        // A running slot keeps its levels and directions.
        if (a > b) {
            // A falling slot starts from full and not from its upper end: with a = 0.8 and b =
            // 0.2, alpha drops from 1.0 to 0.2 and then turns at 0.8 on later rises. The cleared
            // mode bit sends a closing slot back to 1.0.
            slot.alphaLevel = 1.0f;
            slot.flags &= static_cast<std::uint8_t>(~Slot::kAlphaRising);
            slot.modeFlags &= static_cast<std::uint8_t>(~Slot::kAlphaEndsAtZero);
        } else {
            slot.alphaLevel = 0.0f;
            slot.flags |= Slot::kAlphaRising;
            slot.modeFlags |= Slot::kAlphaEndsAtZero;
        }
        if (std::abs(c - d) < kLevelEpsilon) {
            // Both ends are practically equal, so the colour sits at that value from the start.
            slot.colorLevel = c;
            slot.flags &= static_cast<std::uint8_t>(~Slot::kColorRising);
            slot.modeFlags |= Slot::kColorEndsAtZero;
        } else if (c > d) {
            slot.colorLevel = 1.0f;
            slot.flags &= static_cast<std::uint8_t>(~Slot::kColorRising);
            slot.modeFlags &= static_cast<std::uint8_t>(~Slot::kColorEndsAtZero);
        } else {
            slot.colorLevel = 0.0f;
            slot.flags |= Slot::kColorRising;
            slot.modeFlags |= Slot::kColorEndsAtZero;
        }
        slot.scrollU = 0.0f;
        slot.scrollV = 0.0f;
    }
    slot.scrollSpeedU = scrollSpeedU;
    slot.scrollSpeedV = scrollSpeedV;
    colorSlotActiveMask |= bit;
    // Only the directions chosen above survive. Timed, closing and lock bits of an earlier effect
    // are dropped, and both first ramps run at the alternative speed.
    slot.flags = static_cast<std::uint8_t>((slot.flags & (Slot::kAlphaRising | Slot::kColorRising)) |
                                           Slot::kAlphaAltSpeed | Slot::kColorAltSpeed);
    return true;
}

bool CUnitModel::StartColorPulse(std::int32_t part, float alphaStart, float alphaEnd, float colorStart,
                                 float colorEnd, float scrollSpeedU, float scrollSpeedV, float duration, float hold,
                                 std::uint8_t channels, bool lock) {
    using Slot = ColorEffectSlot;
    if (part < 0 || part >= static_cast<std::int32_t>(kSlots)) return false;
    Slot& slot = colorSlots[part];
    if ((slot.flags & Slot::kLocked) != 0) return false;
    const std::uint32_t bit = 1u << part;
    // Here high means the start and low the end, unsorted, because a pulse interpolates from one
    // to the other in the order given. The start may be the smaller number.
    slot.colorHigh = colorStart;
    slot.colorLow = colorEnd;
    slot.alphaHigh = alphaStart;
    slot.alphaLow = alphaEnd;
    // In a timed slot this field counts elapsed time, so it has to begin at zero.
    slot.speed = 0.0f;
    slot.duration = duration;
    slot.hold = hold;
    SetColorChannel(slot, channels, true);
    if ((colorSlotActiveMask & bit) == 0) {
        slot.colorLevel = 0.0f;
        slot.alphaLevel = 0.0f;
        slot.scrollU = 0.0f;
        slot.scrollV = 0.0f;
    }
    slot.scrollSpeedU = scrollSpeedU;
    slot.scrollSpeedV = scrollSpeedV;
    colorSlotActiveMask |= bit;
    // Replaces the flags whole. With the lock set, later StartColorFade and StartColorPulse calls
    // on this part are refused until the slot ends.
    slot.flags = static_cast<std::uint8_t>(Slot::kTimed | Slot::kColorRising | Slot::kAlphaRising |
                                           (lock ? Slot::kLocked : 0));
    return true;
}

// Ends an effect in one of two ways. A fade with a fade-out speed is only marked as closing, and
// the update finishes it. A timed slot, a forced end or a missing fade-out speed clears the slot
// at once.
void CUnitModel::EndColorSlot(std::int32_t part, bool force) {
    using Slot = ColorEffectSlot;
    if (part < 0 || part >= static_cast<std::int32_t>(kSlots)) return;
    Slot& slot = colorSlots[part];
    if (!force && (slot.flags & Slot::kTimed) == 0 && slot.fadeOutSpeed > 0.0f) {
        slot.speed = slot.fadeOutSpeed;
        slot.flags |= Slot::kAlphaClosing | Slot::kColorClosing;
        return;
    }
    // The mode flags and the two alternative speed bits outlive the wipe. The lock is not among
    // them, so the slot takes new effects again.
    const std::uint8_t modeFlags = slot.modeFlags;
    const std::uint8_t flags = slot.flags & (Slot::kAlphaAltSpeed | Slot::kColorAltSpeed);
    slot = {};
    slot.flags = flags;
    slot.modeFlags = modeFlags;
    colorSlotActiveMask &= ~(1u << part);
    // The update passes over idle slots, so the part takes the idle look now.
    if (CPooledModelObject* object = PartObject(part)) WriteColorLook(object->settings, slot);
}

void CUnitModel::ClearColorSlots() {
    for (std::uint32_t mask = PresentParts(); mask != 0; mask &= mask - 1) EndColorSlot(std::countr_zero(mask), true);
}

void CUnitModel::UpdateActiveColorSlots(float dt) {
    using Slot = ColorEffectSlot;
    // Idle slots have nothing to show: the frame a slot ends already gave its part zero levels.
    auto* model = instance;
    // The mask is a copy, so a slot that ends inside the loop does not disturb the walk.
    for (std::uint32_t mask = colorSlotActiveMask & PresentParts(); mask != 0; mask &= mask - 1) {
        const std::int32_t i = std::countr_zero(mask);
        Slot& slot = colorSlots[i];
        // A paused slot keeps its levels and scroll, and its part keeps the look written last.
        if ((slot.modeFlags & Slot::kPaused) != 0) continue;
        bool newCycle = false;
        if ((slot.flags & Slot::kTimed) != 0) {
            // Time passed since the start. With a duration of 2, alpha running from 1 to 0 stands
            // at 0.75 after 0.5.
            slot.speed += dt;
            const float t = slot.duration > 0.0f ? std::clamp(slot.speed / slot.duration, 0.0f, 1.0f) : 1.0f;
            slot.alphaLevel = slot.alphaHigh + (slot.alphaLow - slot.alphaHigh) * t;
            slot.colorLevel = slot.colorHigh + (slot.colorLow - slot.colorHigh) * t;
            // Duration 2 and hold 1 end the slot once the time exceeds 3. A negative hold keeps
            // the end values until EndColorSlot is called.
            if (slot.hold >= 0.0f && slot.speed > slot.hold + slot.duration) EndColorSlot(i, true);
        } else {
            if ((slot.flags & Slot::kAlphaClosing) != 0) {
                const float end = (slot.modeFlags & Slot::kAlphaEndsAtZero) != 0 ? 0.0f : 1.0f;
                const float move = slot.speed * dt;
                // Approaches the end from whichever side the level is on. The clamp lands exactly
                // on the end value, so the equality test below works for floats.
                slot.alphaLevel = slot.alphaLevel < end ? std::min(slot.alphaLevel + move, end)
                                                        : std::max(slot.alphaLevel - move, end);
                if (slot.alphaLevel == end) EndColorSlot(i, true);
            } else {
                const float rate = (slot.flags & Slot::kAlphaAltSpeed) != 0 ? slot.altSpeed : slot.speed;
                if ((slot.flags & Slot::kAlphaRising) != 0) {
                    slot.alphaLevel = std::min(slot.alphaLevel + rate * dt, 1.0f);
                    if (slot.alphaLevel >= slot.alphaHigh) {
                        slot.alphaLevel = slot.alphaHigh;
                        slot.flags &= static_cast<std::uint8_t>(~(Slot::kAlphaRising | Slot::kAlphaAltSpeed));
                    }
                } else {
                    slot.alphaLevel -= rate * dt;
                    if (slot.alphaLevel <= slot.alphaLow) {
                        slot.alphaLevel = slot.alphaLow;
                        // While holding, the level is lowered and pinned again each frame as the
                        // hold runs down. Once it is used up, the next cycle rises at the normal
                        // speed.
                        if (slot.hold > 0.0f) {
                            slot.hold -= dt;
                        } else {
                            slot.hold = slot.duration;
                            slot.flags |= Slot::kAlphaRising;
                            slot.flags &= static_cast<std::uint8_t>(~Slot::kAlphaAltSpeed);
                            newCycle = true;
                        }
                    }
                }
            }
            // The alpha step above may just have ended and wiped the slot, and an idle slot must
            // not have its colour level moved again.
            if ((colorSlotActiveMask & (1u << i)) != 0) {
                if ((slot.flags & Slot::kColorClosing) != 0) {
                    const float end = (slot.modeFlags & Slot::kColorEndsAtZero) != 0 ? 0.0f : 1.0f;
                    const float move = slot.speed * dt;
                    slot.colorLevel = slot.colorLevel < end ? std::min(slot.colorLevel + move, end)
                                                            : std::max(slot.colorLevel - move, end);
                } else {
                    const float rate = (slot.flags & Slot::kColorAltSpeed) != 0 ? slot.altSpeed : slot.speed;
                    if ((slot.flags & Slot::kColorRising) != 0) {
                        slot.colorLevel = std::min(slot.colorLevel + rate * dt, 1.0f);
                        if (slot.colorLevel >= slot.colorHigh) {
                            slot.colorLevel = slot.colorHigh;
                            slot.flags &= static_cast<std::uint8_t>(~(Slot::kColorRising | Slot::kColorAltSpeed));
                        }
                    } else {
                        slot.colorLevel -= rate * dt;
                        if (slot.colorLevel <= slot.colorLow) {
                            slot.colorLevel = slot.colorLow;
                            // The colour has no hold of its own and turns upward at once, so it
                            // can drift out of step with alpha.
                            slot.flags |= Slot::kColorRising;
                        }
                    }
                }
            }
        }
        slot.scrollU += slot.scrollSpeedU * dt;
        slot.scrollV += slot.scrollSpeedV * dt;
        // Scrolling past an edge jumps to the other one and drops the remainder: 1.03 becomes 0.0
        // and -0.02 becomes 1.0.
        if (slot.scrollU > 1.0f) slot.scrollU = 0.0f;
        if (slot.scrollU < 0.0f) slot.scrollU = 1.0f;
        if (slot.scrollV > 1.0f) slot.scrollV = 0.0f;
        if (slot.scrollV < 0.0f) slot.scrollV = 1.0f;
        // The new channel is picked when a cycle starts, with alpha at its low end. The same
        // channel may come up again.
        if (newCycle && slot.channelMask != 0) slot.channel = PickColorChannel(slot.channelMask, slot.channel);
        // Also reached by a slot that ended in this pass, which simply writes its idle look a
        // second time.
        WriteColorLook(model->parts[i]->settings, slot);
    }
}
