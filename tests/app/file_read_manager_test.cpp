/*
 * Checks reading by id, by byte range, in batches and from loose files against real archives
 * written into a temporary working folder. A test fills the entries map, writes the archives from
 * it, starts the manager and compares what it loads with the same map. Damage is patched or cut
 * into the files before the manager starts, while read hooks are installed after it, so they see
 * no header reads. The manager is a single shared object that must be released before another can
 * be created. Used blocks in the file pool show whether failed reads gave their buffers back.
 */
#include "app/file_read_manager.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/event_holder.h"
#include "app/memory_pools.h"
#include "engine/core/dx9_system.h"
#include "engine/core/file_system.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_path.h"
#include "platform/win32/win32_sync.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/compressed_image_writer.h"
#include "tools/content/sample_content.h"

namespace {

namespace fs = std::filesystem;

// Milliseconds for waits on events, so a stalled thread ends a wait after ten seconds instead of
// hanging the test.
constexpr win32::DWORD kBound = 10000;

// The same size and seed give the same bytes. The upper five bits change only every 40 bytes,
// which lets the data compress, while the lower three are mixed with a generator's output. With
// seed 10 the first five bytes are 10 xor 0 to 7, so they lie between 8 and 15.
std::vector<std::uint8_t> Payload(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>((i / 5 + seed) ^ ((state >> 16) & 0x07));
    }
    return bytes;
}

// Atomic, because the hook may run on a thread other than the test's.
std::atomic<int> g_quitCalls{0};
void CountQuit() {
    g_quitCalls.fetch_add(1);
}

std::atomic<int> g_foregroundCalls{0};
void CountForegroundRead() {
    g_foregroundCalls.fetch_add(1);
}

// A working folder of its own with the game's pools and a file system as the game describes it
// (local disk only, 64 files, one mount entry). The manager mounts the working folder as "DATA:".
class FileReadManagerTest : public CArchiveFixture {
protected:
    FileReadManagerTest() : CArchiveFixture("frm_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // looked for here.
        if (HasFatalFailure()) return;
        // The counter is global and outlives a test, so it is zeroed before the hook goes in.
        g_quitCalls = 0;
        SetFileReadQuitHook(&CountQuit);
    }

    // The pool that loaded files are put in, apart from pool 1, which holds the manager. A test
    // that has freed its own buffers expects zero used blocks here.
    static zuno::IMemoryAllocator* Files() { return GetPool(6); }

    // Writes the map as it stands now; entries added later need another call.
    void WriteArchives() { ASSERT_TRUE(content::WriteArchives(kArchiveFolder, entries)); }

    CFileReadManager* Start() {
        CFileReadManager* manager = CreateFileReadManager(GetPool(1));
        // A fatal check is not possible in a function that returns a value, so callers assert on
        // the pointer before using it.
        EXPECT_NE(manager, nullptr);
        return manager;
    }

    static fs::path ArchivePath(int archive) {
        return fs::path(kArchiveFolder) / kArchiveLayouts[archive].fileName;
    }
    // File hooks are registered under this absolute form of the path, unlike the relative one used
    // for direct file work.
    static std::string GamePath(int archive) {
        return win32::ToDriveForm((fs::current_path() / ArchivePath(archive)).string());
    }

    // Overwrites bytes of an archive file.
    static void Patch(int archive, std::uint64_t at, const void* bytes, std::size_t count) {
        // Opening for both reading and writing keeps the existing contents; output alone would
        // truncate the archive.
        std::fstream file(ArchivePath(archive), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(static_cast<std::streamoff>(at));
        file.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(count));
    }
    // A 16-byte header comes first, then 16 bytes for each id counted from the archive's first. Id
    // 14596 is the third of archive 3, so its entry starts at 16 + 2 * 16 = 48. The entry holds a
    // 64-bit block index, then the stored size at offset 8.
    static std::uint64_t EntryAt(int archive, std::uint32_t fileId) {
        return 16 + std::uint64_t{fileId - kArchiveLayouts[archive].firstId} * 16;
    }

    // Loads through the public call, compares size and bytes with the map, and frees the buffer.
    // The id must be in the map, as at() throws otherwise.
    void ExpectLoads(std::uint32_t fileId) {
        std::uint32_t size = 0;
        void* buffer = LoadFileById(fileId, Files(), &size);
        ASSERT_NE(buffer, nullptr) << "id " << fileId;
        const std::vector<std::uint8_t>& expected = entries.at(fileId).bytes;
        EXPECT_EQ(size, expected.size());
        EXPECT_EQ(std::memcmp(buffer, expected.data(), expected.size()), 0) << "id " << fileId;
        Files()->Free(buffer);
    }

