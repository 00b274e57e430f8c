#include "tools/content/sample_stage.h"

#include "game/event/gimmick_format.h"
#include "game/stage/stage_model_block_format.h"
#include "game/stage/stage_object_lists_format.h"
#include "tools/content/gimmick_path_writer.h"
#include "tools/content/gimmick_table_writer.h"
#include "tools/content/model_writer.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/sample_stage_sky.h"
#include "tools/content/sample_stage_water.h"
#include "tools/content/stage_effect_table_writer.h"
#include "tools/content/stage_file_writer.h"
#include "tools/content/stage_model_block_writer.h"
#include "tools/content/stage_records_writer.h"
#include "tools/content/texture_writer.h"

namespace content {

namespace {

std::vector<std::uint8_t> SmallTexture(std::uint8_t fill) {
    STextureImage image;
    image.log2Width = 2;
    image.log2Height = 2;
    image.levelData.assign(TextureLevelDataSize(image), fill);
    return WriteTextureFile("0600", {image});
}

// A map object's model at one level of detail: the sample quad, scaled, drawn by two sub-meshes in two of
// the stage's material kinds: the shared 'e' (mesh kind 0) and 'o' (mesh kind 111).
std::vector<std::uint8_t> SampleObjectModel(float scale) {
    constexpr std::uint16_t kSecondKind = 111;
    SModelContent content = SampleModelContent();
    for (float& v : content.geometry.boundsMin) v *= scale;
    for (float& v : content.geometry.boundsMax) v *= scale;
    std::vector<SModelMeshEntry>& entries = content.geometry.groups[0].firstKind;
    entries.push_back(entries[0]);
    entries[1].kind = kSecondKind;
    return WriteModel(ModelFileOf(content));
}

// The streamed models: 16 slots of the one model entry, its levels of detail 0 and 1 (the fuller and the
// plainer model; levels 2 and 3 fall back to level 1).
std::vector<std::uint8_t> SampleStreamedModels() {
    std::vector<std::vector<std::uint8_t>> slots(SStageObjectListsLayout::kStreamedSlotsPerModel);
    slots[0] = SampleObjectModel(1.0f);
    slots[1] = SampleObjectModel(0.5f);
    return WriteSectionFile(slots);
}

}  // namespace

// The map objects' type table: a crate (0), a moving object (12), a gate (4), a base (40), the fallback type 5,
// the bases' flag display (41), a breakable (7), a door (20) and a lever (43); the gate's behaviour (its bar hides, one leaf slides along X and the other
// swings a quarter, in 1 s) and the effect-set and sound-set rows of set 0, which the gate's node names: no
// emitter effect, the moving and end sounds keyed 0 and 1.
std::vector<std::uint8_t> SampleStageModelBlock() {
    SStageModelBlockFile block;
    block.types = {{0, 0}, {12, 0}, {4, 0}, {40, 0}, {5, 0}, {41, 0}, {7, 0}, {20, 0}, {43, 0}};
    SStageGateDefinition gate;
    gate.roles = {1, 2, 3, -1, -1};
    gate.kinds = {0, 1, 7, 0, 0};
    gate.duration = 1.0f;
    block.gateDefinitions = {gate};
    block.effectSets = {SStageSetRow{}};
    SStageSetRow sounds;
    sounds.words[SStageSoundSetLayout::kMovingSound / 2] = kSampleGateMovingSoundKey;
    sounds.words[SStageSoundSetLayout::kEndSound / 2] = kSampleGateEndSoundKey;
    block.soundSets = {sounds};
    block.nodeClasses = {{{5000.0f, 10000.0f, 1.0f}, 1}};
    block.materialClasses = {{0, 0, 0, 0}, {0, 0x1, 0, 0}};
    return WriteStageModelBlock(block);
}

std::vector<std::uint8_t> SampleGimmickTable() {
    constexpr std::uint16_t kAttackBit = 12;
    constexpr std::uint16_t kGateState = 28;
    constexpr std::uint16_t kSetVariable = 14;
    constexpr std::uint16_t kMove = 10;
    constexpr std::uint16_t kStartSound = 19;
    GimmickUnitRecord door;
    // A gate would only test and skip; the door's unit runs its actions, so it is not one.
    door.skip = 1;
    door.conditions = {{kAttackBit, {kSampleGimmickAttackBit, 1}}};
    // It also rises 100 over a second and keeps the gate's moving sound looping where it stands.
    door.actions = {{kGateState, {1}},
                    {kSetVariable, {0, 1}},
                    {kMove, {0, 0, 0, kSampleDoorRise, 0, kSampleDoorRiseFrames}},
                    {kStartSound, {0, kSampleGateMovingSoundKey, 0, 1, 1, 0, 0}}};
    const GimmickKindBlock kinds[2] = {{{door}}, {}};
    return WriteGimmickTable(kinds);
}

std::vector<std::uint8_t> SampleGimmickPaths() {
    GimmickPathPoint start;
    start.position = {1000, 0, 1000};
    GimmickPathPoint bend;
    bend.position = {1100, 0, 1000};
    bend.kind = 1;
    bend.controls = {{1100, 0, 1000}, {1200, 0, 1000}, {1200, 0, 1100}};
    GimmickPathPoint end;
    end.position = {1200, 0, 1100};
    const GimmickPath paths[1] = {{{start, bend, end}}};
    return WriteGimmickPaths(paths);
}

void AddSampleStage(ArchiveContent& archives) {
    // Stage 0's settings row names sky set 0.
    AddSampleStageSky(archives);
    AddSampleStageWater(archives);
    SStageBaseFile base;
    base.section0 = SampleStageModelBlock();
    base.textureSet = SmallTexture(0x80);
    base.mapObjects = SampleStreamedModels();
    // The stage's own motions: one clip.
    base.motions = WriteStageMotionBlock({WriteMotionA1(SampleBoneMotionA1())});
    archives[kSampleStageBaseFileId] = {WriteStageBaseFile(base)};
    archives[kSampleStageMainDataFileId] = {WriteStageCompressedImage(SampleStageMainData())};
    archives[kSampleStageTextureFileId] = {SmallTexture(0x40)};
    archives[kSampleStageSoundTableFileId] = {
        WriteStageSoundTable({{kSampleGateMovingSoundKey, kSampleGateMovingSoundId, 1},
                              {kSampleGateEndSoundKey, kSampleGateEndSoundId, 0},
                              {kSampleSilentSoundKey, kSampleSilentSoundId, 0}})};
    archives[SGimmickTableLayout::kFileId] = {SampleGimmickTable()};
    archives[SGimmickPathLayout::kFileId] = {SampleGimmickPaths()};
    archives[kSampleStageEffectTableFileId] = {
        WriteStageEffectTable({{kSampleOwnEffectKey, -1, 0}, {kSampleRowEffectKey, kSampleRowEffectRow, 7}})};
}

}  // namespace content
