/*
 * Tests how characters' spoken lines are chosen, which bank they play on and how their banks are
 * loaded and forgotten. Images made by the content writers are handed to the line table,
 * RandomState is forced so that the next draw is known, and the bank and cue of the returned
 * request are checked. VoiceLineTableTest works on the manager's own table in a running sound
 * system, while VoiceLineFilesTest loads the images from archives. Bank slots, the request pool,
 * the unit's current request and RandomState carry over between steps, so tests release requests
 * before they count them.
 */
#include "game/sound/voice_line_table.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/sound/sound_system.h"
#include "game/sound/voice_line_format.h"
#include "game/battle/battle_manager.h"
#include "game/data/game_database_format.h"
#include "game/unit/attack_instance.h"
#include "game/unit/attack_launch.h"
#include "game/unit/unit.h"
#include "platform/xaudio2/xaudio2_backend.h"
#include "sound/engine/sound_bank_file_format.h"
#include "tests/game/unit/attack_row_fixture.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/sample_music.h"
#include "tools/content/sample_sound_banks.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/sound_bank_file_writer.h"
#include "tools/content/voice_line_writer.h"

namespace {

using content::SVoiceLineEntry;
using content::SVoicePairBlock;

// Indexes into the table's files array, in the order in which Load fills it.
constexpr int kLines = 0;
constexpr int kPairs = 1;
constexpr int kReactions = 2;
constexpr int kGroups = 3;

// The generator state whose next draws, mod 100, are the given values.
std::uint32_t StateForDraws(std::vector<std::uint32_t> draws) {
    // Tries states upward from 0 with the game's own step, x * 1103515245 + 12345 wrapped to 32
    // bits, and takes the upper half mod 100 as the draw. For {0} the answer is state 0: it steps
    // to 12345, whose upper half is 0. Each draw must be below 100, since a match is the loop's
    // one way out.
    for (std::uint32_t state = 0;; ++state) {
        std::uint32_t x = state;
        bool all = true;
        for (const std::uint32_t draw : draws) {
            x = x * 1103515245u + 12345u;
            if ((x >> 16) % 100 != draw) {
                all = false;
                break;
            }
        }
        if (all) return state;
    }
}

// Bank files that the tests load into slots: every cue at priority 0, the priorities of the fallback test,
// one cue for slots that must only be taken.
constexpr std::uint32_t kEveryCueBank = 3600;
constexpr std::uint32_t kPriorityBank = 3602;
constexpr std::uint32_t kFillerBank = 3604;
// Lies below 164, where the tags of the characters' sets begin, so a filled slot does not pass for
// a character's bank.
constexpr std::int32_t kFillerTag = 70;

// A bank whose cues 0..n-1 have the given priorities, each with a short silent wave; priority -1 leaves the
// cue out.
content::SSeBankPayloads VoiceBank(const std::vector<int>& priorities) {
    content::SSeBankContent bank;
    for (const int priority : priorities) {
        content::SSeCueContent cue;
        cue.present = priority >= 0;
        // Without the clamp, -1 would turn into priority 255 in the unsigned byte.
        cue.priority = static_cast<std::uint8_t>(std::max(priority, 0));
        if (cue.present) cue.tracks.push_back(content::AddSeWave(&bank, std::vector<float>(16, 0.0f), 48000));
        // An absent cue is still added, so the cues after it keep their numbers: in {0, 0, 0, 0,
        // -1, 3, 9} the priorities 3 and 9 belong to cues 5 and 6.
        bank.cues.push_back(cue);
    }
    return content::WriteSeBank(bank);
}

// A bank is split over two archive files, each wrapped under its own tag, and LoadBank is given
// both ids. The callers here put the header at the id after the data.
void AddBankPair(content::ArchiveContent& files, std::uint32_t dataFile, std::uint32_t headerFile,
                 const content::SSeBankPayloads& payloads) {
    files[dataFile] = {content::WriteSoundBankFile(zuno::kSoundBankDataTag, payloads.data)};
    files[headerFile] = {content::WriteSoundBankFile(zuno::kSoundBankHeaderTag, payloads.header)};
}

// The sound system running over the sample banks and the tests' voice banks: character c's bank (files
// 2543 + 2c, 2544 + 2c) has every cue at priority c, the side bank of character 1 (2729, 2730) priority 101,
// the list banks of characters 2 and 5 (2735, 2736 and 2747, 2748) priorities 102 and 105, so that a slot's
// cue priorities tell which files it was loaded from.
class VoiceLineTableTest : public CArchiveFixture {
protected:
    VoiceLineTableTest() : CArchiveFixture("voice_line_table_") {}

    // The repeat filter is the pool's own: it is off here, so that a line may play again at once.
    void SetUp() override {
        CArchiveFixture::SetUp();
        if (HasFatalFailure()) return;
        content::ArchiveContent files;
        content::AddSampleSoundBanks(files);
        ASSERT_TRUE(content::AddSampleMusic(folder.string()));
        AddBankPair(files, kEveryCueBank, kEveryCueBank + 1, VoiceBank(std::vector<int>(128, 0)));
        AddBankPair(files, kPriorityBank, kPriorityBank + 1, VoiceBank({0, 0, 0, 0, -1, 3, 9}));
        AddBankPair(files, kFillerBank, kFillerBank + 1, VoiceBank({0}));
        for (const std::uint32_t character : {2u, 7u})
            AddBankPair(files, 2543 + 2 * character, 2544 + 2 * character,
                        VoiceBank(std::vector<int>(128, static_cast<int>(character))));
        // Side and list files share a stride of four ids per character: character 1 has its side
        // bank in 2729 and 2730, and the list formula below would give it 2731 and 2732.
        AddBankPair(files, 2725 + 4, 2726 + 4, VoiceBank(std::vector<int>(128, 101)));
        for (const std::uint32_t character : {2u, 5u})
            AddBankPair(files, 2727 + 4 * character, 2728 + 4 * character,
                        VoiceBank(std::vector<int>(128, 100 + static_cast<int>(character))));
        ASSERT_TRUE(content::WriteArchives(kArchiveFolder, files));
        ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        xaudio2::SetManualPasses(true);
        ASSERT_EQ(CSoundSystem::Create(), 1);
        // Set once Create has succeeded, so that TearDown leaves the table and the sound system
        // alone if SetUp stopped earlier.
        started = true;
        GetSeManager().filterOff = 1;
        table = GetVoiceLineTable();
        ASSERT_NE(table, nullptr);
        // The tests overwrite the global generator state, and TearDown puts this value back.
        savedRandom = RandomState.load();
    }