    // Both the source of the archives and the expected result, keyed by id with the unpacked bytes
    // and a compressed flag. Tests that damage a file leave this map alone.
    content::ArchiveContent entries;
};

// ---- archives and ids ---------------------------------------------------------------------------------

TEST_F(FileReadManagerTest, WriterLaysOutEachArchiveAsTheGameReadsIt) {
    // One ten-byte entry at the first id of each archive keeps the image to a header and a single
    // data block.
    for (int archive = 0; archive < kArchiveCount; ++archive) {
        entries[kArchiveLayouts[archive].firstId] = {Payload(10, archive), false};
    }
    for (int archive = 0; archive < kArchiveCount; ++archive) {
        SCOPED_TRACE(archive);
        const std::vector<std::uint8_t> image = content::BuildArchiveImage(archive, entries);
        // The table rounded up to whole blocks. Archive 3 covers ids 14594 to 17402, that is 2809
        // entries: 16 + 2809 * 16 = 44960 bytes, which becomes 22 blocks or 45056.
        const std::uint32_t headerBytes = kArchiveLayouts[archive].headerReadBytes;
        ASSERT_EQ(image.size(), headerBytes + 2048u);
        // Copying the four bytes avoids reading the byte vector through a pointer of another type.
        const auto word = [&](std::size_t at) {
            std::uint32_t value = 0;
            std::memcpy(&value, image.data() + at, 4);
            return value;
        };
        EXPECT_EQ(word(0), 73300u);
        EXPECT_EQ(word(4), 0u);
        EXPECT_EQ(word(8), 2048u);
        EXPECT_EQ(word(12), 0u);
        // The first entry's data starts at the first block after the header's read length.
        EXPECT_EQ(word(16), headerBytes / 2048);
        // The upper half of the 64-bit block index whose lower half was checked just before.
        EXPECT_EQ(word(20), 0u);
        // The stored size is the exact 10 bytes, not the 2048 that the data takes up in the file.
        EXPECT_EQ(word(24), 10u);
        EXPECT_EQ(word(28), 0u);
        const std::vector<std::uint8_t>& first = entries[kArchiveLayouts[archive].firstId].bytes;
        EXPECT_TRUE(std::equal(first.begin(), first.end(), image.begin() + headerBytes));
    }
}

TEST_F(FileReadManagerTest, IdsAtTheRangeEdgesComeFromTheirArchives) {
    // First and last id of each archive in turn. A boundary off by one would pick another archive
    // or entry, and as the payload depends on the id, the comparison would fail.
    const std::uint32_t ids[] = {0, 3024, 3025, 3537, 3538, 14593, 14594, 17402};
    for (std::uint32_t id : ids) entries[id] = {Payload(100 + id % 997, id), id % 2 == 1};
    WriteArchives();
    ASSERT_NE(Start(), nullptr);
    for (std::uint32_t id : ids) ExpectLoads(id);
    EXPECT_EQ(g_quitCalls, 0);
}

// Taking such an id as id 0 would hand the caller another file's data as a success.
TEST_F(FileReadManagerTest, IdsAboveTheLastArchiveReadNothing) {
    // Id 0 holds real data, so a fall-back to it would return a buffer and be noticed.
    entries[0] = {Payload(3000, 1), false};
    WriteArchives();
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    std::uint8_t buffer[16] = {};
    // The first id past the end, one further out, and the largest 32-bit value.
    for (std::uint32_t id : {17403u, 20000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(LoadFileById(id, Files()), nullptr);
        EXPECT_EQ(manager->GetStoredSize(id), 0u);
        EXPECT_EQ(manager->GetUnpackedSize(id), 0u);
        EXPECT_FALSE(manager->IsCompressed(id));
        EXPECT_FALSE(manager->QueueRead(id, buffer, 0, sizeof(buffer), nullptr, nullptr, false));
    }
    // The refused calls left nothing in the queue.
    EXPECT_EQ(manager->GetRequestCount(), 0);
}

// A failing load calls the hook as well; with none installed a load calls nothing and still works.
TEST_F(FileReadManagerTest, ForegroundHookRunsOnEveryLoadByIdWhileInstalled) {
    entries[3] = {Payload(100, 3), false};
    WriteArchives();
    ASSERT_NE(Start(), nullptr);
    // SetUp zeroes the quit counter but not this one.
    g_foregroundCalls = 0;
    SetFileReadForegroundHook(&CountForegroundRead);
    ExpectLoads(3);
    EXPECT_EQ(LoadFileById(17403, Files()), nullptr);
    EXPECT_EQ(g_foregroundCalls, 2);
    SetFileReadForegroundHook(nullptr);
    ExpectLoads(3);
    EXPECT_EQ(g_foregroundCalls, 2);
}

TEST_F(FileReadManagerTest, BufferIsTheSizePaddedToWholeBlocksAndTheSizeOutExact) {
    // Sizes sit on and just beyond a boundary: 2048 and 2049 for plain entries, 32768 and 32769
    // for compressed ones.
    const struct {
        std::uint32_t id;
        std::size_t size;
        bool compressed;
    } cases[] = {{10, 1, false}, {11, 2048, false}, {12, 2049, false}, {13, 5000, false},
                 {14, 1, true},  {15, 32768, true}, {16, 32769, true}, {17, 100000, true}};
    for (const auto& c : cases) entries[c.id] = {Payload(c.size, c.id), c.compressed};
    WriteArchives();
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(manager->IsCompressed(c.id), c.compressed);
        std::uint32_t size = 0;
        void* buffer = LoadFileById(c.id, Files(), &size);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(size, c.size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer) % 16, 0u);
        // Rounds up to whole blocks: 2049 + 2047 is 4096, so two blocks are expected, while 1 byte
        // gives one. For compressed entries it is the unpacked size that is rounded.
        EXPECT_EQ(Files()->BlockSize(buffer), static_cast<std::int32_t>((c.size + 2047) / 2048 * 2048));
        EXPECT_EQ(Files()->GetAllocationInfo(buffer)->tag, 43u);
        EXPECT_EQ(std::memcmp(buffer, entries[c.id].bytes.data(), c.size), 0);
        Files()->Free(buffer);
    }
    // The temporary buffers of the compressed entries went back as well.
    EXPECT_EQ(Files()->CountUsedBlocks(), 0);
}

