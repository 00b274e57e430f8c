/*
 * Tests the startup loading of downloadable packages, either as a whole through
 * RunStartupContentLoader or one pass at a time. A test calls Load() first, then writes the
 * package images it needs, and checks what reached the registry, the parameter database and the
 * text registry. A pass called directly sees only registered packages, so registry->Scan() or
 * AddPackage() has to come before it. The results sit in state shared through global accessors,
 * which is why tests that loop over cases tear the fixture down and set it up again after each
 * one.
 */
#include "flow/startup_content_loader.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/content_package.h"
#include "app/dlc_registry.h"
#include "app/memory_pools.h"
#include "game/data/content_text_registry.h"
#include "game/data/param_database.h"
#include "flow/state_system_message.h"
#include "tests/support/content_fixture.h"
#include "tools/content/content_package_writer.h"
#include "tools/content/scenario_package_writer.h"

namespace {

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> bytes;
    for (int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
    return bytes;
}

// The three sections differ in length and content, so one stored under another's key shows up in a
// comparison. Names and descriptions are parallel lists in language order: language word 2 picks
// index 1, "Gue", and 5 picks the last, Spanish.
content::SScenarioPackage FiveLanguageScenario() {
    content::SScenarioPackage package;
    package.sections = {Bytes({1, 2, 3, 4, 5}), Bytes({6, 7}), Bytes({8, 9, 10})};
    package.names = {"Ford", "Gue", "Guado", "Furt", "Vado"};
    package.descriptions = {"Hold the ford.", "Tenir le gue.", "Tenere il guado.", "Die Furt halten.",
                            "Defender el vado."};
    return package;
}

// Copies the word with memcpy because the offset need not be aligned for a 32-bit read. Nothing
// checks the range: offset + 4 must not exceed the image size.
std::uint32_t ReadU32(const std::vector<std::uint8_t>& image, std::uint32_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.data() + offset, sizeof(value));
    return value;
}

void PutU32(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint32_t value) {
    std::memcpy(image.data() + offset, &value, sizeof(value));
}

class StartupContentLoaderTest : public CContentFixture {
protected:
    StartupContentLoaderTest() : CContentFixture("scl_") {}

    void TearDown() override {
        // This global outlives the fixture object. Left set, it would stop the loader's steps in
        // whatever test runs next.
        PendingSystemMessage = nullptr;
        CContentFixture::TearDown();
    }

    // An absent key gives an empty vector, the same as a section of size 0 would, so comparisons
    // should expect at least one byte.
    static std::vector<std::uint8_t> Section(const CScenarioSectionTable& table, std::uint32_t key) {
        std::uint32_t size = 0;
        const std::uint8_t* data = table.Find(key, &size);
        if (data == nullptr) return {};
        return {data, data + size};
    }

    SStartupContentLoader loader;
};

TEST_F(StartupContentLoaderTest, WithNoPackagesEveryPassReturnsAtOnceAndTheSleepsMakeTheTime) {
    Load();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunStartupContentLoader(&loader), 1);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Only a lower bound is checked, as a sleep may last longer than asked but the passes
    // themselves add next to nothing.
    EXPECT_GE(elapsed, std::chrono::milliseconds(60));
    EXPECT_EQ(loader.running.load(), 1);
    EXPECT_EQ(loader.done.load(), 1);
    EXPECT_EQ(registry->flags, kDlcFlagScanned);
    EXPECT_EQ(registry->newestCostumePackage, -1);
    EXPECT_EQ(GetContentReader(), nullptr);
    EXPECT_EQ(GetParamDatabase()->scenarioTable.GetCount(), 0);
}