    void TearDown() override {
        if (started) {
            // These pointers lead into the fixture's vectors and not into memory that the table
            // loaded, so they are cleared before Shutdown takes the table down.
            for (int i = 0; i < CVoiceLineTable::kFileCount; ++i) table->files[i] = nullptr;
            // The unit is a fixture member and outlives the request pool, so it must not keep a
            // pointer into it.
            unit.voice.currentRequest = nullptr;
            CSoundSystem::Shutdown();
            xaudio2::SetManualPasses(false);
        }
        ReleaseFileReadManager();
        RandomState = savedRandom;
        CArchiveFixture::TearDown();
    }

    // Takes over the bytes first and then points the table at the stored copy, which stays valid
    // until the next Use of the same index. The size is set along with the pointer because the
    // table checks entries against it.
    void Use(int file, std::vector<std::uint8_t> bytes) {
        images[file] = std::move(bytes);
        table->files[file] = images[file].data();
        table->fileSizes[file] = static_cast<std::uint32_t>(images[file].size());
    }

    // A line table holding the entry of (character, situation) and empty entries before it.
    void UseLine(int character, int situation, const SVoiceLineEntry& entry) {
        // A character has 115 situations, so (2, 7) is entry 2 * 115 + 7 = 237 and needs 238
        // entries. The table ends right there, which makes the next situation an entry past the
        // count.
        std::vector<SVoiceLineEntry> entries(static_cast<std::size_t>(character * 115 + situation + 1));
        entries.back() = entry;
        Use(kLines, content::WriteVoiceLineTable(entries));
    }

    // Character c's set in slot, the slot holding a voice bank with every cue (or the bank given) unless it
    // is loaded already.
    void LoadSet(int character, int set, int slot, std::uint32_t bankFile = kEveryCueBank) {
        table->voiceSets[character][set] = static_cast<std::int16_t>(slot);
        CSeManager& manager = GetSeManager();
        // A loaded slot keeps its bank and tag, and bankFile is then ignored. This lets several
        // sets name one slot.
        if (manager.GetBankSlot(slot).loaded != 0) return;
        ASSERT_EQ(manager.LoadBank(slot, 164 + 4 * character, bankFile, bankFile + 1, nullptr, nullptr), 1);
    }

    // Takes the slot with a bank that is no character's set.
    void Fill(int slot) {
        ASSERT_EQ(GetSeManager().LoadBank(slot, kFillerTag, kFillerBank, kFillerBank + 1, nullptr, nullptr), 1);
    }

    // The state is forced right before the call, so that r is the first number the line draws.
    CSeRequest* PlayWithDraw(std::uint32_t r, int character, int situation, int mode, CUnit* unit) {
        RandomState = StateForDraws({r});
        return table->PlayLine(character, situation, mode, unit);
    }

