// The model display scene as a presentation uses it, on the sample content: the parameter database, the
// display part tables and the screen programs are the sample tree's, read through the game's own loaders;
// two sample characters stand in slots 0 and 1 and the first one speaks.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/dx9_tex_context.h"
#include "game/data/param_database.h"
#include "game/data/progress_record.h"
#include "game/data/table_entry_lookup.h"
#include "game/render/display_part_tables.h"
#include "game/render/model_display_scene.h"
#include "game/render/screen_shaders.h"
#include "game/scene/event_scene_context.h"
#include "game/scene/presentation_motion_list_format.h"
#include "platform/d3d9/d3d9_headless.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/display_part_table_writer.h"
#include "tools/content/sample_shaders.h"

namespace {

// The sample characters on stage: entry rows 0 and 1, whose first variants are models 0 and 1.
constexpr std::int32_t kSpeaker = 0;
constexpr std::int32_t kListener = 1;
// D3DCMP_EQUAL: the composite's stencil test.
constexpr std::uint32_t kCompareEqual = 3;

class PresentationSampleTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent entries;
        content::AddSampleShaders(entries);
        content::AddSampleDisplayPartTables(entries);
        StartFiles(WithSampleTables(entries));
        if (HasFatalFailure()) return;
        ASSERT_EQ(CreateParamDatabase(GetPool(1)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_NE(CreateScreenShaders(GetPool(1)), nullptr);
        ASSERT_EQ(CreateModelDisplayScene(GetPool(1)), 1);
        scene = GetModelDisplayScene();
        scene->context = &context;
        const zuno::CDX9TexContext* texture = MakeTexture(2, 2);
        ASSERT_NE(texture, nullptr);
        view = {texture->GetRecord(0), kWidth, kHeight};

        // The presentation's motion list: both bodies wear the sample head on bone 0 at priority 2.
        modelTable.resize(kKeyedTableHeadSize);
        for (const std::uint16_t id : {content::kSampleDisplayBodies[0], content::kSampleDisplayBodies[1],
                                       content::kSampleDisplayHead}) {
            std::uint8_t record[24] = {};
            const float speed = 1.0f;
            std::memcpy(record + SMotionModelRecordLayout::kModelId, &id, 2);
            std::memcpy(record + SMotionModelRecordLayout::kSpeed, &speed, 4);
            modelTable.insert(modelTable.end(), record, record + 24);
        }
        const std::uint32_t count = 3;
        std::memcpy(modelTable.data(), &count, 4);
        for (const std::uint16_t body : content::kSampleDisplayBodies) {
            const std::uint16_t fields[6] = {body, 0, content::kSampleDisplayHead, 0, 643, 2};
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(fields);
            attachments.insert(attachments.end(), bytes, bytes + 12);
        }
        context.motionModels = modelTable.data();
        context.motionModelsSize = static_cast<std::uint32_t>(modelTable.size());
        context.motionAttachments = attachments.data();
        context.motionAttachmentCount = 2;
        for (std::int32_t i = 0; i < 2; ++i) {
            SPresentationMotionSet& set = context.motionSets[i];
            set.key = i == 0 ? kSpeaker : kListener;
            for (auto& motion : set.body)
                for (SPresentationMotion& variant : motion) variant = {12, 10.0f};
            for (auto& expression : set.expressions)
                for (SPresentationMotion& variant : expression) variant = {20, 10.0f};
        }
        // The set-up's own character stands in key 0: it wears the progress record's costume.
        context.costumeFlag = 1;
        context.character = 0;
        GetProgressRecord()->profile.Current().entryRow = kSpeaker;
        context.sceneIndex = 0;
    }
    void TearDown() override {
        FreeModelDisplayScene();
        DestroyScreenShaders();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseParamDatabase();
        CUiFixture::TearDown();
    }

    struct SComposite {
        std::uint32_t reference;
        std::uint32_t colour;
        bool program;
    };
    std::vector<SComposite> Composites(const d3d9::CFrameLog& frame) {
        std::vector<SComposite> out;
        for (const SQuad& quad : Quads(frame)) {
            const d3d9::SDrawRecord& draw = frame.Draws()[quad.draw];
            if (frame.RenderState(draw, d3d9::D3DRS_STENCILENABLE) == 0 ||
                frame.RenderState(draw, d3d9::D3DRS_STENCILFUNC) != kCompareEqual)
                continue;
            out.push_back({frame.RenderState(draw, d3d9::D3DRS_STENCILREF), quad.corners[0].color,
                           frame.Bindings(draw).pixelShader != nullptr});
        }
        return out;
    }

    CEventSceneContext context;
    CModelDisplayScene* scene = nullptr;
    std::vector<std::uint8_t> modelTable;
    std::vector<std::uint8_t> attachments;
    SDisplaySceneView view = {};
};

TEST_F(PresentationSampleTest, TwoCharactersStandAndTheSpeakersMouthMovesWhileItsVoicePlays) {
    ASSERT_NE(GetDisplayPartTables(), nullptr) << "the sample tree's part tables";
    scene->AddCastEntry(kSpeaker, 1);
    scene->AddCastEntry(kListener, 2);
    scene->ComputeCastPartMasks();
    // Both wear their own model rows; the head they share takes turns over its variants: in scene 0 the
    // first wearer takes index 1 (part 31 added, part 0 removed) and the second index 2 (no column).
    EXPECT_EQ(scene->FindCastEntry(kSpeaker)->modelRow, 0);
    EXPECT_EQ(scene->FindCastEntry(kListener)->modelRow, 1);
    EXPECT_EQ(scene->FindCastEntry(kSpeaker)->partMasks[0], 0x7FFFFFFFu);
    EXPECT_EQ(scene->FindCastEntry(kSpeaker)->partMasks[1], 0xFFFFFFFEu);
    EXPECT_EQ(scene->FindCastEntry(kListener)->partMasks[1], 0x7FFFFFFFu);
    ASSERT_TRUE(scene->LoadSlot(0, kSpeaker, 0, {-2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}));
    ASSERT_TRUE(scene->LoadSlot(1, kListener, 1, {2.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}));
    scene->slots[0].lipPermission = 1;
    scene->slots[1].lit = 0;

    const SPresentationMotion* talking = context.FindExpressionMotion(kSpeaker, 0, 2);
    const SPresentationMotion* silent = context.FindExpressionMotion(kSpeaker, 0, 1);
    std::vector<const SPresentationMotion*> mouths;
    for (int frame = 0; frame < 60; ++frame) {
        context.voiceBusy[0] = 1;
        context.voiceLevels[0] = frame < 30 ? 0.25f : 0.0f;
        scene->Update(1.0f / 60.0f);
        scene->Draw(&view);
        const std::vector<SComposite> composites = Composites(Finish());
        // Equal priorities: the larger key (the listener) first, each through its own stencil reference and
        // the alpha-overwrite program, the dimmed listener darker.
        ASSERT_EQ(composites.size(), 2u) << frame;
        EXPECT_EQ(composites[0].reference, 20u);
        EXPECT_EQ(composites[1].reference, 40u);
        EXPECT_TRUE(composites[0].program && composites[1].program);
        EXPECT_EQ(composites[1].colour, 0xFFFFFFFFu) << "the lit speaker";
        EXPECT_LT(composites[0].colour & 0xFFu, 0xFFu) << "the dimmed listener";
        const SPresentationMotion* mouth = scene->slots[0].holders[CDisplayModelSlot::kHead].motion;
        if (mouths.empty() || mouths.back() != mouth) mouths.push_back(mouth);
        EXPECT_EQ(scene->slots[1].mouth, 0) << "the listener stays silent";
    }
    EXPECT_EQ(mouths, (std::vector<const SPresentationMotion*>{nullptr, talking, silent}));
}

}  // namespace
