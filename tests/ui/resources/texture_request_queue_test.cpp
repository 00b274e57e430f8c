/*
 * Exercises a queue that loads textures over several frames, with Update called once per frame as
 * its pump. Requests live in a fixed array of nodes that move between a free list and a request
 * list. The pump goes busy, starts the read for the head request and, when that is done, writes
 * the texture to the request's destination and retires the node. The tests add requests by hand
 * and check delivery, dropped and failed requests, waiting for the background reader, and Cancel.
 * Blocks in the file allocator are counted to show that read buffers are freed once.
 */
#include "ui/resources/texture_request_queue.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/back_read_mgr.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_path.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui_pictures.h"
#include "ui/resources/texture_preload_format.h"

namespace {

using SRequest = CTextureRequestQueue::SRequest;

// Texture files whose first texture is 2^log2Width pixels wide, so that a delivery shows which file it was.
std::vector<std::uint8_t> TextureOfWidth(std::uint32_t log2Width) {
    return content::BuildSamplePictureTexture({{log2Width, 2}}, 0xFFFF);
}

// Holds the destinations that requests point at, so they stay valid for as long as a request is
// queued.
class TextureRequestQueueTest : public CUiFixture {
protected:
    // The queue is global and may carry state from an earlier test. The busy flag, buffer and size
    // are set here next to Reset; the buffer pointer is only cleared and nothing is freed through
    // it.
    void SetUp() override {
        CUiFixture::SetUp();
        queue.Reset();
        queue.busy = 0;
        queue.buffer = nullptr;
        queue.size = 0;
    }
    void TearDown() override {
        // Cancel has to come first: queued nodes still point into delivered, and a late delivery
        // would write a texture there after the loop had passed.
        queue.Cancel();
        for (zuno::CDX9TexContext* texture : delivered) {
            if (texture != nullptr) texture->Release();
        }
        ReleaseBackReadMgr();
        CUiFixture::TearDown();
    }

    // Requests are placed by hand: the game places none. The new request joins the end of the list.
    void Enqueue(std::int32_t kind, std::int32_t number, zuno::CDX9TexContext** destination) {
        // Takes the head of the free list. With no node left the assertion ends this helper and
        // the lists stay as they were.
        SRequest* node = queue.freeList;
        ASSERT_NE(node, nullptr);
        // The free list has to move on before the node is filled, because filling it sets next to
        // null and the rest of the list would be lost.
        queue.freeList = node->next;
        *node = {kind, number, destination, 0, nullptr};
        // Walks the links themselves and not the nodes, so an empty list needs no special case:
        // the link written is then the head.
        SRequest** tail = &queue.requests;
        while (*tail != nullptr) tail = &(*tail)->next;
        *tail = node;
    }

    // Frames of the pump until the queue is empty (or a bounded time has passed).
    void PumpUntilEmpty() {
        // A pump that never finishes fails the assertion below after 30 seconds instead of hanging
        // the test run.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (queue.requests != nullptr && std::chrono::steady_clock::now() < deadline) {
            queue.Update();
            std::this_thread::yield();
        }
        ASSERT_EQ(queue.requests, nullptr);
        // The loop stops as soon as the list is empty, so the same Update that retires the last
        // request must also clear the busy flag.
        EXPECT_EQ(queue.busy, 0);
    }

    static std::int32_t FileBlocks() {
        return GetFileReadManager()->GetDefaultAllocator()->CountUsedBlocks();
    }

    // The free list from its head, as node indices.
    std::vector<std::int32_t> FreeOrder() const {
        std::vector<std::int32_t> order;
        // The size limit lets at most 65 entries in. A list that loops back on itself therefore
        // still ends, and its 65 entries differ from the proper 64.
        for (const SRequest* node = queue.freeList; node != nullptr && order.size() <= 64; node = node->next)
            order.push_back(static_cast<std::int32_t>(node - queue.nodes));
        return order;
    }

    CTextureRequestQueue& queue = GetTextureRequestQueue();
    zuno::CDX9TexContext* delivered[4] = {};
};

// Node indices in rising order, which is how the free list looks when no request has been retired
// since the queue was last reset or cancelled.
std::vector<std::int32_t> IndexOrder() {
    std::vector<std::int32_t> order;
    for (std::int32_t i = 0; i < CTextureRequestQueue::kNodeCount; ++i) order.push_back(i);
    return order;
}

