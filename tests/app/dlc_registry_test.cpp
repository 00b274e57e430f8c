/*
 * Checks the registry of add-on package files and the two ways of reading them: by byte range or
 * directory through the registry, and by entry through a package object. Each test writes small
 * package files, lets Scan or AddPackage register them, and compares kinds, numbers, flags and
 * bytes read. A file is known by its kind and the first number in its name, and later reads look
 * it up by these. The registry is a single shared object, so tests that need a fresh one release
 * and create it again. Pool usage before and after shows that failed and released work leaves
 * nothing behind.
 */
#include "app/dlc_registry.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/archive_format.h"
#include "app/content_package.h"
#include "app/content_package_format.h"
#include "app/event_holder.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "engine/core/memory_allocator.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/content_package_writer.h"

namespace {

// Rising values let a read prove where it came from: with first = 0 the byte at offset 40 is 40.
// Values wrap after 255, so in longer data they repeat.
std::vector<std::uint8_t> Bytes(std::uint32_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(first + i);
    return bytes;
}

// A file read manager over empty archives, an empty registry, and package files written by the test.
class DlcRegistryTest : public CArchiveFixture {
protected:
    DlcRegistryTest() : CArchiveFixture("dlc_") {}

    void SetUp() override {
        CArchiveFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it is checked here
        // before anything is built on it.
        if (HasFatalFailure()) return;
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, {}));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        registry = GetDlcRegistry();
    }

    void TearDown() override {
        // The content reader points at the registry, so it goes first. Either may be gone already
        // when a test has released it, and releasing it again does nothing.
        ReleaseContentReader();
        ReleaseDlcRegistry();
        CArchiveFixture::TearDown();
    }

    // Scan looks in the default folder; files put elsewhere are registered only by passing their
    // path to AddPackage.
    void WritePackage(const std::string& name, const std::vector<std::uint8_t>& image,
                      const std::string& where = kContentPackageFolder) {
        ASSERT_TRUE(content::WriteContentPackage(where, name, image));
    }

    // Borrowed from the shared instance. It dangles after ReleaseDlcRegistry, so a test that makes
    // a new registry has to fetch it again.
    CDlcRegistry* registry = nullptr;
};

TEST_F(DlcRegistryTest, WithoutThePackageFolderNothingRegisters) {
    // A missing folder is not an error: the scan still reports success and sets its flag, and -1
    // stands for no costume package.
    EXPECT_EQ(registry->Scan(), 1);
    EXPECT_EQ(registry->GetPackageCount(), 0);
    EXPECT_EQ(registry->flags, kDlcFlagScanned);
    EXPECT_EQ(registry->newestCostumePackage, -1);
}

TEST_F(DlcRegistryTest, ScanRegistersTheListedFilesInListOrder) {
    WritePackage("SCENARIO_DLC_004.bin", Bytes(10, 0));
    WritePackage("COS_003_039_003_273.bin", Bytes(300, 0));
    WritePackage("COS_099_001_001_001.bin", Bytes(10, 0));  // not one of the listed names
    ASSERT_EQ(registry->Scan(), 1);
    ASSERT_EQ(registry->GetPackageCount(), 2);

    // The scenario file was written first, yet the costume comes first: the order follows the
    // registry's list of names and not the order of writing.
    const CDlcPackage* costume = registry->GetPackage(0);
    EXPECT_STREQ(costume->path, "FILE_DX9/DLC/EFIGS/COS_003_039_003_273.bin");
    EXPECT_EQ(costume->kind, kDlcKindCostume);
    EXPECT_EQ(costume->fileSize, 300u);
    const std::int32_t costumeNumbers[] = {3, 39, 3, 273};
    for (int n = 0; n < 4; ++n) EXPECT_EQ(costume->numbers[n], costumeNumbers[n]) << n;

    const CDlcPackage* scenario = registry->GetPackage(1);
    EXPECT_EQ(scenario->kind, kDlcKindScenario);
    const std::int32_t scenarioNumbers[] = {4, 0, 0, 0};
    for (int n = 0; n < 4; ++n) EXPECT_EQ(scenario->numbers[n], scenarioNumbers[n]) << n;

    EXPECT_EQ(registry->flags, kDlcFlagCostume | kDlcFlagScenario | kDlcFlagScanned);
    EXPECT_EQ(registry->IsRegistered(kDlcKindCostume, 3), 1);
    EXPECT_EQ(registry->IsRegistered(kDlcKindScenario, 4), 1);
    // Costume 3 is registered, but the kind is part of the lookup, so scenario 3 is still absent.
    // In the same way, scenario 4 does not answer for costume 4 below.
    EXPECT_EQ(registry->IsRegistered(kDlcKindScenario, 3), 0);
    EXPECT_EQ(registry->FindCostumePackage(3), costume);
    EXPECT_EQ(registry->FindCostumePackage(4), nullptr);
}