TEST_F(FileReadManagerTest, EmptyEntryAnswersNoneWithoutReading) {
    // Ids 5 and 6 are written with no bytes, plain and compressed; id 7 is not written at all. The
    // three must look alike to the caller.
    entries[5] = {{}, false};
    entries[6] = {{}, true};
    WriteArchives();
    ASSERT_NE(Start(), nullptr);
    std::atomic<int> reads{0};
    win32::SFileHooksForTest hooks;
    // Installed after the start, so the count covers just the loads below.
    hooks.beforeRead = [&](win32::ULONGLONG, win32::DWORD) { reads.fetch_add(1); };
    ASSERT_TRUE(win32::SetFileHooksForTest(GamePath(0).c_str(), hooks));
    // A marker value: a load that returns null must leave the size output as it was.
    std::uint32_t size = 77;
    EXPECT_EQ(LoadFileById(5, Files(), &size), nullptr);
    EXPECT_EQ(LoadFileById(6, Files(), &size), nullptr);
    EXPECT_EQ(LoadFileById(7, Files(), &size), nullptr);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(reads, 0);
}

TEST_F(FileReadManagerTest, RangeReadsTakeTheBytesOfPlainEntriesOnly) {
    entries[20] = {Payload(10000, 20), false};
    entries[21] = {Payload(10000, 21), true};
    WriteArchives();
    ASSERT_NE(Start(), nullptr);
    const std::vector<std::uint8_t>& plain = entries[20].bytes;
    struct SCase {
        std::uint32_t id;
        std::uint64_t offset;
        std::uint64_t size;
        bool reads;
    };
    // The end of the range may touch the entry's 10000 bytes but not pass them: 9999 + 1 and 10000
    // + 0 are accepted, 9999 + 2 is not, and offset 10001 fails even for no bytes. The read from
    // 4095 starts on the last byte of a block and runs to 7095, across two block boundaries. A
    // compressed entry is refused even for a range that lies inside it.
    const SCase cases[] = {{20, 0, 10000, true},   {20, 4095, 3000, true}, {20, 9999, 1, true},
                           {20, 10000, 0, true},   {20, 9999, 2, false},   {20, 10001, 0, false},
                           {21, 0, 10, false},     {22, 0, 1, false},      {17403, 0, 1, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " at " << c.offset << " size " << c.size);
        // The extra byte is a guard that reveals a write past the requested size.
        std::vector<std::uint8_t> out(c.size + 1, 0xAA);
        EXPECT_EQ(ReadFileRangeById(c.id, out.data(), c.offset, c.size), c.reads);
        if (!c.reads) continue;
        EXPECT_EQ(std::memcmp(out.data(), plain.data() + c.offset, c.size), 0);
        EXPECT_EQ(out[c.size], 0xAA);
    }
}

// ---- batches ------------------------------------------------------------------------------------------

