/*
 * Loads and releases the menu package, the hub package and the texture set holder over small
 * archives built in memory, then checks what each one made, shared or gave back. The objects under
 * test are reached through global getters, so a test first calls Start, which fills an archive and
 * prepares the texture list and resource members, and the fixture's TearDown releases them again.
 * Leaks are found by comparing pool byte counts: a baseline is read after Start, and Release must
 * bring the pool back to it. Further tests cover the character preview the menu package makes, the
 * menu voices it preloads and the backdrop drawn behind the preview.
 */
#include "ui/resources/menu_resource_package.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/back_read_mgr.h"
#include "app/game_object.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_graphics_device.h"
#include "engine/core/memory_allocator.h"
#include "game/data/text_tables.h"
#include "game/sound/voice_stream_player.h"
#include "platform/d3d9/d3d9_types.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/texture_pack_writer.h"
#include "tools/content/texture_writer.h"
#include "draw2d/texture_set.h"
#include "ui/resources/icon_strip_set.h"
#include "ui/resources/ui_resource_set.h"
#include "ui/resources/ui_texture_list.h"
#include "ui/widgets/character_preview.h"
#include "ui/widgets/loading_indicator.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 4 x 4 texture (2 to the power 2 each way) in a file of its own. The two size fields must be
// set before TextureLevelDataSize is asked, because the length of the level data is worked out
// from them.
Bytes SmallTexture() {
    content::STextureImage image;
    image.log2Width = 2;
    image.log2Height = 2;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    return content::WriteTextureFile("0600", {image});
}

// The packages over archives that hold their English texture sets (unless left out), pictures, the texture
// list's pack and the first items of the members they build.
class MenuResourcePackageTest : public CUiFixture {
protected:
    // Besides the framework, the looping tests call this by hand between rounds. After their last
    // SetUp nothing has been loaded, so each release here has to cope with having nothing to give
    // back. The base fixture is taken down last, once nothing built on top of it is left.
    void TearDown() override {
        GetMenuResourcePackage().Release();
        GetHubResourcePackage().Release();
        GetMenuTextureSetHolder().Release();
        ReleaseBackReadMgr();
        GetUiTextureList().ReleaseAll();
        GetUiTextureList().ClearAllocator();
        GetIconStripSet().ReleaseAll();
        DestroyUiResourceSets();
        ReleaseVoicePreload();
        ReleaseAllTextTables();
        ResetApplication();
        CUiFixture::TearDown();
    }

    // Fills the archive and gets the shared sets ready for a load. A nonzero leftOut is the
    // texture base of the one set to omit; the default 0 is passed for a full archive. Call it
    // once per SetUp, before any pool baseline is read.
    void Start(std::uint32_t leftOut = 0) {
        const Bytes texture = SmallTexture();
        content::ArchiveContent entries;
        for (const std::uint32_t base :
             {CMenuTextureSetHolder::kTextureBase, CMenuResourcePackage::kTextureBase,
              CHubResourcePackage::kTextureBase}) {
            if (base == leftOut) continue;
            // A set takes two file ids in a row, the texture and then its cell layout, so leaving
            // a base out drops both. The same tiny texture serves everywhere because the tests
            // look at presence and not at pixels.
            entries[base] = {texture};
            entries[base + 1] = {QuarterCellLayout()};
        }
        for (const std::uint32_t picture : {3797u, 3798u, 3799u}) entries[picture] = {texture};
        // Three textures in the pack are what makes the list's count 3 in the tests below.
        entries[CUiTextureList::kPackFileId] = {content::WriteTexturePack({texture, texture, texture})};
        // Member 5's pack, the first item of members 2, 3 and 12, member 0's item 4 and member 7's pack.
        entries[4351] = {content::WriteTexturePack({texture, texture})};
        for (const std::uint32_t file : {3886u, 4344u, 3805u, 4295u}) entries[file] = {texture};
        // Two textures, so that items 0 and 1 of member 7 both exist for the hub test.
        entries[3565] = {content::WriteTexturePack({texture, texture})};
        StartFiles(entries);
        // A fatal assertion inside StartFiles returns only from StartFiles, so the failure has to
        // be looked for here before going on.
        ASSERT_FALSE(HasFatalFailure());
        // The list draws on pool 13, the pool whose byte count the tests compare, so textures it
        // failed to return would show up there.
        ASSERT_EQ(GetUiTextureList().SetAllocator(GetPool(13)), 1);
        // Members are allocated here, ahead of the baselines, so their own memory is not mistaken
        // for something a package took.
        for (const std::int32_t member : {0, 2, 3, 5, 7, 12})
            ASSERT_EQ(GetUiResourceSet(member).Allocate(), 1);
    }

