/*
 * Drives the comic event player through GoogleTest, from whole comics played frame by frame down
 * to single picture elements and the message window. The fixture writes a script, pictures, voices
 * and sound banks into sample archives, loads the player from them, and then tests either run
 * whole frames or call the script, page, element or window directly. Drawing is checked through
 * the recorded frame log: quads are sorted by the render target they went to and compared by
 * texture and corner position. Set-up order matters, because the player needs sound, canvas and
 * progress record first, and target pools are created only by the tests that need off-screen
 * drawing.
 */
#include "ui/comic/comic_event_player.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "draw2d/canvas_2d.h"
#include "draw2d/canvas_shader_service.h"
#include "draw2d/tagged_pool.h"
#include "engine/core/dx9_surface.h"
#include "game/data/progress_record.h"
#include "game/sound/bgm_player.h"
#include "game/sound/se_manager.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_stream_player.h"
#include "game/render/screen_shaders.h"
#include "game/render/screen_target_pool.h"
#include "tests/support/sound_frame.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/comic_script_writer.h"
#include "tools/content/sample_comic.h"
#include "tools/content/sample_shaders.h"
#include "tools/content/sample_sound_banks.h"

namespace comic_test {
namespace {

using content::ComicCommand;

constexpr float kFrame = 1.0f / 60.0f;
// Bank 7 codes start at 7 * 128 = 896, so kBank7 + 1 is code 897. The tests compare played sounds
// with these full codes, not with an index inside the bank.
constexpr std::int32_t kBank7 = 7 * 128;

class ComicPlayerTest : public CUiFixture {
protected:
    // The player goes first, while the canvas, pools and record it was created on still exist, and
    // the base fixture goes last. The pause flag and pad state are reached through global getters,
    // so they are reset here or they would carry over into the next test.
    void TearDown() override {
        CComicEventPlayer::Destroy();
        ReleaseTaggedPools();
        DestroyScreenShaders();
        GetApplication().pauseFlag = 0;
        GetPadState(0).Clear();
        ReleaseCanvas();
        // The record may be missing when set-up stopped at an earlier assertion, hence the null
        // check.
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        CUiFixture::TearDown();
    }

    // The comic's files and the sample voices and banks; then the font, canvas, record and a loaded player.
    void StartFiles(const std::vector<SComicCommand>& script,
                    const std::vector<std::string>& messages = content::SampleComicMessages()) {
        content::ArchiveContent files;
        content::AddSampleMenuVoices(files);
        content::AddComicFiles(files, kComic, script, messages);
        // Extra files are merged here, before the archives are started, so a test must fill
        // extraFiles before it calls StartFiles or StartComic.
        files.insert(extraFiles.begin(), extraFiles.end());
        StartFilesAndSound(files);
        // A failed ASSERT returns only from the function it stands in. Each helper, and each test
        // after a helper, therefore has to check for a fatal failure itself before it uses what
        // should have been set up.
        if (HasFatalFailure()) return;
        LoadFontAndAtlas();
        ASSERT_EQ(CreateCanvas(GetPool(3)), 1);
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        // The baseline is taken after the canvas and record but before the player is created, so a
        // later difference belongs to the player and what it loads. Pools are numbered from 1,
        // which is why the array has one element more than kPoolCount and element 0 stays unused.
        for (int pool = 1; pool <= kPoolCount; ++pool) startBytes[pool] = GetPool(pool)->BytesInUse();
        ASSERT_EQ(CComicEventPlayer::Create(), 1);
        player = GetComicEventPlayer();
        ASSERT_EQ(player->Load(), 1);
    }
    void StartComic(const std::vector<SComicCommand>& script,
                    const std::vector<std::string>& messages = content::SampleComicMessages()) {
        StartFiles(script, messages);
        if (HasFatalFailure()) return;
        ASSERT_EQ(player->Start(kComic), 1);
        player->Begin();
        // Sounds made while starting are thrown away, so a test's first TakeSounds holds only what
        // its own steps caused.
        TakeSounds();
    }
    // One frame with these buttons pressed.
    std::int32_t Frame(std::uint32_t buttons = 0) {
        // The buttons count as pressed for this one update only. Clearing them afterwards stops a
        // confirm from being seen again by the next frame or by a direct call.
        GetPadState(0).pressed = buttons;
        const std::int32_t result = player->Update(kFrame);
        GetPadState(0).pressed = 0;
        // Sound moves on once per game frame as well; without it voices would not progress, and
        // the tests that wait for a voice depend on that.
        MixSoundFrame();
        return result;
    }
    // Stops early once the comic reports its end with 0. The result starts at 1, so a count of
    // zero reads as still running.
    std::int32_t Frames(int count) {
        std::int32_t result = 1;
        for (int i = 0; i < count && result != 0; ++i) result = Frame();
        return result;
    }