    // The manager's table: its unloads reach it.
    CVoiceLineTable* table = nullptr;
    // Owns the bytes that the table's file pointers lead to after Use.
    std::array<std::vector<std::uint8_t>, CVoiceLineTable::kFileCount> images;
    CUnit unit;
    std::uint32_t savedRandom = 0;
    bool started = false;
};

// A choice is {player weight, other units' weight, cue}. The default fallback of 255 lies past the
// cue ids, 0 to 127, so it plays nothing.
SVoiceLineEntry Entry(std::vector<content::SVoiceLineChoice> choices, std::uint8_t fallback = 255) {
    SVoiceLineEntry entry;
    for (std::size_t i = 0; i < choices.size(); ++i) entry.choices[i] = choices[i];
    entry.fallback = fallback;
    return entry;
}

TEST_F(VoiceLineTableTest, AWeightedDrawPicksTheChoice) {
    // Player units read the first weights, other units the second.
    UseLine(2, 7, Entry({{40, 10, 20}, {60, 30, 21}, {0, 60, 22}}));
    LoadSet(2, 0, 9);
    // The draw is compared with running sums of the weights. For a player 40 and 60 give cue 20
    // for 0 to 39 and cue 21 for 40 to 99. For other units 10, 30 and 60 give cue 20 for 0 to 9,
    // cue 21 for 10 to 39 and cue 22 from 40 up.
    struct SCase {
        std::uint32_t r;
        bool player;
        int cue;  // -1: nothing plays
    } cases[] = {
        {39, true, 20},  {40, true, 21},  {99, true, 21},  {9, false, 20},
        {10, false, 21}, {40, false, 22}, {99, false, 22},
    };
    for (const SCase& c : cases) {
        unit.kindFlags = c.player ? CUnit::kKindPlayer : 0;
        CSeRequest* request = PlayWithDraw(c.r, 2, 7, 0, &unit);
        ASSERT_NE(request, nullptr) << c.r << " " << c.player;
        EXPECT_EQ(request->play.cue, c.cue) << c.r << " " << c.player;
        EXPECT_EQ(request->play.bank, 9);
        // The cues of this bank share priority 0, so the line kept from the case before does not
        // outrank the new one and is replaced.
        EXPECT_EQ(unit.voice.currentRequest, request);
    }
}

TEST_F(VoiceLineTableTest, DrawsPastTheWeightsOrOnAnEndCuePlayNothing) {
    // Weights 30 and 20 cover the draws 0 to 49, so 60 falls past both. In the other two cases 10
    // lands on the first choice, whose cue is above 127. The two weight columns are equal, so the
    // unit's kind does not matter.
    struct SCase {
        const char* name;
        SVoiceLineEntry entry;
        std::uint32_t r;
    } cases[] = {
        {"weights short of 100", Entry({{30, 30, 1}, {20, 20, 2}}), 60},
        {"end cue taken", Entry({{50, 50, 255}}), 10},
        {"cue above 127 taken", Entry({{50, 50, 200}}), 10},
    };
    LoadSet(0, 0, 9);
    for (const SCase& c : cases) {
        UseLine(0, 3, c.entry);
        EXPECT_EQ(PlayWithDraw(c.r, 0, 3, 0, &unit), nullptr) << c.name;
    }
    // A refused line must not leave a request taken from the pool.
    EXPECT_EQ(GetSeManager().GetRequestPool().GetActiveCount(), 0);
}

TEST_F(VoiceLineTableTest, LinesOutsideTheTableOrWithoutABankPlayNothing) {
    UseLine(1, 4, Entry({{100, 100, 5}}));
    LoadSet(1, 0, 9);
    std::vector<std::uint8_t> overstated = images[kLines];
    overstated[0] = 0xFF;  // a count past the image
    std::vector<std::uint8_t> lineFile = images[kLines];
    Use(kLines, overstated);
    EXPECT_EQ(PlayWithDraw(0, 1, 4 + 115, 0, &unit), nullptr) << "entry past the image";
    Use(kLines, lineFile);

    const std::uint32_t before = StateForDraws({0});
    // Entry (1, 5) is number 120 and the table ends at 119. The state still has to move, so
    // putting the count test ahead of the draw would shift the random numbers that follow.
    RandomState = before;
    EXPECT_EQ(table->PlayLine(1, 5, 0, &unit), nullptr) << "entry past the count";
    EXPECT_NE(RandomState.load(), before) << "the draw comes before the count test";
    // Characters run from 0 to 90 and situations from 0 to 114; this call and the next use the
    // first value past each range.
    EXPECT_EQ(PlayWithDraw(0, 91, 4, 0, &unit), nullptr);
    EXPECT_EQ(PlayWithDraw(0, 1, 115, 0, &unit), nullptr);
    table->voiceSets[1][0] = -1;
    EXPECT_EQ(PlayWithDraw(0, 1, 4, 0, &unit), nullptr) << "no set";
    table->files[kLines] = nullptr;
    // Gives the set back its slot, so that the null answer below is due to the missing image and
    // not to the missing set.
    LoadSet(1, 0, 9);
    EXPECT_EQ(PlayWithDraw(0, 1, 4, 0, &unit), nullptr) << "no line table";
}

TEST_F(VoiceLineTableTest, ARandomLineTakesTheRollByTheFirstWeights) {
    // The second weights, for other units, are not read by the sound test's line.
    UseLine(3, 9, Entry({{40, 0, 11}, {30, 0, 12}, {20, 0, 13}, {0, 100, 14}}));
    LoadSet(3, 0, 9);
    // The first weights 40, 30 and 20 end at 40, 70 and 90. Rolls from 90 up therefore play
    // nothing, even though the fourth choice has a second weight of 100.
    struct SCase {
        std::uint32_t roll;
        int line;  // -1: nothing plays
    } cases[] = {{0, 11}, {39, 11}, {40, 12}, {69, 12}, {70, 13}, {89, 13}, {90, -1}, {99, -1}};
    for (const SCase& c : cases) {
        RandomState = StateForDraws({c.roll});
        // The state after exactly one step from the forced one; a second draw inside the call
        // would leave a different value.
        const std::uint32_t expectedState = StateForDraws({c.roll}) * 1103515245u + 12345u;
        CSeRequest* request = table->PlayRandomLine(3, 9);
        EXPECT_EQ(RandomState.load(), expectedState) << "one draw for roll " << c.roll;
        if (c.line < 0) {
            EXPECT_EQ(request, nullptr) << c.roll;
            continue;
        }
        ASSERT_NE(request, nullptr) << c.roll;
        EXPECT_EQ(request->play.bank, 9);
        EXPECT_EQ(request->play.cue, c.line) << c.roll;
        // The call has no unit to place the line at, so the request carries no position.
        EXPECT_EQ(request->flags & CSeRequest::kPositional, 0u);
    }
}

TEST_F(VoiceLineTableTest, ARandomLineWithoutALinePlaysNothingAndAMissingLinePlaysTheFallback) {
    LoadSet(4, 0, 9);
    // The draw of 5 lands on the first choice in each case. The fallback 3 could play in this
    // bank, yet a line id above 127 does not lead to it: the fallback stands in for a cue that the
    // bank lacks, not for an entry without a line.
    struct SCase {
        const char* name;
        SVoiceLineEntry entry;
        int line;  // -1: nothing plays
    } cases[] = {
        {"no line", Entry({{100, 100, 255}}, 3), -1},
        {"line above 127", Entry({{100, 100, 128}}, 3), -1},
        {"line played", Entry({{100, 100, 6}}, 3), 6},
    };
    for (const SCase& c : cases) {
        UseLine(4, 2, c.entry);
        RandomState = StateForDraws({5});
        CSeRequest* request = table->PlayRandomLine(4, 2);
        if (c.line < 0) {
            EXPECT_EQ(request, nullptr) << c.name;
        } else {
            ASSERT_NE(request, nullptr) << c.name;
            EXPECT_EQ(request->play.cue, c.line) << c.name;
        }
    }
    // Cue 4 is missing from this bank: the fallback plays untested, a fallback past the ids plays nothing.
    LoadSet(5, 0, 20, kPriorityBank);
    UseLine(5, 0, Entry({{100, 100, 4}}, 6));
    RandomState = StateForDraws({0});
    CSeRequest* fallback = table->PlayRandomLine(5, 0);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->play.bank, 20);
    EXPECT_EQ(fallback->play.cue, 6);
    UseLine(5, 0, Entry({{100, 100, 4}}, 200));
    EXPECT_EQ(table->PlayRandomLine(5, 0), nullptr) << "fallback above 127";
    table->voiceSets[5][0] = -1;
    // Cue 1 exists in the bank of slot 20, so here the null answer comes from the cleared set.
    UseLine(5, 0, Entry({{100, 100, 1}}));
    EXPECT_EQ(table->PlayRandomLine(5, 0), nullptr) << "no bank";
}