    // True while the member holds the item. It is asked both after a load and after a release, so
    // an item that is absent must come back as null.
    static bool Has(std::int32_t member, std::uint32_t item) {
        return GetUiResourceSet(member).GetItem(item) != nullptr;
    }
};

TEST_F(MenuResourcePackageTest, MenuPackageLoadsEverythingAndReleasesItAll) {
    Start();
    // Both baselines come after Start and before the load: pool 13 for textures and items, pool 6
    // for the preloaded voices.
    const std::int32_t uiStart = GetPool(13)->BytesInUse();
    const std::int32_t largeStart = GetPool(6)->BytesInUse();
    CMenuResourcePackage& package = GetMenuResourcePackage();

    package.Release();
    EXPECT_EQ(GetPool(13)->BytesInUse(), uiStart) << "releasing an unloaded package changes nothing";

    // Scene state 9 is one of the states that give the preview a start flag of 0; the next test
    // covers the flag itself.
    ASSERT_EQ(package.Load(9), 1);
    EXPECT_EQ(package.IsLoaded(), 1);
    ASSERT_NE(package.GetTextureSet(), nullptr);
    EXPECT_EQ(package.GetTextureSet()->loaded, 1);
    EXPECT_EQ(package.GetTextureSet()->textureFileId, 3585);
    for (std::int32_t i = 0; i < CMenuResourcePackage::kPictureCount; ++i)
        EXPECT_NE(package.GetPicture(i), nullptr);
    EXPECT_EQ(GetUiTextureList().IsLoaded(), 1);
    EXPECT_EQ(GetUiTextureList().GetCount(), 3u);
    EXPECT_TRUE(Has(5, 1) && Has(3, 0) && Has(2, 0) && Has(12, 0));
    // Start puts no sound banks or voices into the archive, so 37 is the number of entries in the
    // preload table and not of voices that were found.
    EXPECT_EQ(GetVoicePreload().count, 37);
    EXPECT_EQ(GetVoicePreload().allocator, GetPool(6));

    // A second load finds the package loaded and makes nothing.
    const std::int32_t uiLoaded = GetPool(13)->BytesInUse();
    // The repeated call still answers 1, so a caller cannot tell a fresh load from one that was
    // already done.
    EXPECT_EQ(package.Load(9), 1);
    EXPECT_EQ(GetPool(13)->BytesInUse(), uiLoaded);

    // Member 0 is not the package's to build, but it is the package's to release.
    GetCardPictureSet().LoadItem(4);
    package.Release();
    EXPECT_EQ(package.IsLoaded(), 0);
    EXPECT_EQ(package.GetTextureSet(), nullptr);
    EXPECT_EQ(package.GetPicture(0), nullptr);
    EXPECT_EQ(GetUiTextureList().IsLoaded(), 0);
    // The negated chain fails if even one item survives. Item 4 of member 0 was loaded by hand
    // just above, which proves that Release clears more than Load built.
    EXPECT_FALSE(Has(5, 1) || Has(3, 0) || Has(2, 0) || Has(12, 0) || Has(0, 4));
    EXPECT_EQ(GetVoicePreload().entries, nullptr);
    EXPECT_EQ(GetPool(13)->BytesInUse(), uiStart);
    EXPECT_EQ(GetPool(6)->BytesInUse(), largeStart);
}

// Runs a whole load, draw and release for each scene state, because the state passed to Load
// decides the start flag that ends up in the preview's ownerValue: 33 gives 1, while 9 and 23 give
// 0.
TEST_F(MenuResourcePackageTest, TheMenuPackageMakesTheSharedPreviewAndReleaseReturnsIt) {
    const struct {
        std::int32_t sceneState;
        std::int32_t startFlag;
    } cases[] = {{33, 1}, {9, 0}, {23, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sceneState);
        Start();
        const std::int32_t previewStart = GetPool(5)->BytesInUse();
        ASSERT_EQ(GetMenuResourcePackage().Load(c.sceneState), 1);
        CCharacterPreview* preview = GetCurrentCharacterPreview();
        ASSERT_NE(preview, nullptr);
        // The pool is remembered next to the preview, since Release needs it to hand the memory
        // back; both must be cleared together.
        EXPECT_EQ(GetCurrentCharacterPreviewOwner(), GetPool(5));
        EXPECT_GT(GetPool(5)->BytesInUse(), previewStart);
        EXPECT_EQ(preview->ownerValue, c.startFlag);
        EXPECT_EQ(preview->state, CCharacterPreview::kIdle);
        EXPECT_EQ(preview->eyeOffset.z, 800.0f) << "started with the default framing";

        // When the preview draws, the menu backdrop goes behind it and only the depth is cleared.
        preview->renderCallback.Execute(nullptr);
        const d3d9::CFrameLog& frame = Finish();
        // The first clear is the frame's own and the second comes from the backdrop, hence index 1
        // below.
        ASSERT_EQ(frame.Clears().size(), 2u);
        EXPECT_EQ(frame.Clears()[1].flags, d3d9::D3DCLEAR_ZBUFFER);

        GetMenuResourcePackage().Release();
        EXPECT_EQ(GetCurrentCharacterPreview(), nullptr);
        EXPECT_EQ(GetCurrentCharacterPreviewOwner(), nullptr);
        EXPECT_EQ(GetPool(5)->BytesInUse(), previewStart);
        // A manual TearDown and SetUp give the next state a fresh fixture. The SetUp after the
        // last round is matched by the TearDown the framework runs itself.
        TearDown();
        SetUp();
    }
}