// Covers the three ways to name a file: by its id, by a number in the request files, and by an
// entry in the preload table for the current language.
TEST_F(TextureRequestQueueTest, EachKindDeliversItsFileAFewFramesLater) {
    content::ArchiveContent files;
    files[4000] = {TextureOfWidth(3)};
    files[kRequestFileBase + 8] = {TextureOfWidth(4), true};
    // Block 4 is the one for language 5: 4657 + 66 = 4723.
    files[kPreloadBlockBases[4] + 66] = {TextureOfWidth(5)};
    StartFiles(files);
    GetApplication().language = 5;  // Spanish: preload entry 66 is file 4723
    const std::int32_t blocks = FileBlocks();
    Enqueue(CTextureRequestQueue::kKindFileId, 4000, &delivered[0]);
    Enqueue(CTextureRequestQueue::kKindRequestFile, 8, &delivered[1]);
    Enqueue(CTextureRequestQueue::kKindPreloadEntry, 66, &delivered[2]);

    // The first frame only goes busy; the second starts the head's read.
    queue.Update();
    EXPECT_EQ(queue.busy, 1);
    EXPECT_EQ(queue.requests->submitted, 0);
    queue.Update();
    EXPECT_EQ(queue.requests->submitted, 1);
    EXPECT_NE(queue.buffer, nullptr);
    EXPECT_EQ(delivered[0], nullptr);

    PumpUntilEmpty();
    // 2 to the powers 3, 4 and 5, the widths given to the three files, so a delivery to the wrong
    // destination would show.
    const std::uint16_t widths[] = {8, 16, 32};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(delivered[i], nullptr) << i;
        EXPECT_EQ(delivered[i]->GetRecord(0)->width, widths[i]) << i;
    }
    EXPECT_EQ(queue.buffer, nullptr);
    EXPECT_EQ(FileBlocks(), blocks);
    // Retired nodes went back to the front of the free list, the last retired first.
    EXPECT_EQ(FreeOrder().size(), 64u);
    // Nodes 0, 1 and 2 were taken in that order and retired in that order, each put at the front,
    // so the last one heads the list.
    EXPECT_EQ(FreeOrder()[0], 2);
}

// A request that cannot be served must still leave the list, or it would block those behind it,
// and its destination must keep its old value.
TEST_F(TextureRequestQueueTest, BadRequestsAreDroppedWithoutWritingTheirDestination) {
    struct SCase {
        std::int32_t kind;
        std::int32_t number;
    };
    // The numbers sit just outside the limits: 8 and 66 are delivered in the test above, while 9
    // and 67 are dropped here. Kind 7 stands for a kind that does not exist.
    const SCase cases[] = {
        {CTextureRequestQueue::kKindRequestFile, 9},   {CTextureRequestQueue::kKindRequestFile, -1},
        {CTextureRequestQueue::kKindPreloadEntry, 67}, {CTextureRequestQueue::kKindPreloadEntry, -1},
        {CTextureRequestQueue::kKindFree, 0},          {7, 0},
        {CTextureRequestQueue::kKindFileId, -1},       {CTextureRequestQueue::kKindFileId, 17403},
        {CTextureRequestQueue::kKindFileId, 4001},  // no such file
    };
    StartFiles();
    const std::int32_t blocks = FileBlocks();
    // A marker that is only compared and not followed. Unlike null, it also reveals a pump that
    // writes null for a dropped request.
    auto* const untouched = reinterpret_cast<zuno::CDX9TexContext*>(std::uintptr_t{0x1234});
    for (const SCase& c : cases) {
        zuno::CDX9TexContext* destination = untouched;
        Enqueue(c.kind, c.number, &destination);
        // The destination is a local variable, so the request must be gone before the round ends.
        PumpUntilEmpty();
        EXPECT_EQ(destination, untouched) << c.kind << " " << c.number;
        // Dropping a request must also leave the file manager in its run-at-once mode, or reads
        // made afterwards would behave differently.
        EXPECT_TRUE(GetFileReadManager()->IsRunAtOnce()) << c.kind << " " << c.number;
    }
    EXPECT_EQ(FileBlocks(), blocks);
}