    static constexpr std::int32_t kComic = 0;
    // More files for the archives the comic starts with.
    content::ArchiveContent extraFiles;
    CComicEventPlayer* player = nullptr;
    std::int32_t startBytes[kPoolCount + 1] = {};
};

// ---- player ----

TEST_F(ComicPlayerTest, StartRefusesTheNoComicIndexAndUnloadLeavesTheAllocatorsAsTheyWere) {
    StartFiles(content::SampleComicScript());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(player->Start(CComicEventPlayer::kNoComic), 0);
    EXPECT_EQ(player->Start(-1), 0);
    // The refused starts must not have loaded the comic's sound bank, which a valid Start does two
    // lines further down.
    EXPECT_EQ(GetSeManager().GetBankSlot(7).loaded, 0);
    ASSERT_EQ(player->Start(kComic), 1);
    EXPECT_EQ(GetSeManager().GetBankSlot(7).loaded, 1);
    player->Begin();
    // Set by hand so that Unload has a value other than the default to carry into the progress
    // record.
    player->autoAdvance = 1;
    player->Unload();
    EXPECT_EQ(GetProgressRecord()->comicAutoAdvance, 1);
    EXPECT_EQ(GetSeManager().GetBankSlot(7).loaded, 0);
    EXPECT_EQ(GetSeManager().bank7Kind, CSeManager::kNoBank7Kind);
    // Destroy follows Unload and is followed by one sound frame; only then can the pools be
    // compared with the bytes noted before the player was created.
    CComicEventPlayer::Destroy();
    // The voice block goes at the voice player's next update.
    MixSoundFrame();
    for (int pool = 1; pool <= kPoolCount; ++pool)
        EXPECT_EQ(GetPool(pool)->BytesInUse(), startBytes[pool]) << "pool " << pool;
}

TEST_F(ComicPlayerTest, TheSampleComicRunsToItsEndWithAConfirmPerLine) {
    StartComic(content::SampleComicScript());
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(player->autoAdvance, 0);
    std::vector<std::int32_t> lines;
    std::vector<std::int32_t> sounds;
    bool voiced = false;
    int frames = 0;
    std::int32_t result = 1;
    // The cap is 3600 frames, one minute of play, so a comic that never ends fails on the result
    // check instead of hanging.
    for (; frames < 60 * 60 && result != 0; ++frames) {
        // A reader waits for each line to be typed, then confirms.
        const bool lineDone = player->window.textSet != 0 && player->window.open != 0 && player->window.AllTyped();
        // Confirm is pressed only on frames divisible by 30, at most twice a second, and only once
        // the open window has typed its whole line. A press therefore always means the next line
        // and never cuts the typing short.
        result = Frame(lineDone && frames % 30 == 0 ? ConfirmButtonBit() : 0u);
        // A message number is noted only when it differs from the last one noted, because the same
        // line stays in the window for many frames.
        if (player->window.textSet != 0 && (lines.empty() || lines.back() != player->window.lastMessage))
            lines.push_back(player->window.lastMessage);
        std::int32_t channel = 0;
        // One frame with a voice playing is enough; after that the short circuit skips the query.
        voiced = voiced || CSoundSystem::GetVoiceStreamPlayer().IsPlaying(&channel);
        for (std::int32_t code : TakeSounds()) sounds.push_back(code);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(lines, (std::vector<std::int32_t>{0, 1, 2, 3}));
    EXPECT_TRUE(voiced);
    auto played = [&](std::int32_t code) { return std::find(sounds.begin(), sounds.end(), code) != sounds.end(); };
    EXPECT_TRUE(played(kBank7 + 0)) << "the script's sound and the pan to the second panel";
    EXPECT_TRUE(played(kBank7 + 1)) << "the sliding inset";
    EXPECT_TRUE(played(57)) << "the next line";
    // An ended comic keeps answering 0 when it is updated again.
    EXPECT_EQ(player->Update(kFrame), 0);
}

TEST_F(ComicPlayerTest, ConfirmWhileHiddenOnlyShowsTheWindow) {
    StartComic({ComicCommand(kComicMessage, {0, 0}), ComicCommand(kComicMessage, {1, 1})});
    ASSERT_FALSE(HasFatalFailure());
    // Two frames run the first message command and leave its line partly typed, so the cursor
    // already points at command 1, the next one to run.
    Frames(2);
    ASSERT_TRUE(player->window.IsTyping());
    Frame(kPadRL);
    EXPECT_EQ(player->windowHidden, 1);
    Frame(ConfirmButtonBit());
    EXPECT_EQ(player->windowHidden, 0);
    EXPECT_TRUE(player->window.IsTyping());
    // The confirm that brought the window back was used up by that: the line is still typing and
    // the script has not moved on.
    EXPECT_EQ(player->script.cursor, 1u);
    // Shown, a confirm types the line at once, the next one steps.
    Frame(ConfirmButtonBit());
    EXPECT_FALSE(player->window.IsTyping());
    // Sounds were last taken in StartComic, so this list covers hiding and showing the window too.
    // Both have to be silent, and only typing the line at once gives code 89.
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{89}));
    Frame(ConfirmButtonBit());
    EXPECT_EQ(player->script.cursor, 2u);
}

TEST_F(ComicPlayerTest, AutoAdvanceWaitsForTheLineTheVoiceAndHalfASecond) {
    StartComic({ComicCommand(kComicMessage, {0, 0}), ComicCommand(kComicMessage, {1, 1}),
                ComicCommand(kComicMessage, {2, 0})});
    ASSERT_FALSE(HasFatalFailure());
    // Auto advance is switched on by one button press, shows its indicator in the window and plays
    // code 4.
    Frame(kPadRU);
    EXPECT_EQ(player->autoAdvance, 1);
    EXPECT_EQ(player->window.autoIndicator, 1);
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{4}));
    // Typed out with a voice still running: no step.
    int frames = 0;
    // Runs until the script steps to the second message without any confirm, with a limit of 600
    // frames, or ten seconds.
    while (player->script.cursor == 1 && frames < 60 * 10) {
        Frame();
        ++frames;
        std::int32_t channel = 0;
        // Looks only at frames where the step is still to come but the player already calls itself
        // ready. On those the line must be fully typed and no voice may be playing.
        if (player->script.cursor == 1 && player->readyToAdvance != 0) {
            EXPECT_TRUE(player->window.AllTyped());
            EXPECT_FALSE(CSoundSystem::GetVoiceStreamPlayer().IsPlaying(&channel));
        }
    }
    // Cursor 2 shows that the step really happened and the loop did not just reach its limit. The
    // half second is 30 frames of 1/60 s, which is the lower bound for the frame count.
    EXPECT_EQ(player->script.cursor, 2u);
    // Half a second after it was ready, not earlier.
    EXPECT_GE(frames, 30);
}