TEST_F(FileReadManagerTest, BatchRunsOnlyAfterKickInPositionOrder) {
    for (std::uint32_t id : {20u, 21u, 22u, 23u}) entries[id] = {Payload(3000 + id, id), id == 22};
    WriteArchives();
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    // The hook can run on the read thread while the test looks at the list.
    std::mutex mutex;
    std::vector<win32::ULONGLONG> offsets;
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&](win32::ULONGLONG offset, win32::DWORD) {
        std::lock_guard<std::mutex> guard(mutex);
        offsets.push_back(offset);
    };
    ASSERT_TRUE(win32::SetFileHooksForTest(GamePath(0).c_str(), hooks));

    // Holds requests back, so that all five are queued before sorting and reading begin.
    manager->SetRunAtOnce(false);
    // Id 21 twice: requests for the same position keep their order.
    const std::uint32_t queued[] = {23, 21, 20, 22, 21};
    std::vector<std::vector<std::uint8_t>> buffers(std::size(queued));
    for (std::size_t i = 0; i < std::size(queued); ++i) {
        const std::uint32_t id = queued[i];
        const bool compressed = manager->IsCompressed(id);
        // The destination must hold the unpacked bytes, so a compressed entry is sized by its
        // unpacked length and a plain one by its stored length.
        const std::uint32_t size = compressed ? manager->GetUnpackedSize(id) : manager->GetStoredSize(id);
        buffers[i].assign(size, 0);
        ASSERT_TRUE(manager->QueueRead(id, buffers[i].data(), 0, size, nullptr, nullptr, compressed));
    }
    // Nothing woke the read thread yet.
    EXPECT_EQ(manager->GetRequestCount(), 5);
    {
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_TRUE(offsets.empty());
    }
    manager->Kick();
    // Kick also ends the holding, so a later request would run without another kick.
    EXPECT_TRUE(manager->IsRunAtOnce());
    // Sorted by position the ids are 20, 21, 21, 22, 23, which were queued at indices 2, 1, 4, 3,
    // 0. The two requests for 21 keep index 1 before index 4.
    const std::uint8_t* const order[] = {buffers[2].data(), buffers[1].data(), buffers[4].data(),
                                         buffers[3].data(), buffers[0].data()};
    // Requests stay readable in their slots until they are collected, even once they have run.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(manager->GetRequest(i).destination, order[i]) << i;
    // Starts as true, so the call has to write the result itself.
    bool failed = true;
    ASSERT_TRUE(manager->CollectReads(&failed, true));
    EXPECT_FALSE(failed);
    EXPECT_EQ(manager->GetRequestCount(), 0);
    // The list is read without the lock because the collect above waited for the batch to finish.
    // Equal offsets from the two reads of id 21 still count as sorted.
    EXPECT_TRUE(std::is_sorted(offsets.begin(), offsets.end()));
    EXPECT_EQ(offsets.size(), 5u);
    for (std::size_t i = 0; i < std::size(queued); ++i) EXPECT_EQ(buffers[i], entries[queued[i]].bytes) << i;
}

TEST_F(FileReadManagerTest, QueueHolds128Requests) {
    entries[1] = {Payload(10, 1), false};
    WriteArchives();
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    manager->SetRunAtOnce(false);
    // The requests share one buffer and write the same ten bytes, since just their number matters
    // here.
    std::uint8_t buffer[16];
    for (int i = 0; i < CFileReadManager::kMaxRequests; ++i) {
        ASSERT_TRUE(manager->QueueRead(1, buffer, 0, 10, nullptr, nullptr, false)) << i;
    }
    EXPECT_FALSE(manager->QueueRead(1, buffer, 0, 10, nullptr, nullptr, false));
    // Loose files share the queue with archive reads, so they are refused as well once it is full.
    EXPECT_FALSE(manager->QueueLooseRead("x.bin", buffer, 0, 10, nullptr, false));
    manager->Kick();
    bool failed = true;
    EXPECT_TRUE(manager->CollectReads(&failed, true));
    EXPECT_FALSE(failed);
}