// Queued background jobs may still be using a preview, so the reader has to be emptied before one
// is destroyed. That happens in two places, when Load replaces an earlier preview and when Release
// drops the current one, and each is tested with a job of its own.
TEST_F(MenuResourcePackageTest, APreviewGoesOnlyAfterTheBackgroundReaderIsDrained) {
    Start();
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    CBackReadMgr& reads = *GetBackReadMgr();
    // A job the filter holds stays queued until the reader is drained.
    const auto queueHeldJob = [&reads] {
        // The job is added with 5 and 3, neither of which is 99, so the filter keeps it from
        // running. If the queue is empty afterwards, the package emptied it.
        reads.SetGroupFilter(99);
        ASSERT_EQ(reads.AddJobSimple([](S_BACK_READ_ARGS*) { return 1; }, 5, 3), 1);
    };
    const std::int32_t previewStart = GetPool(5)->BytesInUse();
    CCharacterPreview* earlier = NewGameObject<CCharacterPreview>(GetPool(5));
    ASSERT_NE(earlier, nullptr);
    // 77 marks the earlier preview. State 33 gives a new one the value 1, so the check after the
    // load can tell the two apart.
    earlier->ownerValue = 77;
    SetCurrentCharacterPreview(earlier, GetPool(5));
    // The size of one preview in pool 5. After the load the pool must hold just this much over the
    // baseline; if the earlier preview had been kept, it would hold twice as much.
    const std::int32_t onePreview = GetPool(5)->BytesInUse() - previewStart;
    queueHeldJob();

    ASSERT_EQ(GetMenuResourcePackage().Load(33), 1);
    EXPECT_FALSE(reads.HasJobs());
    EXPECT_EQ(GetPool(5)->BytesInUse(), previewStart + onePreview) << "the earlier preview went back";
    ASSERT_NE(GetCurrentCharacterPreview(), nullptr);
    EXPECT_EQ(GetCurrentCharacterPreview()->ownerValue, 1);

    // Load has already emptied the queue, so Release needs a new job to show that it drains the
    // reader too.
    queueHeldJob();
    GetMenuResourcePackage().Release();
    EXPECT_FALSE(reads.HasJobs());
    EXPECT_EQ(GetPool(5)->BytesInUse(), previewStart);
}

// Each loader is run twice: once without its own texture set, where it must fail and leave nothing
// behind, and once with that set present but another one missing, where it must succeed.
TEST_F(MenuResourcePackageTest, OnlyTheTextureSetFailsAPackageLoad) {
    const struct {
        const char* what;
        std::uint32_t leftOut;
        int (*load)();
        int (*loaded)();
    } cases[] = {
        {"menu package", CMenuResourcePackage::kTextureBase, [] { return GetMenuResourcePackage().Load(9); },
         [] { return GetMenuResourcePackage().IsLoaded(); }},
        {"hub package", CHubResourcePackage::kTextureBase, [] { return GetHubResourcePackage().Load(); },
         [] { return GetHubResourcePackage().IsLoaded(); }},
        {"texture set holder", CMenuTextureSetHolder::kTextureBase,
         [] { return GetMenuTextureSetHolder().Load(); },
         [] { return GetMenuTextureSetHolder().IsLoaded(); }},
    };
    // The cases hold plain function pointers that fetch the global object when called, so they
    // stay usable across the TearDown and SetUp inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Start(c.leftOut);
        const std::int32_t uiStart = GetPool(13)->BytesInUse();
        EXPECT_EQ(c.load(), 0);
        // A failed load must not leave the object marked as loaded, or the next Load would return
        // early with no texture set.
        EXPECT_EQ(c.loaded(), 0);
        EXPECT_EQ(GetPool(13)->BytesInUse(), uiStart) << "the set that failed went back to the UI pool";
        TearDown();
        SetUp();
        // The other packages' sets are there, and pictures, packs and members that are missing do not fail.
        Start(c.leftOut == CMenuTextureSetHolder::kTextureBase ? CHubResourcePackage::kTextureBase
                                                               : CMenuTextureSetHolder::kTextureBase);
        // For the menu and hub packages the holder's set is the one missing here, and for the
        // holder it is the hub's. Success shows that the loader does not depend on that other set.
        EXPECT_EQ(c.load(), 1);
        EXPECT_EQ(c.loaded(), 1);
        TearDown();
        SetUp();
    }
}

