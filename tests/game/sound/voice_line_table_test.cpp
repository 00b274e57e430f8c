#include "game/sound/voice_line_table.h"

#include <array>
#include <cstdint>
#include <new>
#include <vector>

#include <gtest/gtest.h>

#include "app/application.h"
#include "app/archive_format.h"
#include "app/file_read_manager.h"
#include "app/memory_pools.h"
#include "game/sound/se_manager.h"
#include "game/sound/se_request.h"
#include "game/sound/voice_line_format.h"
#include "game/unit/unit.h"
#include "tests/support/archive_fixture.h"
#include "tools/content/archive_writer.h"
#include "tools/content/se_bank_writer.h"
#include "tools/content/voice_line_writer.h"

namespace {

using content::SVoiceLineEntry;
using content::SVoicePairBlock;

constexpr int kLines = 0;
constexpr int kPairs = 1;
constexpr int kReactions = 2;
constexpr int kGroups = 3;

// The generator state whose next draws, mod 100, are the given values.
std::uint32_t StateForDraws(std::vector<std::uint32_t> draws) {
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

void ResetSeManager() {
    CSeManager& manager = GetSeManager();
    manager.~CSeManager();
    new (&manager) CSeManager();
}

// A bank header whose cues 0..n-1 have the given priorities; priority -1 leaves the cue out.
std::vector<std::uint8_t> BankHeader(const std::vector<int>& priorities) {
    content::SSeBankContent bank;
    for (const int priority : priorities) {
        content::SSeCueContent cue;
        cue.present = priority >= 0;
        cue.priority = static_cast<std::uint8_t>(priority);
        bank.cues.push_back(cue);
    }
    return content::WriteSeBank(bank).header;
}

class VoiceLineTableTest : public ::testing::Test {
protected:
    // The repeat filter is the pool's own: it is off here, so that a line may play again at once.
    void SetUp() override {
        ResetSeManager();
        GetSeManager().requestPool.Init(nullptr);
        GetSeManager().filterOff = 1;
        savedRandom = RandomState.load();
    }

    void TearDown() override {
        for (int i = 0; i < CVoiceLineTable::kFileCount; ++i) table.files[i] = nullptr;
        table.Reset();
        GetSeManager().requestPool.Shutdown();
        ResetSeManager();
        RandomState = savedRandom;
    }

    void Use(int file, std::vector<std::uint8_t> bytes) {
        images[file] = std::move(bytes);
        table.files[file] = images[file].data();
        table.fileSizes[file] = static_cast<std::uint32_t>(images[file].size());
    }

    // A line table holding the entry of (character, situation) and empty entries before it.
    void UseLine(int character, int situation, const SVoiceLineEntry& entry) {
        std::vector<SVoiceLineEntry> entries(static_cast<std::size_t>(character * 115 + situation + 1));
        entries.back() = entry;
        Use(kLines, content::WriteVoiceLineTable(entries));
    }

    // Character c's set in slot, loaded as a voice bank whose header has every cue (or the one given).
    void LoadSet(int character, int set, int slot, const std::vector<std::uint8_t>* header = nullptr) {
        if (header == nullptr) header = &allCues;
        table.voiceSets[character][set] = static_cast<std::int16_t>(slot);
        CSeManager& manager = GetSeManager();
        manager.bankLoaded[slot] = 1;
        manager.bankTag[slot] = 164 + 4 * character;
        manager.bankHeader[slot] = header->data();
        manager.bankHeaderSize[slot] = static_cast<std::uint32_t>(header->size());
    }

    CSeRequest* PlayWithDraw(std::uint32_t r, int character, int situation, int mode, CUnit* unit) {
        RandomState = StateForDraws({r});
        return table.PlayLine(character, situation, mode, unit);
    }

    // The manager's unloads reach the game's table.
    CVoiceLineTable& table = GetVoiceLineTable();
    std::array<std::vector<std::uint8_t>, CVoiceLineTable::kFileCount> images;
    CUnit unit;
    std::uint32_t savedRandom = 0;
    const std::vector<std::uint8_t> allCues = BankHeader(std::vector<int>(128, 0));
};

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
    struct SCase {
        std::uint32_t r;
        bool player;
        int cue;  // -1: nothing plays
    } cases[] = {
        {39, true, 20},  {40, true, 21},  {99, true, 21},  {9, false, 20},
        {10, false, 21}, {40, false, 22}, {99, false, 22},
    };
    for (const SCase& c : cases) {
        unit.controlFlags = c.player ? CUnit::kControlPlayer : 0;
        CSeRequest* request = PlayWithDraw(c.r, 2, 7, 0, &unit);
        ASSERT_NE(request, nullptr) << c.r << " " << c.player;
        EXPECT_EQ(request->play.cue, c.cue) << c.r << " " << c.player;
        EXPECT_EQ(request->play.bank, 9);
        EXPECT_EQ(unit.voice.currentRequest, request);
    }
}

TEST_F(VoiceLineTableTest, DrawsPastTheWeightsOrOnAnEndCuePlayNothing) {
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
    EXPECT_EQ(GetSeManager().requestPool.GetActiveCount(), 0);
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
    RandomState = before;
    EXPECT_EQ(table.PlayLine(1, 5, 0, &unit), nullptr) << "entry past the count";
    EXPECT_NE(RandomState.load(), before) << "the draw comes before the count test";
    EXPECT_EQ(PlayWithDraw(0, 91, 4, 0, &unit), nullptr);
    EXPECT_EQ(PlayWithDraw(0, 1, 115, 0, &unit), nullptr);
    table.voiceSets[1][0] = -1;
    EXPECT_EQ(PlayWithDraw(0, 1, 4, 0, &unit), nullptr) << "no set";
    table.files[kLines] = nullptr;
    LoadSet(1, 0, 9);
    EXPECT_EQ(PlayWithDraw(0, 1, 4, 0, &unit), nullptr) << "no line table";
}

TEST_F(VoiceLineTableTest, ModesFindTheirSetInOrder) {
    UseLine(4, 0, Entry({{100, 100, 7}}));
    struct SCase {
        std::vector<std::pair<int, int>> sets;  // {set, slot}
        int mode;
        int bank;  // -1: nothing plays
    } cases[] = {
        {{{3, 12}}, 1, 12},          {{{3, 12}, {0, 10}}, 2, 10}, {{{3, 12}, {2, 11}}, 3, 12},
        {{{1, 13}, {0, 10}}, 1, 13}, {{{3, 12}}, 0, -1},
    };
    for (const SCase& c : cases) {
        table.Reset();
        for (const auto& [set, slot] : c.sets) LoadSet(4, set, slot);
        CSeRequest* request = PlayWithDraw(0, 4, 0, c.mode, &unit);
        if (c.bank < 0) {
            EXPECT_EQ(request, nullptr) << c.mode;
        } else {
            ASSERT_NE(request, nullptr) << c.mode;
            EXPECT_EQ(request->play.bank, c.bank) << c.mode;
        }
        unit.voice.SetCurrentRequest(nullptr);
    }
}

TEST_F(VoiceLineTableTest, AMissingCuePlaysTheFallbackAndAnOutrankingLineBlocks) {
    // Cue 4 is absent; cue 6 (priority 9) outranks cue 5 (priority 3).
    const std::vector<std::uint8_t> header = BankHeader({0, 0, 0, 0, -1, 3, 9});
    LoadSet(5, 0, 20, &header);
    UseLine(5, 1, Entry({{100, 100, 4}}, 5));
    CSeRequest* fallback = PlayWithDraw(0, 5, 1, 0, &unit);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->play.cue, 5);