TEST_F(DlcRegistryTest, TheNameGivesKindNumbersAndFlag) {
    struct SCase {
        const char* name;
        std::int32_t kind;
        std::int32_t numbers[4];
        std::uint32_t flag;
    };
    // Prefix and digits decide everything, and the extension may be missing. RIG_012_345 keeps
    // only its first number and raises the costume flag. A name with an unknown prefix is still
    // added, but with no kind, number or flag.
    const SCase cases[] = {
        {"UNL_007.bin", kDlcKindUnlock, {7, 0, 0, 0}, kDlcFlagUnlock},
        {"RIG_012_345.bin", kDlcKindExtra, {12, 0, 0, 0}, kDlcFlagCostume},
        {"COS_021_022", kDlcKindCostume, {21, 22, 0, 0}, kDlcFlagCostume},  // numbers past the end stay 0
        {"COS_02x_1", kDlcKindCostume, {2, 0, 0, 0}, kDlcFlagCostume},      // digits up to the first other
        {"SCENARIO_DLC_", kDlcKindScenario, {0, 0, 0, 0}, kDlcFlagScenario},
        {"PATCH_001.bin", kDlcKindNone, {0, 0, 0, 0}, 0},
    };
    for (const SCase& c : cases) {
        // Each name gets a fresh registry, so that package 0 and the flags come from that name
        // alone.
        ReleaseDlcRegistry();
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        registry = GetDlcRegistry();
        WritePackage(c.name, Bytes(4, 0), "FILE_DX9/OTHER");
        ASSERT_EQ(registry->AddPackage((std::string("FILE_DX9/OTHER/") + c.name).c_str()), 1) << c.name;
        const CDlcPackage* package = registry->GetPackage(0);
        EXPECT_EQ(package->kind, c.kind) << c.name;
        for (int n = 0; n < 4; ++n) EXPECT_EQ(package->numbers[n], c.numbers[n]) << c.name << " number " << n;
        // The scanned flag is absent because AddPackage was called directly, without a scan.
        EXPECT_EQ(registry->flags, c.flag) << c.name;
    }
}

TEST_F(DlcRegistryTest, ASecondPackageOfTheSameKindAndNumberIsDiscarded) {
    WritePackage("COS_003_039_003_273.bin", Bytes(8, 0));
    // Only the first number, 3, matches the file above; the others differ. That is enough to count
    // as the same package.
    WritePackage("COS_003_001_001_001.bin", Bytes(16, 0), "FILE_DX9/COPY");
    ASSERT_EQ(registry->Scan(), 1);
    const std::int32_t before = GetPool(1)->BytesInUse();
    EXPECT_EQ(registry->AddPackage("FILE_DX9/COPY/COS_003_001_001_001.bin"), 0);
    EXPECT_EQ(registry->GetPackageCount(), 1);
    // The second number is still 39, so the package registered first stays and the newcomer is
    // dropped.
    EXPECT_EQ(registry->GetPackage(0)->numbers[1], 39);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before) << "the discarded package is freed";
}

TEST_F(DlcRegistryTest, AFileThatDoesNotOpenAddsNothing) {
    const std::int32_t before = GetPool(1)->BytesInUse();
    // This name was not written to disk, so the call must fail and leave both the list and the
    // pool as they were.
    EXPECT_EQ(registry->AddPackage("FILE_DX9/DLC/EFIGS/COS_000_037_003_272.bin"), 0);
    EXPECT_EQ(registry->GetPackageCount(), 0);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
}

