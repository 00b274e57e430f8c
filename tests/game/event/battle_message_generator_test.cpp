#include "game/event/battle_message_generator.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "game/battle/battle_mission.h"
#include "game/data/progress_record.h"
#include "game/seams/seam_log.h"
#include "tests/support/failing_allocator.h"
#include "tests/support/quiet_battle_hud.h"

namespace {

// Weights 1..18 by kind, an opening line from speaker 4, and the windows busy once a line is posted.
class CMessageHud : public CQuietBattleHud {
public:
    std::int32_t GetMessageKindWeight(std::uint32_t kind) const override {
        return kind < 18 ? static_cast<std::int32_t>(kind) + 1 : 0;
    }
    int BuildOpeningLine(SOfficerLine& line, std::int32_t lineClass, std::int32_t, std::int32_t* speaker) override {
        ++openings;
        if (speakerIndex < 0) return 0;
        std::memset(&line, 0, sizeof(line));
        std::strcpy(line.text, "We begin.");
        line.nameIndex = 7;
        line.portrait = 12;
        *speaker = speakerIndex;
        lastClass = lineClass;
        return 1;
    }
    void PostSpeechLine(const char* text, std::uint16_t nameIndex, std::uint8_t portrait, std::uint8_t,
                        std::uint8_t, std::uint16_t, std::int32_t, const COfficer*, std::int32_t) override {
        spoken.push_back(std::string(text) + "/" + std::to_string(nameIndex) + "/" + std::to_string(portrait));
        busy = 1;
    }
    int AreMessageWindowsBusy() const override { return busy; }

    std::int32_t speakerIndex = 4;
    std::int32_t openings = 0;
    std::int32_t lastClass = -1;
    std::int32_t busy = 0;
    std::vector<std::string> spoken;
};

class BattleMessageGeneratorTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CProgressRecord::Create(&heap), 1);
        GetProgressRecord()->battle.setup.gameMode = 2;
        mission = CreateBattleMission(&heap, &work);
        ASSERT_NE(mission, nullptr);
        SetBattleHudService(&hud);
        request.Init();
    }
    void TearDown() override {
        SetBattleHudService(nullptr);
        DestroyBattleMission();
        if (CProgressRecord* record = GetProgressRecord()) record->Destroy();
        TakeSeamCalls();
    }

    CFailingAllocator heap{8 << 20};
    CFailingAllocator work{1 << 20};
    CBattleMission* mission = nullptr;
    CMessageHud hud;
    BattleMessageRequest request = {};
};

TEST_F(BattleMessageGeneratorTest, AKindOutside18OrAFailedAllocationMakesNothing) {
    mission->messageBudget = 3;
    EXPECT_EQ(CreateBattleMessageGenerator(&heap, 18, request, 0, 0), nullptr);
    // Every kept block out: the next generator's memory comes from the owner, which refuses it.
    std::vector<CBattleMessageGenerator*> holding;
    for (std::uint32_t i = 0; i < CBattleMission::kMaxGenerators; ++i) {
        holding.push_back(CreateBattleMessageGenerator(mission->GeneratorAllocator(), 0, request, i, 1));
        ASSERT_NE(holding.back(), nullptr);
    }
    heap.FailRequest(1);
    EXPECT_EQ(mission->PostMessageGenerator(3, request, 0), 0);
    EXPECT_EQ(mission->messageBudget, 3);
    EXPECT_EQ(mission->messageSerial, 0u);
    EXPECT_EQ(mission->generatorCount, 0u);
    for (CBattleMessageGenerator* generator : holding) DeleteGameObject(generator, mission->GeneratorAllocator());
}

// Messages come through the whole battle: their generators take the blocks the mission kept at its reset
// and give them back, so that posting and finishing them asks the owner for nothing.
TEST_F(BattleMessageGeneratorTest, GeneratorsUseTheMissionsKeptBlocks) {
    const std::int32_t inUse = heap.BytesInUse();
    heap.FailRequest(0);
    for (int round = 0; round < 100; ++round) {
        const std::uint32_t kind = static_cast<std::uint32_t>(round) % 3;
        ASSERT_EQ(mission->PostMessageGenerator(kind, request, 0), 1) << round;
        ASSERT_EQ(mission->PostMessageGenerator(kind + 3, request, 0), 1) << round;
        ASSERT_EQ(mission->generatorCount, 2u);
        mission->RemoveMessageGenerator(mission->generators[1]);
        mission->RemoveMessageGenerator(mission->generators[0]);
    }
    EXPECT_EQ(heap.Requests(), 0) << "nothing asked of the owner";
    EXPECT_EQ(heap.BytesInUse(), inUse);
    EXPECT_EQ(mission->messageSerial, 200u);
}

