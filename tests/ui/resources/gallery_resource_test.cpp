/*
 * Loads and releases the shared gallery resource against a small archive, and checks what it holds
 * and what it gives back. Start builds the archive and then records the bytes in use in pools 1
 * and 13; later checks compare against those figures, so memory left behind by a release or a
 * failed load shows as a difference. One test follows a good load from the worker's ready signal
 * to its end. The other two make the load fail, first for lack of texture files and then for lack
 * of memory.
 */
#include "ui/resources/gallery_resource.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/event_holder.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/texture_writer.h"
#include "draw2d/texture_set.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr win32::DWORD kWaitMilliseconds = 10000;

Bytes SmallTexture() {
    content::STextureImage image;
    // Both sizes are powers of two, so the picture is 4 x 4; they must be set before
    // TextureLevelDataSize works out how many bytes to fill.
    image.log2Width = 2;
    image.log2Height = 2;
    image.levelData.assign(content::TextureLevelDataSize(image), 0x40);
    return content::WriteTextureFile("0600", {image});
}

class GalleryResourceTest : public CUiFixture {
protected:
    // The gallery outlives a test, so it is released here, together with a worker still running,
    // before the base fixture is taken down.
    void TearDown() override {
        GetGalleryResource().Release();
        ResetApplication();
        CUiFixture::TearDown();
    }

    // The English texture set (unless left out) and the four pictures.
    void Start(bool withTextureSet) {
        content::ArchiveContent entries;
        if (withTextureSet) {
            entries[CGalleryResource::kTextureBase] = {SmallTexture()};
            entries[CGalleryResource::kTextureBase + 1] = {QuarterCellLayout()};
        }
        // The pictures exist in both cases, so after Start(false) the texture set is what a load
        // lacks.
        for (const std::uint32_t picture : {3558u, 3559u, 3560u, 3561u}) entries[picture] = {SmallTexture()};
        StartFiles(entries);
        ASSERT_FALSE(HasFatalFailure());
        // Read after StartFiles, so that memory taken there does not count against the gallery.
        systemStart = GetPool(1)->BytesInUse();
        uiStart = GetPool(13)->BytesInUse();
    }

    std::int32_t systemStart = 0;
    std::int32_t uiStart = 0;
};

TEST_F(GalleryResourceTest, OneWorkerSignalsReadyAndEndsWithTheRelease) {
    Start(true);
    CGalleryResource& gallery = GetGalleryResource();
    gallery.Release();
    EXPECT_EQ(GetPool(1)->BytesInUse(), systemStart) << "release without load does nothing";

    ASSERT_EQ(gallery.Load(), 1);
    EXPECT_EQ(gallery.IsRunning(), 1);
    ASSERT_NE(gallery.GetTextureSet(), nullptr);
    EXPECT_EQ(gallery.GetTextureSet()->textureFileId, 3580);
    for (std::int32_t i = 0; i < CGalleryResource::kPictureCount; ++i)
        EXPECT_NE(gallery.GetPicture(i), nullptr);

    // The worker reports that it is idle once, then sleeps until it is told to go.
    ASSERT_EQ(win32::WaitForSingleObject(gallery.GetReadyEvent()->Get(), kWaitMilliseconds),
              win32::WAIT_OBJECT_0);
    EXPECT_FALSE(gallery.IsReady()) << "the poll consumed the signal";

    const CNamedThread* worker = gallery.GetWorker();
    // A replaced worker would change the pointer; an extra allocation that was not freed would
    // change the byte count.
    const std::int32_t systemLoaded = GetPool(1)->BytesInUse();
    EXPECT_EQ(gallery.Load(), 1);
    EXPECT_EQ(gallery.GetWorker(), worker) << "a second load makes no second worker";
    EXPECT_EQ(GetPool(1)->BytesInUse(), systemLoaded);

    // Release wakes the worker with its stop request set and waits for it to end.
    gallery.Release();
    EXPECT_EQ(gallery.IsLoaded(), 0);
    EXPECT_EQ(gallery.IsRunning(), 0);
    EXPECT_EQ(gallery.GetWorker(), nullptr);
    EXPECT_EQ(gallery.GetTextureSet(), nullptr);
    EXPECT_EQ(gallery.GetPicture(3), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), systemStart);
    EXPECT_EQ(GetPool(13)->BytesInUse(), uiStart);

    // Released before the worker ever reported: it still ends.
    ASSERT_EQ(gallery.Load(), 1);
    // Nothing waits for the ready event here, so the stop request may come before the worker's
    // first report.
    gallery.Release();
    EXPECT_EQ(GetPool(1)->BytesInUse(), systemStart);
}

TEST_F(GalleryResourceTest, AFailedLoadReleasesWhatItMade) {
    Start(false);
    CGalleryResource& gallery = GetGalleryResource();
    EXPECT_EQ(gallery.Load(), 0);
    EXPECT_EQ(gallery.IsLoaded(), 0);
    EXPECT_EQ(gallery.GetTextureSet(), nullptr);
    EXPECT_EQ(gallery.GetWorker(), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), systemStart);
    EXPECT_EQ(GetPool(13)->BytesInUse(), uiStart);
}

TEST_F(GalleryResourceTest, AWorkerThatCannotBeMadeReleasesTheTexturesLoadedBeforeIt) {
    Start(true);
    // The system pool, which the worker and its events come from, is full.
    zuno::IMemoryAllocator* system = GetPool(1);
    std::vector<void*> fill;
    // Each round asks for the largest free block less 64 bytes, but at least 16: a block of 1000
    // gives a request of 936, one of 70 a request of 16. The first null ends the loop.
    while (void* block = system->Allocate(std::max(system->LargestFreeBlock() - 64, 16), &kGameAllocInfo))
        fill.push_back(block);
    // The fill blocks are still held, so this figure, and not systemStart, is what a failed load
    // must return to.
    const std::int32_t systemFull = system->BytesInUse();
    CGalleryResource& gallery = GetGalleryResource();
    EXPECT_EQ(gallery.Load(), 0);
    EXPECT_EQ(gallery.IsLoaded(), 0);
    EXPECT_EQ(gallery.GetTextureSet(), nullptr);
    EXPECT_EQ(gallery.GetPicture(0), nullptr);
    EXPECT_EQ(gallery.GetWorker(), nullptr);
    EXPECT_EQ(system->BytesInUse(), systemFull);
    EXPECT_EQ(GetPool(13)->BytesInUse(), uiStart);

    // The blocks go back before the second load, which needs the pool for its worker. That load
    // stays in place until TearDown.
    for (void* block : fill) system->Free(block);
    EXPECT_EQ(gallery.Load(), 1) << "the next load starts again";
    EXPECT_EQ(gallery.IsRunning(), 1);
}

}  // namespace