TEST_F(VoiceLineTableTest, ARandomLineDrawsOnlyForACharacterAndSituationInRange) {
    UseLine(1, 0, Entry({{100, 100, 1}}));
    LoadSet(1, 0, 9);
    const std::uint32_t start = StateForDraws({0});
    // An out-of-range character or situation has to be turned away before the generator moves, so
    // the state must stay exactly as it was.
    for (const auto& [character, situation] : {std::pair{91, 0}, std::pair{1, 115}, std::pair{-1, 0}}) {
        RandomState = start;
        EXPECT_EQ(table->PlayRandomLine(character, situation), nullptr) << character << " " << situation;
        EXPECT_EQ(RandomState.load(), start) << character << " " << situation;
    }
    RandomState = start;
    // (90, 114) is in range but is entry 90 * 115 + 114 = 10464, far past this table's 116
    // entries. The table's own count is tested after the draw, unlike the fixed ranges above.
    EXPECT_EQ(table->PlayRandomLine(90, 114), nullptr) << "past the table's count";
    EXPECT_NE(RandomState.load(), start) << "the draw is made all the same";
}

TEST_F(VoiceLineTableTest, ModesFindTheirSetInOrder) {
    UseLine(4, 0, Entry({{100, 100, 7}}));
    // The mode decides which sets are searched and which comes first. Mode 1 takes set 1 before
    // set 0 but reaches set 3 when that is the one present; mode 2 takes set 0 before set 3; mode
    // 3 takes set 3 before set 2; mode 0 does not fall back on set 3.
    struct SCase {
        std::vector<std::pair<int, int>> sets;  // {set, slot}
        int mode;
        int bank;  // -1: nothing plays
    } cases[] = {
        {{{3, 12}}, 1, 12},          {{{3, 12}, {0, 10}}, 2, 10}, {{{3, 12}, {2, 11}}, 3, 12},
        {{{1, 13}, {0, 10}}, 1, 13}, {{{3, 12}}, 0, -1},
    };
    for (const SCase& c : cases) {
        // Sets left by the case before could be found as well, so they are cleared first; LoadSet
        // copes with slots that are still loaded.
        table->Reset();
        for (const auto& [set, slot] : c.sets) LoadSet(4, set, slot);
        CSeRequest* request = PlayWithDraw(0, 4, 0, c.mode, &unit);
        if (c.bank < 0) {
            EXPECT_EQ(request, nullptr) << c.mode;
        } else {
            ASSERT_NE(request, nullptr) << c.mode;
            EXPECT_EQ(request->play.bank, c.bank) << c.mode;
        }
        // Releases the line, so that the next case is not weighed against it and the request
        // returns to the pool.
        unit.voice.SetCurrentRequest(nullptr);
    }
}

TEST_F(VoiceLineTableTest, AMissingCuePlaysTheFallbackAndAnOutrankingLineBlocks) {
    // Cue 4 is absent; cue 6 (priority 9) outranks cue 5 (priority 3).
    LoadSet(5, 0, 20, kPriorityBank);
    UseLine(5, 1, Entry({{100, 100, 4}}, 5));
    CSeRequest* fallback = PlayWithDraw(0, 5, 1, 0, &unit);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->play.cue, 5);

    // The second argument is the cue itself, with no table entry behind it. Its priority 9 beats
    // the current line's 3, so the unit's request is replaced.
    CSeRequest* louder = table->PlayLineById(5, 6, 0, &unit);
    ASSERT_NE(louder, nullptr);
    EXPECT_EQ(unit.voice.currentRequest, louder);
    EXPECT_EQ(GetSeManager().GetRequestPool().GetActiveCount(), 1) << "the outranked line went back to the pool";

    // The entry leads to fallback cue 5 again, and priority 3 now loses to the current line's 9.
    // The refusal must leave the current request in place.
    EXPECT_EQ(PlayWithDraw(0, 5, 1, 0, &unit), nullptr) << "the current line outranks the new one";
    EXPECT_EQ(unit.voice.currentRequest, louder);
    EXPECT_EQ(table->PlayLineById(5, 128, 0, &unit), nullptr);
}

TEST_F(VoiceLineTableTest, AUnitThatCannotPlayVoicesSpeaksAtItsPosition) {
    UseLine(6, 2, Entry({{100, 100, 3}}));
    LoadSet(6, 0, 9);
    unit.position.x = 5.0f;
    unit.position.z = -7.0f;
    CSeRequest* placed = PlayWithDraw(0, 6, 2, 0, &unit);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed->flags & CSeRequest::kPositional, 0u);
    EXPECT_EQ(placed->play.position[0], 5.0f);
    EXPECT_EQ(placed->play.position[2], -7.0f);

    // The unit stays where it was and gains the player flag, so the missing position is due to its
    // kind and not to its coordinates.
    unit.kindFlags = CUnit::kKindPlayer;
    CSeRequest* plain = PlayWithDraw(0, 6, 2, 0, &unit);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags & CSeRequest::kPositional, 0u);
}