TEST_F(ComicPlayerTest, APausedApplicationFreezesTheComic) {
    StartComic({ComicCommand(kComicMessage, {0, 0}), ComicCommand(kComicWait, {30}),
                ComicCommand(kComicMessage, {1, 1})});
    ASSERT_FALSE(HasFatalFailure());
    Frames(3);
    const float elapsed = player->window.elapsed;
    GetApplication().pauseFlag = 1;
    GetApplication().resumeFlag = 0;
    // Confirm is pressed on all 30 frames, so the pause has to block input as well as time. Update
    // still returns 1, because a paused comic has not ended.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(Frame(ConfirmButtonBit()), 1);
    // An exact comparison is right here, since nothing may be added to the time during the pause.
    EXPECT_EQ(player->window.elapsed, elapsed);
    EXPECT_EQ(player->script.cursor, 1u);
    GetApplication().pauseFlag = 0;
    Frame();
    EXPECT_GT(player->window.elapsed, elapsed);
}

// ---- script ----

TEST_F(ComicPlayerTest, AWaitBlocksSteppingForItsFrames) {
    StartComic({ComicCommand(kComicWait, {30}), ComicCommand(kComicMessage, {0, 0})});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(player->script.RunStep(), 1);
    EXPECT_EQ(player->script.cursor, 1u);
    // Script waits are given in frames of 1/60 s and kept in seconds: 30 frames become 0.5.
    EXPECT_FLOAT_EQ(player->script.waitTimer, 0.5f);
    // 0.45 s leaves 0.05 s on the timer, so the next RunStep changes nothing. A further 0.1 s
    // passes the end, and the step after that runs the message. As this is the last command,
    // RunStep returns 0.
    player->script.UpdateTimers(0.45f);
    EXPECT_EQ(player->script.RunStep(), 1);
    EXPECT_EQ(player->script.cursor, 1u);
    player->script.UpdateTimers(0.1f);
    EXPECT_EQ(player->script.RunStep(), 0);
    EXPECT_EQ(player->script.cursor, 2u);
}

TEST_F(ComicPlayerTest, DelayedMusicStartsAfterItsFramesUnlessStoppedFirst) {
    StartComic({ComicCommand(kComicMusic, {3, 0, 90}), ComicCommand(kComicMessage, {0, 0}),
                ComicCommand(kComicMusicStop, {30}), ComicCommand(kComicMessage, {1, 0})});
    ASSERT_FALSE(HasFatalFailure());
    // A script step runs on through commands up to a message. The first step here takes the music
    // and message 0, the second takes the stop and message 1 and reaches the end.
    CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
    const std::int32_t before = music.GetEffectiveTrack();
    ASSERT_EQ(player->script.RunStep(), 1);
    // The delay of 90 frames is 1.5 s. After 1.4 s the old track must still be on, and 1.4 + 0.11
    // = 1.51 s is just past the start.
    player->script.UpdateTimers(1.4f);
    EXPECT_EQ(music.GetEffectiveTrack(), before);
    player->script.UpdateTimers(0.11f);
    EXPECT_EQ(music.GetEffectiveTrack(), 3);

    // Replays the script from the top without advancing the timers, so the delayed start is still
    // pending when the stop command is reached. The stop has to cancel it, and -1 stands for no
    // pending music.
    player->script.cursor = 0;
    ASSERT_EQ(player->script.RunStep(), 1);
    ASSERT_EQ(player->script.RunStep(), 0);
    EXPECT_EQ(player->script.musicDelay, -1.0f);
}

TEST_F(ComicPlayerTest, AFinalMusicCommandEndsTheComicInTheSameStepAndStillPlays) {
    StartComic({ComicCommand(kComicMessage, {0, 0}), ComicCommand(kComicMusic, {5, 0, 0})});
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(player->script.RunStep(), 1);
    // The second step finds only the music command. It still has to run it before reporting the
    // end, otherwise track 5 would never start.
    EXPECT_EQ(player->script.RunStep(), 0);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().GetEffectiveTrack(), 5);
}

TEST_F(ComicPlayerTest, ASkippedComicLeavesTheMusicItsScriptEndsWith) {
    StartFiles({ComicCommand(kComicMusic, {6, 0, 0}), ComicCommand(kComicMessage, {0, 0})});
    ASSERT_FALSE(HasFatalFailure());
    // Called with the files loaded but the comic never started, as when a comic is skipped.
    ApplyComicFinalMusic(kComic);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().GetEffectiveTrack(), 6);
    // Only comic 0 was written to the archives, so the next index has no script to take music from
    // and the current track must stay.
    ApplyComicFinalMusic(kComic + 1);
    EXPECT_EQ(CSoundSystem::GetBgmPlayer().GetEffectiveTrack(), 6);
}