// The manager gives the buffer of a failed read back to its pool itself: the queue must neither make a
// texture of it nor free it again.
TEST_F(TextureRequestQueueTest, AFailedReadRetiresTheRequestWithoutATexture) {
    content::ArchiveContent files;
    files[4000] = {TextureOfWidth(3)};
    StartFiles(files);
    const std::int32_t blocks = FileBlocks();
    win32::SFileHooksForTest hooks;
    // Reads fail from the very first. The hook is set after StartFiles, so the archive has been
    // opened normally and only the request's read is hit.
    hooks.failReadsFrom = 0;
    const std::string archive =
        win32::ToDriveForm((folder / kArchiveFolder / kArchiveLayouts[2].fileName).string());
    ASSERT_TRUE(win32::SetFileHooksForTest(archive.c_str(), hooks));
    Enqueue(CTextureRequestQueue::kKindFileId, 4000, &delivered[0]);
    PumpUntilEmpty();
    // Confirms that the read itself failed, since a request for an absent file would also end
    // without a texture.
    EXPECT_EQ(GetFileReadManager()->GetLastFailure().fileId, 4000);
    EXPECT_EQ(delivered[0], nullptr);
    EXPECT_EQ(queue.buffer, nullptr);
    EXPECT_EQ(FileBlocks(), blocks);
}

TEST_F(TextureRequestQueueTest, WithAnEmptyListThePumpDoesNothing) {
    StartFiles();
    // A background job waiting or not, nothing moves.
    ASSERT_NE(CreateBackReadMgr(GetPool(1)), nullptr);
    ASSERT_EQ(GetBackReadMgr()->AddJobSimple([](S_BACK_READ_ARGS*) { return 1; }, 5, 3), 1);
    for (int frame = 0; frame < 3; ++frame) queue.Update();
    // Without a request the pump does not even go busy, and no node has left its place in the free
    // list.
    EXPECT_EQ(queue.busy, 0);
    EXPECT_EQ(FreeOrder(), IndexOrder());
}

// Background jobs go first: while one is waiting, the pump must not start a read of its own.
TEST_F(TextureRequestQueueTest, WaitsWhileTheBackgroundReaderHasJobs) {
    content::ArchiveContent files;
    files[4000] = {TextureOfWidth(3)};
    StartFiles(files);
    CBackReadMgr* back = CreateBackReadMgr(GetPool(1));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->AddJobSimple([](S_BACK_READ_ARGS*) { return 1; }, 5, 3), 1);
    Enqueue(CTextureRequestQueue::kKindFileId, 4000, &delivered[0]);
    // Two frames are enough to start a read when the background reader is idle, so three with the
    // busy flag still 0 show real waiting.
    for (int frame = 0; frame < 3; ++frame) queue.Update();
    EXPECT_EQ(queue.busy, 0);
    // The job was added with 5, so this removes it and the pump can go ahead.
    back->CancelJobs(5);
    PumpUntilEmpty();
    ASSERT_NE(delivered[0], nullptr);
    EXPECT_EQ(delivered[0]->GetRecord(0)->width, 8);
}

// Cancels with one request being read and another still waiting, so both kinds of cleanup are
// needed: the read buffer must be freed and the unstarted node returned.
TEST_F(TextureRequestQueueTest, CancelFreesTheReadInFlightAndFreesEveryNodeInIndexOrder) {
    content::ArchiveContent files;
    files[4000] = {TextureOfWidth(3)};
    files[4002] = {TextureOfWidth(4)};
    StartFiles(files);
    const std::int32_t blocks = FileBlocks();
    Enqueue(CTextureRequestQueue::kKindFileId, 4000, &delivered[0]);
    Enqueue(CTextureRequestQueue::kKindFileId, 4002, &delivered[1]);
    // The first Update goes busy and the second submits file 4000; file 4002 stays queued behind
    // it.
    queue.Update();
    queue.Update();
    ASSERT_EQ(queue.requests->submitted, 1);

    queue.Cancel();
    EXPECT_EQ(queue.requests, nullptr);
    EXPECT_EQ(queue.busy, 0);
    EXPECT_EQ(queue.buffer, nullptr);
    EXPECT_EQ(queue.size, 0u);
    // Cancel rebuilds the free list from node 0 upwards, unlike normal retirement, which puts each
    // node at the front and would leave the order changed.
    EXPECT_EQ(FreeOrder(), IndexOrder());
    for (const SRequest& node : queue.nodes) {
        EXPECT_EQ(node.kind, CTextureRequestQueue::kKindFree);
        EXPECT_EQ(node.number, -1);
        EXPECT_EQ(node.destination, nullptr);
        EXPECT_EQ(node.submitted, 0);
    }
    // Neither destination is written, even though the first file's read had already been
    // submitted.
    EXPECT_EQ(delivered[0], nullptr);
    EXPECT_EQ(delivered[1], nullptr);
    EXPECT_EQ(FileBlocks(), blocks);
}

}  // namespace