// Member 7 belongs to the hub's load, while members 0, 3 and 5 depend on which players are in
// play. Start provides files for those three as well, so their absence is the hub's choice and not
// a gap in the archive.
TEST_F(MenuResourcePackageTest, HubPackageBuildsOnlyWhatThePlayersNeedOfMembers0_3And5) {
    Start();
    const std::int32_t uiStart = GetPool(13)->BytesInUse();
    CHubResourcePackage& hub = GetHubResourcePackage();
    ASSERT_EQ(hub.Load(), 1);
    ASSERT_NE(hub.GetTextureSet(), nullptr);
    // Two ids after the menu package's 3585, as each set uses up a texture id and a layout id.
    EXPECT_EQ(hub.GetTextureSet()->textureFileId, 3587);
    EXPECT_EQ(GetUiTextureList().GetCount(), 3u);
    EXPECT_TRUE(Has(2, 0) && Has(12, 0) && Has(7, 0) && Has(7, 1));
    // No progress record: no player is in play, so nothing of members 0, 3 and 5 is needed.
    EXPECT_FALSE(Has(0, 4) || Has(3, 0) || Has(5, 0));

    hub.Release();
    EXPECT_EQ(hub.IsLoaded(), 0);
    EXPECT_EQ(GetUiTextureList().IsLoaded(), 0);
    EXPECT_FALSE(Has(2, 0) || Has(12, 0) || Has(7, 0));
    EXPECT_EQ(GetPool(13)->BytesInUse(), uiStart);
}

// Skips Start and the packages and calls the preload directly, over an archive that does have
// sound banks and voices, so the entries can be checked for real contents.
TEST_F(MenuResourcePackageTest, MenuVoicesOfTheSampleTreePreloadIntoTheLargePool) {
    content::ArchiveContent entries;
    content::AddSampleSoundBanks(entries);
    content::AddSampleMenuVoices(entries);
    StartFilesAndSound(entries);
    ASSERT_FALSE(HasFatalFailure());
    PreloadMenuVoices();
    const SVoicePreload& preload = GetVoicePreload();
    ASSERT_EQ(preload.count, 37);
    EXPECT_EQ(preload.allocator, GetPool(6));
    for (std::int32_t i = 0; i < preload.count; ++i) {
        // Voice ids go up in steps of 7: 3207, 3214 and so on to 3207 + 7 * 36 = 3459 for the last
        // of the 37.
        EXPECT_EQ(preload.entries[i].voiceId, 3207 + 7 * i);
        // A size other than zero means the voice was found, which the count alone does not show.
        EXPECT_NE(preload.entries[i].size, 0u) << i;
    }
}

// Draws the backdrop from outside and from inside 2D mode. It has to leave the mode unchanged in
// both cases and clear depth without touching colour, or the backdrop itself would be wiped.
TEST_F(MenuResourcePackageTest, PreviewBackdropLeaves2DModeAndClearsOnlyTheDepth) {
    for (const bool in2D : {false, true}) {
        SCOPED_TRACE(in2D);
        if (!in2D) device->End2D();
        // Queued 2D drawing goes out before the depth is cleared, unless 2D mode could not be entered.
        FillScreenBlack();
        DrawPreviewBackdrop();
        EXPECT_EQ(device->IsIn2DMode(), in2D) << "2D mode is left as it was found";
        if (in2D) device->End2D();
        const d3d9::CFrameLog& frame = Finish();
        ASSERT_EQ(frame.Clears().size(), 2u) << "the frame's own clear, then the backdrop's";
        const d3d9::SClearRecord& clear = frame.Clears()[1];
        EXPECT_EQ(clear.flags, d3d9::D3DCLEAR_ZBUFFER);
        // 1.0 is the far end of the depth range, so nothing drawn earlier can hide the preview
        // that follows.
        EXPECT_EQ(clear.z, 1.0f);
        EXPECT_EQ(clear.stencil, 0u);
        // Outside 2D mode the backdrop enters the mode itself, and the black fill is sent before
        // the clear, giving one draw. Inside it the fill is still queued at that moment, giving
        // none.
        EXPECT_EQ(clear.drawsBefore, in2D ? 0u : 1u);
    }
}

}  // namespace