// ---- page ----

TEST_F(ComicPlayerTest, PanelSlotsLieOnTheSheetAndTheFirstPageChangesQuietly) {
    std::vector<SComicCommand> script;
    for (std::int32_t index : {0, 2, 16}) script.push_back(ComicCommand(kComicPicturePanel, {0, 0, 0, index, 0x001}));
    StartComic(script, {"a"});
    ASSERT_FALSE(HasFatalFailure());
    // One step is enough to have all three panels open, although the script has only reached the
    // first. The later panels can then be panned to without opening them first.
    ASSERT_EQ(player->script.RunStep(), 1);
    CComicPage& page = player->page;
    EXPECT_EQ(page.pageFade, 0.0f);
    EXPECT_TRUE(TakeSounds().empty());
    ASSERT_NE(page.panels[2], nullptr);
    const std::int32_t sw = page.screenWidth;
    const std::int32_t sh = page.screenHeight;
    // Panel 1 lies one screen to the left of panel 0 and panel 2 one screen below it. With a 1280
    // x 720 screen and panel 0 at (0, 0), that gives (-1280, 0) and (0, 720).
    EXPECT_EQ(page.panelSheet[1][0], page.panelSheet[0][0] - sw);
    EXPECT_EQ(page.panelSheet[1][1], page.panelSheet[0][1]);
    EXPECT_EQ(page.panelSheet[2][0], page.panelSheet[0][0]);
    EXPECT_EQ(page.panelSheet[2][1], page.panelSheet[0][1] + sh);
    // Focusing the current panel again neither pans nor sounds.
    page.FocusPanel(page.panels[0]->request);
    EXPECT_FALSE(page.IsPanning());
    EXPECT_TRUE(TakeSounds().empty());
    ASSERT_EQ(player->script.RunStep(), 1);
    EXPECT_TRUE(page.IsPanning());
    EXPECT_EQ(TakeSounds(), (std::vector<std::int32_t>{kBank7 + 0}));
    // 0.6 s is enough to finish the pan in one update. The camera must then sit exactly on the
    // middle between the panel's left and right edges, with no remainder from the interpolation.
    page.UpdateCamera(0.6f);
    EXPECT_FALSE(page.IsPanning());
    EXPECT_EQ(page.cameraNow[0], (page.panelSheet[1][0] + page.panelSheet[1][2]) * 0.5f);
}

// The page-change passes the page asks for while it is registered.
class CPageChangeRecorder final : public ICanvasShaderService {
public:
    // Registers itself and remembers the service it replaces. The destructor puts that one back
    // when the test body ends, which is before TearDown runs, so no pointer to a dead recorder is
    // left behind.
    CPageChangeRecorder() : previous(GetCanvasShaderService()) { SetCanvasShaderService(this); }
    ~CPageChangeRecorder() { SetCanvasShaderService(previous); }
    void ApplyColorFilter(float) override {}
    void BindBorderStrip(float, float) override {}
    void ApplyBalloonPass() override {}
    void ApplyPageChangePass(float fade) override { fades.push_back(fade); }
    void EndPass() override {}

    // One entry for each requested pass, in call order, holding the fade it was asked for. An
    // empty list means no page change was drawn.
    std::vector<float> fades;

private:
    ICanvasShaderService* previous;
};