TEST_F(BattleMessageGeneratorTest, TheFactorySetsClassAndAddsTheKindsWeight) {
    const struct {
        std::uint32_t kind;
        std::int32_t priority;
    } cases[] = {{0, 2}, {7, 4}, {10, 4}, {11, 7}, {12, 8}, {17, 2}};
    for (const auto& c : cases) {
        mission->messageBudget = 0;
        CBattleMessageGenerator* generator = CreateBattleMessageGenerator(&heap, c.kind, request, 9, 0);
        ASSERT_NE(generator, nullptr) << c.kind;
        EXPECT_EQ(generator->priority, c.priority) << c.kind;
        EXPECT_EQ(generator->weight, static_cast<std::int8_t>(c.kind + 1)) << c.kind;
        EXPECT_EQ(mission->messageBudget, static_cast<std::int32_t>(c.kind + 1)) << c.kind;
        EXPECT_EQ(generator->id, 9);
        DeleteGameObject(generator, &heap);
    }
    // A kind the mission's mask silences is not made, unless forced.
    mission->messageBudget = 0;
    mission->messageKindMask = 1u << 4;
    EXPECT_EQ(CreateBattleMessageGenerator(&heap, 4, request, 0, 0), nullptr);
    EXPECT_EQ(mission->messageBudget, 0);
    CBattleMessageGenerator* forced = CreateBattleMessageGenerator(&heap, 4, request, 0, 1);
    ASSERT_NE(forced, nullptr);
    DeleteGameObject(forced, &heap);
}

TEST_F(BattleMessageGeneratorTest, LogLinesSpendHalfTheirSecondsAndSpeechTwo) {
    const struct {
        std::int8_t weight;
        float seconds;
        std::int8_t left;
    } logs[] = {{5, 2.0f, 4}, {5, 9.0f, 1}, {10, 9.0f, 6}, {3, 1.0f, 3}, {2, 8.0f, 0}};
    CBattleMessageGenerator* generator = CreateBattleMessageGenerator(&heap, 0, request, 0, 0);
    ASSERT_NE(generator, nullptr);
    for (const auto& c : logs) {
        generator->weight = c.weight;
        mission->messageBudget = 20;
        generator->SpendLogWeight(c.seconds);
        EXPECT_EQ(generator->weight, c.left) << c.seconds;
        EXPECT_EQ(mission->messageBudget, 20 - (c.weight - c.left)) << c.seconds;
    }
    for (const std::int8_t weight : {std::int8_t{1}, std::int8_t{2}}) {
        generator->weight = weight;
        mission->messageBudget = 1;
        generator->SpendSpeechWeight();
        EXPECT_EQ(generator->weight, 0);
        EXPECT_EQ(mission->messageBudget, 0) << "never below 0";
    }
    DeleteGameObject(generator, &heap);
}

TEST_F(BattleMessageGeneratorTest, The33rdGeneratorGoesAtOnceWithItsWeight) {
    for (std::uint32_t i = 0; i < CBattleMission::kMaxGenerators; ++i)
        ASSERT_EQ(mission->PostMessageGenerator(0, request, 0), 1);
    const std::int32_t budget = mission->messageBudget;
    EXPECT_EQ(budget, 32);
    EXPECT_EQ(mission->PostMessageGenerator(5, request, 0), 0);
    EXPECT_EQ(mission->messageBudget, budget);
    EXPECT_EQ(mission->generatorCount, CBattleMission::kMaxGenerators);
}

TEST_F(BattleMessageGeneratorTest, TheOpeningSpeaksThenTheQueueWaitsForTheWindow) {
    ASSERT_EQ(mission->PostMessageGenerator(10, request, 0), 1);
    EXPECT_EQ(mission->messageBudget, 11);
    mission->RunTaskQueue();
    ASSERT_EQ(hud.spoken.size(), 1u);
    EXPECT_EQ(hud.spoken[0], "We begin./7/12");
    EXPECT_EQ(hud.lastClass, 8);
    EXPECT_EQ(mission->messageBudget, 9) << "a spoken line spends 2";
    ASSERT_EQ(mission->generatorCount, 1u);
    EXPECT_EQ(mission->generators[0]->step, 1);
    EXPECT_EQ(mission->battleLogCount, 1u) << "the line goes into the battle log";
    // Once the window is free the reply step finds no officer 4 in an empty roster and the generator ends.
    hud.busy = 0;
    mission->RunTaskQueue();
    EXPECT_EQ(mission->generatorCount, 0u);
    EXPECT_EQ(mission->messageBudget, 0);
}