    CSeRequest* louder = table.PlayLineById(5, 6, 0, &unit);
    ASSERT_NE(louder, nullptr);
    EXPECT_EQ(unit.voice.currentRequest, louder);
    EXPECT_EQ(GetSeManager().requestPool.GetActiveCount(), 1) << "the outranked line went back to the pool";

    EXPECT_EQ(PlayWithDraw(0, 5, 1, 0, &unit), nullptr) << "the current line outranks the new one";
    EXPECT_EQ(unit.voice.currentRequest, louder);
    EXPECT_EQ(table.PlayLineById(5, 128, 0, &unit), nullptr);
}

TEST_F(VoiceLineTableTest, AUnitThatCannotPlayVoicesSpeaksAtItsPosition) {
    UseLine(6, 2, Entry({{100, 100, 3}}));
    LoadSet(6, 0, 9);
    unit.position[0] = 5.0f;
    unit.position[2] = -7.0f;
    CSeRequest* placed = PlayWithDraw(0, 6, 2, 0, &unit);
    ASSERT_NE(placed, nullptr);
    EXPECT_NE(placed->flags & CSeRequest::kPositional, 0u);
    EXPECT_EQ(placed->play.position[0], 5.0f);
    EXPECT_EQ(placed->play.position[2], -7.0f);

    unit.controlFlags = CUnit::kControlPlayer;
    CSeRequest* plain = PlayWithDraw(0, 6, 2, 0, &unit);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->flags & CSeRequest::kPositional, 0u);
}