TEST_F(DlcRegistryTest, ReleaseFreesEveryPackage) {
    // The fixture's own registry goes first, so that the baseline is the pool without any registry
    // and the final comparison also covers the registry object.
    ReleaseDlcRegistry();
    const std::int32_t before = GetPool(1)->BytesInUse();
    WritePackage("COS_000_037_003_272.bin", Bytes(8, 0));
    WritePackage("SCENARIO_DLC_009.bin", Bytes(8, 0));
    ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
    ASSERT_EQ(GetDlcRegistry()->Scan(), 1);
    ASSERT_EQ(GetDlcRegistry()->GetPackageCount(), 2);
    ReleaseDlcRegistry();
    EXPECT_EQ(GetDlcRegistry(), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
}

TEST_F(DlcRegistryTest, LoadPackageFileReadsARangeOrTheWholeFile) {
    WritePackage("COS_005_010_004_276.bin", Bytes(100, 0));
    ASSERT_EQ(registry->Scan(), 1);
    zuno::IMemoryAllocator* pool = GetPool(6);
    const std::int32_t before = pool->BytesInUse();

    struct SCase {
        std::int32_t kind;
        std::int32_t number;
        std::uint64_t offset;
        std::uint64_t size;
        std::uint32_t expectedSize;  // 0: no data
    };
    // Offset 0 with size 0 asks for the whole file, while size 0 at another offset gives nothing.
    // In the 100-byte file 90 + 10 just fits and 90 + 11 is one too many. The last two rows name a
    // number and a kind that are not registered.
    const SCase cases[] = {
        {kDlcKindCostume, 5, 10, 20, 20}, {kDlcKindCostume, 5, 0, 0, 100}, {kDlcKindCostume, 5, 90, 10, 10},
        {kDlcKindCostume, 5, 90, 11, 0},  {kDlcKindCostume, 5, 10, 0, 0},  {kDlcKindCostume, 5, 200, 4, 0},
        {kDlcKindCostume, 6, 0, 4, 0},    {kDlcKindScenario, 5, 0, 4, 0},
    };
    for (const SCase& c : cases) {
        std::uint32_t size = 0;
        auto* data = static_cast<std::uint8_t*>(
            registry->LoadPackageFile(c.kind, c.number, pool, c.offset, c.size, &size));
        if (c.expectedSize == 0) {
            EXPECT_EQ(data, nullptr) << c.offset << "+" << c.size;
            continue;
        }
        ASSERT_NE(data, nullptr) << c.offset << "+" << c.size;
        EXPECT_EQ(size, c.expectedSize);
        EXPECT_EQ(data[0], c.offset);
        // Byte values equal their offsets here, so checking both ends proves the range: 20 bytes
        // from offset 10 start with 10 and end with 29.
        EXPECT_EQ(data[size - 1], c.offset + size - 1);
        // The caller owns the returned buffer and gives it back to the pool it passed in.
        pool->Free(data);
    }
    EXPECT_EQ(pool->BytesInUse(), before) << "failed reads free their buffers";
}

// The directory's words 1 and 3 name the resource's offset and size.
TEST_F(DlcRegistryTest, LoadPackageResourceReadsTheRangeItsDirectoryNames) {
    zuno::IMemoryAllocator* pool = GetPool(6);
    const std::int32_t before = pool->BytesInUse();
    struct SCase {
        const char* name;
        std::uint32_t fileBytes;
        std::uint32_t offset;
        std::uint32_t size;
        std::uint32_t expectedSize;  // 0: no data
    };
    const SCase cases[] = {
        {"the named range", 64, 40, 8, 8},
        {"size 0", 64, 40, 0, 0},
        {"a range past the file", 64, 60, 8, 0},
        {"a file shorter than the directory", 12, 4, 4, 0},
    };
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> image = Bytes(c.fileBytes, 0);
        // Words 1 and 3 lie at bytes 4 and 12, so the directory needs 16 bytes. The 12-byte file
        // is left without them, as writing word 3 would run past the vector.
        if (c.fileBytes >= 16) {
            std::memcpy(image.data() + 4, &c.offset, 4);
            std::memcpy(image.data() + 12, &c.size, 4);
        }
        WritePackage("SCENARIO_DLC_003.bin", image);
        // The file keeps its name from case to case, and a package of the same kind and number
        // would be discarded, so each case registers it in a new registry.
        ReleaseDlcRegistry();
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        registry = GetDlcRegistry();
        ASSERT_EQ(registry->Scan(), 1);
        std::uint32_t size = 0;
        // The arguments 1 and 3 are the directory words that hold the offset and the size. The
        // third case names 60 + 8 = 68 bytes in a file of 64 and so gets nothing.
        auto* data =
            static_cast<std::uint8_t*>(registry->LoadPackageResource(kDlcKindScenario, 3, pool, 1, 3, &size));
        if (c.expectedSize == 0) {
            EXPECT_EQ(data, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(data, nullptr) << c.name;
        EXPECT_EQ(size, c.expectedSize) << c.name;
        EXPECT_EQ(data[0], c.offset) << c.name;
        pool->Free(data);
    }
    EXPECT_EQ(pool->BytesInUse(), before) << "the directory and failed reads are freed";
}

class ContentPackageFileTest : public DlcRegistryTest {};

// Opens a costume package by its first number and reads one entry through the table at the start
// of the file. Offsets start at word 4 and sizes at word 36, so entry 9 uses words 4 + 9 = 13 and
// 36 + 9 = 45.
TEST_F(ContentPackageFileTest, EntryNineIsReadWithOffsetWord13AndSizeWord45) {
    content::CContentPackageWriter writer;
    writer.SetRevision(7);
    writer.SetEntry(9, Bytes(24, 50));
    writer.SetEntry(10, Bytes(8, 200));
    WritePackage("COS_003_039_003_273.bin", writer.Image());
    ASSERT_EQ(registry->Scan(), 1);

    CContentPackageFile package;
    ASSERT_EQ(package.Open(GetPool(6), 3), 1);
    EXPECT_EQ(package.GetPackageId(), 3);
    std::uint32_t size = 0;
    auto* entry = static_cast<std::uint8_t*>(package.ReadEntry(GetPool(6), 9, &size));
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(size, 24u);
    EXPECT_EQ(std::memcmp(entry, Bytes(24, 50).data(), 24), 0);
    GetPool(6)->Free(entry);

    // Words 13 and 45 moved to entry 10's bytes: entry 9 follows them.
    writer.OverrideEntryRange(9, 272 + 24, 8);
    WritePackage("COS_003_039_003_273.bin", writer.Image());
    // Opening again without Close must read the table anew, or entry 9 would still give its old 24
    // bytes. Its range now starts at 272 + 24 = 296, where entry 10's 8 bytes begin with 200.
    ASSERT_EQ(package.Open(GetPool(6), 3), 1);
    entry = static_cast<std::uint8_t*>(package.ReadEntry(GetPool(6), 9, &size));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(entry[0], 200);
    GetPool(6)->Free(entry);
}

TEST_F(ContentPackageFileTest, BadEntriesAndPackagesReadNothing) {
    content::CContentPackageWriter writer;
    writer.SetEntry(0, Bytes(16, 0));
    writer.OverrideEntryRange(1, 280, 100);         // past the end of the file
    // In 32 bits 0xFFFFFFF0 + 32 wraps to 16, which would look like an end inside the file, so a
    // range check must not rely on the wrapped sum.
    writer.OverrideEntryRange(2, 0xFFFFFFF0u, 32);  // offset + size past 32 bits
    WritePackage("COS_001_031_001_280.bin", writer.Image());
    WritePackage("SCENARIO_DLC_002.bin", writer.Image());
    WritePackage("COS_002_026_002_278.bin", Bytes(100, 0));  // shorter than the entry table
    ASSERT_EQ(registry->Scan(), 1);
    const std::int32_t before = GetPool(6)->BytesInUse();

    CContentPackageFile package;
    EXPECT_EQ(package.ReadEntry(GetPool(6), 0, nullptr), nullptr) << "not open";
    // Scenario 2 holds a whole image, but Open looks for costume packages only and finds the
    // 100-byte file, which is too short for the 272-byte table.
    EXPECT_EQ(package.Open(GetPool(6), 2), 0) << "no whole entry table";
    EXPECT_EQ(package.Open(GetPool(6), 5), 0) << "not registered";
    ASSERT_EQ(package.Open(GetPool(6), 1), 1);
    // Entries 1 and 2 have the bad ranges set above; 32 is the first index past the table's 32
    // entries.
    for (std::uint32_t index : {1u, 2u, 32u, 1000u}) {
        EXPECT_EQ(package.ReadEntry(GetPool(6), index, nullptr), nullptr) << index;
    }
    package.Close();
    EXPECT_EQ(package.GetPackageId(), -1);
    // The failed opens and reads count here too: none of them may keep a buffer.
    EXPECT_EQ(GetPool(6)->BytesInUse(), before);
}

TEST_F(DlcRegistryTest, TheContentReaderIsMadeOnceAndFreedWhole) {
    const std::int32_t before = GetPool(1)->BytesInUse();
    ASSERT_EQ(CreateContentReader(GetPool(1)), 1);
    CContentReader* reader = GetContentReader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->registry, registry);
    EXPECT_EQ(reader->busy, 0);
    ASSERT_NE(reader->event, nullptr);
    EXPECT_FALSE(reader->event->IsSet());
    // A second call reports success but keeps the existing reader, so pointers fetched earlier
    // stay valid.
    EXPECT_EQ(CreateContentReader(GetPool(1)), 1);
    EXPECT_EQ(GetContentReader(), reader);
    ReleaseContentReader();
    EXPECT_EQ(GetContentReader(), nullptr);
    EXPECT_EQ(GetPool(1)->BytesInUse(), before);
    // With no reader left, another release has to do nothing; TearDown relies on this in the tests
    // that make none.
    ReleaseContentReader();
}

}  // namespace
