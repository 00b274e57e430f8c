/*
 * Checks the life of the progress record: creation, reset to a new game, the save image with an
 * optional battle snapshot, installed packages, selection checks and the preparation of a battle.
 * The main fixture empties the parameter database, fills in the rows that the defaults read and
 * only then creates the record, because creation already resets it from those rows. Tests reach
 * fields both by member name and by byte offset, so they pin the layout in memory and in the
 * image. The record, package registry, snapshot sources, pad states and sound players are global,
 * so whoever changes them has to put them back.
 */
#include "game/data/progress_record.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/content_package_format.h"
#include "app/dlc_registry.h"
#include "app/memory_pools.h"
#include "app/pad_state.h"
#include "math/byte_reader.h"
#include "game/data/param_database.h"
#include "game/seams/seam_log.h"
#include "game/sound/sound_system.h"
#include "online/online_session.h"
#include "tests/support/sample_database_fixture.h"

namespace {

// The first five characters start available and the first ten start shown, which gives the
// expected flags three different groups: available and shown, shown only, and closed.
constexpr std::uint32_t kFirstAvailableCharacters = 5;
constexpr std::uint32_t kFirstShownCharacters = 10;
constexpr std::uint32_t kGrowthKeyCharacterA = 20;
constexpr std::uint32_t kGrowthKeyCharacterB = 21;
constexpr std::uint32_t kOpenStages[] = {0, 3, 498};

// 64-bit FNV-1a: xor with the byte, then multiply by the prime. It lets one number stand for an
// entire image of 171,964 bytes.
std::uint64_t Fnv1a(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t hash = 14695981039346656037ull;
    for (std::size_t i = 0; i < count; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
    return hash;
}

// Offsets into an image need not be aligned for a 32-bit store, so the word is copied bytewise.
void PutWordAt(std::uint8_t* at, std::uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

// An emptied database with only the rows the new-game defaults read, and the record created over it.
class ProgressRecordTest : public CSampleDatabaseFixture {
protected:
    ProgressRecordTest() : CSampleDatabaseFixture("progress_") {}

    void SetUp() override {
        CSampleDatabaseFixture::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so this one has to
        // stop by itself before it touches the database.
        if (HasFatalFailure()) return;
        // The allocator pointer lies inside the object that is about to be zeroed, so it is
        // carried across the memset.
        zuno::IMemoryAllocator* allocator = database->allocator;
        std::memset(static_cast<void*>(database), 0, sizeof(CParamDatabase));
        database->allocator = allocator;
        FillDatabase(*database);
        // Has to come after `FillDatabase`: creation applies the new-game defaults, and those read
        // the rows just written.
        ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
        record = GetProgressRecord();
        ASSERT_NE(record, nullptr);
    }

    void TearDown() override {
        // The registration is global, and one test registers a struct on its own stack, so it is
        // taken back before the next test starts.
        SetBattleSnapshotSources(nullptr);
        // Asks for the live record instead of using `record`, because some tests destroy it
        // themselves and leave that pointer stale.
        if (CProgressRecord* live = GetProgressRecord()) live->Destroy();
        ReleaseDlcRegistry();
        CSampleDatabaseFixture::TearDown();
    }

    static void FillDatabase(CParamDatabase& db) {
        for (std::uint32_t i = 0; i < kEntryRowCount; ++i) {
            // 47 stands for no character. The suspended battle test relies on this when it uses
            // entry row 100 as an entry without one.
            db.entryRows[i].character = static_cast<std::uint16_t>(i < CCharacterProgress::kCount ? i : 47);
        }
        for (std::uint32_t i = 0; i < CCharacterProgress::kCount; ++i) {
            CharacterRow& row = db.characterRows[i];
            row.entryRow = static_cast<std::uint16_t>(i);
            // Character 37 gets a base character other than itself, so the set-up area can be seen
            // to look it up instead of copying the number.
            row.baseCharacter = static_cast<std::uint8_t>(i == 37 ? 12 : i);
            row.initiallyAvailable = i < kFirstAvailableCharacters ? 1 : 0;
            row.initiallyShown = i < kFirstShownCharacters ? 1 : 0;
        }
        // 255 means no character. Only row 0 forms a pair, 20 and 21, which the default and the
        // package tests both use.
        for (auto& row : db.growthKeyRows) row.fill(255);
        db.growthKeyRows[0][5] = kGrowthKeyCharacterA;
        db.growthKeyRows[0][6] = kGrowthKeyCharacterB;
        for (std::uint32_t stage : kOpenStages) db.stageEntryRows[stage][0] = 1;
    }

    std::uint8_t* Bytes() { return reinterpret_cast<std::uint8_t*>(record); }
    std::uint32_t Word(std::uint32_t offset) { return zuno::LoadU32(Bytes() + offset); }
    // Offsets in these readers count from the start of the record, not from the section that holds
    // the value.
    std::uint16_t Half(std::uint32_t offset) {
        std::uint16_t value;
        std::memcpy(&value, Bytes() + offset, sizeof(value));
        return value;
    }

    std::vector<std::uint8_t> WriteImage() {
        // Large enough for the longest snapshot, then cut to what was written. The writer moves
        // the cursor past its last byte, so the distance from the start is the image length.
        std::vector<std::uint8_t> image(kSaveImageBaseSize + kSnapshotLengthLimit);
        std::uint8_t* cursor = image.data();
        EXPECT_EQ(record->WriteSaveImage(&cursor), 1);
        image.resize(static_cast<std::size_t>(cursor - image.data()));
        return image;
    }

    int ReadImage(const std::vector<std::uint8_t>& image) {
        const std::uint8_t* cursor = image.data();
        const int result = record->ReadSaveImage(&cursor, static_cast<std::uint32_t>(image.size()));
        // Every load through this helper also checks the cursor rule: on success it stands behind
        // the image, on failure it has not moved.
        EXPECT_EQ(cursor, result != 0 ? image.data() + image.size() : image.data());
        return result;
    }

    // A held snapshot of n bytes whose eight parts lie at multiples of 16 inside it.
    void HoldSnapshot(std::uint32_t n, std::uint8_t fill) {
        record->snapshot.head = {};
        record->snapshot.head.valid = 1;
        record->snapshot.head.length = n;
        record->snapshot.head.language = GetApplication().language;
        // The offsets run from 16 to 128 whatever the length is, so n has to be above 128 for all
        // eight parts to begin inside the snapshot.
        for (std::uint32_t part = 0; part < kSnapshotPartCount; ++part) {
            record->snapshot.head.partOffsets[part] = 16 * (part + 1);
        }
        record->snapshot.holdsSnapshot = 1;
        // The pattern counts up and wraps at 256, so shifted or missing bytes show up when it is
        // compared.
        for (std::uint32_t i = 0; i < n; ++i) record->snapshotBuffer[i] = static_cast<std::uint8_t>(fill + i);
    }

    CProgressRecord* record = nullptr;
};

TEST_F(ProgressRecordTest, CreationTakesTaggedZeroFilledMemoryOnceAndResets) {
    zuno::IMemoryAllocator* pool = GetPool(1);
    EXPECT_EQ(pool->GetAllocationInfo(record)->tag, 43u);
    // The pool may hand out more than was asked for, so the block size is only checked from below.
    EXPECT_GE(pool->BlockSize(record), static_cast<std::int32_t>(sizeof(CProgressRecord)));
    EXPECT_EQ(record->owner, pool);
    EXPECT_EQ(std::count(std::begin(record->leadingBytes), std::end(record->leadingBytes), 0), 8);
    EXPECT_EQ(std::count(record->perRunState, record->perRunState + sizeof(record->perRunState), 0), 344);

    ASSERT_NE(record->snapshotBuffer, nullptr);
    EXPECT_EQ(record->snapshotAllocator, pool);
    EXPECT_GE(pool->BlockSize(record->snapshotBuffer), static_cast<std::int32_t>(kSnapshotBufferSize));
    EXPECT_EQ(pool->GetAllocationInfo(record->snapshotBuffer)->tag, 43u);

    EXPECT_EQ(CProgressRecord::Create(pool), 1);
    EXPECT_EQ(GetProgressRecord(), record) << "a second Create keeps the record";

    // Reset order: the options and the progress come first, the battle section copies the set-up area
    // that the progress reset made, the per-run state is cleared and the profile started last.
    std::uint8_t* const buffer = record->snapshotBuffer;
    // The fields are set to values that a reset does not produce, so the checks after it cannot
    // pass on leftovers.
    record->options[0] = 9;
    record->perRunState[20] = 7;
    record->snapshot.holdsSnapshot = 1;
    record->battle.setup.entryRows[0] = 3;
    ASSERT_EQ(record->Reset(), 1);
    EXPECT_EQ(record->options[0], 1);
    EXPECT_EQ(record->perRunState[20], 0);
    EXPECT_EQ(record->snapshot.holdsSnapshot, 0u);
    EXPECT_EQ(record->snapshotBuffer, buffer) << "the snapshot buffer is allocated once";
    EXPECT_EQ(record->battle.setup.entryRows[0], 37);
    // The battle section holds its own copy of the set-up area. The order matters: if the battle
    // were reset first, it would copy the old area, whose entry row is not yet the default 37.
    EXPECT_EQ(std::memcmp(&record->battle.setup, &record->setup, sizeof(SBattleSetupArea)), 0);
    EXPECT_EQ(record->profile.byte10, 8);

    const std::int32_t before = pool->BytesInUse();
    record->Destroy();
    EXPECT_EQ(GetProgressRecord(), nullptr);
    // Strictly less than the two blocks together, because the pool also gets back its own bytes
    // per allocation. Freeing only one of the blocks would fail the check.
    EXPECT_LT(pool->BytesInUse(),
              before - static_cast<std::int32_t>(kSnapshotBufferSize + kProgressBlockSize));
}

TEST_F(ProgressRecordTest, CreationFailsWithoutMemory) {
    // A live record would make `Create` return 1 at once, so it has to go before the missing
    // allocator can be tested.
    record->Destroy();
    EXPECT_EQ(CProgressRecord::Create(nullptr), 0);
    EXPECT_EQ(GetProgressRecord(), nullptr);
}

TEST_F(ProgressRecordTest, WithoutTheDatabaseOnlyWhatNeedsNoRowsIsReset) {
    record->Destroy();
    // Released while no record exists, so the creation that follows has no rows to read.
    ReleaseParamDatabase();
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    record = GetProgressRecord();
    // Default options are constants and appear even now. The set-up area needs rows: its entry row
    // stays 0 here, where a reset with the database gives 37.
    EXPECT_EQ(record->options[17], 37);
    EXPECT_EQ(record->characters[0].costumeFlags[0], 0);
    EXPECT_EQ(record->setup.entryRows[0], 0);
    EXPECT_EQ(record->battle.byte6640, 255);
    EXPECT_NE(record->snapshotBuffer, nullptr);
}

TEST_F(ProgressRecordTest, OptionsDefaultToTheDocumentedValues) {
    // Bytes 4 to 6 are the music, effect and voice levels, all at the full 15. Byte 17 is the
    // default entry row, 37.
    const std::uint8_t head[19] = {1, 0, 0, 1, 15, 15, 15, 15, 0, 1, 1, 1, 0, 0, 0, 0, 1, 37, 0};
    EXPECT_EQ(std::memcmp(record->options, head, sizeof(head)), 0);
    for (std::uint32_t player = 0; player < 2; ++player) {
        // Each player has 32 bytes, at 32 and 64. Byte 0 is the vibration switch, off by default,
        // and from byte 4 on the 22 functions are mapped to themselves.
        const std::uint8_t* entry = record->options + 32 + 32 * player;
        EXPECT_EQ(entry[0], 0);
        EXPECT_EQ(entry[1], 1);
        EXPECT_EQ(entry[2], 1);
        for (std::uint8_t function = 0; function < 22; ++function) EXPECT_EQ(entry[4 + function], function);
    }
    EXPECT_EQ(std::count(record->options + 96, record->options + 192, 0), 96);
}

TEST_F(ProgressRecordTest, SoundOptionsSwitchEachPlayersVibration) {
    // The 7 shows that any value other than zero switches vibration on, while the pad state still
    // stores a plain 1.
    const std::uint8_t switches[][2] = {{0, 1}, {1, 0}, {7, 0}};
    for (const auto& c : switches) {
        record->options[32] = c[0];
        record->options[64] = c[1];
        ApplySoundOptions(record->options);
        EXPECT_EQ(GetPadState(0).vibrationEnabled, c[0] != 0 ? 1 : 0) << int{c[0]};
        EXPECT_EQ(GetPadState(1).vibrationEnabled, c[1] != 0 ? 1 : 0) << int{c[1]};
    }
    // Pad states are global and would keep the switches for later tests.
    ResetPadStates();
}

TEST_F(ProgressRecordTest, SoundOptionsSetTheThreeVolumesToLevelOver15) {
    struct SVolumeCase {
        std::uint8_t levels[3];
        float volumes[3];
    };
    // A level is divided by 15: 3 gives 0.2 and 12 gives 0.8. Levels above 15, such as 16 and 255,
    // count as full volume.
    const SVolumeCase cases[] = {
        {{15, 15, 15}, {1.0f, 1.0f, 1.0f}},
        {{0, 3, 12}, {0.0f, 0.2f, 0.8f}},
        {{16, 255, 5}, {1.0f, 1.0f, 1.0f / 3}},
    };
    for (const SVolumeCase& c : cases) {
        std::memcpy(record->options + 4, c.levels, 3);
        CBgmPlayer& music = CSoundSystem::GetBgmPlayer();
        CSeManager& effects = GetSeManager();
        // Cleared before every call, because the changed marks must be raised by this call and not
        // be left over from the last one.
        music.volumeChanged = 0;
        effects.effectVolumeChanged = 0;
        effects.voiceVolumeChanged = 0;
        ApplySoundOptions(record->options);
        EXPECT_FLOAT_EQ(music.volumeOption, c.volumes[0]) << int{c.levels[0]};
        EXPECT_FLOAT_EQ(effects.effectVolumeOption, c.volumes[1]) << int{c.levels[1]};
        EXPECT_FLOAT_EQ(effects.voiceVolumeOption, c.volumes[2]) << int{c.levels[2]};
        // The voice level goes to two places, the voice volume of the effect manager and the
        // streamed voices, and both have to agree.
        EXPECT_FLOAT_EQ(CSoundSystem::GetVoiceStreamPlayer().masterVolume, c.volumes[2]) << int{c.levels[2]};
        EXPECT_EQ(music.volumeChanged, 1);
        EXPECT_EQ(effects.effectVolumeChanged, 1);
        EXPECT_EQ(effects.voiceVolumeChanged, 1);
    }
    CSoundSystem::ResetToStatic();
    ResetPadStates();
}

TEST_F(ProgressRecordTest, NewGameDefaultsGrantTheStartingContent) {
    for (std::uint32_t c = 0; c < CCharacterProgress::kCount; ++c) {
        // Character records start at byte 200 and take 496 bytes each. Bytes 121 to 123 are the
        // flags for three play modes, 127 to 142 the costume flags, and 143 to 158 the package of
        // each costume, with 255 for none.
        const std::uint8_t* character = Bytes() + 200 + 496 * c;
        EXPECT_EQ(character[127], 9) << "costume slot 0 of character " << c;
        EXPECT_EQ(std::count(character + 143, character + 159, 255), 16) << c;
        EXPECT_EQ(character[2], c) << "the entry row of the character row";
        // 0x19 is obtained, granted and shown together; a character that is merely shown has 0x10
        // alone.
        const std::uint8_t mode = c < kFirstAvailableCharacters ? 0x19 : c < kFirstShownCharacters ? 0x10 : 0;
        // The first character of the growth key pair is opened by evaluation instead of by a
        // grant: 0x15 is obtained, new and shown. This happens in play mode 0 only, so the other
        // two modes keep the common value.
        const std::uint8_t mode0 = c == kGrowthKeyCharacterA ? 0x15 : mode;
        EXPECT_EQ(character[121], mode0) << c;
        EXPECT_EQ(character[122], mode) << c;
        EXPECT_EQ(character[123], mode) << c;
    }
    for (std::uint32_t mode = 0; mode < kPlayModeCount; ++mode) {
        const bool open = mode == 0 || mode == 2 || mode == 3 || mode == 4 || mode == 5 || mode == 10 ||
                          mode == 11 || mode == 12;
        // 9 is obtained plus granted, without the new bit, so starting content is not announced as
        // new.
        EXPECT_EQ(Bytes()[94376 + mode], open ? 9 : 0) << "play mode " << mode;
    }
    for (std::uint32_t stage = 0; stage < kStageRowCount; ++stage) {
        const bool open =
            std::find(std::begin(kOpenStages), std::end(kOpenStages), stage) != std::end(kOpenStages);
        // An open stage has bit 7 on top of the 9 that other starting content gets, hence 0x89.
        EXPECT_EQ(Bytes()[50392 + 64 * stage], open ? 0x89 : 0) << "stage " << stage;
    }
    EXPECT_EQ(Word(158532) & 0x10, 0x10u);
    EXPECT_EQ(Bytes()[158456], 37);
    EXPECT_EQ(Bytes()[158457], 37);
    EXPECT_EQ(Bytes()[158458], 12) << "the base character of the default entry's character";
    // 206 is the entry row number for nobody.
    EXPECT_EQ(Bytes()[158459], 206);
    EXPECT_EQ(Word(49352) & 0xFFFF, 0u);
    EXPECT_EQ(Half(49356), 60);
    EXPECT_EQ(Word(49324), 0u);
    EXPECT_EQ(Bytes()[91224], 4);
    // Only the first and last byte of the range are looked at, which is enough to catch a fill
    // that starts late or stops early.
    EXPECT_EQ(Bytes()[91224 + 2351], 4);
    EXPECT_EQ(Bytes()[95432], 5) << "groups are obtained as new";
    EXPECT_EQ(Bytes()[101576 + 128 * 256 - 1], 5);
}

TEST_F(ProgressRecordTest, ANewGameKeepsOnlyTheShownAndDifficultyBitsOfStages) {
    // Garbage in one closed and one open stage, to show that neither survives a full reset.
    Bytes()[50392 + 64 * 7] = 0xFF;
    Bytes()[50392 + 64 * 3] = 0x40;
    ASSERT_EQ(record->Reset(), 1);
    EXPECT_EQ(Bytes()[50392 + 64 * 7], 0) << "the progress reset clears the block first";
    record->contentFlags.stageEntries[7][0] = 0xFF;
    record->contentFlags.stageEntries[3][0] = 0x44;
    // Called on its own here, because `Reset` would clear the flags before the defaults could keep
    // anything of them.
    record->ApplyNewGameDefaults();
    // Bits 4, 6 and 7 survive, so 0xFF becomes 0xD0. For the open stage, 0x44 keeps only 0x40, and
    // the starting 0x89 is added: 0xC9.
    EXPECT_EQ(record->contentFlags.stageEntries[7][0], 0xD0);
    EXPECT_EQ(record->contentFlags.stageEntries[3][0], 0xC9);
}

TEST_F(ProgressRecordTest, AnImageWithoutSnapshotHasItsGoldenHeadersAndBytes) {
    const std::vector<std::uint8_t> image = WriteImage();
    ASSERT_EQ(image.size(), 171964u);
    struct SHeader {
        std::uint32_t offset;
        std::uint32_t words[4];
    };
    // Every header is 16 bytes, with the length in word 2. The options, progress and profile
    // lengths include their header: 192 + 16 = 208. The outer, snapshot and battle lengths do not:
    // 171948 + 16 is the whole image, and the battle's 7376 bytes start at 158844 and end at
    // 166220, where the profile header begins.
    const SHeader headers[] = {{0, {0, 2, 171948, 0}},  {16, {0, 0, 208, 0}},      {224, {0, 0, 158496, 0}},
                               {158720, {0, 0, 92, 0}}, {158828, {0, 0, 7376, 0}}, {166220, {0, 0, 5744, 0}}};
    for (const SHeader& header : headers) {
        for (std::uint32_t word = 0; word < 4; ++word) {
            EXPECT_EQ(zuno::LoadU32(image.data() + header.offset + 4 * word), header.words[word])
                << "header at " << header.offset << ", word " << word;
        }
    }
    EXPECT_EQ(std::memcmp(image.data() + 32, record->options, 192), 0);
    EXPECT_EQ(std::memcmp(image.data() + 240, Bytes() + 200, 158480), 0)
        << "the progress block in record order";
    EXPECT_EQ(std::memcmp(image.data() + 158844, Bytes() + 158680, 7376), 0);
    // In the record, the profile follows the per-run state, which the image leaves out. That is
    // why the two offsets drift apart here.
    EXPECT_EQ(std::memcmp(image.data() + 166236, Bytes() + 166520, 5728), 0);
    // Covers the bytes that no single check above names. Any change to a default value or to the
    // layout changes this number.
    EXPECT_EQ(Fnv1a(image.data(), image.size()), 0xb06ee6297abbc81bull);
}

TEST_F(ProgressRecordTest, WritingNeedsADestination) {
    std::uint8_t* cursor = nullptr;
    // A null cursor and a null pointer to the cursor are both refused before anything is written.
    EXPECT_EQ(record->WriteSaveImage(&cursor), 0);
    EXPECT_EQ(record->WriteSaveImage(nullptr), 0);
}

TEST_F(ProgressRecordTest, ARoundTripRestoresEverySavedByteButNotThePerRunState) {
    // A fixed seed keeps the random bytes the same in each run, so a failure can be repeated.
    std::mt19937 random(20261213);
    const auto scramble = [&random](void* at, std::size_t count) {
        auto* bytes = static_cast<std::uint8_t*>(at);
        for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(random());
    };
    scramble(record->options, sizeof(record->options));
    scramble(record->characters, sizeof(record->characters));
    scramble(&record->collections, sizeof(record->collections));
    // The length runs past `playTime` itself and covers the members stored after it as well.
    scramble(&record->playTime, 1168);
    scramble(&record->contentFlags, sizeof(record->contentFlags));
    scramble(record->furtherCounters, sizeof(record->furtherCounters));
    scramble(&record->setup, sizeof(record->setup));
    scramble(&record->snapshot.head, sizeof(SSnapshotHead));
    // The random head includes a random length. With no snapshot held, that length is saved but
    // not followed.
    record->snapshot.holdsSnapshot = 0;
    scramble(&record->battle, kBattleSavedBytes);
    scramble(&record->profile, sizeof(record->profile));
    // What a load recomputes or repairs is kept consistent, so every byte can be compared.
    for (CCharacterProgress& character : record->characters) character.costumeSlot &= 15;
    for (SBattlePlayerBlock& player : record->battle.players) player.character.costumeSlot &= 15;
    record->collections.SortList();

    const std::vector<std::uint8_t> image = WriteImage();
    ASSERT_EQ(image.size(), 171964u);
    const std::vector<std::uint8_t> saved(Bytes(), Bytes() + kProgressBlockSize);

    // Wipes the scrambled values first, so equal bytes afterwards can only have come from the
    // image.
    ASSERT_EQ(record->Reset(), 1);
    // A marker that loading must not touch: the per-run state belongs to the running game and is
    // not part of a save.
    std::memset(record->perRunState, 0x5A, sizeof(record->perRunState));
    ASSERT_EQ(ReadImage(image), 1);

    struct SRegion {
        std::uint32_t start;
        std::uint32_t end;
    };
    // The gaps between the regions are left out on purpose. They hold what is not restored from
    // the image, such as the per-run state from 166176 to 166520.
    const SRegion regions[] = {{8, 158680}, {158680, 158680 + 7376}, {166068, 166068 + 92}, {166520, 172248}};
    for (const SRegion& region : regions) {
        EXPECT_EQ(std::memcmp(Bytes() + region.start, saved.data() + region.start, region.end - region.start),
                  0)
            << "region at " << region.start;
    }
    EXPECT_EQ(std::count(record->perRunState, record->perRunState + 344, 0x5A), 344);
    EXPECT_EQ(record->snapshot.holdsSnapshot, 0u);
}

TEST_F(ProgressRecordTest, AHeldSnapshotTravelsWithTheImage) {
    constexpr std::uint32_t kLength = 4000;
    HoldSnapshot(kLength, 3);
    const SSnapshotHead head = record->snapshot.head;
    const std::vector<std::uint8_t> image = WriteImage();
    // The snapshot bytes sit right behind their head, so the outer and snapshot lengths grow by
    // 4000 and the battle and profile headers move back by the same amount.
    ASSERT_EQ(image.size(), 171964u + kLength);
    EXPECT_EQ(zuno::LoadU32(image.data() + 8), 171948u + kLength);
    EXPECT_EQ(zuno::LoadU32(image.data() + 158720 + 8), 92u + kLength);
    EXPECT_EQ(zuno::LoadU32(image.data() + 158828 + kLength + 8), 7376u);
    EXPECT_EQ(zuno::LoadU32(image.data() + 166220 + kLength + 8), 5744u);

    ASSERT_EQ(record->Reset(), 1);
    // A reset drops the held mark but keeps the buffer, so the old bytes would still be there and
    // hide a load that copies nothing.
    std::memset(record->snapshotBuffer, 0, kLength);
    ASSERT_EQ(ReadImage(image), 1);
    EXPECT_EQ(record->snapshot.holdsSnapshot, 1u);
    EXPECT_EQ(std::memcmp(&record->snapshot.head, &head, sizeof(head)), 0);
    for (std::uint32_t i = 0; i < kLength; ++i)
        ASSERT_EQ(record->snapshotBuffer[i], static_cast<std::uint8_t>(3 + i));
}

TEST_F(ProgressRecordTest, ABadImageIsRejectedWholeAndChangesNothing) {
    constexpr std::uint32_t kLength = 64;
    HoldSnapshot(kLength, 1);
    const std::vector<std::uint8_t> good = WriteImage();
    ASSERT_EQ(good.size(), 171964u + kLength);
    struct SCase {
        const char* name;
        std::uint32_t offset;
        std::uint32_t value;
        std::uint32_t trim;  // bytes short of the image
    };
    // Each case breaks one thing: a header word, a length that is one byte off, or the end of the
    // image. Offset 158736 is the snapshot head, with its own length at +8; that one is tried both
    // above the buffer size and slightly past the real bytes.
    const SCase cases[] = {
        {"version 1", 4, 1, 0},
        {"outer word 3", 12, 1, 0},
        {"outer length past the bytes", 8, 171948 + kLength + 1, 0},
        {"outer length short of the sections", 8, 171948 + kLength - 1, 0},
        {"image cut short", 0, 0, 1},
        {"options word 3", 16 + 12, 1, 0},
        {"progress word 3", 224 + 12, 1, 0},
        {"snapshot word 1", 158720 + 4, 1, 0},
        {"snapshot above its buffer", 158736 + 8, 1024000, 0},
        {"snapshot past the image", 158736 + 8, kLength + 16, 0},
        {"battle word 1", 158828 + kLength + 4, 1, 0},
        {"profile word 3", 166220 + kLength + 12, 1, 0},
    };
    ASSERT_EQ(record->Reset(), 1);
    // A value that is not in the image, so a load that gives up halfway would leave a visible
    // difference.
    record->counters.points = 1234;
    const std::vector<std::uint8_t> before(Bytes(), Bytes() + kProgressBlockSize);
    for (const SCase& c : cases) {
        std::vector<std::uint8_t> image = good;
        // The shortened image keeps all its words, so the missing byte is its only fault.
        if (c.trim == 0) PutWordAt(image.data() + c.offset, c.value);
        image.resize(image.size() - c.trim);
        EXPECT_EQ(ReadImage(image), 0) << c.name;
        EXPECT_EQ(std::memcmp(Bytes(), before.data(), before.size()), 0) << c.name;
    }
    const std::uint8_t* cursor = nullptr;
    EXPECT_EQ(record->ReadSaveImage(&cursor, 1000), 0);
    // Shows that the rejections came from the single change in each case and not from the image
    // they started with.
    EXPECT_EQ(ReadImage(good), 1) << "the untouched image passes";
}

// Faults inside the snapshot are milder than a broken header: the image still loads, and only the
// snapshot is given up.
TEST_F(ProgressRecordTest, SnapshotPartsOutsideTheSnapshotLeaveNoneHeld) {
    constexpr std::uint32_t kLength = 256;
    struct SCase {
        const char* name;
        std::uint32_t offset;  // from the snapshot head
        std::uint32_t value;
    };
    // Part offsets start 16 bytes into the head. 40 is not a multiple of 16, and 272 lies behind a
    // snapshot of 256 bytes.
    const SCase cases[] = {
        {"part offset not a multiple of 16", 16 + 4 * 3, 40},
        {"part offset beyond the snapshot", 16 + 4 * 7, kLength + 16},
        {"head field 4 set", 4, 1},
    };
    for (const SCase& c : cases) {
        HoldSnapshot(kLength, 9);
        // The battle block comes after the snapshot bytes, so the clock is read correctly only if
        // the reader skips all 256 of them.
        record->battle.clock = 4242;
        std::vector<std::uint8_t> image = WriteImage();
        PutWordAt(image.data() + 158736 + c.offset, c.value);
        ASSERT_EQ(record->Reset(), 1);
        EXPECT_EQ(ReadImage(image), 1) << c.name;
        EXPECT_EQ(record->snapshot.holdsSnapshot, 0u) << c.name;
        EXPECT_EQ(record->battle.clock, 4242u) << c.name << ": the snapshot bytes were skipped";
    }
}

TEST_F(ProgressRecordTest, AHeadWithoutSnapshotIsFollowedByTheBattleBlock) {
    HoldSnapshot(500, 0);
    // The head still carries a length of 500, left over from the snapshot. The image must not
    // contain those bytes, and the reader must not look for them.
    record->snapshot.holdsSnapshot = 0;
    record->battle.clock = 77;
    std::vector<std::uint8_t> image = WriteImage();
    ASSERT_EQ(image.size(), 171964u);
    // The writer stores 0 here although the head had been marked valid, and this is what tells the
    // reader that no snapshot bytes follow.
    EXPECT_EQ(zuno::LoadU32(image.data() + 158736), 0u) << "head field 0";
    EXPECT_EQ(zuno::LoadU32(image.data() + 158736 + 8), 500u) << "the length field is kept but not followed";
    EXPECT_EQ(zuno::LoadU32(image.data() + 158828 + 8), 7376u);
    ASSERT_EQ(record->Reset(), 1);
    ASSERT_EQ(ReadImage(image), 1);
    EXPECT_EQ(record->battle.clock, 77u);
}

TEST_F(ProgressRecordTest, LoadedCostumeSlotsPastTheFlagsBecomeSlot0) {
    record->characters[4].costumeSlot = 3;
    std::vector<std::uint8_t> image = WriteImage();
    // The slot is the first byte of a character record, and the first record lies at 240 in the
    // image. 16 is the lowest value past the sixteen costume flags. The third write hits the copy
    // of the character held by player 0 in the battle block.
    image[240 + 496 * 4] = 16;
    image[240 + 496 * 5] = 200;
    image[158844 + 3816] = 31;
    ASSERT_EQ(ReadImage(image), 1);
    EXPECT_EQ(record->characters[4].costumeSlot, 0);
    EXPECT_EQ(record->characters[5].costumeSlot, 0);
    EXPECT_EQ(record->battle.players[0].character.costumeSlot, 0);
}

// Package files in the working folder, registered as the registry's scan would.
class InstalledContentTest : public ProgressRecordTest {
protected:
    void Install(const std::vector<std::string>& names) {
        // Dropping the old registry first lets a test call this again with another list, as if
        // packages had been removed.
        ReleaseDlcRegistry();
        ASSERT_EQ(CreateDlcRegistry(GetPool(1)), 1);
        std::filesystem::create_directories(kContentPackageFolder);
        for (const std::string& name : names) {
            const std::string path = std::string(kContentPackageFolder) + name;
            // The stream is a temporary, so the file is written and closed at the end of this
            // statement, before the registry opens it.
            std::ofstream(path, std::ios::binary) << "package";
            ASSERT_EQ(GetDlcRegistry()->AddPackage(path.c_str()), 1) << name;
        }
    }
};

TEST_F(InstalledContentTest, WithoutPackagesOnlyWhatPlayObtainedStays) {
    Install({});
    CCharacterProgress& played = record->characters[30];
    CCharacterProgress& provided = record->characters[31];
    // Bit 0 means obtained in play. The values 0x0F and 0x0E differ in that bit alone, which
    // decides whether the new and granted bits survive the loss of the package.
    played.modeFlags[1] = 0x0F;
    provided.modeFlags[1] = 0x0E;
    provided.costumeFlags[2] = 0x0E;
    // The package number has to go together with the costume, otherwise the slot would still name
    // a package that is not installed.
    provided.costumePackages[2] = 7;
    record->contentFlags.stageEntries[265][0] = 0x0E;
    record->contentFlags.stageEntries[266][0] = 0x03;
    record->profile.scenarioFlags[6] = 0x06;
    EXPECT_EQ(record->ApplyInstalledContent(), 1);

    EXPECT_EQ(played.modeFlags[1], 0x0D) << "obtained in play: only bit 1 goes";
    EXPECT_EQ(provided.modeFlags[1], 0x00) << "only provided: bits 1, 2 and 3 go";
    EXPECT_EQ(provided.costumeFlags[2], 0x00);
    EXPECT_EQ(provided.costumePackages[2], 255);
    EXPECT_EQ(record->contentFlags.stageEntries[265][0], 0x00);
    EXPECT_EQ(record->contentFlags.stageEntries[266][0], 0x01);
    EXPECT_EQ(record->profile.scenarioFlags[6], 0x00);
    // The flag has no provided bit, so there is nothing to withdraw.
    EXPECT_EQ(record->contentFlags.playModes[2], 0x09) << "granted at the start, not by a package";
}

TEST_F(InstalledContentTest, ACostumePackageProvidesItsCharacterAndSlot) {
    // The second number in a costume name is the character, 39 and 21 here. Character 21 is the
    // second of the growth key pair, so its package is entered for character 20 instead.
    Install({"COS_003_039_003_273.bin", "COS_004_021_002_275.bin", "SCENARIO_DLC_004.bin"});
    ASSERT_EQ(record->ApplyInstalledContent(), 1);
    const CCharacterProgress& character = record->characters[39];
    EXPECT_EQ(character.modeFlags[1] & 0x06, 0x06) << "provided and new";
    EXPECT_EQ(character.modeFlags[2] & 0x06, 0x06);
    // Character 39 starts closed, so a provided bit in play mode 0 could only have come from the
    // package.
    EXPECT_EQ(character.modeFlags[0] & 0x02, 0) << "play mode 0 is not a package's";
    EXPECT_EQ(character.costumeFlags[3], 0x06);
    EXPECT_EQ(character.costumePackages[3], 3);
    EXPECT_EQ(record->characters[kGrowthKeyCharacterA].modeFlags[1] & 0x02, 0x02)
        << "a package of the second character of a growth key row provides the first";
    // Scenario package 4 opens two things, stage entry 264 and scenario flag 4 of the profile.
    EXPECT_EQ(record->contentFlags.stageEntries[264][0], 0x06);
    EXPECT_EQ(record->profile.scenarioFlags[4], 0x06);

    // The packages go away again: everything they alone provided is withdrawn.
    Install({});
    ASSERT_EQ(record->ApplyInstalledContent(), 1);
    EXPECT_EQ(character.costumeFlags[3], 0);
    EXPECT_EQ(character.costumePackages[3], 255);
    EXPECT_EQ(character.modeFlags[1], 0);
    EXPECT_EQ(record->characters[kGrowthKeyCharacterA].modeFlags[1], 0);
    EXPECT_EQ(record->contentFlags.stageEntries[264][0], 0);
}

TEST_F(InstalledContentTest, AScenarioPackageOpensItsPlayModeOnlyWhenClosed) {
    // A new game already grants this mode, and a package leaves an available mode alone. It has to
    // be closed first to see the provided and new bits arrive.
    record->contentFlags.playModes[2] = 0;
    Install({"SCENARIO_DLC_000.bin"});
    ASSERT_EQ(record->ApplyInstalledContent(), 1);
    EXPECT_EQ(record->contentFlags.playModes[2], 0x06);
    Install({});
    ASSERT_EQ(record->ApplyInstalledContent(), 1);
    EXPECT_EQ(record->contentFlags.playModes[2], 0x00);
}

TEST_F(ProgressRecordTest, ASuspendedBattleIsKeptOnlyWhileItsContentAndLanguageHold) {
    struct SCase {
        const char* name;
        // A plain function pointer is enough, because the lambdas capture nothing and get the
        // record as their argument.
        void (*change)(CProgressRecord&);
        // Bit 0x40 reports missing content and bit 0x80 a change of language.
        std::uint32_t discardBit;  // 0: kept
    };
    const SCase cases[] = {
        {"everything available", [](CProgressRecord&) {}, 0},
        {"second player none", [](CProgressRecord& r) { r.snapshot.head.entryRows[1] = 206; }, 0},
        {"another language", [](CProgressRecord& r) { r.snapshot.head.language += 1; }, 0x80},
        {"character not in the mode", [](CProgressRecord& r) { r.characters[2].modeFlags[0] = 0x10; }, 0x40},
        {"costume not available", [](CProgressRecord& r) { r.characters[3].costumeSlot = 4; }, 0x40},
        {"costume past the flags", [](CProgressRecord& r) { r.characters[3].costumeSlot = 16; }, 0x40},
        {"stage not available", [](CProgressRecord& r) { r.contentFlags.stageEntries[3][0] = 0x10; }, 0x40},
        {"stage past the table", [](CProgressRecord& r) { r.snapshot.head.stageEntry = 499; }, 0x40},
        {"play mode not available", [](CProgressRecord& r) { r.snapshot.head.playMode = 1; }, 0x40},
        {"play mode past the flags", [](CProgressRecord& r) { r.snapshot.head.playMode = 16; }, 0x40},
        // Modes above 2 keep no character flag: the entry needs only a character and its costume.
        {"play mode 3", [](CProgressRecord& r) { r.snapshot.head.playMode = 3; }, 0},
        {"play mode 12 without the character's mode flags",
         [](CProgressRecord& r) {
             // Play mode 12 is checked without the character's mode flags, so closing play mode 0
             // for character 2 must not cost the player the battle.
             r.snapshot.head.playMode = 12;
             r.characters[2].modeFlags[0] = 0x10;
         },
         0},
        {"play mode 10, entry without a character",
         [](CProgressRecord& r) {
             r.snapshot.head.playMode = 10;
             // Row 100 exists in the table but names no character, so the entry is refused even in
             // a mode that ignores mode flags.
             r.snapshot.head.entryRows[1] = 100;
         },
         0x40},
        {"play mode 11, costume not available",
         [](CProgressRecord& r) {
             r.snapshot.head.playMode = 11;
             r.characters[3].costumeSlot = 4;
         },
         0x40},
        {"play mode 6 not available", [](CProgressRecord& r) { r.snapshot.head.playMode = 6; }, 0x40},
        {"content and language",
         [](CProgressRecord& r) {
             // Both reasons apply here, yet only 0x40 is expected: missing content takes
             // precedence over the language.
             r.snapshot.head.language += 1;
             r.snapshot.head.stageEntry = 7;
         },
         0x40},
    };
    for (const SCase& c : cases) {
        // The changes reach into characters and stage flags, so each case starts again from a new
        // game.
        ASSERT_EQ(record->Reset(), 1);
        HoldSnapshot(64, 0);
        record->snapshot.head.playMode = 0;
        // Characters 2 and 3 are among the first five and stage 3 is open from the start, so
        // before the change there is no reason to drop the snapshot.
        record->snapshot.head.entryRows[0] = 2;
        record->snapshot.head.entryRows[1] = 3;
        record->snapshot.head.stageEntry = 3;
        c.change(*record);
        record->ValidateSelections();
        EXPECT_EQ(record->snapshot.holdsSnapshot, c.discardBit == 0 ? 1u : 0u) << c.name;
        // The mask covers both reasons, so a case also fails if the wrong one is reported or both
        // are.
        EXPECT_EQ(record->FlagWord() & 0xC0, c.discardBit) << c.name;
    }
}

TEST_F(ProgressRecordTest, UnavailableSelectionsFallBackToTheFirst) {
    struct SCase {
        std::uint16_t stage;
        std::uint8_t mode;
        std::uint16_t stageAfter;
        std::uint8_t modeAfter;
    };
    // Open choices stay as they are: stage 3 with mode 2, and stage 498 with mode 12. Stage 7 and
    // mode 1 are closed, 499 and 16 lie past their tables, and all of those fall back to 0.
    const SCase cases[] = {{3, 2, 3, 2}, {7, 1, 0, 0}, {499, 16, 0, 0}, {498, 12, 498, 12}};
    for (const SCase& c : cases) {
        record->setup.stageEntry = c.stage;
        record->setup.playMode = c.mode;
        record->ValidateSelections();
        EXPECT_EQ(record->setup.stageEntry, c.stageAfter) << c.stage;
        EXPECT_EQ(record->setup.playMode, c.modeAfter) << int{c.mode};
    }

    record->characters[8].costumeSlot = 5;
    record->characters[9].costumeSlot = 6;
    // Gives character 9 the costume it wears, so its slot stays at 6. Character 8 has no flag for
    // slot 5, and slot 40 of character 10 is past the flags, so both return to 0.
    record->characters[9].costumeFlags[6] = 0x01;
    record->characters[10].costumeSlot = 40;
    record->ValidateSelections();
    EXPECT_EQ(record->characters[8].costumeSlot, 0);
    EXPECT_EQ(record->characters[9].costumeSlot, 6);
    EXPECT_EQ(record->characters[10].costumeSlot, 0);
}

TEST_F(ProgressRecordTest, CollectionReadersLookAtTheLiveRecord) {
    CParamDatabase& db = *database;
    // The rows were zeroed by the fixture, so they get distinct ids first; 0xFFFF then marks row 7
    // as undefined.
    for (std::uint16_t row = 0; row < kCollectionRowCount; ++row) db.collectionRows[row].id = row;
    db.collectionRows[7].id = 0xFFFF;
    // Entries 3 and 4 count, because either of the two lowest bits means owned. Entry 5 has
    // another bit, row 7 is undefined and 150 is past the first hundred, which leaves 2.
    record->collections.list[3].flags = 0x01;
    record->collections.list[4].flags = 0x02;
    record->collections.list[5].flags = 0x20;
    record->collections.list[7].flags = 0x01;
    record->collections.list[150].flags = 0x01;
    EXPECT_EQ(CountFlaggedEntries(), 2u) << "defined rows 0 to 99 that are owned";

    record->collections.keys[9].points = 5000;
    // 5000 points reach the third tier. A key number of 64 gives tier 0.
    EXPECT_EQ(GetEntryRankTier(9), 3u);
    EXPECT_EQ(GetEntryRankTier(64), 0u);
    // Both readers look up the global record on each call and answer 0 when there is none.
    record->Destroy();
    EXPECT_EQ(CountFlaggedEntries(), 0u);
    EXPECT_EQ(GetEntryRankTier(9), 0u);
}

TEST_F(ProgressRecordTest, ResettingTheBattleSectionPreparesAFreshBattle) {
    CBattleProgress& battle = record->battle;
    // Player 1 uses entry row 37 by default, and the second player is set to 4 below. The battle
    // must copy the records of these two characters.
    record->characters[37].experience = 5555;
    record->setup.entryRows[1] = 4;
    // Marks are put at the far end of the arrays, so a reset that clears only their beginning is
    // caught.
    battle.jobRequests[63][39] = 1;
    battle.entries[73].flags = 1;
    battle.entries[73].values[0] = 9;
    battle.arenaSelector = 60;
    battle.word7376 = 3;
    battle.restoredFromSnapshot = 1;
    ASSERT_EQ(battle.Reset(), 1);

    EXPECT_EQ(battle.jobRequests[63][39], 0);
    EXPECT_EQ(battle.entries[73].values[0], 0);
    EXPECT_EQ(battle.arenaSelector, 0u);
    EXPECT_EQ(battle.word7376, 0u);
    EXPECT_EQ(battle.restoredFromSnapshot, 0u);
    for (std::int16_t value : battle.queue) EXPECT_EQ(value, -1);
    EXPECT_EQ(battle.byte6640, 255);
    EXPECT_EQ(battle.musicOverride, 255);
    EXPECT_EQ(battle.word3812, 2u);
    EXPECT_EQ(battle.setup.entryRows[1], 4);
    EXPECT_EQ(battle.players[0].character.experience, 5555u) << "player 1 plays character 37's record";
    EXPECT_EQ(std::memcmp(&battle.players[1].character, &record->characters[4], sizeof(CCharacterProgress)),
              0);

    battle.jobRequests[0][0] = 1;
    battle.players[1].flags = 3;
    battle.players[1].character.capFlag = 3;
    battle.entries[5].flags = 2;
    battle.entries[5].byte9 = 2;
    // `Init` does less than `Reset`: it clears the job requests and the flag bytes of players,
    // characters and entries, while other values such as `byte9` stay.
    battle.Init();
    EXPECT_EQ(battle.jobRequests[0][0], 0);
    EXPECT_EQ(battle.players[1].flags, 0u);
    EXPECT_EQ(battle.players[1].character.capFlag, 0);
    EXPECT_EQ(battle.entries[5].flags, 0);
    EXPECT_EQ(battle.entries[5].byte9, 2) << "only the flag byte of an entry";
}

// Before a battle only the per-battle part and bits 0 to 14 go; the arena rules, the saved seed and the other
// mode bits stay, and the players come from the set-up area.
TEST_F(ProgressRecordTest, ANewBattleKeepsTheArenaRulesAndTakesTheSetUp) {
    CBattleProgress& battle = record->battle;
    record->characters[4].experience = 4444;
    record->setup.entryRows[0] = 4;
    record->setup.stageEntry = 12;
    // The first option byte is the level choice that the battle takes over below.
    record->options[0] = 2;
    battle.clock = 900;
    battle.word6792 = 8;
    battle.musicOverride = 3;
    battle.queue[0] = 5;
    battle.arenaSelector = 60;
    battle.SetSavedSeed(1234);
    // 0x7FFF is bits 0 to 14, the ones a new battle clears. The resumed bit lies above them and
    // must be the only one left.
    battle.progressFlags = 0x7FFF | kProgressFlagResumed;
    battle.ResetForNewBattle();

    EXPECT_EQ(battle.clock, 0u);
    EXPECT_EQ(battle.word6792, 0u);
    EXPECT_EQ(battle.musicOverride, 255);
    EXPECT_EQ(battle.queue[0], -1);
    EXPECT_EQ(battle.arenaSelector, 60u);
    EXPECT_EQ(battle.GetSavedSeed(), 1234u);
    EXPECT_EQ(battle.progressFlags, kProgressFlagResumed);
    EXPECT_EQ(battle.setup.stageEntry, 12u);
    EXPECT_EQ(battle.players[0].character.experience, 4444u);
    EXPECT_EQ(battle.difficulty, 2) << "the options' level choice";
}

TEST_F(ProgressRecordTest, ALockedOrRestoredSectionStaysThroughANewBattle) {
    const struct {
        std::uint32_t flags;
        std::uint32_t restored;
    } cases[] = {{kProgressFlagLocked, 0}, {0, 1}};
    // Either the lock bit or the restored mark is enough to keep the section. Bit 0x4 is among
    // those a new battle would clear, and set-up stage 8 would replace 7, so a reset that went
    // ahead would show in several places.
    for (const auto& c : cases) {
        CBattleProgress& battle = record->battle;
        battle.progressFlags = c.flags | 0x4;
        battle.restoredFromSnapshot = c.restored;
        battle.clock = 900;
        battle.setup.stageEntry = 7;
        record->setup.stageEntry = 8;
        battle.ResetForNewBattle();
        EXPECT_EQ(battle.clock, 900u);
        EXPECT_EQ(battle.progressFlags, c.flags | 0x4);
        EXPECT_EQ(battle.setup.stageEntry, 7u);
    }
}

// The player mode bits and the level byte follow the set-up's two-player and online bytes; the arena keeps
// its own level byte.
TEST_F(ProgressRecordTest, ANewBattleDerivesThePlayerModesAndTheLevel) {
    const std::uint32_t kModeBits =
        kProgressFlagSecondPlayer | kProgressFlagTwoViews | kProgressFlagNetwork | kProgressFlagSoloOnline;
    const struct {
        std::uint8_t twoPlayers;
        std::uint8_t onlineByte;
        std::uint8_t gameMode;
        std::uint32_t flags;
        std::uint8_t difficulty;
    } cases[] = {
        {1, 0, 0, kProgressFlagSecondPlayer | kProgressFlagTwoViews, 1},
        {0, 0, 1, 0, 1},
        {1, 1, 0, kProgressFlagSecondPlayer | kProgressFlagNetwork, 3},
        {0, 1, 0, kProgressFlagSoloOnline, 3},
        {0, 2, 0, kProgressFlagSoloOnline, 1},
        {0, 0, 2, 0, 9},
    };
    // Option byte 0 gives the level 1 for offline play, and byte 2 gives the level 3 for play with
    // online byte 1. Online byte 2 still counts as solo online but uses the offline level.
    record->options[0] = 1;
    record->options[2] = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << int{c.twoPlayers} << " " << int{c.onlineByte} << " " << int{c.gameMode});
        record->setup.byte38 = c.twoPlayers;
        record->setup.bonusSwitch = c.onlineByte;
        record->setup.gameMode = c.gameMode;
        // Starts with exactly the wrong mode bits: those expected are off and the rest are on. The
        // call has to set some and clear others to arrive at `c.flags`.
        record->battle.progressFlags = kModeBits ^ c.flags;
        // None of the options holds 9, so finding it again in game mode 2 means that the level was
        // left alone there.
        record->battle.difficulty = 9;
        record->battle.ResetForNewBattle();
        EXPECT_EQ(record->battle.progressFlags, c.flags);
        EXPECT_EQ(record->battle.difficulty, c.difficulty);
    }
}

// Online, the battle plays the game mode both players agreed on.
TEST_F(ProgressRecordTest, AnOnlineBattleTakesTheAgreedGameMode) {
    record->setup.gameMode = 0;
    // Offsets into the per-run state are written as the position in the record minus 166176, where
    // that state begins. The agreed game mode lies at 40 and the online flags at 36.
    PutWordAt(record->perRunState + (166216 - 166176), 2);
    // 0x10 alone means playing online and takes the agreed mode 2. With the offline bit 0x2 added,
    // the set-up's own mode 0 is used.
    for (const std::uint32_t flags : {0x10u, 0x12u}) {
        PutWordAt(record->perRunState + (166212 - 166176), flags);
        record->battle.ResetForNewBattle();
        EXPECT_EQ(record->battle.setup.gameMode, flags == 0x10 ? 2 : 0) << flags;
    }
}

TEST_F(ProgressRecordTest, OnlinePlayIsTheFlagsWordsPlayingBitWithoutTheOfflineBit) {
    const struct {
        std::uint32_t flags;
        bool online;
    } cases[] = {{0, false}, {0x10, true}, {0x12, false}, {0x2, false}, {0x410, true}};
    // The last case sets an unrelated bit, 0x400, next to the playing bit: the function tests its
    // two bits and ignores others.
    for (const auto& c : cases) {
        PutWordAt(record->perRunState + (166212 - 166176), c.flags);
        EXPECT_EQ(record->OnlineFlags(), c.flags);
        EXPECT_EQ(IsOnlinePlay(), c.online) << c.flags;
    }
    record->Destroy();
    EXPECT_FALSE(IsOnlinePlay()) << "no record";
}

// The online words lie in the per-run state, which a reset clears.
TEST_F(ProgressRecordTest, HostValuesLieInThePerRunState) {
    PutWordAt(record->perRunState + (166212 - 166176), 0x30);
    PutWordAt(record->perRunState + (166216 - 166176), 2);
    record->SetHostValues(11, 12, true);
    const std::uint8_t* run = record->perRunState;
    EXPECT_EQ(record->OnlineFlags(), 0x30u);
    EXPECT_EQ(record->OnlineGameMode(), 2u);
    EXPECT_EQ(zuno::LoadU32(run + (166240 - 166176)), 11u);
    EXPECT_EQ(zuno::LoadU32(run + (166244 - 166176)), 12u);
    EXPECT_EQ(run[166248 - 166176], 1);
    // The third value is written in both directions, so calling again with false clears the
    // earlier mark.
    record->SetHostValues(11, 12, false);
    EXPECT_EQ(run[166248 - 166176], 0);
    record->SetHostValues(11, 12, true);
    ASSERT_EQ(record->Reset(), 1);
    EXPECT_EQ(record->OnlineFlags(), 0u);
    EXPECT_EQ(zuno::LoadU32(run + (166240 - 166176)), 0u);
    EXPECT_EQ(run[166248 - 166176], 0);
}

// The arena's rules lie where the profile's battle set-up writes them; the seed beside them is saved.
TEST_F(ProgressRecordTest, ArenaRulesLieInTheBattleSection) {
    CBattleProgress& battle = record->battle;
    // Offsets here count from the start of the battle section. Rule word n lies at 7100 + 4 * n,
    // so 7104 is word 1 and 7112 is word 3.
    auto* bytes = reinterpret_cast<std::uint8_t*>(&battle);
    battle.arenaVariant = 3;
    PutWordAt(bytes + 7104, 4);
    PutWordAt(bytes + 7112, 6);
    PutWordAt(bytes + 7116, 0x0007'0141);  // the value 321, then side value 0: 7
    // Side values are 16 bits wide and start at 7118, so number 2 lies at 7118 + 2 * 2 = 7122.
    // Index 3 is past the end and reads as 0.
    bytes[7122] = 9;
    bytes[7124] = 33;
    bytes[7130] = 2;
    // Member rows are 32 bytes apart from 6832 on. Row 7 is the last one, and index 8 below gives
    // 0.
    bytes[6832 + 32 * 7] = 44;
    EXPECT_EQ(battle.GetArenaRuleWord(0), 3u);
    EXPECT_EQ(battle.GetArenaRuleWord(1), 4u);
    EXPECT_EQ(battle.GetArenaRuleWord(3), 6u);
    EXPECT_EQ(battle.GetArenaRuleWord(4), 0u);
    EXPECT_EQ(battle.GetArenaValue(), 321u);
    EXPECT_EQ(battle.GetArenaSideValue(0), 7u);
    EXPECT_EQ(battle.GetArenaSideValue(2), 9u);
    EXPECT_EQ(battle.GetArenaSideValue(3), 0u);
    EXPECT_EQ(battle.GetArenaRuleByte(), 33);
    EXPECT_EQ(battle.GetArenaMemberCount(), 2);
    EXPECT_EQ(battle.GetArenaMemberRow(7), 44u);
    EXPECT_EQ(battle.GetArenaMemberRow(8), 0u);

    battle.SetSavedSeed(0xABCD1234);
    // Byte 7136 lies within the 7376 battle bytes that the image stores, which is how the seed
    // gets into a save.
    EXPECT_EQ(zuno::LoadU32(bytes + 7136), 0xABCD1234u);
    std::vector<std::uint8_t> image(kSaveImageBaseSize + kSnapshotLengthLimit);
    std::uint8_t* cursor = image.data();
    ASSERT_EQ(record->WriteSaveImage(&cursor), 1);
    // Cleared between writing and reading, so the seed found afterwards must come from the image.
    battle.SetSavedSeed(0);
    const std::uint8_t* reader = image.data();
    ASSERT_EQ(record->ReadSaveImage(&reader), 1);
    EXPECT_EQ(battle.GetSavedSeed(), 0xABCD1234u);
}

// Snapshot part writers that fill their parts with a pattern of the given sizes.
std::uint32_t g_partSizes[6];
bool g_failRoster = false;

// The sources are plain function pointers without a context argument, so the part number has to be
// fixed at compile time, with one instance per writer.
template <int Part>
std::uint8_t* WritePart(std::uint8_t* start, std::uint8_t* limit) {
    if (Part == 3 && g_failRoster) return nullptr;
    // A part asked to be larger than the room left just fills it. The capture failure test uses
    // this to fill the work buffer without writing past it.
    const std::uint32_t size =
        std::min<std::uint32_t>(g_partSizes[Part], static_cast<std::uint32_t>(limit - start));
    // Each part gets its own byte, 0xA0 for part 0 up to 0xA5 for part 5, so a part in the wrong
    // place can be recognised.
    std::memset(start, 0xA0 + Part, size);
    return start + size;
}

std::uint32_t ReadBattleValue() {
    return 4321;
}

constexpr SBattleSnapshotSources kSources = {WritePart<0>, WritePart<1>, WritePart<2>,   WritePart<3>,
                                             WritePart<4>, WritePart<5>, ReadBattleValue};

TEST_F(ProgressRecordTest, ASaveWithoutARunningBattleWritesTheHeadOnly) {
    HoldSnapshot(128, 0);
    // No snapshot sources are registered here, so the requested capture cannot succeed. The save
    // is still written, but the snapshot held before is dropped, since it would no longer match
    // the saved progress.
    record->snapshot.captureOnNextSave = 1;
    const std::vector<std::uint8_t> image = WriteImage();
    EXPECT_EQ(image.size(), 171964u);
    EXPECT_EQ(record->snapshot.holdsSnapshot, 0u);
    EXPECT_EQ(zuno::LoadU32(image.data() + 158736), 0u);
    EXPECT_EQ(zuno::LoadU32(image.data() + 158736 + 4), 0u);
}

TEST_F(ProgressRecordTest, CaptureLaysThePartsOutOnSixteenByteSteps) {
    // Mission state, stage manager, mission events, roster, HUD, unit list.
    const std::uint32_t sizes[6] = {100, 16, 5, 33, 1, 50};
    std::copy(std::begin(sizes), std::end(sizes), g_partSizes);
    g_failRoster = false;
    SetBattleSnapshotSources(&kSources);
    record->battle.setup.playMode = 3;
    record->battle.setup.entryRows[0] = 11;
    record->battle.setup.entryRows[1] = 12;
    record->battle.setup.stageEntry = 45;
    record->battle.difficulty = 2;
    record->snapshot.captureOnNextSave = 1;
    // Measured before the save, so a work buffer that is not returned shows as a difference.
    const std::int32_t pool6 = GetPool(6)->BytesInUse();

    const std::vector<std::uint8_t> image = WriteImage();
    EXPECT_EQ(GetPool(6)->BytesInUse(), pool6) << "the work buffer is freed";
    ASSERT_EQ(record->snapshot.holdsSnapshot, 1u);
    const SSnapshotHead& head = record->snapshot.head;
    // After each part the offset moves to the next multiple of 16 above its end, a full step even
    // if the end is already aligned. The battle block ends at 16 + 16 + 7376 = 7408, so the
    // mission state starts at 7424; its 100 bytes end at 7524, giving 7536; 16 more end at 7552,
    // giving 7568.
    const std::uint32_t offsets[8] = {16, 7424, 7536, 7568, 7584, 7632, 14432, 14448};
    for (std::uint32_t part = 0; part < 8; ++part) EXPECT_EQ(head.partOffsets[part], offsets[part]) << part;
    // The last part is not padded: the unit list starts at 14448 and its 50 bytes end at 14498.
    EXPECT_EQ(head.length, 14498u);
    EXPECT_EQ(head.valid, 1u);
    EXPECT_EQ(head.playMode, 3u);
    EXPECT_EQ(head.entryRows[0], 11u);
    // The set-up names entry 12, but without the second player flag the head stores 206 for
    // nobody.
    EXPECT_EQ(head.entryRows[1], 206u) << "no second local player";
    EXPECT_EQ(head.stageEntry, 45u);
    EXPECT_EQ(head.difficulty, 2u);
    EXPECT_EQ(head.language, GetApplication().language);
    EXPECT_EQ(head.version, 3u);
    EXPECT_EQ(head.battleValue, 4321u);
    ASSERT_EQ(image.size(), 171964u + 14498u);

    const std::uint8_t* snapshot = image.data() + 158828;
    EXPECT_EQ(zuno::LoadU32(snapshot + 16 + 8), 7376u) << "the battle block comes first";
    EXPECT_EQ(std::memcmp(snapshot + 32, &record->battle, 7376), 0);
    EXPECT_EQ(snapshot[7424], 0xA0);
    EXPECT_EQ(snapshot[7568 + 4], 0xA2);
    // The first 6788 bytes of the battle section are stored a second time, between the roster and
    // the HUD part.
    EXPECT_EQ(std::memcmp(snapshot + 7632, &record->battle, 6788), 0);
    EXPECT_EQ(snapshot[14448 + 49], 0xA5);

    // With this flag set, a new capture takes the second entry row from the set-up instead of 206.
    record->battle.progressFlags |= kProgressFlagSecondPlayer;
    ASSERT_EQ(record->CaptureSnapshot(), 1);
    EXPECT_EQ(record->snapshot.head.entryRows[1], 12u);
}

TEST_F(ProgressRecordTest, CaptureFailsWhenAPartFailsOrTheSnapshotOutgrowsItsBuffer) {
    SetBattleSnapshotSources(&kSources);
    const std::uint32_t small[6] = {10, 10, 10, 10, 10, 10};
    std::copy(std::begin(small), std::end(small), g_partSizes);
    // A writer reports failure by returning null, and one failing part gives up the whole
    // snapshot.
    g_failRoster = true;
    EXPECT_EQ(record->CaptureSnapshot(), 0);
    EXPECT_EQ(record->snapshot.holdsSnapshot, 0u);

    g_failRoster = false;
    // The oversized part is cut to the end of the work buffer, and that buffer is larger than the
    // snapshot buffer. The capture therefore fails on its total length and not on a writer.
    g_partSizes[5] = kSnapshotWorkSize;
    EXPECT_EQ(record->CaptureSnapshot(), 0) << "fills the work buffer, past the snapshot buffer";
    EXPECT_EQ(record->snapshot.holdsSnapshot, 0u);

    SBattleSnapshotSources partial = kSources;
    partial.writeRoster = nullptr;
    SetBattleSnapshotSources(&partial);
    // Back to a small size, so the missing writer is the only reason left for a failure.
    g_partSizes[5] = 10;
    EXPECT_EQ(record->CaptureSnapshot(), 0) << "no roster";
}

// A new game over the sample parameter files, as the sample run makes it.
class SampleNewGameTest : public CSampleDatabaseFixture {
protected:
    SampleNewGameTest() : CSampleDatabaseFixture("sample_game_") {}

    // The fixture creates no record itself, so a test that fails before creating one must also be
    // able to end cleanly.
    void TearDown() override {
        if (CProgressRecord* live = GetProgressRecord()) live->Destroy();
        CSampleDatabaseFixture::TearDown();
    }
};

TEST_F(SampleNewGameTest, StartsWithTheSampleRowsGranted) {
    ASSERT_EQ(CProgressRecord::Create(GetPool(1)), 1);
    const CProgressRecord& r = *GetProgressRecord();
    const SContentFlags& flags = r.contentFlags;
    for (std::uint32_t c = 0; c < 6; ++c) {
        // The sample files describe four starting characters, and the loop runs on to 5 to see
        // that the next ones stay closed.
        const bool sample = c < 4;
        EXPECT_EQ(IsContentAvailable(r.characters[c].modeFlags[0]), sample) << c;
        EXPECT_EQ((r.characters[c].modeFlags[1] & kContentShown) != 0, sample) << c;
    }
    EXPECT_EQ(r.setup.entryRows[0], 37);
    EXPECT_EQ(r.setup.entryRows[1], 37);
    EXPECT_EQ(r.setup.defaultCharacterValue, 1) << "the character of entry row 37";
    EXPECT_TRUE(IsContentAvailable(flags.stageEntries[0][0]));
    EXPECT_FALSE(IsContentAvailable(flags.stageEntries[1][0]));

    // The first two rows of each collection table, and unlock row 0 only.
    const std::pair<const char*, const std::uint8_t*> granted[] = {
        {"pairs", &flags.pairs[0][0]},         {"pairs", &flags.pairs[1][0]},
        {"table81", &flags.table81[0]},        {"table81", &flags.table81[1]},
        {"gallery", &flags.galleryColumn0[0]}, {"gallery", &flags.galleryColumn0[1]},
        {"table80", &flags.table80[0]},        {"table80", &flags.table80[1]},
        {"keys", &flags.keyRewards[0][0]},     {"keys", &flags.keyRewards[1][0]},
        {"unlock", &flags.unlockRows[0]},
    };
    for (const auto& [table, flag] : granted)
        EXPECT_EQ(*flag & (kContentObtained | kContentGranted), kContentObtained | kContentGranted) << table;
    // The neighbours of the granted flags, including the second flag of pair 0. They catch a grant
    // that runs one row too far or opens both halves of a pair.
    const std::pair<const char*, const std::uint8_t*> closed[] = {
        {"pairs", &flags.pairs[2][0]},    {"pairs", &flags.pairs[0][1]},
        {"table81", &flags.table81[2]},   {"gallery", &flags.galleryColumn0[2]},
        {"table80", &flags.table80[2]},   {"keys", &flags.keyRewards[2][0]},
        {"unlock", &flags.unlockRows[1]},
    };
    for (const auto& [table, flag] : closed) EXPECT_FALSE(IsContentAvailable(*flag)) << table;

    // Collection rows 0, 1 and 2 sort by their keys 30, 10 and 20; the undefined rows follow.
    EXPECT_EQ(r.collections.list[1].position, 0);
    // The list keeps its row order, and sorting only fills in the position: row 1 has the smallest
    // key, 10, and comes first, then row 2 with 20 and row 0 with 30.
    EXPECT_EQ(r.collections.list[2].position, 1);
    EXPECT_EQ(r.collections.list[0].position, 2);
    EXPECT_EQ(r.collections.list[3].position, 3);
}

}  // namespace

TEST_F(ProgressRecordTest, CallCountersAndSpecialEventsCountPerPlayerUpToTenThousand) {
    // A character's call counters are its battle entry's values at 18 (player 0) and 20 (player 1).
    record->BumpCallCounter(5, 0);
    record->BumpCallCounter(5, 1);
    record->BumpCallCounter(5, 1);
    record->BumpCallCounter(73, 0);
    // The battle section starts at 158680, its entries 5000 bytes further on, 22 bytes each.
    // Offsets 18 and 20 in an entry are the 16-bit counters of the two players.
    EXPECT_EQ(Half(158680 + 5000 + 22 * 5 + 18), 1);
    EXPECT_EQ(Half(158680 + 5000 + 22 * 5 + 20), 2);
    // The total covers both players and all entries: 1 + 2 for character 5 and 1 for character 73.
    // The sum for player 1 alone is 2.
    EXPECT_EQ(record->SumCallCounters(), 4u);
    EXPECT_EQ(record->battle.SumEntryCounts(1), 2u);
    // Out of range: nothing.
    record->BumpCallCounter(kBattleEntryCount, 0);
    record->BumpCallCounter(0, 2);
    EXPECT_EQ(record->SumCallCounters(), 4u);
    // One below the limit: the first call reaches 10,000 and the second must not go past it.
    record->battle.entries[7].values18[0] = 9999;
    record->BumpCallCounter(7, 0);
    record->BumpCallCounter(7, 0);
    EXPECT_EQ(record->battle.entries[7].values18[0], 10000);

    record->BumpSpecialEventCount(1);
    // There are players 0 and 1 only, so this call must change neither count.
    record->BumpSpecialEventCount(2);
    EXPECT_EQ(record->battle.players[1].specialEventCount, 1u);
    EXPECT_EQ(record->battle.players[0].specialEventCount, 0u);
    record->battle.players[0].specialEventCount = 10000;
    record->BumpSpecialEventCount(0);
    EXPECT_EQ(record->battle.players[0].specialEventCount, 10000u);

    // The knock-down counter: past 10,000, and a wrapped count, become 10,000.
    record->BumpPlayerCounter(1);
    record->BumpPlayerCounter(2);
    EXPECT_EQ(record->battle.players[1].downCounter, 1u);
    EXPECT_EQ(record->battle.players[0].downCounter, 0u);
    // 9,999 reaches the limit in the normal way and 10,000 stays there. 0xFFFFFFFF plus one wraps
    // to 0, which a check for values above 10,000 alone would let through.
    for (const std::uint32_t before : {9999u, 10000u, 0xFFFFFFFFu}) {
        record->battle.players[0].downCounter = before;
        record->BumpPlayerCounter(0);
        EXPECT_EQ(record->battle.players[0].downCounter, 10000u) << before;
    }
}
