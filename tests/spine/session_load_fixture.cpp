#include "tests/spine/session_load_fixture.h"

#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_session_param.h"
#include "spine/load_progress.h"
#include "spine/load_steps.h"
#include "app/memory_pools.h"
#include "game/battle/gi_table_format.h"
#include "game/battle/stage_layout_format.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/event/mission_file_format.h"
#include "game/seams/seam_log.h"
#include "game/sound/sound_system.h"
#include "tools/content/character_action_writer.h"
#include "tools/content/gi_table_writer.h"
#include "tools/content/pool_file_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/sample_stage.h"
#include "tools/content/sample_terrain.h"
#include "tools/content/stage_layout_writer.h"
#include "tools/content/stage_param_writer.h"

namespace {

// What a loaded slot points at; the stand-in loaders never free it.
alignas(16) std::uint8_t g_loadedObject[64];

template <class Slot, auto Field>
int MarkLoaded(void* record) {
    using Pointer = std::remove_reference_t<decltype(std::declval<Slot&>().*Field)>;
    static_cast<Slot*>(record)->*Field = reinterpret_cast<Pointer>(g_loadedObject);
    return 1;
}

}  // namespace

int CStandInLoader::Load(std::int32_t /*slot*/, void* record, IModelFactory* /*factory*/,
                         std::uint32_t /*flags*/) {
    if (fail) return 0;
    return markLoaded != nullptr ? markLoaded(record) : 1;
}

void CSessionLoadFixture::SetUp() {
    CGameSystemFixture::SetUp();
    if (HasFatalFailure()) return;
    if (withSamplePoolFiles) {
        content::AddSamplePoolFiles(files);
        content::AddSampleCharacterActions(files);
    }
    // The sound-effect manager loads the stage's banks and ambient set from the sample tree's files.
    content::AddSampleSoundBanks(files);
    // The stage load step makes the sample stage from its files.
    content::AddSampleTerrain(files);
    content::AddSampleStage(files);
    content::AddSampleStageParams(files);
    // The mission load step reads stage entry 0's mission file: one without sections builds an empty group.
    // It is set up against the sample stage's layout.
    files[kMissionFileLanguageBases[0]] = {std::vector<std::uint8_t>(SMissionFileLayout::kHeaderBytes, 0)};
    files[kStageLayoutResourceBase] = {content::WriteStageLayout(content::SampleStageLayout())};
    // The battle set-up builder reads stage 0's GI tables: none.
    files[kGiArchiveBase] = {content::WriteGiTableFile({})};
    ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    for (const auto& [id, entry] : extraFiles) files[id] = entry;
    Open();
    if (HasFatalFailure()) return;
    ASSERT_EQ(CSoundSystem::Create(), 1);
    ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    ASSERT_EQ(manager->Initialize(0), 1);
    textures.markLoaded = MarkLoaded<STextureSlot, &STextureSlot::textures>;
    models.markLoaded = MarkLoaded<SModelSlot, &SModelSlot::models>;
    motions.markLoaded = MarkLoaded<SMotionSlot, &SMotionSlot::entries>;
    modelPairs.markLoaded = MarkLoaded<SModelPairSlot, &SModelPairSlot::pairs>;
    // The pool points a character slot's loaded word at the slot itself.
    characters.markLoaded = nullptr;
    TakeSeamCalls();
}

void CSessionLoadFixture::TearDown() {
    // The pools unload the stand-in loaders' slots through them, so before the loaders go.
    ReleaseGameSystemManager();
    GetLoadProgress().flags.store(0);
    GetLoadProgress().step.store(0);
    if (CProgressRecord* progress = GetProgressRecord()) progress->Destroy();
    ReleaseParamDatabase();
    CSoundSystem::Shutdown();
    CGameSystemFixture::TearDown();
}

void CSessionLoadFixture::BeginSession(std::uint32_t flags, std::uint32_t resume) {
    // The stage's terrain is made on the graphics device.
    if ((flags & kLoadStepStage) != 0) MakeDevice();
    CGameSessionParam param;
    param.Reset();
    param.words[CGameSessionParam::kMap] = 0;
    param.words[CGameSessionParam::kStageFile] = 0;
    param.words[CGameSessionParam::kStageSubIndex] = 0;
    param.words[CGameSessionParam::kViewLayout] = 0;
    param.words[CGameSessionParam::kTwoPlayer] = 0;
    param.words[CGameSessionParam::kLoadStepFlags] = flags;
    param.words[CGameSessionParam::kResume] = resume;
    manager->BeginSession(param);
}

void CSessionLoadFixture::UseStandInLoaders() {
    manager->texturePool->SetOverrideLoader(&textures);
    manager->modelPool->SetOverrideLoader(&models);
    manager->motionPool->SetOverrideLoader(&motions);
    manager->modelPairPool->SetOverrideLoader(&modelPairs);
    manager->characterPool->SetOverrideLoader(&characters);
}