TEST_F(StartupContentLoaderTest, AScenarioPackageGivesItsSectionsAndTheCurrentLanguagesTexts) {
    Load();
    GetApplication().language = 2;  // French
    WritePackage("SCENARIO_DLC_004.bin", content::BuildScenarioPackage(FiveLanguageScenario()));
    EXPECT_EQ(RunStartupContentLoader(&loader), 1);

    const CParamDatabase* database = GetParamDatabase();
    EXPECT_EQ(Section(database->scenarioTable, 264), Bytes({1, 2, 3, 4, 5}));
    EXPECT_EQ(Section(database->scenarioTable, 64), Bytes({6, 7}));
    EXPECT_EQ(Section(database->scenarioRowTable, 104), Bytes({8, 9, 10}));
    // The first two sections share one table and the third goes to the row table, hence counts of
    // 2 and 1.
    EXPECT_EQ(database->scenarioTable.GetCount(), 2);
    EXPECT_EQ(database->scenarioRowTable.GetCount(), 1);

    const CContentTextRegistry* texts = GetContentTextRegistry();
    // Has to be an ASSERT: the lines below read itemTexts[0], which means nothing if no text was
    // added.
    ASSERT_EQ(texts->itemTextCount, 1);
    EXPECT_STREQ(texts->itemTexts[0].name, "Gue");
    EXPECT_STREQ(texts->itemTexts[0].text, "Tenir le gue.");
    // The text is tied to the sections by their keys: index is the first section's key, itemRow
    // the third's.
    EXPECT_EQ(texts->itemTexts[0].index, 264);
    EXPECT_EQ(texts->itemTexts[0].itemRow, 104);
}

TEST_F(StartupContentLoaderTest, AScenarioPackageWhosePartsPassTheFileAddsNothing) {
    const std::vector<std::uint8_t> good = content::BuildScenarioPackage(FiveLanguageScenario());
    const auto size = static_cast<std::uint32_t>(good.size());
    const std::uint32_t textBlock = ReadU32(good, SScenarioPackageLayout::kTextBlockOffset);
    struct SCase {
        const char* label;
        std::uint32_t offset;  // where the word goes (or the size to cut to, for "cut")
        std::uint32_t value;
        bool cut;
        std::uint8_t language = 0;  // the application's language word
    };
    // Each case spoils one thing in a good image. The wrapping offset is there for sums made in 32
    // bits: 0xFFFFFFF0 + 0x20 gives 0x10, which looks well inside the file. Cutting to size - 1
    // removes just the last byte, the terminator of the Spanish description, so language 5 is
    // needed for that text to be the one read.
    const SCase cases[] = {
        {"a section beyond the file", 32, size + 1, false},
        {"sections out of order", 32, 62, false},
        {"the text block beyond the file", SScenarioPackageLayout::kTextBlockOffset, size, false},
        {"a name offset beyond the file", textBlock + SScenarioPackageLayout::kNameOffset, size, false},
        {"a description offset that wraps", textBlock + SScenarioPackageLayout::kDescriptionOffset, 0xFFFFFFF0,
         false},
        {"the Spanish description unterminated", size - 1, 0, true, 5},
        {"shorter than its header", 40, 0, true},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::uint8_t> image = good;
        if (c.cut) {
            image.resize(c.offset);
        } else {
            PutU32(image, c.offset, c.value);
        }
        Load();
        GetApplication().language = c.language;
        WritePackage("SCENARIO_DLC_001.bin", image);
        registry->Scan();
        LoadScenarioPackages(GetPool(11));
        // All three counts must be 0 even when only a text is bad, so the sections may not be
        // added before the texts have been checked.
        EXPECT_EQ(GetParamDatabase()->scenarioTable.GetCount(), 0);
        EXPECT_EQ(GetParamDatabase()->scenarioRowTable.GetCount(), 0);
        EXPECT_EQ(GetContentTextRegistry()->itemTextCount, 0);
        TearDown();
        // Leaves a live fixture for the next case and, after the last one, for the TearDown that
        // gtest calls itself.
        SetUp();
    }
}

TEST_F(StartupContentLoaderTest, TheGreatestCostumeVersionWinsAndAnEqualOneKeepsTheLowerNumber) {
    struct SPackage {
        const char* name;
        std::uint32_t revision;
    };
    struct SCase {
        const char* label;
        std::vector<SPackage> packages;
        std::int32_t newest;
    };
    // The expected value is the first number in the file name. With versions 5 and 5, package 3
    // stays because a later one must be strictly greater; with 5 and 6, package 10 takes over.
    // Version 0 alone still gives 22, so 0 must not be taken to mean that no package was found.
    const SCase cases[] = {
        {"equal versions", {{"COS_003_039_003_273.bin", 5}, {"COS_010_037_001_260.bin", 5}}, 3},
        {"a greater later one", {{"COS_003_039_003_273.bin", 5}, {"COS_010_037_001_260.bin", 6}}, 10},
        {"a greater earlier one", {{"COS_003_039_003_273.bin", 7}, {"COS_010_037_001_260.bin", 6}}, 3},
        {"version 0 alone", {{"COS_022_000_007_250.bin", 0}}, 22},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.label);
        Load();
        for (const SPackage& package : c.packages) {
            content::CContentPackageWriter writer;
            writer.SetRevision(package.revision);
            WritePackage(package.name, writer.Image());
        }
        registry->Scan();
        FindNewestCostumePackage(GetPool(11));
        EXPECT_EQ(registry->newestCostumePackage, c.newest);
        TearDown();
        SetUp();
    }
}