TEST_F(VoiceLineTableTest, CharacterBanksTakeTheFirstFreeSlotsWithTheirGroupsCues) {
    std::vector<std::array<std::uint8_t, 128>> groups(3);
    groups[2][0] = 0x1;
    groups[2][9] = 0x2;
    groups[2][127] = 0x6;
    groups[2][50] = 0x8;
    Use(kGroups, content::WriteVoiceCueGroups(groups));
    std::uint8_t selection[128];
    table.wantedGroups[2] = 0x0102;  // the low byte selects groups
    table.SelectCharacterCues(2, 0, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_EQ(selection[cue] > 0, cue == 9 || cue == 127) << cue;
    table.SelectCharacterCues(2, 1, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_GT(selection[cue], 0) << cue;
    table.SelectCharacterCues(60, 0, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_EQ(selection[cue], 0) << "a character past file 7: " << cue;

    CSeManager& manager = GetSeManager();
    manager.bankLoaded[9] = 1;
    table.wantedGroups[7] = 1;
    LoadSet(30, 0, 11);
    ASSERT_EQ(table.LoadCharacterBanks(0), 1);
    EXPECT_EQ(table.voiceSets[2][0], 10);
    EXPECT_EQ(manager.bankTag[10], 164 + 8);
    EXPECT_EQ(manager.bankHeaderFile[10], 2544u + 4);
    EXPECT_EQ(table.voiceSets[7][0], 12);
    EXPECT_EQ(manager.bankTag[12], 164 + 28);
    // Character 30 is no longer wanted: its set goes, and with it every entry naming its slot.
    EXPECT_EQ(manager.bankLoaded[11], 0);
    EXPECT_EQ(table.voiceSets[30][0], -1);

    // A wanted character that already has its set keeps it; one that finds no free slot fails the call.
    for (int slot = 11; slot <= 45; ++slot) manager.bankLoaded[slot] = 1;
    table.wantedGroups[40] = 1;
    EXPECT_EQ(table.LoadCharacterBanks(0), 0);
    EXPECT_EQ(table.voiceSets[40][0], -1);
    EXPECT_EQ(table.voiceSets[2][0], 10);
}

TEST_F(VoiceLineTableTest, UnloadingAVoiceBankForgetsItsSlotEverywhere) {
    LoadSet(3, 0, 15);
    LoadSet(3, 2, 15);
    LoadSet(4, 1, 15);
    LoadSet(8, 1, 17);
    GetSeManager().UnloadBank(15);
    EXPECT_EQ(GetSeManager().bankLoaded[15], 0);
    EXPECT_EQ(table.voiceSets[3][0], -1);
    EXPECT_EQ(table.voiceSets[3][2], -1);
    EXPECT_EQ(table.voiceSets[4][1], -1);
    EXPECT_EQ(table.voiceSets[8][1], 17);
    // A slot that holds no voice bank leaves the table alone.
    table.voiceSets[9][0] = 5;
    GetSeManager().bankLoaded[5] = 1;
    GetSeManager().bankTag[5] = 10;
    GetSeManager().UnloadBank(5);
    EXPECT_EQ(table.voiceSets[9][0], 5);
}

TEST_F(VoiceLineTableTest, PairBanksLoadTheSidesAndTheListWithTheirPairsCues) {
    std::vector<SVoicePairBlock> blocks(6);
    blocks[1].table1[2] = {{{50, 7}, {50, 8}}};
    blocks[1].table1[5] = {{{50, 9}, {50, 200}}};
    blocks[5].table2[1] = {{{100, 3}, {0, 4}}};
    Use(kPairs, content::WriteVoicePairTables(blocks));
    table.AddPair(1, 2);
    table.AddPair(1, 5);
    table.AddPair(1, 2);
    EXPECT_EQ(table.pairCount, 3);
    EXPECT_EQ(table.GetPairBankSlot(1, 0, 5), 49);
    EXPECT_EQ(table.GetPairBankSlot(1, 0, 9), -1);
    EXPECT_EQ(table.GetPairBankSlot(0, 1, 9), 47);
    EXPECT_EQ(table.GetPairBankSlot(2, 0, 2), -1);

    std::uint8_t selection[128];
    table.SelectSideCues(1, 0, selection);
    for (int cue = 0; cue < 128; ++cue)
        EXPECT_EQ(selection[cue] > 0, cue == 7 || cue == 8 || cue == 9) << cue;
    table.SelectListCues(5, 0, selection);
    for (int cue = 0; cue < 128; ++cue) EXPECT_EQ(selection[cue] > 0, cue == 3 || cue == 4) << cue;

    ASSERT_EQ(table.LoadPairBanks(0), 1);
    CSeManager& manager = GetSeManager();
    EXPECT_EQ(manager.bankTag[46], 528 + 2);
    EXPECT_EQ(manager.bankHeaderFile[46], 2726u + 4);
    EXPECT_EQ(manager.bankTag[48], 529 + 4);
    EXPECT_EQ(manager.bankHeaderFile[48], 2728u + 8);
    EXPECT_EQ(manager.bankTag[49], 529 + 10);
    EXPECT_EQ(manager.bankLoaded[47] + manager.bankLoaded[50], 0);

    // Both sides set: the pairs are cleared and nothing more loads.
    table.pairSides[1] = 3;
    ASSERT_EQ(table.LoadPairBanks(0), 1);
    EXPECT_EQ(table.pairCount, 0);
    EXPECT_EQ(table.pairSides[0], -1);
    EXPECT_EQ(table.pairList[0], -1);
    EXPECT_EQ(manager.bankLoaded[47], 0);
}

TEST_F(VoiceLineTableTest, APairLinePlaysOnItsPairBankOrReleasesTheCurrentLine) {
    std::vector<SVoicePairBlock> blocks(6);
    blocks[1].table1[2] = {{{30, 7}, {50, 8}}};
    blocks[2].table2[1] = {{{100, 11}, {0, 12}}};
    Use(kPairs, content::WriteVoicePairTables(blocks));
    table.AddPair(1, 2);
    for (const int slot : {46, 48}) GetSeManager().bankLoaded[slot] = 1;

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
        CSeRequest* previous = GetSeManager().requestPool.Allocate();
        previous->flags = CSeRequest::kActive;
        unit.voice.currentRequest = previous;
        RandomState = StateForDraws({c.r});
        CSeRequest* request = table.PlayPairLine(0, c.a, c.b, c.kind, &unit);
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
    EXPECT_EQ(GetSeManager().requestPool.GetActiveCount(), 0);
    EXPECT_EQ(table.PlayPairLine(0, 1, 2, 0, nullptr), nullptr);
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
        EXPECT_EQ(table.PickReaction(c.row, c.column), c.line) << c.row << " " << c.column;
    }
    table.files[kReactions] = nullptr;
    EXPECT_EQ(table.PickReaction(46, 15), -1);
}

TEST_F(VoiceLineTableTest, ResetForgetsTheSetsAndClearRequestsKeepsThem) {
    LoadSet(1, 0, 9);
    table.wantedGroups[1] = 3;
    table.AddPair(4, 5);
    table.ClearRequests();
    EXPECT_EQ(table.wantedGroups[1], 0);
    EXPECT_EQ(table.pairCount, 0);
    EXPECT_EQ(table.pairSides[0], -1);
    EXPECT_EQ(table.pairList[0], -1);
    EXPECT_EQ(table.GetVoiceSet(1, 0), 9);
    table.Reset();
    EXPECT_EQ(table.GetVoiceSet(1, 0), -1);
}

}  // namespace

// The six files read from archives that the writers made, with the game's pools.
class VoiceLineFilesTest : public CArchiveFixture {
protected:
    VoiceLineFilesTest() : CArchiveFixture("voice_lines_") {}

    void TearDown() override {
        lines.Free();
        CArchiveFixture::TearDown();
    }

    int Load() {
        EXPECT_TRUE(content::WriteArchives(kArchiveFolder, archives));
        EXPECT_NE(CreateFileReadManager(GetPool(1)), nullptr);
        return lines.Load();
    }

    content::ArchiveContent archives;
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
    lines.voiceSets[5][2] = 30;
    lines.pairCount = 4;

    ASSERT_EQ(Load(), 1);
    const std::uint32_t sizes[CVoiceLineTable::kFileCount] = {
        16 + 3 * 16, 16 + 2 * 600, 16 + 47 * 16 * 4, 16 + 128, 4, 0};
    for (int i = 0; i < CVoiceLineTable::kFileCount; ++i) {
        EXPECT_EQ(lines.fileSizes[i], sizes[i]) << i;
        EXPECT_EQ(lines.files[i] != nullptr, sizes[i] != 0) << i;
    }
    EXPECT_EQ(lines.voiceSets[5][2], -1);
    EXPECT_EQ(lines.pairCount, 0);
    EXPECT_EQ(lines.PickReaction(2, 3), 17);
    lines.Free();
    EXPECT_EQ(lines.files[0], nullptr);
    EXPECT_EQ(lines.PickReaction(2, 3), -1);
}

TEST_F(VoiceLineFilesTest, WithoutTheLineTableLoadAnswers0) {
    archives[SVoiceLineFiles::kReactionTable] = {content::WriteVoiceReactionTable({}), false};
    EXPECT_EQ(Load(), 0);
    EXPECT_NE(lines.files[2], nullptr);
}