TEST_F(ComicPlayerTest, ThePageIsDrawnThroughItsTargetWhichHoldsThePreviousPageDuringAChange) {
    CPageChangeRecorder passes;
    StartFiles({ComicCommand(kComicPicturePanel, {0, 0, 0, 0, 0x001}), ComicCommand(kComicMessage, {0, 0})}, {"a"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
    // The player was loaded in StartFiles, before the target pool existed. Loading it again lets
    // the page take its target, and the comic then has to be started anew.
    player->Unload();
    ASSERT_EQ(player->Load(), 1);
    ASSERT_EQ(player->Start(kComic), 1);
    player->Begin();
    ASSERT_EQ(player->script.RunStep(), 1);
    CComicPage& page = player->page;
    ASSERT_NE(page.pageTarget, nullptr);
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 1) << "the page keeps its target between frames";
    d3d9::IDirect3DSurface9* pageSurface = page.pageTarget->payload->GetSurfaces()->GetD3DSurface();
    d3d9::IDirect3DBaseTexture9* pageTexture = page.pageTarget->payload->GetRecord()->texture;
    d3d9::IDirect3DBaseTexture9* canvasTexture = D3DTextureOf(GetCanvas()->canvasTexture);
    const float width = GetCanvas()->screen[2];
    // Sorts the quads by the render target bound at their own draw call. Draw order is kept inside
    // both lists, so front is the bottom layer and back the top one.
    auto split = [&](const d3d9::CFrameLog& frame, std::vector<SQuad>* inPage, std::vector<SQuad>* onScreen) {
        for (const SQuad& quad : Quads(frame)) {
            const bool inTarget = frame.Bindings(frame.Draws()[quad.draw]).renderTargets[0] == pageSurface;
            (inTarget ? inPage : onScreen)->push_back(quad);
        }
    };
    // Corners 0 and 1 are the left and right end of the top edge; a pixel of rounding is allowed.
    auto wholeScreen = [width](const SQuad& q) { return q.corners[1].x - q.corners[0].x >= width - 1.0f; };

    // A settled page: drawn into the target, the canvas first; then the target alone goes to the screen.
    page.Draw();
    std::vector<SQuad> inPage;
    std::vector<SQuad> onScreen;
    split(Finish(), &inPage, &onScreen);
    ASSERT_GE(inPage.size(), 3u);
    EXPECT_EQ(inPage.front().texture, canvasTexture);
    ASSERT_EQ(onScreen.size(), 1u);
    EXPECT_EQ(onScreen[0].texture, pageTexture);
    EXPECT_TRUE(wholeScreen(onScreen[0]));
    // The effect target went over the page and back to the pool.
    EXPECT_TRUE(std::any_of(inPage.begin(), inPage.end(), [&](const SQuad& q) {
        return q.texture != canvasTexture && q.texture != pageTexture && wholeScreen(q) &&
               q.corners[0].color == 0xFFFFFFFFu;
    }));
    // One active target is the page's own. The effect target was borrowed for the draw and must
    // not be counted any more.
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 1);
    EXPECT_EQ(player->effects.target, nullptr);
    EXPECT_TRUE(passes.fades.empty());

    // A page change: the new page straight on the screen, the held previous page laid over it by the pass.
    page.BeginPageChange();
    page.Draw();
    inPage.clear();
    onScreen.clear();
    split(Finish(), &inPage, &onScreen);
    EXPECT_TRUE(inPage.empty()) << "the target keeps the previous page";
    ASSERT_GE(onScreen.size(), 2u);
    EXPECT_EQ(onScreen.front().texture, canvasTexture);
    EXPECT_EQ(onScreen.back().texture, pageTexture);
    // No update ran between the start of the change and the draw, so the fade is still at its full
    // value of 1.
    EXPECT_EQ(passes.fades, std::vector<float>{1.0f});

    player->Unload();
    // The page is a member of the player, and Unload does not destroy the player, so the reference
    // is still valid here.
    EXPECT_EQ(page.pageTarget, nullptr);
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 0);
}

TEST_F(ComicPlayerTest, ASeventhPanelAFifthInsetAndASeventeenthGroupAreRefused) {
    StartComic({ComicCommand(kComicMessage, {0, 0})}, {"a"});
    ASSERT_FALSE(HasFatalFailure());
    CComicPage& page = player->page;
    SComicElementRequest panel;
    panel.category = SComicElementRequest::kPanel;
    panel.index = 0;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(page.AddPanel(panel), 1) << i;
    EXPECT_EQ(page.AddPanel(panel), 0);
    SComicElementRequest inset;
    inset.category = SComicElementRequest::kInset;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(page.AddInset(inset), 1) << i;
    EXPECT_EQ(page.AddInset(inset), 0);
    // Starts the group list from empty, so that exactly 16 additions fit whatever the calls above
    // left in it.
    page.groupCount = 0;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(page.AddGroup(&panel, 1), 1);
    EXPECT_EQ(page.AddGroup(&panel, 1), 0);
    EXPECT_EQ(page.AddGroup(&panel, 0), 0);
    // Indices past the pictures open nothing.
    page.ClearPanels();
    panel.index = 3;
    EXPECT_EQ(page.AddPanel(panel), 0);
    const zuno::CDX9TexContext* file = nullptr;
    std::uint32_t image = 0;
    EXPECT_FALSE(player->textures.GetTexture(32, &file, &image));
    EXPECT_TRUE(player->textures.GetTexture(16, &file, &image));
    EXPECT_FALSE(player->textures.GetTexture(17, &file, &image));
}

// ---- elements ----

class ComicElementTest : public ComicPlayerTest {
protected:
    // The elements need a loaded and started player, so each test begins with a comic of a single
    // message. The element under test belongs to the fixture and not to the page, so nothing but
    // the test updates or draws it.
    void SetUp() override {
        ComicPlayerTest::SetUp();
        if (HasFatalFailure()) return;
        StartComic({ComicCommand(kComicMessage, {0, 0})}, {"a"});
    }
    CComicPictureElement& OpenInset(std::int32_t kind, std::int32_t followUp = 0) {
        // The request is cleared first because the same element is opened again with other kinds,
        // and motion changes its request.
        element.request = SComicElementRequest{};
        element.request.category = SComicElementRequest::kInset;
        element.request.motionKind = kind;
        element.request.followUpKind = followUp;
        element.request.texRange[2] = 1;
        element.request.texRange[3] = 1;
        // Left, top, right and bottom: a box 200 wide and 100 high, which the expected positions
        // in the drawing tests are worked out from.
        const std::int32_t rect[4] = {100, 100, 300, 200};
        std::copy(rect, rect + 4, element.request.rect);
        // EXPECT is used because ASSERT needs a function that returns void.
        EXPECT_EQ(element.Open(), 1);
        return element;
    }
    CComicPictureElement element;
};