TEST_F(StartupContentLoaderTest, ACostumePackageThatCannotBeOpenedEndsThePassWithoutAChoice) {
    Load();
    content::CContentPackageWriter writer;
    writer.SetRevision(9);
    WritePackage("COS_003_039_003_273.bin", writer.Image());
    WritePackage("COS_010_037_001_260.bin", Bytes({1, 2, 3}));  // shorter than its entry table
    registry->Scan();
    FindNewestCostumePackage(GetPool(11));
    // Package 3 is valid and has version 9, yet it is not kept: a failed open discards the best
    // candidate so far and leaves -1.
    EXPECT_EQ(registry->newestCostumePackage, -1);
}

TEST_F(StartupContentLoaderTest, TheUnlockPackageSetsTheBytesOfItsWholeNonZeroFlags) {
    Load();
    std::array<std::uint32_t, SUnlockPackageLayout::kFlagCount> flags = {};
    flags[0] = 1;
    flags[5] = 0x100;  // only the low byte counts
    flags[46] = 0xFF;
    WritePackage("UNL_000.bin", content::BuildUnlockPackage(flags), "FILE_DX9/OTHER");
    ASSERT_EQ(registry->AddPackage("FILE_DX9/OTHER/UNL_000.bin"), 1);
    LoadUnlockPackage(GetPool(11));
    for (int j = 0; j < CDlcRegistry::kUnlockByteCount; ++j) {
        // The stored byte is 1 and not the flag's own value: 0xFF at 46 gives 1, while 0x100 at 5
        // has a low byte of 0 and gives 0.
        EXPECT_EQ(registry->unlockBytes[j], j == 0 || j == 46 ? 1 : 0) << j;
    }

    // A file of one flag and a half gives only the whole one.
    TearDown();
    SetUp();
    Load();
    // Six bytes hold 6 / 4 = 1 whole flag, which is 0. The half flag begins with a 1, so reading
    // it anyway would set unlockBytes[1].
    WritePackage("UNL_000.bin", Bytes({0, 0, 0, 0, 1, 0}), "FILE_DX9/OTHER");
    // Without this ASSERT an unregistered package would also leave both bytes 0, and the checks
    // below would pass without testing anything.
    ASSERT_EQ(registry->AddPackage("FILE_DX9/OTHER/UNL_000.bin"), 1);
    LoadUnlockPackage(GetPool(11));
    EXPECT_EQ(registry->unlockBytes[0], 0);
    EXPECT_EQ(registry->unlockBytes[1], 0);
}

TEST_F(StartupContentLoaderTest, AbortOrAPendingSystemMessageStopsTheStepsAndDoneIsStillSet) {
    static const char kMessage[] = "The save data is damaged.";
    for (const bool abort : {true, false}) {
        SCOPED_TRACE(abort ? "abort" : "system message");
        Load();
        WritePackage("SCENARIO_DLC_004.bin", content::BuildScenarioPackage(FiveLanguageScenario()));
        if (abort) {
            GetApplication().resetRequest = 1;
        } else {
            PendingSystemMessage = kMessage;
        }
        // A new loader for each round: the fixture's member survives TearDown and SetUp, so its
        // running and done would still be 1 from the first round and prove nothing in the second.
        SStartupContentLoader stopped;
        // The return value is 1 here as well as after a full run, so it does not tell a caller
        // whether the content was loaded.
        EXPECT_EQ(RunStartupContentLoader(&stopped), 1);
        EXPECT_EQ(stopped.running.load(), 1);
        EXPECT_EQ(stopped.done.load(), 1);
        // Step 0 ran; the scan of step 1 did not, and the reader step 0 made is gone.
        EXPECT_EQ(registry->flags & kDlcFlagScanned, 0u);
        EXPECT_EQ(GetContentReader(), nullptr);
        EXPECT_EQ(GetParamDatabase()->scenarioTable.GetCount(), 0);
        TearDown();
        SetUp();
    }
}

}  // namespace
