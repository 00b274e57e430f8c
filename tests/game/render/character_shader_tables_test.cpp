/*
 * Checks that CCharacterShaderTables fills its five tables from five archive files and stops at
 * the first bad one. Fill puts marker values into a writer, Load writes them out as archives,
 * recreates the file read manager and the tables, and runs the load with pool 8 as temporary
 * memory. The cases then read rows or raw bytes back. Load may be called repeatedly, since it
 * first frees what the previous call made.
 */
#include "game/render/character_shader_tables.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/character_shader_tables_writer.h"
#include "tools/content/sample_system_tables.h"

namespace {

using Layout = SCharacterShaderTablesLayout;

// Carries the writer with the good tables and a list of files to replace in the archives it
// writes.
class CharacterShaderTablesTest : public CArchiveFixture {
protected:
    CharacterShaderTablesTest() : CArchiveFixture("cst_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        Fill();
    }

    void Fill() {
        // Starts from zeroed tables, so rows without a marker read 0 and a loop over cases begins
        // each time from the same content.
        writer = {};
        writer.SetParameterRow(1, {0.1f, 0.2f, 0.3f, 0.0f});
        writer.SetRimColour(31, {1.0f, 0.5f, 0.25f, 1.0f});
        writer.SetColourRow(2, {2.0f, 3.0f, 4.0f, 5.0f});
        writer.tableDFile[0] = 0xEE;  // before table D: never copied
        // Markers on the first and last byte of table D show both that the copy starts at the
        // offset and that it reaches the end.
        writer.tableDFile[Layout::kTableDOffset] = 0xD0;
        writer.tableDFile.back() = 0xD1;
        writer.tableE.back() = 0xE1;
    }

    void TearDown() override {
        // The tables come from pool 1, so they are freed before the base class takes its fixture
        // down.
        FreeCharacterShaderTables();
        CArchiveFixture::TearDown();
    }

    // Returns the tables even when loading failed, so that a case can inspect what was filled. The
    // argument is the result Load must give: 1 for success, 0 for failure.
    CCharacterShaderTables* Load(int expected) {
        FreeCharacterShaderTables();
        ReleaseFileReadManager();
        writer.AddTo(archives);
        // Applied after the writer has added its files, because a replacement must overwrite the
        // good one.
        for (const auto& [id, bytes] : replaced) archives[id] = {bytes};
        EXPECT_TRUE(content::WriteArchives(kArchiveFolder, archives));
        EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        CCharacterShaderTables* tables = CreateCharacterShaderTables(GetPool(1), GetPool(8));
        EXPECT_NE(tables, nullptr);
        if (tables == nullptr) return nullptr;
        // Measured after the tables exist, so only the file images read during loading can change
        // it. The level must return on failure too.
        const std::int32_t before = GetPool(8)->BytesInUse();
        EXPECT_EQ(tables->Load(GetPool(8)), expected);
        // Every file image went back.
        EXPECT_EQ(GetPool(8)->BytesInUse(), before);
        return tables;
    }

    content::CCharacterShaderTablesWriter writer;
    content::ArchiveContent archives;
    // An empty byte vector stands for a missing file.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> replaced;
};

TEST_F(CharacterShaderTablesTest, LoadCopiesTheFiveTablesFromTheirFiles) {
    CCharacterShaderTables* tables = Load(1);
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables, GetCharacterShaderTables());
    EXPECT_EQ(tables->loadingAllocator, GetPool(8));
    const CCharacterShaderTables::SRow* row = tables->GetParameterRow(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::vector<float>({row->x, row->y, row->z, row->w}),
              std::vector<float>({0.1f, 0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(tables->GetRimColour(31)->y, 0.5f);
    EXPECT_EQ(tables->GetColourRow(2)->w, 5.0f);
    // Row 0 was never given a value.
    EXPECT_EQ(tables->GetParameterRow(0)->x, 0.0f);
    EXPECT_EQ(tables->tableD[0], 0xD0);
    EXPECT_EQ(tables->tableD[Layout::kTableDBytes - 1], 0xD1);
    EXPECT_EQ(tables->tableE[Layout::kTableEBytes - 1], 0xE1);
    EXPECT_EQ(tables->failedFileId, 0u);
    // Rows outside the table are no rows.
    EXPECT_EQ(tables->GetParameterRow(32), nullptr);
    EXPECT_EQ(tables->GetRimColour(-1), nullptr);
}

// Files are read in the order 22, 23, 25, 24, 21: the first that is missing or short stops the load, names
// itself, and leaves the tables before it loaded and those after it untouched.
TEST_F(CharacterShaderTablesTest, TheFirstMissingOrShortFileFailsTheLoad) {
    // Sizes one byte below the need sit next to files that are empty, so a length check that is
    // off by one is caught.
    const struct {
        std::uint32_t fileId;
        std::uint32_t size;  // 0: missing
        bool rowsLoaded;     // parameter rows (file 22) were read before it
        bool rimLoaded;
    } cases[] = {
        {22, 0, false, false},
        {22, Layout::kRowTableBytes - 1, false, false},
        {23, 100, true, false},
        {25, 0, true, true},
        {24, Layout::kTableDOffset + Layout::kTableDBytes - 1, true, true},
        {24, 8, true, true},
        {21, Layout::kTableEBytes - 4, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "file " << c.fileId << " of " << c.size << " bytes");
        Fill();
        // The replacement holds only zeros. A marker seen afterwards therefore comes from a file
        // that was read in full.
        replaced = {{c.fileId, std::vector<std::uint8_t>(c.size)}};
        CCharacterShaderTables* tables = Load(0);
        ASSERT_NE(tables, nullptr);
        EXPECT_EQ(tables->failedFileId, c.fileId);
        // For a short file the offset equals its size: 100 bytes of file 23 give 100, and a
        // missing file gives 0.
        EXPECT_EQ(tables->failedOffset, c.size);
        // With file 23 bad, the parameter rows of file 22 are already in, so row 1 has y = 0.2,
        // while rim colour 31 still reads 0.
        EXPECT_EQ(tables->GetParameterRow(1)->y, c.rowsLoaded ? 0.2f : 0.0f);
        EXPECT_EQ(tables->GetRimColour(31)->w, c.rimLoaded ? 1.0f : 0.0f);
        // Table E comes from file 21, the last one read, so it stays zero in every failing case.
        EXPECT_EQ(tables->tableE[Layout::kTableEBytes - 1], 0);
    }
}

// Does not go through the fixture's Load, which would put the writer's markers over the sample
// content.
TEST_F(CharacterShaderTablesTest, TheSampleTreeHoldsTheTables) {
    content::AddSampleSystemTables(archives);
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    CCharacterShaderTables* tables = CreateCharacterShaderTables(GetPool(1), GetPool(8));
    ASSERT_NE(tables, nullptr);
    ASSERT_EQ(tables->Load(GetPool(8)), 1);
    const CCharacterShaderTables::SRow* rows[] = {tables->GetParameterRow(1), tables->GetRimColour(1)};
    EXPECT_EQ(std::vector<float>({rows[0]->x, rows[0]->y, rows[0]->z, rows[0]->w}),
              std::vector<float>({0.1f, 0.2f, 0.3f, 0.0f}));
    EXPECT_EQ(std::vector<float>({rows[1]->x, rows[1]->y, rows[1]->z, rows[1]->w}),
              std::vector<float>({1.0f, 0.0f, 0.0f, 1.0f}));
}

}  // namespace
