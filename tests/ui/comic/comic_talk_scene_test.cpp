// Sample comic 0 as a new user meets it: the talk scene state (15) plays it headless with a confirm for each
// typed line, the sound system mixing on hand-stepped passes and the device logging every frame.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/tagged_pool.h"
#include "draw2d/text/font.h"
#include "engine/core/dx9_surface.h"
#include "flow/scene_state_factory.h"
#include "flow/scene_state_manager.h"
#include "flow/state_talk_scene.h"
#include "game/data/game_database.h"
#include "game/data/progress_record.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/render/screen_target_pool.h"
#include "game/sound/voice_stream_player.h"
#include "tests/support/sound_frame.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/game_database_writer.h"
#include "tools/content/sample_comic.h"
#include "tools/content/sample_sound_banks.h"
#include "ui/comic/comic_event_player.h"
#include "ui/fx/screen_fx_manager.h"

namespace comic_test {
namespace {

// Fixture for the whole talk scene. SetUp loads the sample files and creates each service the
// scene draws on or plays through, then notes how full the pools are; TearDown returns the shared
// state to empty, so it also serves a test that stopped halfway.
class ComicTalkSceneTest : public CUiFixture {
protected:
    void SetUp() override {
        CUiFixture::SetUp();
        // A fatal assertion only returns from the function it stands in, so the failure of the
        // base SetUp has to be asked for here before anything builds on it.
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleGameDatabase(files);
        content::AddSampleMenuVoices(files);
        content::AddSampleComic(files);
        StartFilesAndSound(files);
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        ASSERT_EQ(CreateCanvas(GetPool(3)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        ASSERT_EQ(CreateScreenFxManager(GetPool(3)), 1);
        ASSERT_TRUE(CreateTargetPool(GetPool(1)));
        ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
        CGameDatabase* database = CreateGameDatabase(GetPool(1), GetPool(8), GetPool(6));
        ASSERT_NE(database, nullptr);
        ASSERT_EQ(database->Load(), 1);
        // Taken last, with the database loaded, so that the comparison at the end of the test
        // counts only what the scene itself took and gave back. Pools are numbered from 1, and
        // element 0 stays unused.
        for (int pool = 1; pool <= kPoolCount; ++pool) startBytes[pool] = GetPool(pool)->BytesInUse();
    }
    void TearDown() override {
        CSceneStateManager& manager = GetSceneStateManager();
        // The stack entry is only cleared, not deleted, because the test deletes its own state.
        // The ids go back to none so that the previousId the test sets does not reach a later one.
        manager.stack[0] = nullptr;
        manager.top = 0;
        manager.requestedId = kSceneStateNone;
        manager.currentId = kSceneStateNone;
        manager.previousId = kSceneStateNone;
        GetPadState(0).Clear();
        // Leave has already removed the player when the test runs through; this covers a test that
        // ended at an earlier assertion.
        CComicEventPlayer::Destroy();
        ReleaseGameDatabase();
        ReleaseScreenFxManager();
        ReleaseTaggedPools();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        ReleaseCanvas();
        CUiFixture::TearDown();
    }

    std::int32_t startBytes[kPoolCount + 1] = {};
};

// The quads drawn with the font's texture: the glyphs of the frame.
std::size_t GlyphQuads(const std::vector<CUiFixture::SQuad>& quads, d3d9::IDirect3DBaseTexture9* font) {
    return static_cast<std::size_t>(std::count_if(quads.begin(), quads.end(),
                                                  [font](const CUiFixture::SQuad& q) { return q.texture == font; }));
}

// A page change: nothing goes into the page's target, which still holds the previous page and is laid over
// the new one.
bool IsPageChange(const d3d9::CFrameLog& frame, const std::vector<CUiFixture::SQuad>& quads, const STaggedNode* page) {
    // Without a page target there is no previous page to lay over anything.
    if (page == nullptr) return false;
    d3d9::IDirect3DSurface9* surface = page->payload->GetSurfaces()->GetD3DSurface();
    d3d9::IDirect3DBaseTexture9* texture = page->payload->GetRecord()->texture;
    bool laidOver = false;
    for (const CUiFixture::SQuad& q : quads) {
        // One draw into the page's surface settles it: the page is being redrawn in this frame,
        // even if an earlier quad sampled its texture. That is why a match below is only
        // remembered and the loop runs on to the last quad.
        if (frame.Bindings(frame.Draws()[q.draw]).renderTargets[0] == surface) return false;
        laidOver = laidOver || q.texture == texture;
    }
    return laidOver;
}

TEST_F(ComicTalkSceneTest, SampleComicZeroPlaysThroughTheTalkSceneToItsEnd) {
    GetSceneStateManager().previousId = 38;
    auto* talk = static_cast<CStateTalkScene*>(CreateSceneState(CStateTalkScene::kId));
    ASSERT_NE(talk, nullptr);
    talk->Enter(0, 0, 1, 0);
    ASSERT_EQ(talk->phase, CStateTalkScene::kPlaying);
    CComicEventPlayer* player = GetComicEventPlayer();
    ASSERT_NE(player, nullptr);
    d3d9::IDirect3DBaseTexture9* font = D3DTextureOf(GetFont().texture);

    float cuePeak = 0;
    float voicePeak = 0;
    std::vector<std::size_t> glyphsOfFirstLine;
    bool pageFade = false;
    std::int32_t confirms = 0;
    std::int32_t ended = -1;
    // At most 3600 frames. A comic that never finishes leaves ended at -1 and fails the assertion
    // after the loop instead of hanging the run.
    for (int frame = 0; frame < 60 * 60 && ended < 0; ++frame) {
        // A reader confirms each line once it is typed out.
        const C2DLayout& window = player->window;
        const bool typed = window.textSet != 0 && window.open != 0 && window.AllTyped();
        // Presses fall on multiples of 20 only: a line fully typed at frame 41 is confirmed at
        // frame 60. The button is cleared right after the update, so each press lasts a single
        // update.
        const bool press = typed && frame % 20 == 0;
        confirms += press ? 1 : 0;
        GetPadState(0).pressed = press ? ConfirmButtonBit() : 0u;
        // Read before the update, so it tells of requests left from earlier frames, which this
        // frame's mix can make audible.
        const bool bankCue = GetSeManager().GetRequestPool().GetActiveCount() > 0;
        talk->Update(1.0f);
        GetPadState(0).pressed = 0;
        // The loop ends before Draw, so a scene that has left its playing phase is not drawn
        // again.
        if (talk->phase != CStateTalkScene::kPlaying) {
            ended = frame;
            break;
        }
        talk->Draw();
        const d3d9::CFrameLog& frameLog = Finish();
        const std::vector<SQuad> quads = Quads(frameLog);
        // One entry for each frame in which the first message has its text set, including the
        // frames before any glyph shows; the growth checks below rest on this series.
        if (window.textSet != 0 && window.lastMessage == 0) glyphsOfFirstLine.push_back(GlyphQuads(quads, font));
        pageFade = pageFade || IsPageChange(frameLog, quads, player->page.pageTarget);

        std::int32_t channel = 0;
        // Asked before the mix, so that the peak is credited to the voice only if it was playing
        // when the pass began.
        const bool voice = CSoundSystem::GetVoiceStreamPlayer().IsPlaying(&channel);
        const float peak = MixSoundFrame();
        if (bankCue) cuePeak = std::max(cuePeak, peak);
        if (voice && window.lastMessage == 0) voicePeak = std::max(voicePeak, peak);
    }
    ASSERT_GE(ended, 0) << "the comic did not end";
    EXPECT_EQ(player->script.cursor, player->script.commandCount);
    // A player whose script has run out answers 0 to a further update.
    EXPECT_EQ(player->Update(1.0f / 60.0f), 0);
    EXPECT_LE(confirms, 8);
    EXPECT_GT(cuePeak, 0.0f) << "the comic bank's cue";
    EXPECT_GT(voicePeak, 0.0f) << "the first line's voice";
    EXPECT_TRUE(pageFade) << "the page change";
    // Three entries are the fewest for which the first, middle and last are different frames.
    ASSERT_GE(glyphsOfFirstLine.size(), 3u);
    EXPECT_EQ(glyphsOfFirstLine.front(), 0u) << "the window opens before the text";
    EXPECT_TRUE(std::is_sorted(glyphsOfFirstLine.begin(), glyphsOfFirstLine.end())) << "the line grows";
    // A sorted series may still be flat. This asks for real growth in its second half: with 10
    // frames, entry 9 must exceed entry 5.
    EXPECT_GT(glyphsOfFirstLine.back(), glyphsOfFirstLine[glyphsOfFirstLine.size() / 2]);

    // Leave destroys the player, so the checks that read from it come before this call.
    talk->Leave();
    EXPECT_EQ(GetComicEventPlayer(), nullptr);
    delete talk;
    // A stopped voice's stream and the voice block go at the sound system's next updates.
    for (int pass = 0; pass < 10; ++pass) MixSoundFrame();
    for (int pool = 1; pool <= kPoolCount; ++pool)
        EXPECT_EQ(GetPool(pool)->BytesInUse(), startBytes[pool]) << "pool " << pool;
}

}  // namespace
}  // namespace comic_test