TEST_F(ComicElementTest, APopWithAFollowUpPanShowsThePansCropThenPans) {
    CComicPictureElement& e = OpenInset(25, 3);
    // The pan's crop: 5 % off each end of v; from the first update on the pan's start offset in u.
    EXPECT_FLOAT_EQ(e.texCoords[1], 0.05f);
    EXPECT_FLOAT_EQ(e.texCoords[3], 0.95f);
    EXPECT_FLOAT_EQ(e.request.scale, 1.5f);
    EXPECT_TRUE(e.IsBusy());
    e.Update(kFrame);
    EXPECT_GT(e.texCoords[0], 0.09f);
    // With the update above this makes 15 frames, 0.25 s, where the scale must be somewhere
    // between 1.5 and 1.
    for (int i = 0; i < 14; ++i) e.Update(kFrame);
    EXPECT_GT(e.request.scale, 1.0f);
    EXPECT_LT(e.request.scale, 1.5f);
    EXPECT_GT(e.texCoords[0], 0.09f);
    // 60 frames in all: the pop is over and the follow-up has replaced it as the motion kind. The
    // element stays active while it pans but no longer counts as busy.
    for (int i = 0; i < 45; ++i) e.Update(kFrame);
    EXPECT_EQ(e.request.motionKind, 3);
    EXPECT_EQ(e.active, 1);
    EXPECT_FALSE(e.IsBusy());
    // Three seconds for the pan and two frames for rounding. At the end the offset in u has run
    // down to 0.
    for (int i = 0; i < 60 * 3 + 2; ++i) e.Update(kFrame);
    EXPECT_EQ(e.active, 0);
    EXPECT_NEAR(e.texCoords[0], 0.0f, 1e-5f);
}

TEST_F(ComicElementTest, ASlideOutOfKind48JumpsOffScreenAndArrives) {
    CComicPictureElement& e = OpenInset(48);
    EXPECT_EQ(e.arrived, 1);
    // The right and bottom edges are both at -8, so the whole box lies beyond the top left corner
    // of the screen as soon as it is opened.
    EXPECT_EQ(e.rect[2], -8);
    EXPECT_EQ(e.rect[3], -8);
    e.Update(kFrame);
    EXPECT_EQ(e.active, 0);
    // The first update ends the motion and writes the position back into the request, so the
    // element stays off screen.
    EXPECT_EQ(e.request.rect[2], -8);
}

TEST_F(ComicElementTest, ShakesEndAtTheBaseWindowAndKindZeroEndsAtOnce) {
    for (std::int32_t kind : {26, 27, 28}) {
        SCOPED_TRACE(kind);
        CComicPictureElement& e = OpenInset(kind);
        // Copied before the first update, so the check compares with the values the shake started
        // from.
        const float base[4] = {e.request.texRange[0], e.request.texRange[1], e.request.texRange[2],
                               e.request.texRange[3]};
        for (int i = 0; i < 100 && e.active != 0; ++i) e.Update(kFrame);
        EXPECT_EQ(e.active, 0);
        // Compared exactly: a shake has to end by restoring the base window, not by adding up
        // offsets that nearly cancel.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(e.texCoords[i], base[i]);
    }
    CComicPictureElement& still = OpenInset(0);
    EXPECT_EQ(still.active, 1);
    still.Update(kFrame);
    EXPECT_EQ(still.active, 0);
}

// Quads drawn into the pool's targets and those drawn on the screen.
struct STargetSplit {
    std::vector<CUiFixture::SQuad> inTargets;
    std::vector<CUiFixture::SQuad> onScreen;
};
// Compares each draw's target with every node of the pool, free ones included, because targets are
// already back in the pool when the finished frame is examined. PlainTargetPool must have been
// created before this is called.
STargetSplit SplitByTarget(const d3d9::CFrameLog& frame) {
    STargetSplit split;
    for (const CUiFixture::SQuad& quad : CUiFixture::Quads(frame)) {
        d3d9::IDirect3DSurface9* target = frame.Bindings(frame.Draws()[quad.draw]).renderTargets[0];
        bool pooled = false;
        for (std::int32_t n = 0; n < PlainTargetPool->GetNodeCount(); ++n)
            pooled = pooled || PlainTargetPool->GetNodes()[n].payload->GetSurfaces()->GetD3DSurface() == target;
        (pooled ? split.inTargets : split.onScreen).push_back(quad);
    }
    return split;
}

bool IsPoolTexture(const d3d9::IDirect3DBaseTexture9* texture) {
    for (std::int32_t n = 0; n < PlainTargetPool->GetNodeCount(); ++n)
        if (PlainTargetPool->GetNodes()[n].payload->GetRecord()->texture == texture) return true;
    return false;
}

TEST_F(ComicElementTest, AZoomPopRendersItsInsetOffScreenAndDrawsItScaledAboutItsCorner) {
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
    // Kind 38 grows about the point at 10 % of the width and height (top-left).
    CComicPictureElement& e = OpenInset(38);
    ASSERT_NEAR(e.request.scale, 0.4f, 1e-4f);
    e.Draw();
    const STargetSplit split = SplitByTarget(Finish());
    ASSERT_FALSE(split.inTargets.empty());
    ASSERT_EQ(split.onScreen.size(), 1u);
    const SQuad& shown = split.onScreen[0];
    // The pivot is (100 + 20, 100 + 10) = (120, 110), a tenth of the way into the box.
    const float pivot[2] = {100 + 200 * 0.1f, 100 + 100 * 0.1f};
    const float* screen = GetCanvas()->screen;
    // The target covers the whole screen, so the screen's corners are what gets scaled about the
    // pivot. With the left edge at 0, x becomes 120 + (0 - 120) * 0.4 = 72; with the right edge at
    // 1280 it becomes 120 + 1160 * 0.4 = 584.
    EXPECT_NEAR(shown.corners[0].x, pivot[0] + (screen[0] - pivot[0]) * 0.4f, 0.6f);
    EXPECT_NEAR(shown.corners[0].y, pivot[1] + (screen[1] - pivot[1]) * 0.4f, 0.6f);
    EXPECT_NEAR(shown.corners[3].x, pivot[0] + (screen[2] - pivot[0]) * 0.4f, 0.6f);
    EXPECT_NEAR(shown.corners[3].y, pivot[1] + (screen[3] - pivot[1]) * 0.4f, 0.6f);
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 0) << "the target went back";
}