TEST_F(BattleMessageGeneratorTest, AnOpeningNobodyCanSayEndsAfterItsFirstStep) {
    hud.speakerIndex = -1;
    ASSERT_EQ(mission->PostMessageGenerator(10, request, 0), 1);
    mission->RunTaskQueue();
    EXPECT_TRUE(hud.spoken.empty());
    EXPECT_EQ(hud.openings, 1);
    EXPECT_EQ(mission->generatorCount, 0u);
}

TEST_F(BattleMessageGeneratorTest, AfterTheDecisionUnstartedLowClassesAreDroppedAndClass7Runs) {
    ASSERT_EQ(mission->PostMessageGenerator(10, request, 0), 1);
    mission->state = CBattleMission::kStateWon;
    mission->RunTaskQueue();
    EXPECT_EQ(hud.openings, 0) << "class 4 dropped without a word";
    EXPECT_EQ(mission->generatorCount, 0u);
    ASSERT_EQ(mission->PostMessageGenerator(11, request, 1), 1);
    ASSERT_EQ(mission->taskCount, 1u);
    TakeSeamCalls();
    mission->RunTaskQueue();
    EXPECT_EQ(mission->taskCount, 0u);
    // Kind 11's steps are not built yet: that its run was reached is all the least form tells.
    const std::vector<SSeamCall> calls = TakeSeamCalls();
    ASSERT_EQ(calls.size(), 1u) << "class 7 is run, not dropped";
    EXPECT_STREQ(calls[0].name, "CBattleMessageGenerator::Run");
}

TEST_F(BattleMessageGeneratorTest, SaveAndLoadKeepStepWeightAndRequestByteForByte) {
    for (std::uint32_t i = 0; i < 24; ++i) request.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    request.value = 33;
    request.extra = 0xA1B2C3D4;
    CBattleMessageGenerator* generator = CreateBattleMessageGenerator(&heap, 13, request, 77, 0);
    ASSERT_NE(generator, nullptr);
    generator->step = 3;
    generator->weight = 9;
    generator->taskFlags |= CBattleTask::kFlagStarted;
    std::uint8_t saved[CBattleMessageGenerator::kStateBytes + 4] = {};
    ASSERT_EQ(generator->SaveState(saved, saved + sizeof(saved)), saved + CBattleMessageGenerator::kStateBytes);
    EXPECT_EQ(saved[CBattleMessageGenerator::kKindAt], 13);
    EXPECT_EQ(saved[CBattleMessageGenerator::kStepAt], 3);
    EXPECT_EQ(saved[CBattleMessageGenerator::kWeightAt], 9);
    EXPECT_EQ(std::memcmp(saved + CBattleMessageGenerator::kRequestAt + 8, request.bytes, 24), 0);

    BattleMessageRequest blank = {};
    blank.Init();
    CBattleMessageGenerator* restored = CreateBattleMessageGenerator(&heap, 13, blank, 0, 1);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->weight, 0) << "a restored generator's weight comes with its state";
    ASSERT_EQ(restored->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes),
              saved + CBattleMessageGenerator::kStateBytes);
    std::uint8_t again[CBattleMessageGenerator::kStateBytes] = {};
    ASSERT_NE(restored->SaveState(again, again + sizeof(again)), nullptr);
    EXPECT_EQ(std::memcmp(saved, again, sizeof(again)), 0);
    EXPECT_EQ(restored->id, 77);

    // Short, or another kind: refused with the generator unchanged.
    CBattleMessageGenerator* other = CreateBattleMessageGenerator(&heap, 12, blank, 0, 1);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes), nullptr);
    EXPECT_EQ(restored->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes - 1), nullptr);
    EXPECT_EQ(other->step, 0);
    // A weight byte past the largest is taken as the largest.
    saved[CBattleMessageGenerator::kWeightAt] = 200;
    ASSERT_NE(restored->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes), nullptr);
    EXPECT_EQ(restored->weight, 127);
    for (CBattleMessageGenerator* g : {generator, restored, other}) DeleteGameObject(g, &heap);
}

}  // namespace
