/*
 * Checks a table of texture slots whose file ids depend on the application's language. Flags are
 * set for wanted slots, and one Load call then reads those files, empties the unflagged slots and
 * clears the flags. Load and Release treat ownership differently: Load only forgets the pointer in
 * an unflagged slot, while Release gives up a reference. The tests watch reference counts, file
 * buffers and archive reads to hold the table to this.
 */
#include "ui/resources/texture_preload_table.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "engine/core/dx9_tex_context.h"
#include "engine/core/dx9_texture.h"
#include "engine/core/memory_allocator.h"
#include "platform/win32/win32_file.h"
#include "platform/win32/win32_path.h"
#include "tests/support/ui_fixture.h"
#include "tools/content/sample_ui_pictures.h"

namespace {

// The table is global, so slots filled by one test are emptied in TearDown before the next can see
// them.
class TexturePreloadTableTest : public CUiFixture {
protected:
    void TearDown() override {
        table.Release();
        CUiFixture::TearDown();
    }

    // Blocks in use in the allocator that file reads draw on. An equal count before and after a
    // load means each read buffer was returned.
    static std::int32_t FileBlocks() {
        return GetFileReadManager()->GetDefaultAllocator()->CountUsedBlocks();
    }

    CTexturePreloadTable& table = GetTexturePreloadTable();
};

TEST_F(TexturePreloadTableTest, EntriesComeFromTheLanguagesBlock) {
    struct SCase {
        std::uint8_t language;
        std::uint32_t first;
        std::uint32_t last;
    };
    // Each language block has 67 ids, for entries 0 to 66: 4389 + 66 = 4455, and the next block
    // begins at 4456. The value 9 has no block of its own and gets the same ids as language 0.
    const SCase cases[] = {{0, 4389, 4455}, {2, 4456, 4522}, {3, 4523, 4589},
                           {4, 4590, 4656}, {5, 4657, 4723}, {9, 4389, 4455}};
    for (const SCase& c : cases) {
        // GetFileId looks the language up at each call, so changing it here takes effect without
        // reloading anything.
        GetApplication().language = c.language;
        EXPECT_EQ(CTexturePreloadTable::GetFileId(0), c.first) << int{c.language};
        EXPECT_EQ(CTexturePreloadTable::GetFileId(66), c.last) << int{c.language};
    }
}

TEST_F(TexturePreloadTableTest, LoadFillsFlaggedSlotsAndEmptiesTheOthers) {
    content::ArchiveContent files;
    // The first number is the base 2 logarithm of the width, so slot 3 gets a texture 16 wide and
    // slot 66 one 32 wide. The widths later prove which file went where.
    files[4389 + 3] = {content::BuildSamplePictureTexture({{4, 2}}, 0xFFFF)};
    files[4389 + 66] = {content::BuildSamplePictureTexture({{5, 2}}, 0xFFFF), true};
    files[4389 + 20] = {};
    StartFiles(files);
    const std::int32_t blocks = FileBlocks();
    // Slot 10 holds a texture that someone else owns: emptied without losing its reference. Slot 20 is
    // flagged but has no file: it keeps what it held.
    zuno::CDX9TexContext* held = MakeTexture(3, 3);
    zuno::CDX9TexContext* kept = MakeTexture(3, 3);
    table.slots[10] = held;
    table.slots[20] = kept;
    table.flags[3] = 1;
    // Flag values 1 and 2 both ask for a load.
    table.flags[66] = 2;
    table.flags[20] = 1;

    EXPECT_EQ(table.Load(), 1);
    ASSERT_NE(table.slots[3], nullptr);
    ASSERT_NE(table.slots[66], nullptr);
    EXPECT_EQ(table.slots[3]->GetRecord(0)->width, 16);
    EXPECT_EQ(table.slots[66]->GetRecord(0)->width, 32);
    EXPECT_EQ(table.slots[10], nullptr);
    // The count is still the 1 it was created with: had Load released the slot instead of just
    // clearing it, the owner's texture would be gone.
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(table.slots[20], kept);
    // Flags are used up by a load, including that of slot 20, whose file was not there.
    for (std::uint32_t i = 0; i < CTexturePreloadTable::kEntryCount; ++i) EXPECT_EQ(table.flags[i], 0) << i;
    EXPECT_EQ(FileBlocks(), blocks);

    // Release drops the table's references and empties the slots.
    kept->AddRef();
    // With the extra reference kept stands at 2, so it outlives the release and can still be
    // inspected; exactly one reference may go.
    table.Release();
    EXPECT_EQ(kept->GetRefCount(), 1);
    for (const zuno::CDX9TexContext* slot : table.slots) EXPECT_EQ(slot, nullptr);
}

TEST_F(TexturePreloadTableTest, LoadWithNoFlagEmptiesEverySlotAndReadsNothing) {
    StartFiles();
    zuno::CDX9TexContext* held = MakeTexture(3, 3);
    // One texture with a single reference sits in all the slots. If Load released slots as it
    // emptied them, the first would already destroy it.
    for (zuno::CDX9TexContext*& slot : table.slots) slot = held;
    // Atomic, so the count holds even when a read runs on another thread.
    std::atomic<int> reads{0};
    win32::SFileHooksForTest hooks;
    hooks.beforeRead = [&reads](win32::ULONGLONG, win32::DWORD) { ++reads; };
    const std::string archive =
        win32::ToDriveForm((folder / kArchiveFolder / kArchiveLayouts[2].fileName).string());
    // Set only after StartFiles, so reads made while opening the archive are not counted.
    ASSERT_TRUE(win32::SetFileHooksForTest(archive.c_str(), hooks));
    EXPECT_EQ(table.Load(), 1);
    for (const zuno::CDX9TexContext* slot : table.slots) EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(held->GetRefCount(), 1);
    EXPECT_EQ(reads.load(), 0);
}

}  // namespace