TEST_F(ComicElementTest, ABackgroundIsRenderedOffScreenAndComicTwentyKeepsANarrowMargin) {
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
    CComicPictureElement& e = OpenInset(0);
    // Changed after opening, so the same element and box can be drawn as a background without a
    // page around it.
    e.request.category = SComicElementRequest::kBackground;
    e.request.flags = 0x002;
    e.request.index = 11;
    // The window is the third quad in the target: narrowed across by 5 % of its width, or 25 % in comic 20.
    float window[2][2] = {};
    for (const std::int32_t comic : {0, 20}) {
        player->comicIndex = comic;
        e.Draw();
        const STargetSplit split = SplitByTarget(Finish());
        ASSERT_GE(split.inTargets.size(), 3u);
        ASSERT_EQ(split.onScreen.size(), 1u) << "the rendered background";
        // The comparison serves as the row index: row 0 holds comic 0 and row 1 comic 20, with the
        // left and right edge in the columns.
        window[comic == 20][0] = split.inTargets[2].corners[0].x;
        window[comic == 20][1] = split.inTargets[2].corners[1].x;
    }
    // On the 200 wide box the margins are 10 and 50, so each side moves in by a further 40, which
    // is 0.2 * 200.
    EXPECT_NEAR(window[1][0] - window[0][0], 0.2f * 200, 0.01f);
    EXPECT_NEAR(window[0][1] - window[1][1], 0.2f * 200, 0.01f);
    // Puts back the index of the comic that is really loaded before TearDown destroys the player.
    player->comicIndex = kComic;
}

// ---- message window ----