TEST_F(VoiceLineTableTest, CharacterBanksTakeTheFirstFreeSlotsWithTheirGroupsCues) {
    // Each byte holds a cue's group bits, and a cue is selected when it shares a bit with the
    // wanted low byte. With 0x02 wanted, cue 9 (0x2) and cue 127 (0x6) are selected, while cue 0
    // (0x1) and cue 50 (0x8) are not.
    std::vector<std::array<std::uint8_t, 128>> groups(8);
    groups[2][0] = 0x1;
    groups[2][9] = 0x2;
    groups[2][127] = 0x6;
    groups[2][50] = 0x8;
    Use(kGroups, content::WriteVoiceCueGroups(groups));
    std::uint8_t selection[128];
    table->wantedGroups[2] = 0x0102;  // the low byte selects groups
    table->SelectCharacterCues(2, 0, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_EQ(selection[cue] > 0, cue == 9 || cue == 127) << cue;
    // With 1 as the second argument all 128 cues are selected, although 124 of them have no group
    // bit at all.
    table->SelectCharacterCues(2, 1, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_GT(selection[cue], 0) << cue;
    // The buffer still holds the marks of the call before, so the zeros show that the function
    // clears it when the character has no block in the file.
    table->SelectCharacterCues(60, 0, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_EQ(selection[cue], 0) << "a character past file 7: " << cue;

    CSeManager& manager = GetSeManager();
    // Takes the first slot that a character bank could use, so character 2 moves on to 10. The
    // bank also supplies the priority 0 cue that the comparisons below measure against.
    Fill(9);
    groups[7][3] = 0x1;
    Use(kGroups, content::WriteVoiceCueGroups(groups));
    table->wantedGroups[7] = 1;
    // Character 30 has no wanted groups but still holds slot 11 while characters 2 and 7 are
    // served. They therefore get 10 and 12, and slot 11 is given up in the same call.
    LoadSet(30, 0, 11);
    ASSERT_EQ(table->LoadCharacterBanks(0), 1);
    EXPECT_EQ(table->voiceSets[2][0], 10);
    EXPECT_EQ(manager.GetBankSlot(10).tag, 164 + 8);
    // Character 2's files, cut to its groups' cues; slot 9's cue 0 has priority 0.
    EXPECT_EQ(manager.CompareCuePriority(10, 9, 9, 0), 2);
    EXPECT_TRUE(manager.HasCue(10, 127));
    EXPECT_FALSE(manager.HasCue(10, 0));
    EXPECT_EQ(table->voiceSets[7][0], 12);
    EXPECT_EQ(manager.GetBankSlot(12).tag, 164 + 28);
    // The comparison yields the difference of the two priorities, 7 - 0, which names character 7's
    // files as the source.
    EXPECT_EQ(manager.CompareCuePriority(12, 3, 9, 0), 7);
    // Character 30 is no longer wanted: its set goes, and with it every entry naming its slot.
    EXPECT_EQ(manager.GetBankSlot(11).loaded, 0);
    EXPECT_EQ(table->voiceSets[30][0], -1);

    // A wanted character that already has its set keeps it; one that finds no free slot fails the call.
    for (int slot = 11; slot <= 45; ++slot) {
        // Leaves no free slot from 9 to 45, the range searched for character banks; the pair banks
        // begin at 46.
        if (manager.GetBankSlot(slot).loaded == 0) Fill(slot);
    }
    table->wantedGroups[40] = 1;
    EXPECT_EQ(table->LoadCharacterBanks(0), 0);
    // A failed load leaves the set at -1, so the character stays without a line bank while sets
    // found earlier remain usable.
    EXPECT_EQ(table->voiceSets[40][0], -1);
    EXPECT_EQ(table->voiceSets[2][0], 10);
}

TEST_F(VoiceLineTableTest, UnloadingAVoiceBankForgetsItsSlotEverywhere) {
    LoadSet(3, 0, 15);
    LoadSet(3, 2, 15);
    LoadSet(4, 1, 15);
    LoadSet(8, 1, 17);
    // The bank carries character 3's tag, 164 + 4 * 3 = 176, yet character 4's entry is cleared as
    // well: entries are matched by slot number and not by the character in the tag.
    GetSeManager().UnloadBank(15);
    EXPECT_EQ(GetSeManager().GetBankSlot(15).loaded, 0);
    EXPECT_EQ(table->voiceSets[3][0], -1);
    EXPECT_EQ(table->voiceSets[3][2], -1);
    EXPECT_EQ(table->voiceSets[4][1], -1);
    EXPECT_EQ(table->voiceSets[8][1], 17);
    // A slot that holds no voice bank leaves the table alone.
    table->voiceSets[9][0] = 5;
    Fill(5);
    GetSeManager().UnloadBank(5);
    EXPECT_EQ(table->voiceSets[9][0], 5);
}

TEST_F(VoiceLineTableTest, PairBanksLoadTheSidesAndTheListWithTheirPairsCues) {
    std::vector<SVoicePairBlock> blocks(6);
    // A choice here is {chance, cue}. Cue 200 must be left out because the selection has 128
    // places. A chance of 0 does not keep a cue out: cue 4 below has one and is still selected for
    // the list of character 5.
    blocks[1].table1[2] = {{{50, 7}, {50, 8}}};
    blocks[1].table1[5] = {{{50, 9}, {50, 200}}};
    blocks[2].table2[1] = {{{100, 11}, {0, 12}}};
    blocks[5].table2[1] = {{{100, 3}, {0, 4}}};
    Use(kPairs, content::WriteVoicePairTables(blocks));
    table->AddPair(1, 2);
    table->AddPair(1, 5);
    // Repeats the first pair. It is counted, giving 3, but character 2 gets no second list slot:
    // slot 50 is still empty after the load.
    table->AddPair(1, 2);
    EXPECT_EQ(table->pairCount, 3);
    // The first argument is the kind. Kind 1 looks the character up in the list, with 48 for the
    // first one listed, 49 for the second and -1 for one not listed. Kind 0 is 46 plus the side
    // and ignores the character. Kind 2 has no slot.
    EXPECT_EQ(table->GetPairBankSlot(1, 0, 5), 49);
    EXPECT_EQ(table->GetPairBankSlot(1, 0, 9), -1);
    EXPECT_EQ(table->GetPairBankSlot(0, 1, 9), 47);
    EXPECT_EQ(table->GetPairBankSlot(2, 0, 2), -1);

    std::uint8_t selection[128];
    // Gathers the side's cues over its pairs: 7 and 8 come from the pair with character 2, and 9
    // from the pair with character 5.
    table->SelectSideCues(1, 0, selection);
    for (int cue = 0; cue < 128; ++cue)
        EXPECT_EQ(selection[cue] > 0, cue == 7 || cue == 8 || cue == 9) << cue;
    table->SelectListCues(5, 0, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_EQ(selection[cue] > 0, cue == 3 || cue == 4) << cue;

    ASSERT_EQ(table->LoadPairBanks(0), 1);
    CSeManager& manager = GetSeManager();
    // Each slot's priorities name its files; slot 9's cue 0 has priority 0.
    Fill(9);
    // Side tags are 528 + 2 * character and list tags 529 + 2 * character, so the two kinds stay
    // apart as even and odd numbers: 530 for side 1, 533 and 539 for list characters 2 and 5.
    EXPECT_EQ(manager.GetBankSlot(46).tag, 528 + 2);
    EXPECT_EQ(manager.CompareCuePriority(46, 7, 9, 0), 101);
    EXPECT_TRUE(manager.HasCue(46, 9));
    EXPECT_FALSE(manager.HasCue(46, 10));
    EXPECT_EQ(manager.GetBankSlot(48).tag, 529 + 4);
    EXPECT_EQ(manager.CompareCuePriority(48, 11, 9, 0), 102);
    EXPECT_EQ(manager.GetBankSlot(49).tag, 529 + 10);
    EXPECT_EQ(manager.CompareCuePriority(49, 3, 9, 0), 105);
    EXPECT_FALSE(manager.HasCue(49, 5));
    EXPECT_EQ(manager.GetBankSlot(47).loaded + manager.GetBankSlot(50).loaded, 0);

    // Both sides set: the pairs are cleared and nothing more loads.
    table->pairSides[1] = 3;
    ASSERT_EQ(table->LoadPairBanks(0), 1);
    EXPECT_EQ(table->pairCount, 0);
    // Empty places hold -1, because 0 would name a character.
    EXPECT_EQ(table->pairSides[0], -1);
    EXPECT_EQ(table->pairList[0], -1);
    EXPECT_EQ(manager.GetBankSlot(47).loaded, 0);
}

TEST_F(VoiceLineTableTest, APairLinePlaysOnItsPairBankOrReleasesTheCurrentLine) {
    std::vector<SVoicePairBlock> blocks(6);
    blocks[1].table1[2] = {{{30, 7}, {50, 8}}};
    blocks[2].table2[1] = {{{100, 11}, {0, 12}}};
    Use(kPairs, content::WriteVoicePairTables(blocks));
    table->AddPair(1, 2);
    // The filler bank has cue 0 and no other, so the requests for 7, 8 and 11 below show that a
    // pair line is played without asking whether the bank has its cue.
    for (const int slot : {46, 48}) Fill(slot);

    // Chances 30 and 50 give cue 7 for draws 0 to 29, cue 8 for 30 to 79 and nothing from 80 up.
    // Kind 0 reads a's block for b on side bank 46, and kind 1 reads b's block for a on list bank
    // 48. Character 80 finds no line in either place.
    struct SCase {
        int kind;
        int a;
        int b;
        std::uint32_t r;
        int bank;
        int cue;  // -1: nothing plays
    } cases[] = {
        {0, 1, 2, 29, 46, 7},  {0, 1, 2, 30, 46, 8},  {0, 1, 2, 80, 46, -1},
        {1, 1, 2, 99, 48, 11}, {0, 1, 80, 0, 46, -1}, {1, 80, 2, 0, 48, -1},
    };
    for (const SCase& c : cases) {
        // A request is made current by hand and marked active, so that its release shows as flags
        // going back to 0.
        CSeRequest* previous = GetSeManager().GetRequestPool().Allocate();
        previous->flags = CSeRequest::kActive;
        unit.voice.currentRequest = previous;
        RandomState = StateForDraws({c.r});
        CSeRequest* request = table->PlayPairLine(0, c.a, c.b, c.kind, &unit);
        // This holds for a null result too: a pair line that finds nothing still ends the line the
        // unit was saying.
        EXPECT_EQ(unit.voice.currentRequest, request);
        EXPECT_EQ(previous->flags, 0u) << "the previous line went back to the pool";
        if (c.cue < 0) {
            EXPECT_EQ(request, nullptr) << c.kind << " " << c.r;
        } else {
            ASSERT_NE(request, nullptr) << c.kind << " " << c.r;
            EXPECT_EQ(request->play.bank, c.bank);
            EXPECT_EQ(request->play.cue, c.cue);
        }
        unit.voice.SetCurrentRequest(nullptr);
    }
    EXPECT_EQ(GetSeManager().GetRequestPool().GetActiveCount(), 0);
    EXPECT_EQ(table->PlayPairLine(0, 1, 2, 0, nullptr), nullptr);
}

// A call-out exists where table 2 of the called character's block holds a line of the caller with a chance;
// its line is the called character's list slot, -1 when the battle did not list it.
TEST_F(VoiceLineTableTest, ACallOutIsFoundInTheCalledBlockAndNamesItsListSlot) {
    std::vector<SVoicePairBlock> blocks(4);
    blocks[2].table2[1] = {{{100, 11}, {0, 12}}};
    blocks[3].table2[1] = {{{0, 13}, {40, 14}}};
    blocks[1].table2[2] = {{{0, 15}, {0, 16}}};
    Use(kPairs, content::WriteVoicePairTables(blocks));
    table->AddPair(1, 2);
    // Either choice is enough: {0, 13}, {40, 14} makes a call-out to character 3, while two
    // chances of 0 make none to character 1. Direction matters, so 1 to 2 is found and 2 to 1 is
    // not. Character 9 lies past the four blocks.
    const struct {
        int caller;
        int called;
        int found;
        int line;
    } cases[] = {
        {1, 2, 1, 48}, {1, 3, 1, -1}, {2, 1, 0, 0}, {0, 2, 0, 0}, {80, 2, 0, 0}, {1, 9, 0, 0}, {-1, 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.caller << " to " << c.called);
        std::int32_t line = 0;
        EXPECT_EQ(table->FindCallOut(c.caller, c.called, &line), c.found);
        EXPECT_EQ(line, c.line);
    }
}

// The caller's voice keeps its call-out as its request and says it on the called character's list bank; an
// unlisted call-out is kept but says nothing.
TEST_F(VoiceLineTableTest, ACallOutIsTheCallersRequestAndPlaysOnTheListBank) {
    std::vector<SVoicePairBlock> blocks(3);
    blocks[2].table2[1] = {{{100, 11}, {0, 12}}};
    Use(kPairs, content::WriteVoicePairTables(blocks));
    table->AddPair(1, 2);
    Fill(48);
    // Any draw is below the first chance of 100, so the line must be cue 11 from the block of
    // character 2.
    RandomState = StateForDraws({50});
    unit.voice.PlayCallOut(&unit, 48, 1, 2);
    EXPECT_EQ(unit.voice.requestUnit, &unit);
    EXPECT_EQ(unit.voice.requestLine, 48);
    EXPECT_EQ(unit.voice.requestExtra, 2);
    ASSERT_NE(unit.voice.currentRequest, nullptr);
    EXPECT_EQ(unit.voice.currentRequest->play.bank, 48);
    EXPECT_EQ(unit.voice.currentRequest->play.cue, 11);
    unit.voice.SetCurrentRequest(nullptr);

    unit.voice.PlayCallOut(&unit, -1, 1, 3);
    EXPECT_EQ(unit.voice.requestLine, -1);
    EXPECT_EQ(unit.voice.requestExtra, 3);
    EXPECT_EQ(unit.voice.currentRequest, nullptr);
    EXPECT_EQ(GetSeManager().GetRequestPool().GetActiveCount(), 0);
}

TEST_F(VoiceLineTableTest, APairLineStopsTheUnitsStreamedClipOnlyWhileItsChannelStillPlaysIt) {
    CVoiceStreamPlayer& voices = CSoundSystem::GetVoiceStreamPlayer();
    ASSERT_EQ(voices.ReserveChannel(1, -1), 0);
    // The reserved voice is checked as the channel's current one after an update, so that the unit
    // is tied to a channel already playing voice 1.
    CSoundSystem::Update(1.0f);
    ASSERT_EQ(voices.GetChannel(0).currentId, 1);

    // The channel has gone on to another voice: it is left alone.
    unit.voice.streamChannel = 0;
    unit.voice.streamVoice = 2;
    table->PlayPairLine(0, 1, 2, 0, &unit);
    EXPECT_EQ(voices.GetChannel(0).currentId, 1);
    EXPECT_EQ(unit.voice.streamChannel, 0);

    // Channel and voice now both match, so the clip is stopped. The unit's own record is cleared
    // as well; otherwise a later line could stop a clip that is no longer the unit's.
    unit.voice.streamVoice = 1;
    table->PlayPairLine(0, 1, 2, 0, &unit);
    EXPECT_EQ(voices.GetChannel(0).currentId, -1);
    EXPECT_EQ(voices.GetChannel(0).playState, CVoiceStreamPlayer::kPlayIdle);
    EXPECT_EQ(unit.voice.streamChannel, CVoiceStreamPlayer::kNoChannel);
    EXPECT_EQ(unit.voice.streamVoice, -1);
}

TEST_F(VoiceLineTableTest, AReactionDrawsAFreshNumberForEachChoice) {
    std::vector<content::SVoiceReactionRow> rows(47);
    rows[46][15] = {{{40, 9}, {70, 12}}};
    rows[3][0] = {{{100, 255}, {0, 0}}};
    Use(kReactions, content::WriteVoiceReactionTable(rows));
    struct SCase {
        int row;
        int column;
        std::vector<std::uint32_t> draws;
        int line;
    } cases[] = {
        {46, 15, {39}, 9}, {46, 15, {40, 69}, 12}, {46, 15, {40, 70}, -1},
        {3, 0, {0}, -1},   {47, 0, {0}, -1},       {0, 16, {0}, -1},
    };
    for (const SCase& c : cases) {
        RandomState = StateForDraws(c.draws);
        EXPECT_EQ(table->PickReaction(c.row, c.column), c.line) << c.row << " " << c.column;
    }
    table->files[kReactions] = nullptr;
    EXPECT_EQ(table->PickReaction(46, 15), -1);
}

TEST_F(VoiceLineTableTest, ResetForgetsTheSetsAndClearRequestsKeepsThem) {
    LoadSet(1, 0, 9);
    table->wantedGroups[1] = 3;
    table->AddPair(4, 5);
    // Drops what was asked for, the wanted groups and the pairs, but not what is loaded: the set
    // still names slot 9, so its lines can go on playing until Reset.
    table->ClearRequests();
    EXPECT_EQ(table->wantedGroups[1], 0);
    EXPECT_EQ(table->pairCount, 0);
    EXPECT_EQ(table->pairSides[0], -1);
    EXPECT_EQ(table->pairList[0], -1);
    EXPECT_EQ(table->GetVoiceSet(1, 0), 9);
    table->Reset();
    EXPECT_EQ(table->GetVoiceSet(1, 0), -1);
}

}  // namespace

// The six files read from archives that the writers made, with the game's pools.
class VoiceLineFilesTest : public CArchiveFixture {
protected:
    VoiceLineFilesTest() : CArchiveFixture("voice_lines_") {}

    void TearDown() override {
        // Runs for tables that were already freed or not loaded at all, so Free has to accept
        // both.
        lines.Free();
        CArchiveFixture::TearDown();
    }

    // Writes whatever the test has put in archives, so the files must be added before this call.
    // The checks are EXPECTs because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    int Load() {
        EXPECT_TRUE(content::WriteArchives(kArchiveFolder, archives));
        EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        return lines.Load();
    }

    content::ArchiveContent archives;
    // A table of its own, apart from the manager's, so Load can be tested without starting the
    // sound system.
    CVoiceLineTable lines;
};

TEST_F(VoiceLineFilesTest, LoadKeepsTheImagesAndStartsWithoutSetsOrPairs) {
    std::vector<content::SVoiceReactionRow> rows(47);
    rows[2][3] = {{{100, 17}, {0, 0}}};
    std::vector<std::array<std::uint8_t, 128>> groups(1);
    archives[SVoiceLineFiles::kLineTable] = {content::WriteVoiceLineTable(std::vector<SVoiceLineEntry>(3)),
                                             false};
    archives[SVoiceLineFiles::kPairTables] = {content::WriteVoicePairTables(std::vector<SVoicePairBlock>(2)),
                                              true};
    archives[SVoiceLineFiles::kReactionTable] = {content::WriteVoiceReactionTable(rows), true};
    archives[SVoiceLineFiles::kCueGroups] = {content::WriteVoiceCueGroups(groups), false};
    archives[SVoiceLineFiles::kExtraA] = {{1, 2, 3, 4}, false};
    // Stale values planted before Load, so that the -1 and 0 found afterwards show that Load
    // resets them.
    lines.voiceSets[5][2] = 30;
    lines.pairCount = 4;

    ASSERT_EQ(Load(), 1);
    // The four tables start with 16 bytes of header: 3 entries of 16 bytes make 64 in all, 2 pair
    // blocks of 600 make 1216, 47 rows of 16 columns of 4 bytes make 3024, and one block of 128
    // makes 144. The fifth file is kept as its 4 raw bytes. The sixth is absent, which leaves a
    // null pointer and size 0 without failing Load.
    const std::uint32_t sizes[CVoiceLineTable::kFileCount] = {
        16 + 3 * 16, 16 + 2 * 600, 16 + 47 * 16 * 4, 16 + 128, 4, 0};
    for (int i = 0; i < CVoiceLineTable::kFileCount; ++i) {
        EXPECT_EQ(lines.fileSizes[i], sizes[i]) << i;
        EXPECT_EQ(lines.files[i] != nullptr, sizes[i] != 0) << i;
    }
    EXPECT_EQ(lines.voiceSets[5][2], -1);
    EXPECT_EQ(lines.pairCount, 0);
    // A chance of 100 accepts any draw, so the generator needs no forced state here.
    EXPECT_EQ(lines.PickReaction(2, 3), 17);
    lines.Free();
    EXPECT_EQ(lines.files[0], nullptr);
    // After Free the lookup must find the null pointer and answer -1, not read the released image.
    EXPECT_EQ(lines.PickReaction(2, 3), -1);
}

TEST_F(VoiceLineFilesTest, WithoutTheLineTableLoadAnswers0) {
    archives[SVoiceLineFiles::kReactionTable] = {content::WriteVoiceReactionTable({}), false};
    EXPECT_EQ(Load(), 0);
    // The answer 0 does not mean that nothing was loaded: the reaction image is held all the same
    // and has to be freed.
    EXPECT_NE(lines.files[2], nullptr);
}

TEST_F(VoiceLineFilesTest, TheSoundEffectManagerHoldsTheTableFromInitToShutdown) {
    std::vector<content::SVoiceReactionRow> rows(3);
    rows[2][3] = {{{100, 17}, {0, 0}}};
    archives[SVoiceLineFiles::kLineTable] = {content::WriteVoiceLineTable(std::vector<SVoiceLineEntry>(3)),
                                             false};
    archives[SVoiceLineFiles::kReactionTable] = {content::WriteVoiceReactionTable(rows), false};
    content::AddSampleSoundBanks(archives);
    ASSERT_TRUE(content::AddSampleMusic(folder.string()));
    EXPECT_EQ(GetVoiceLineTable(), nullptr) << "before the manager's Init";
    ASSERT_TRUE(content::WriteArchives(kArchiveFolder, archives));
    ASSERT_NE(CreateFileReadManager(GetPool(1)), nullptr);
    xaudio2::SetManualPasses(true);
    ASSERT_EQ(CSoundSystem::Create(), 1);

    CVoiceLineTable* table = GetVoiceLineTable();
    ASSERT_NE(table, nullptr);
    EXPECT_NE(table->files[0], nullptr);
    EXPECT_EQ(table->PickReaction(2, 3), 17) << "Init loaded the files";
    EXPECT_EQ(table->pairCount, 0);
    EXPECT_EQ(table->voiceSets[4][1], -1);

    // Bank 2 is no voice bank: only the table's own resets forget a set naming it.
    const auto request = [table] {
        table->wantedGroups[3] = 1;
        table->AddPair(1, 2);
        table->voiceSets[4][1] = 2;
    };
    request();
    // Has the effect of ClearRequests on the table, while UnloadBattleBanks below has that of
    // Reset.
    GetSeManager().UnloadAll();
    EXPECT_EQ(table->wantedGroups[3], 0);
    EXPECT_EQ(table->pairCount, 0);
    EXPECT_EQ(table->voiceSets[4][1], 2) << "UnloadAll keeps the sets";
    // The first unload has already cleared the groups and pairs, so they are asked for again;
    // otherwise the next checks would pass without UnloadBattleBanks doing anything.
    request();
    GetSeManager().UnloadBattleBanks();
    EXPECT_EQ(table->wantedGroups[3], 0);
    EXPECT_EQ(table->pairCount, 0);
    EXPECT_EQ(table->voiceSets[4][1], -1) << "a battle's end forgets the sets";

    // This fixture's TearDown does not stop the sound system, so the test does it here and can
    // then check that the table is gone.
    CSoundSystem::Shutdown();
    xaudio2::SetManualPasses(false);
    EXPECT_EQ(GetVoiceLineTable(), nullptr) << "after Shutdown";
}

// A launch whose row asks for a reply line has the owner say a line of the row's line group (its bytes at
// 192), picked by weight with one draw.
TEST_F(VoiceLineTableTest, ALaunchAsksItsOwnerForAReplyLineOfTheRowsGroup) {
    UseLine(2, 9, Entry({{100, 100, 33}}));
    LoadSet(2, 0, 9);
    ASSERT_NE(CreatePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot], GetPool(1), 2), nullptr);
    unit.status.statusFlags.words[0] |= CUnitStatus::kActive;
    // The portrait id is the character and the row's special kind 9 the situation, so the launch
    // reads entry 2 * 115 + 9 = 239, which holds cue 33.
    unit.status.portraitId = 2;
    TestAttackRow row;
    row.F32(STable30Layout::kLifetime, 1.0f).U16(STable30Layout::kPatternCount, 1);
    row.U16(STable30Layout::kFollowUpRow, STable30Layout::kNoRow).U16(STable30Layout::kVoiceGroup, 0xFFFF);
    row.U16(STable30Layout::kEffectIds, 0xFFFF).U16(STable30Layout::kEffectIds + 2, 0xFFFF);
    row.U32(STable30Layout::kKindFlags, 0x10000000).U16(STable30Layout::kSpecialKind, 9);
    const zuno::S_MATRIX44 frame = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    // The state is read and not forced, since a weight of 100 accepts any draw. It serves to show
    // that the whole launch moves the generator by one step.
    const std::uint32_t before = RandomState.load();
    ASSERT_NE(LaunchAttackPattern(&unit, row.bytes, {0, 0, 0, 1}, {0, 0, 1, 0}, frame, 0, -1.0f), nullptr);
    ASSERT_NE(unit.voice.currentRequest, nullptr);
    EXPECT_EQ(unit.voice.currentRequest->play.cue, 33);
    EXPECT_EQ(RandomState.load(), before * 1103515245u + 12345u) << "one draw";
    // The launched attack is given back first, while the holder of the attack instances still
    // exists.
    ReleaseAttackList(unit.attackListFirst);
    ReleasePoolHolder<CAttackInstance>(BattleManagerTable[kAttackInstancePoolSlot]);
}