// A native read fault puts the archive in the failed state: the batch ends there, the game is told to
// quit, and the buffers of the failed and later requests go back to their allocator.
TEST_F(FileReadManagerTest, FailedReadEndsTheBatchAndReturnsTheLaterBuffers) {
    for (std::uint32_t id : {30u, 31u, 32u}) entries[id] = {Payload(5000, id), false};
    WriteArchives();
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    // Built from the same entries as the file on disk, so block positions can be looked up in
    // memory.
    const std::vector<std::uint8_t> image = content::BuildArchiveImage(0, entries);
    std::uint64_t block = 0;
    std::memcpy(&block, image.data() + EntryAt(0, 31), 8);
    win32::SFileHooksForTest hooks;
    // A byte offset in the archive: the read of 30 lies before it and succeeds, while 31 is the
    // first to fail.
    hooks.failReadsFrom = block * 2048;
    ASSERT_TRUE(win32::SetFileHooksForTest(GamePath(0).c_str(), hooks));

    manager->SetRunAtOnce(false);
    void* buffers[3];
    for (std::uint32_t id : {30u, 31u, 32u}) {
        // 5000 bytes padded to three blocks. Passing the pool to QueueRead lets the manager free
        // the buffer if the request does not succeed.
        buffers[id - 30] = Files()->AllocateAligned(6144, 16, &kGameAllocInfo);
        ASSERT_TRUE(manager->QueueRead(id, buffers[id - 30], 0, 5000, Files(), nullptr, false));
    }
    manager->Kick();
    bool failed = false;
    ASSERT_TRUE(manager->CollectReads(&failed, true));
    EXPECT_TRUE(failed);
    // Called once for the batch, although two of its requests did not complete.
    EXPECT_EQ(g_quitCalls, 1);
    EXPECT_EQ(manager->GetLastFailure().fileId, 31);
    // The buffer of 30 is still the test's to free; those of 31 and 32 are gone already.
    EXPECT_EQ(Files()->CountUsedBlocks(), 1);
    EXPECT_EQ(std::memcmp(buffers[0], entries[30].bytes.data(), 5000), 0);
    Files()->Free(buffers[0]);
}

// ---- bad archives -------------------------------------------------------------------------------------

TEST_F(FileReadManagerTest, ForeignOrMissingArchiveFailsTheStartAndUndoesIt) {
    const std::uint32_t wrongMagic = 73301;
    const std::uint32_t wrongBlock = 4096;
    const char* const notAnArchive =
        ": not an archive: its header does not begin with 73300 and block size 2048";
    // An archive of -1 removes the whole folder, and a null word removes the file instead of
    // patching it.
    const struct {
        const char* name;
        int archive;
        std::uint64_t at;
        const std::uint32_t* word;
        std::string why;
    } cases[] = {
        {"missing C", 2, 0, nullptr, "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.C: no such file"},
        {"first word of A", 0, 0, &wrongMagic,
         std::string("LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A") + notAnArchive},
        {"block size of D", 3, 8, &wrongBlock,
         std::string("LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D") + notAnArchive},
        {"no folder", -1, 0, nullptr, "LINKDATA_DX9/ is missing from the working folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh at each turn, which repairs what the case before removed or changed.
        WriteArchives();
        if (c.archive < 0) {
            fs::remove_all(kArchiveFolder);
        } else if (c.word == nullptr) {
            fs::remove(ArchivePath(c.archive));
        } else {
            Patch(c.archive, c.at, c.word, 4);
        }
        // Bytes in use are compared around the failed call, so anything left allocated in the pool
        // would show.
        const std::int32_t before = GetPool(1)->BytesInUse();
        EXPECT_EQ(CreateFileReadManager(GetPool(1)), nullptr);
        EXPECT_EQ(GetFileReadManager(), nullptr);
        EXPECT_EQ(GetPool(1)->BytesInUse(), before);
        EXPECT_EQ(GetFileReadStartFailure(), c.why);
    }
    WriteArchives();
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    // A successful start clears the reason that the last failure left.
    EXPECT_EQ(GetFileReadStartFailure(), "");
}

// What the archives show to be damaged, for the report of a start-up that failed on its data.
TEST_F(FileReadManagerTest, DamageNamesTheArchiveTheFileAndWhy) {
    entries[30] = {Payload(5000, 30), false};
    entries[14594] = {Payload(100, 1), false};
    // Archive 0 has a 49152-byte header and file 30 is its first data, so a cut at 49152 + 100
    // leaves 100 of its 5000 bytes. A cut at 1000 bytes falls inside the header of archive 3.
    const struct {
        const char* name;
        int archive;
        std::uint64_t size;  // 0: left whole
        const char* said;
    } cases[] = {
        {"whole", 0, 0, ""},
        {"D cut inside its header", 3, 1000,
         "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.D: damaged: its 1000 bytes end inside its 45056-byte header"},
        {"A cut inside file 30", 0, 49152 + 100,
         "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A: damaged: file 30 lies past the archive's end at byte 49252"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteArchives();
        if (c.size != 0) fs::resize_file(ArchivePath(c.archive), c.size);
        CFileReadManager* manager = Start();
        // A truncated archive does not stop the start; the damage is reported when asked for.
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->DescribeDamage(), c.said);
        // Without the release the next turn would be handed this same manager and not see the new
        // files.
        ReleaseFileReadManager();
    }

    // A file whose data does not inflate shows through the read that failed.
    entries[30] = {Payload(70000, 30), true};
    WriteArchives();
    const std::vector<std::uint8_t> image = content::BuildArchiveImage(0, entries);
    std::uint64_t block = 0;
    std::memcpy(&block, image.data() + EntryAt(0, 30), 8);
    const std::uint32_t garbage = 0xFFFFFFFFu;
    // The compressed data starts with two 4-byte words, so offset 8 is where the first chunk
    // begins.
    Patch(0, block * 2048 + 8, &garbage, 4);
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    // Position and size still fit the archive, so nothing shows until the load below fails.
    EXPECT_EQ(manager->DescribeDamage(), "");
    EXPECT_EQ(LoadFileById(30, Files()), nullptr);
    EXPECT_EQ(manager->DescribeDamage(),
              "LINKDATA_DX9/LINKDATA_EU_OS_EUNA.A: file 30: its data does not read or inflate");
}

TEST_F(FileReadManagerTest, ShortHeaderLeavesTheEntriesItLacksMissing) {
    entries[14594] = {Payload(100, 1), false};
    entries[14600] = {Payload(100, 2), false};
    WriteArchives();
    // The header of D now ends inside the entry of 14596.
    fs::resize_file(ArchivePath(3), 16 + 2 * 16 + 8);
    // The header buffers will reuse this memory: what the file lacks must not show through.
    void* dirty = GetPool(1)->Allocate(1 << 20, &kGameAllocInfo);
    // If the part of the header that was not read stayed unset, 0x5A bytes would turn up as the
    // size of 14600.
    std::memset(dirty, 0x5A, 1 << 20);
    GetPool(1)->Free(dirty);
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetStoredSize(14594), 100u);
    // Its entry would start at 16 + 6 * 16 = 112, beyond the 56 bytes that are left, so the size
    // reads as zero.
    EXPECT_EQ(manager->GetStoredSize(14600), 0u);
    EXPECT_EQ(LoadFileById(14600, Files()), nullptr);
    // The data of 14594 went with the rest of the file.
    EXPECT_EQ(LoadFileById(14594, Files()), nullptr);
    // The entry of 14594 survived the cut, so its read is attempted and comes back short.
    EXPECT_EQ(manager->GetLastFailure().code, zuno::kFileErrorShortRead);
    EXPECT_EQ(Files()->CountUsedBlocks(), 0);
}