TEST_F(ComicPlayerTest, TheWindowFrameIsDrawnIntoATargetThatWidensAsTheWindowOpens) {
    StartComic({ComicCommand(kComicMessage, {0, 0})}, {"a"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
    C2DLayout& window = player->window;
    // The window is filled and opened by hand, without a script step, so the test alone decides
    // how far it has opened.
    window.SetMessage("a", 0xFFFF, 0, 0, 0);
    window.textSet = 1;
    window.open = 1;
    const float width = GetCanvas()->screen[2];
    const float height = GetCanvas()->screen[3];
    // Only in width for the normal window: from a fifth of the box (116, 532, 1048 x 176) to all of it.
    for (const float dt : {0.0f, 0.2f}) {
        // A step of 0 leaves the window at its starting fifth, 1048 * 0.2 = 209.6 layout units
        // wide; 0.2 s then opens it fully.
        window.UpdateTyping(dt);
        window.Draw();
        const STargetSplit split = SplitByTarget(Finish());
        ASSERT_FALSE(split.inTargets.empty()) << "the frame";
        ASSERT_FALSE(split.onScreen.empty());
        const SQuad& shown = split.onScreen.front();
        EXPECT_TRUE(IsPoolTexture(shown.texture));
        // 116 + 1048 / 2 = 640, the middle of the 1280 wide layout. The centre must stay there at
        // both widths, so the window grows to both sides equally.
        const float centre = (116 + 524) * width / 1280;
        EXPECT_NEAR(shown.corners[1].x - shown.corners[0].x, 1048 * width / 1280 * window.openScale, 1.0f) << dt;
        EXPECT_NEAR((shown.corners[1].x + shown.corners[0].x) / 2, centre, 1.0f);
        EXPECT_NEAR(shown.corners[2].y - shown.corners[0].y, 176 * height / 720, 1.0f);
        EXPECT_EQ(PlainTargetPool->GetActiveCount(), 0);
    }
    EXPECT_EQ(window.openScale, 1.0f);
}

TEST_F(ComicPlayerTest, WithTheScreenProgramsTheWindowCastsABlurredShadowTenPixelsDownAndRight) {
    auto bytes = [](const std::vector<std::uint32_t>& words) {
        std::vector<std::uint8_t> out(words.size() * 4);
        std::memcpy(out.data(), words.data(), out.size());
        return out;
    };
    for (std::int32_t slot = 0; slot < kScreenShaderSlotCount; ++slot) {
        // Each slot has two neighbouring file numbers, the pixel program first and the vertex
        // program after it: slot 0 uses 2289 and 2290, slot 2 uses 2293 and 2294. Slots 1 and 9
        // get no vertex program.
        const auto pixel = static_cast<std::uint32_t>(2289 + 2 * slot);
        extraFiles[pixel] = {bytes(content::SampleScreenPixelProgram(slot))};
        if (slot != 1 && slot != 9) extraFiles[pixel + 1] = {bytes(content::SampleScreenVertexProgram())};
    }
    StartComic({ComicCommand(kComicMessage, {0, 0})}, {"a"});
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_NE(CreateScreenShaders(GetPool(1)), nullptr);
    ASSERT_TRUE(CreateTargetPool(GetPool(1)));
    ASSERT_TRUE(PlainTargetPool->Create(GetPool(1)));
    C2DLayout& window = player->window;
    window.SetMessage("a", 0xFFFF, 0, 0, 0);
    window.textSet = 1;
    window.open = 1;
    // One second is more than the opening takes, so the frame is drawn at its full width.
    window.UpdateTyping(1.0f);
    window.Draw();
    const STargetSplit split = SplitByTarget(Finish());
    // On the screen: the shadow, then the frame over it.
    ASSERT_GE(split.onScreen.size(), 2u);
    const SQuad& shadow = split.onScreen[0];
    const SQuad& frame = split.onScreen[1];
    EXPECT_TRUE(IsPoolTexture(frame.texture));
    EXPECT_TRUE(IsPoolTexture(shadow.texture));
    EXPECT_NE(shadow.texture, frame.texture);
    // The offset is measured in the 1280 x 720 layout and scales with the screen: at 1920 across,
    // 10 becomes 15 pixels.
    const float sx = GetCanvas()->screen[2] / 1280;
    const float sy = GetCanvas()->screen[3] / 720;
    EXPECT_NEAR(shadow.corners[0].x - frame.corners[0].x, 10 * sx, 0.01f);
    EXPECT_NEAR(shadow.corners[0].y - frame.corners[0].y, 10 * sy, 0.01f);
    EXPECT_EQ(PlainTargetPool->GetActiveCount(), 0);
}

TEST(MessageWindow, LinesTypeAtTheirFontsSpeed) {
    struct SCase {
        std::int32_t largeFont;
        std::int32_t width;
        float seconds;
    };
    // The small font covers 200 units of width a second, so 600 takes 3 s and 200 takes 1 s. The
    // large font covers 4000, and 600 / 4000 is 0.15 s.
    for (const SCase& c : {SCase{0, 600, 3.0f}, SCase{1, 600, 0.15f}, SCase{0, 200, 1.0f}}) {
        C2DLayout window;
        window.largeFont = c.largeFont;
        window.lineCount = 1;
        window.lineWidths[0] = c.width;
        float time = 0;
        // The limit of ten seconds keeps a line that never finishes from hanging the test.
        while (!window.AllTyped() && time < 10.0f) {
            window.UpdateTyping(kFrame);
            time += kFrame;
        }
        // Typing begins only after the window has opened, so the opening time is taken off first.
        // Two frames of tolerance cover the rounding to whole frames.
        EXPECT_NEAR(time - C2DLayout::kOpenSeconds, c.seconds, 2 * kFrame) << c.width << " " << c.largeFont;
    }
}

TEST(MessageWindow, TheCaptionFadesInHoldsAndFadesOutOverThreePointFourSeconds) {
    C2DLayout window;
    // Pairs of time and expected alpha. The fades take 0.2 s each, so 0.1 s and 3.3 s are their
    // midpoints at 0.5. After 3.4 s the alpha has to stay at 0 and not go negative.
    const std::pair<float, float> samples[] = {{0.0f, 0.0f}, {0.1f, 0.5f}, {1.0f, 1.0f},
                                               {3.3f, 0.5f}, {3.4f, 0.0f}, {5.0f, 0.0f}};
    for (const auto& [time, alpha] : samples) {
        window.captionTime = time;
        EXPECT_NEAR(window.CaptionAlpha(), alpha, 1e-4f) << time;
    }
}

TEST(MessageWindow, SpeakersWithoutAPlateKeepTheTextAndRestartTyping) {
    C2DLayout window;
    window.SetMessage("first", 5, 1, 0, 3);
    // Leaves a finished line with time on the clock, so that the resets checked below can be told
    // from values that were zero all along.
    window.FinishTyping();
    window.elapsed = 2.0f;
    for (std::int32_t speaker : {0xFFFF, 290, 400, 7}) {
        SCOPED_TRACE(speaker);
        window.SetMessage("second line", speaker, 0, 1, 4);
        EXPECT_STREQ(window.messageText, "second line");
        // kSpeakerCount, one past the last valid index, stands for no name plate, whichever of
        // these numbers was passed in.
        EXPECT_EQ(window.currentSpeaker, kSpeakerCount);
        EXPECT_EQ(window.typedLines, 0);
        EXPECT_EQ(window.elapsed, 0.0f);
        EXPECT_EQ(window.largeFont, 1);
        EXPECT_EQ(window.emphasised, 0);
        // Makes the time non-zero again, so the next speaker has to reset it as well.
        window.elapsed = 2.0f;
    }
}

TEST(MessageWindow, ALongTextIsCutAtACharacterBoundary) {
    // Repeats a two-byte UTF-8 character and a space, three bytes a time, up to 702 bytes, which
    // is more than the window's buffer holds.
    std::string text;
    while (text.size() < 700) text += "\xC3\xA4 ";
    C2DLayout window;
    window.SetMessage(text.c_str(), 0xFFFF, 0, 0, 0);
    const std::size_t length = std::strlen(window.messageText);
    // Strictly less, because the closing zero needs a byte of the buffer too.
    EXPECT_LT(length, static_cast<std::size_t>(C2DLayout::kTextBytes));
    EXPECT_GT(length, 500u);
    EXPECT_EQ(text.compare(0, length, window.messageText), 0);
    // 0xC3 is the first byte of the two-byte character. Ending on it would mean that the cut had
    // split the character in half.
    EXPECT_NE(static_cast<unsigned char>(window.messageText[length - 1]), 0xC3);
}

}  // namespace
}  // namespace comic_test