TEST_F(FileReadManagerTest, EntryBeyondItsArchiveFailsTheRequestOnly) {
    entries[40] = {Payload(4000, 40), false};
    entries[41] = {Payload(4000, 41), false};
    entries[42] = {Payload(100, 42), false};
    // A block index of 0 keeps the real one, and a code of 0 leaves the failure record unchecked.
    // Block 2^53 times 2048 is 2^64, which wraps to 0 in 64 bits and would point at the archive's
    // start. Padding 0xFFFFFFFF by 2047 wraps in 32 bits to 2046, which rounds down to no blocks
    // at all.
    const struct {
        const char* name;
        std::uint64_t blockIndex;
        std::uint32_t storedSize;
        std::int32_t code;
    } cases[] = {
        {"data cut short", 0, 9000, zuno::kFileErrorShortRead},
        {"blocks past the end", 1000, 4000, zuno::kFileErrorShortRead},
        {"position past any seek", std::uint64_t{1} << 53, 4000, 0},
        {"size that cannot be padded", 0, 0xFFFFFFFFu, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteArchives();
        const std::vector<std::uint8_t> image = content::BuildArchiveImage(0, entries);
        std::uint64_t block = 0;
        std::memcpy(&block, image.data() + EntryAt(0, 41), 8);
        const std::uint64_t blockIndex = c.blockIndex != 0 ? c.blockIndex : block;
        Patch(0, EntryAt(0, 41), &blockIndex, 8);
        Patch(0, EntryAt(0, 41) + 8, &c.storedSize, 4);
        // The archive ends with entry 41's data.
        fs::resize_file(ArchivePath(0), block * 2048 + 4000);
        ASSERT_NE(Start(), nullptr);
        EXPECT_EQ(LoadFileById(41, Files()), nullptr);
        if (c.code != 0) {
            EXPECT_EQ(GetFileReadManager()->GetLastFailure().code, c.code);
            EXPECT_EQ(GetFileReadManager()->GetLastFailure().fileId, 41);
        }
        EXPECT_EQ(Files()->CountUsedBlocks(), 0);
        // The neighbouring entry still loads, so one bad entry does not put the archive in a
        // failed state.
        ExpectLoads(40);
        // Unlike a native read fault, a bad entry does not ask the game to quit.
        EXPECT_EQ(g_quitCalls, 0);
        ReleaseFileReadManager();
    }
}

TEST_F(FileReadManagerTest, CorruptCompressedEntryFailsAndTheNextLoadWorks) {
    entries[50] = {Payload(70000, 50), true};
    entries[51] = {Payload(40000, 51), true};
    WriteArchives();
    const std::vector<std::uint8_t> image = content::BuildArchiveImage(0, entries);
    std::uint64_t block = 0;
    std::memcpy(&block, image.data() + EntryAt(0, 50), 8);
    // Inside the second chunk of entry 50.
    std::uint32_t firstChunk = 0;
    // The second word of the compressed data is the length of the first chunk, which is needed to
    // step over it.
    std::memcpy(&firstChunk, image.data() + block * 2048 + 4, 4);
    const std::uint8_t junk[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    // Skips the two leading words, the first chunk and the next length word, then lands 20 bytes
    // into the second chunk. The first chunk stays intact, so the failure comes after part of the
    // output has been produced.
    Patch(0, block * 2048 + 8 + firstChunk + 4 + 20, junk, sizeof(junk));
    ASSERT_NE(Start(), nullptr);
    EXPECT_EQ(LoadFileById(50, Files()), nullptr);
    EXPECT_EQ(GetFileReadManager()->GetLastFailure().fileId, 50);
    EXPECT_EQ(Files()->CountUsedBlocks(), 0);
    // Another compressed entry must load correctly after the broken one, with nothing carried
    // over.
    ExpectLoads(51);
}

// ---- loose files --------------------------------------------------------------------------------------

TEST_F(FileReadManagerTest, LooseFilesArePlainOrCompressedByName) {
    // The map is empty here, but the manager does not start without its archives.
    WriteArchives();
    const std::vector<std::uint8_t> plain = Payload(10000, 60);
    const std::vector<std::uint8_t> packed = Payload(50000, 61);
    fs::create_directories("FILE_DX9");
    {
        std::ofstream("FILE_DX9/plain.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(plain.data()), static_cast<std::streamsize>(plain.size()));
        const std::vector<std::uint8_t> image = content::WriteCompressedImage(packed);
        std::ofstream("FILE_DX9/x.zl_", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(GetLooseFileSize("FILE_DX9/plain.bin"), plain.size());
    EXPECT_EQ(GetLooseFileSize("FILE_DX9/missing.bin"), 0u);

    std::vector<std::uint8_t> out(packed.size());
    // No compressed flag is passed; the name ending in .zl_ is what selects unpacking.
    ASSERT_TRUE(manager->LoadLooseFile("FILE_DX9/x.zl_", out.data(), 0, out.size(), nullptr));
    EXPECT_EQ(out, packed);
    // The mount name and the plain relative path reach the same folder. Offset 100 shows that part
    // of a loose file can be read.
    ASSERT_TRUE(manager->LoadLooseFile("DATA:/FILE_DX9/plain.bin", out.data(), 100, 900, nullptr));
    EXPECT_EQ(std::memcmp(out.data(), plain.data() + 100, 900), 0);

    // Given to the request together with its pool, so after a failure the test must not free it
    // again.
    void* buffer = Files()->Allocate(100, &kGameAllocInfo);
    EXPECT_FALSE(manager->LoadLooseFile("FILE_DX9/missing.bin", buffer, 0, 100, Files()));
    // The failed request handed its buffer back.
    EXPECT_EQ(Files()->CountUsedBlocks(), 0);
    EXPECT_EQ(g_quitCalls, 0);
}

// ---- abort and concurrency ----------------------------------------------------------------------------

TEST_F(FileReadManagerTest, AbortCancelsTheRunningReadAndTheArchiveStaysUsable) {
    // Large enough to be read in several chunks, so there is something left to cancel after the
    // first.
    entries[70] = {Payload(600000, 70), false};
    WriteArchives();
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    zuno::CFileSystem* fileSystem = system->GetFileSystem();
    CEventHolder* arrived = CreateEventHolder(GetPool(1), false);
    CEventHolder* release = CreateEventHolder(GetPool(1), false);
    std::atomic<bool> hold{true};
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&](win32::ULONGLONG, win32::DWORD) {
        // The exchange lets just the first read stop here; the load at the end of the test passes
        // straight through.
        if (!hold.exchange(false)) return;
        arrived->Set();
        win32::WaitForSingleObject(release->Get(), kBound);
    };
    ASSERT_TRUE(win32::SetFileHooksForTest(GamePath(0).c_str(), hooks));

    // Starts as a non-null value, so the null checked later must come from the load.
    void* result = reinterpret_cast<void*>(1);
    std::thread loader([&] { result = LoadFileById(70, Files()); });
    // The first chunk of the entry is being read.
    ASSERT_EQ(win32::WaitForSingleObject(arrived->Get(), kBound), win32::WAIT_OBJECT_0);
    EXPECT_TRUE(manager->IsBusy());
    // Taken while the request is still running, to follow the state of the archive's file handle.
    const std::uint64_t archive = manager->GetRequest(0).fileHandle;
    // Runs on its own thread: should the call wait for the held read, this thread is still free to
    // release it.
    std::thread aborter([&] { manager->RequestAbort(); });
    // The cancel reached the file system: the read stops after its current chunk.
    bool cancelling = false;
    // Gives up after a fixed number of tries, so a cancel that does not arrive fails the check
    // instead of looping forever.
    for (int i = 0; i < 100000 && !cancelling; ++i) {
        cancelling = fileSystem->GetState(archive) == zuno::kFileStateCancelling;
        if (!cancelling) std::this_thread::yield();
    }
    EXPECT_TRUE(cancelling);
    // Released only after the cancel was looked for; earlier, the read could finish before the
    // abort reached it.
    release->Set();
    aborter.join();
    loader.join();
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(manager->GetLastFailure().code, zuno::kFileErrorCancelled);
    // The aborted load used up the request, so the next load is not affected.
    EXPECT_FALSE(manager->IsAbortRequested());
    EXPECT_FALSE(manager->IsBusy());
    EXPECT_EQ(g_quitCalls, 0);
    EXPECT_EQ(Files()->CountUsedBlocks(), 0);
    ExpectLoads(70);
    // Both threads have been joined by now, so nothing waits on the events any more.
    arrived->Destroy(GetPool(1));
    release->Destroy(GetPool(1));
}

// An abort asked for between operations fails the next one.
TEST_F(FileReadManagerTest, AbortBetweenReadsFailsTheNextRequest) {
    entries[71] = {Payload(3000, 71), true};
    WriteArchives();
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    // No read is running, so the request stays pending until the next load takes it.
    manager->RequestAbort();
    EXPECT_TRUE(manager->IsAbortRequested());
    EXPECT_EQ(LoadFileById(71, Files()), nullptr);
    EXPECT_EQ(manager->GetLastFailure().code, zuno::kFileErrorCancelled);
    // One abort fails one load: the flag is down again and the same id loads right after.
    EXPECT_FALSE(manager->IsAbortRequested());
    ExpectLoads(71);
    EXPECT_EQ(g_quitCalls, 0);
}

TEST_F(FileReadManagerTest, ThreeThreadsLoadMixedEntriesByteForByte) {
    std::vector<std::uint32_t> ids;
    for (std::uint32_t i = 0; i < 200; ++i) {
        // The largest product is 199 * 87 = 17313, still below 17403, so the 200 ids are distinct
        // and spread over the four archives.
        const std::uint32_t id = i * 87 % 17403;
        ids.push_back(id);
        // The added 1 rules out empty entries, which would load as null. Every tenth size may
        // reach 90000: i = 10 gives 79191, while i = 1 gives 7920.
        const std::size_t size = 1 + (i * 7919) % (i % 10 == 0 ? 90000 : 9000);
        entries[id] = {Payload(size, id), i % 2 == 0};
    }
    WriteArchives();
    ASSERT_NE(Start(), nullptr);
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&, t] {
            for (std::size_t n = 0; n < ids.size(); ++n) {
                // The threads step by 1, 3 and 5 from positions 0, 67 and 134, wrapping at 200. At
                // the same step no two of them ask for the same entry.
                const std::uint32_t id = ids[(n * (2 * t + 1) + 67 * t) % ids.size()];
                std::uint32_t size = 0;
                void* buffer = LoadFileById(id, Files(), &size);
                // Lookup through at() inserts nothing, so the threads can share the map without a
                // lock.
                const std::vector<std::uint8_t>& expected = entries.at(id).bytes;
                if (buffer == nullptr || size != expected.size() ||
                    std::memcmp(buffer, expected.data(), size) != 0) {
                    // Threads only count; the check itself runs on the test's thread after the
                    // joins.
                    mismatches.fetch_add(1);
                }
                if (buffer != nullptr) Files()->Free(buffer);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(Files()->CountUsedBlocks(), 0);
}

// ---- sample content -----------------------------------------------------------------------------------

TEST_F(FileReadManagerTest, SampleContentStartsTheManager) {
    ASSERT_TRUE(content::WriteSampleContent(folder.string()));
    CFileReadManager* manager = Start();
    ASSERT_NE(manager, nullptr);
    // A second create returns the manager that exists already instead of building another.
    EXPECT_EQ(CreateFileReadManager(GetPool(1)), manager);
    // Pool 6 is the default for loaded files even though the manager was created from pool 1.
    EXPECT_EQ(manager->GetDefaultAllocator(), GetPool(6));
}

}  // namespace
