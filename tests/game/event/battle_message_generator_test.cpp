/*
 * Tests the generators that turn a battle event into log lines and speeches, from the request to
 * the last line. A request of packed 16-bit fields goes through the factory, which may refuse it
 * and otherwise adds the kind's weight to the mission's message budget. The mission's queue then
 * runs the generator's steps, and a test HUD records which text builder each step asks for. A
 * posted line makes the HUD's windows busy, and the queue waits until a test frees them. Further
 * tests cover requests from a connected peer and the saved state.
 */
#include "game/event/battle_message_generator.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/game_object.h"
#include "game/battle/battle_mission.h"
#include "game/data/param_message_fields.h"
#include "game/data/progress_record.h"
#include "tests/game/event/mission_action_fixture.h"
#include "tests/support/failing_allocator.h"

namespace {

using ELog = IBattleHudService::ELogBuilder;
using ESay = IBattleHudService::ESpeechBuilder;

// Weights by kind, an opening line from speakerIndex, every log and speech builder answering with a line
// named after it, and the windows busy once a line is posted.
class CMessageHud : public CQuietBattleHud {
public:
    // The default weight is kind + 1, so a budget reveals which kind was added: kind 10 adds 11. A
    // fixedWeight of 0 or more replaces it for the valid kinds.
    std::int32_t GetMessageKindWeight(std::uint32_t kind) const override {
        if (kind >= 18) return 0;
        return fixedWeight >= 0 ? fixedWeight : static_cast<std::int32_t>(kind) + 1;
    }
    int BuildOpeningLine(SOfficerLine& line, std::int32_t lineClass, std::int32_t, std::int32_t* speaker) override {
        // Counted before the speaker check, so an opening that nobody can say still shows up as
        // one attempt.
        ++openings;
        if (speakerIndex < 0) return 0;
        std::memset(&line, 0, sizeof(line));
        std::strcpy(line.text, "We begin.");
        line.nameIndex = 7;
        line.portrait = 12;
        line.portraitVariant = 1;
        *speaker = speakerIndex;
        lastClass = lineClass;
        return 1;
    }
    float BuildBattleLogText(ELogBuilder builder, const SMessageSubjects& subjects, char* out,
                             std::size_t size) override {
        // Log and speech builders write to the same list, which is what lets a test check the
        // order across both.
        calls.push_back("L" + std::to_string(static_cast<int>(builder)));
        last = subjects;
        std::snprintf(out, size, "log %d", static_cast<int>(builder));
        return logSeconds;
    }
    int BuildSpeechLine(ESpeechBuilder builder, const SMessageSubjects& subjects, SOfficerLine& line) override {
        // The call is recorded before the answer is decided, so a silent builder is still seen to
        // have been asked.
        calls.push_back("S" + std::to_string(static_cast<int>(builder)));
        last = subjects;
        if (!speaks) return 0;
        std::memset(&line, 0, sizeof(line));
        std::snprintf(line.text, sizeof(line.text), "say %d", static_cast<int>(builder));
        line.speaker = subjects.officer;
        return 1;
    }
    std::int32_t GetSpeakerRank(const COfficer*) const override { return speakerRank; }
    void PostBattleLogLine(const char* text, std::int32_t, std::int32_t, float, std::int32_t) override {
        logged.push_back(text);
        // Stands for a window that is still showing its line. Nothing in this class clears it; the
        // test does, between two runs of the queue.
        busy = 1;
    }
    void PostSpeechLine(const char* text, std::uint16_t nameIndex, std::uint8_t portrait,
                        std::uint8_t portraitVariant, std::uint8_t, std::uint8_t, std::uint16_t, std::int32_t,
                        const COfficer*, std::int32_t) override {
        spoken.push_back(std::string(text) + "/" + std::to_string(nameIndex) + "/" + std::to_string(portrait));
        variants.push_back(portraitVariant);
        busy = 1;
    }
    int AreMessageWindowsBusy() const override { return busy; }

    std::int32_t fixedWeight = -1;
    std::int32_t speakerIndex = 4;
    std::int32_t speakerRank = 0;
    std::int32_t openings = 0;
    std::int32_t lastClass = -1;
    std::int32_t busy = 0;
    float logSeconds = 4.0f;
    bool speaks = true;
    SMessageSubjects last = {};
    std::vector<std::string> calls;
    std::vector<std::string> logged;
    std::vector<std::string> spoken;
    std::vector<std::uint8_t> variants;
};

std::string Log(ELog builder) {
    return "L" + std::to_string(static_cast<int>(builder));
}

std::string Say(ESay builder) {
    return "S" + std::to_string(static_cast<int>(builder));
}

class BattleMessageGeneratorTest : public CMissionActionFixture {
protected:
    void SetUp() override {
        CMissionActionFixture::SetUp();
        if (HasFatalFailure()) return;
        record->battle.setup.gameMode = 2;
        // Comes after the base SetUp so that this HUD is the one in force when the tests run.
        SetBattleHudService(&messages);
        request.Init();
        mission->missionTimer = 0.0f;
    }

    // Offsets count from the start of the request, whose byte array begins at +8, with the low
    // byte first. Writing 500 at offset 12 puts 0xF4 in bytes[4] and 0x01 in bytes[5].
    void SetField(std::uint32_t offset, std::uint16_t value) {
        request.bytes[offset - 8] = static_cast<std::uint8_t>(value);
        request.bytes[offset - 7] = static_cast<std::uint8_t>(value >> 8);
    }

    // Runs the queue frame by frame, the windows freed between frames, until the generators are gone.
    void RunUntilDone() {
        // The limit of 12 keeps a generator that never finishes from hanging the test; it then
        // shows as a generatorCount above 0.
        for (int frame = 0; frame < 12 && mission->generatorCount != 0; ++frame) {
            mission->RunTaskQueue();
            // Without this the queue would wait for good after the first posted line.
            messages.busy = 0;
        }
    }

    CFailingAllocator heap{8 << 20};
    CMessageHud messages;
    BattleMessageRequest request = {};
};

TEST_F(BattleMessageGeneratorTest, AKindOutside18OrAFailedAllocationMakesNothing) {
    Add(0);
    mission->messageBudget = 3;
    EXPECT_EQ(CreateBattleMessageGenerator(&heap, 18, request, 0, 0), nullptr);
    // Every kept block out: the next generator's memory comes from the owner, which refuses it.
    std::vector<CBattleMessageGenerator*> holding;
    for (std::uint32_t i = 0; i < CBattleMission::kMaxGenerators; ++i) {
        // Made with the last argument 1, which adds no weight: the budget is still 3 after all of
        // them. They are created directly and not posted, so the mission doesn't count them
        // either.
        holding.push_back(CreateBattleMessageGenerator(mission->GeneratorAllocator(), 0, request, i, 1));
        ASSERT_NE(holding.back(), nullptr);
    }
    heap.FailRequest(1);
    EXPECT_EQ(CreateBattleMessageGenerator(&heap, 3, request, 0, 0), nullptr);
    EXPECT_EQ(mission->messageBudget, 3);
    EXPECT_EQ(mission->messageSerial, 0u);
    EXPECT_EQ(mission->generatorCount, 0u);
    // They have to go back to the allocator they came from, not to the heap.
    for (CBattleMessageGenerator* generator : holding) DeleteGameObject(generator, mission->GeneratorAllocator());
}

// Messages come through the whole battle: their generators take the blocks the mission kept at its reset
// and give them back, so that posting and finishing them asks the owner for nothing.
TEST_F(BattleMessageGeneratorTest, GeneratorsUseTheMissionsKeptBlocks) {
    // The subjects the kinds name: officer 0 and area 0.
    Add(0);
    AddArea();
    const std::int32_t inUse = heap.BytesInUse();
    heap.FailRequest(0);
    for (int round = 0; round < 100; ++round) {
        const std::uint32_t kind = static_cast<std::uint32_t>(round) % 3;
        ASSERT_EQ(mission->PostMessageGenerator(kind, request, 0), 1) << round;
        ASSERT_EQ(mission->PostMessageGenerator(kind + 3, request, 0), 1) << round;
        ASSERT_EQ(mission->generatorCount, 2u);
        // The later slot goes first, so the removal can't shift the one still to be removed.
        mission->RemoveMessageGenerator(mission->generators[1]);
        mission->RemoveMessageGenerator(mission->generators[0]);
    }
    EXPECT_EQ(heap.Requests(), 0) << "nothing asked of the owner";
    EXPECT_EQ(heap.BytesInUse(), inUse);
    // Two posts in each of 100 rounds; the serial counts posts and doesn't go back when a
    // generator is removed.
    EXPECT_EQ(mission->messageSerial, 200u);
}

TEST_F(BattleMessageGeneratorTest, TheFactorySetsClassAndAddsTheKindsWeight) {
    COfficer& officer = Add(0);
    AddArea();
    const struct {
        std::uint32_t kind;
        std::int32_t priority;
    } cases[] = {{0, 2}, {7, 4}, {10, 4}, {11, 7}, {12, 8}, {17, 2}};
    for (const auto& c : cases) {
        // Cleared for each kind, so the sum checked below is that kind's weight alone.
        mission->messageBudget = 0;
        CBattleMessageGenerator* generator = CreateBattleMessageGenerator(&heap, c.kind, request, 9, 0);
        ASSERT_NE(generator, nullptr) << c.kind;
        EXPECT_EQ(generator->priority, c.priority) << c.kind;
        EXPECT_EQ(generator->weight, static_cast<std::int8_t>(c.kind + 1)) << c.kind;
        EXPECT_EQ(mission->messageBudget, static_cast<std::int32_t>(c.kind + 1)) << c.kind;
        EXPECT_EQ(generator->id, 9);
        DeleteGameObject(generator, &heap);
    }
    // Kinds 2, 3, 5 and 6 raise their class for a subject that matters more.
    officer.extA |= 1ull << 36;
    CBattleMessageGenerator* weakened = CreateBattleMessageGenerator(&heap, 5, request, 0, 0);
    ASSERT_NE(weakened, nullptr);
    EXPECT_EQ(weakened->priority, 4);
    DeleteGameObject(weakened, &heap);
}

TEST_F(BattleMessageGeneratorTest, SilencedOrVanishedSubjectsMakeNothingUnlessForced) {
    COfficer& officer = Add(0);
    const struct {
        const char* name;
        // A null entry stands for the case without a switch, where the request itself names an
        // officer who isn't there.
        void (*silence)(CBattleMission&, COfficer&);
    } cases[] = {
        {"no officer 0", nullptr},
        {"every message off", [](CBattleMission& m, COfficer&) { m.allMessagesOff = 1; }},
        {"the kind masked", [](CBattleMission& m, COfficer&) { m.messageKindMask = 1u << 16; }},
        {"the officer's mask", [](CBattleMission&, COfficer& o) { o.messageMask = 1u << 16; }},
        {"the officer muted", [](CBattleMission&, COfficer& o) { o.extB |= 1ull << 14; }},
    };
    for (const auto& c : cases) {
        // The four switches are reset first, so each case fails for its own reason and not for the
        // one before.
        mission->allMessagesOff = 0;
        mission->messageKindMask = 0;
        officer.messageMask = 0;
        officer.extB = 0;
        // The roster holds a single officer, so index 5 finds nobody.
        SetField(8, c.silence == nullptr ? 5 : 0);
        if (c.silence != nullptr) c.silence(*mission, officer);
        mission->messageBudget = 0;
        EXPECT_EQ(CreateBattleMessageGenerator(&heap, 16, request, 0, 0), nullptr) << c.name;
        EXPECT_EQ(mission->messageBudget, 0) << c.name;
        // The same request with the last argument 1 gets past each of these refusals.
        CBattleMessageGenerator* forced = CreateBattleMessageGenerator(&heap, 16, request, 0, 1);
        ASSERT_NE(forced, nullptr) << c.name;
        DeleteGameObject(forced, &heap);
    }
}

TEST_F(BattleMessageGeneratorTest, LogLinesSpendHalfTheirSecondsAndSpeechTwo) {
    Add(0);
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
        // The budget drops by what was really spent, not by the full price. In the last row that
        // is 2, which leaves 18.
        EXPECT_EQ(mission->messageBudget, 20 - (c.weight - c.left)) << c.seconds;
    }
    // A speech costs 2. With weight 1 only the 1 that is left can be spent; with weight 2 the
    // price is met, but the budget of 1 stops at 0.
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
    Add(0);
    for (std::uint32_t i = 0; i < CBattleMission::kMaxGenerators; ++i)
        ASSERT_EQ(mission->PostMessageGenerator(0, request, 0), 1);
    const std::int32_t budget = mission->messageBudget;
    // Thirty-two generators of kind 0, each with a weight of 1.
    EXPECT_EQ(budget, 32);
    // The factory adds the new weight before the list turns out to be full, so the mission has to
    // take it off again along with the generator. Otherwise the budget would stay too high with
    // nobody left to spend it.
    EXPECT_EQ(mission->PostMessageGenerator(0, request, 0), 0);
    EXPECT_EQ(mission->messageBudget, budget);
    EXPECT_EQ(mission->generatorCount, CBattleMission::kMaxGenerators);
}

TEST_F(BattleMessageGeneratorTest, TheOpeningSpeaksThenTheQueueWaitsForTheWindow) {
    ASSERT_EQ(mission->PostMessageGenerator(10, request, 0), 1);
    EXPECT_EQ(mission->messageBudget, 11);
    mission->RunTaskQueue();
    ASSERT_EQ(messages.spoken.size(), 1u);
    EXPECT_EQ(messages.spoken[0], "We begin./7/12");
    EXPECT_EQ(messages.variants[0], 1) << "the speaker's portrait variant reaches the window";
    EXPECT_EQ(messages.lastClass, 3) << "the sample stage's class 11";
    EXPECT_TRUE(messages.logged.empty()) << "the opening has no log step";
    EXPECT_EQ(mission->messageBudget, 9) << "a spoken line spends 2";
    ASSERT_EQ(mission->generatorCount, 1u);
    // The generator stays in the list between its steps, with the next one in step. The posted
    // line has made the windows busy, so the queue has to be run again once they are free.
    EXPECT_EQ(mission->generators[0]->step, 1);
    // Once the window is free the reply step finds no officer 4 in the roster and the generator ends.
    messages.busy = 0;
    mission->RunTaskQueue();
    EXPECT_EQ(mission->generatorCount, 0u);
    // The 9 left over goes back when the generator ends, although no further line was spoken.
    EXPECT_EQ(mission->messageBudget, 0);
}

TEST_F(BattleMessageGeneratorTest, AnOpeningNobodyCanSayEndsAfterItsFirstStep) {
    messages.speakerIndex = -1;
    ASSERT_EQ(mission->PostMessageGenerator(10, request, 0), 1);
    // No line was posted, so there is no window to wait for and the generator is gone within the
    // same run.
    mission->RunTaskQueue();
    EXPECT_TRUE(messages.spoken.empty());
    EXPECT_EQ(messages.openings, 1);
    EXPECT_EQ(mission->generatorCount, 0u);
}

TEST_F(BattleMessageGeneratorTest, AfterTheDecisionUnstartedLowClassesAreDroppedAndClass7Runs) {
    ASSERT_EQ(mission->PostMessageGenerator(10, request, 0), 1);
    // The opening was posted while the battle was running but has not begun a step. Its class 4 is
    // too low to start after the decision, while kind 11 has class 7 and still goes through.
    mission->state = CBattleMission::kStateWon;
    mission->RunTaskQueue();
    EXPECT_EQ(messages.openings, 0) << "class 4 dropped without a word";
    EXPECT_EQ(mission->generatorCount, 0u);
    ASSERT_EQ(mission->PostMessageGenerator(11, request, 1), 1);
    RunUntilDone();
    EXPECT_EQ(messages.calls, (std::vector<std::string>{Log(ELog::kDecided), Say(ESay::kDecided)}));
    EXPECT_EQ(messages.logged, std::vector<std::string>{"log 3"});
    EXPECT_EQ(messages.last.value, 4) << "class 11 takes the general line";
}

// The current stage's battle row names its class, which chooses the opening's and the decided line's classes.
TEST_F(BattleMessageGeneratorTest, TheStagesClassChoosesTheOpeningAndTheDecidedLine) {
    const struct {
        std::uint8_t stageClass;
        std::int32_t openingClass;
        std::int32_t decidedClass;
    } cases[] = {{0, 8, 4}, {2, 4, 0}, {3, 4, 0}, {5, 5, 1}, {6, 0, 4}, {8, 2, 4}, {9, 6, 3}, {11, 3, 4}};
    // This is the row the mission reads for the current stage, so changing its class byte here
    // changes the stage under test.
    BattleRow& row = database->battleRows[record->battle.setup.stageEntry];
    for (const auto& c : cases) {
        // The constant is an offset from the start of the row, while the array begins at byte 22
        // of it.
        row.bytes22[kBattleRowStageClass - 22] = c.stageClass;
        // Set back in every round: the round before left the battle won, and an opening posted
        // then would be dropped unheard.
        mission->state = CBattleMission::kStateRunning;
        ASSERT_EQ(mission->PostMessageGenerator(10, request, 1), 1);
        RunUntilDone();
        EXPECT_EQ(messages.lastClass, c.openingClass) << static_cast<int>(c.stageClass);
        mission->state = CBattleMission::kStateWon;
        ASSERT_EQ(mission->PostMessageGenerator(11, request, 1), 1);
        RunUntilDone();
        EXPECT_EQ(messages.last.value, c.decidedClass) << static_cast<int>(c.stageClass);
    }
}

// What each kind asks its builders for, in order, when every subject is in place and every builder answers.
TEST_F(BattleMessageGeneratorTest, EachKindTellsItsStepsInOrder) {
    // A weight of 1 can't even pay for one speech at 2, yet kind 0 still asks for all its lines.
    // The weight keeps the budget's account; it doesn't cut a message short.
    messages.fixedWeight = 1;
    COfficer& first = Add(0);
    COfficer& second = Add(1);
    CBattleArea& area = AddArea();
    area.owner = 0;
    // The contact is entered on both sides, so that either officer can find the other when a step
    // looks for someone of the opposite team to speak.
    first.AddContact(&second);
    second.AddContact(&first);
    struct SCase {
        const char* name;
        std::uint32_t kind;
        std::vector<std::uint16_t> fields;  // +8, +10, ...
        std::vector<std::string> calls;
    };
    // The fields are packed from +8 in steps of 2. In a defeat the first names the killer, with
    // 999 for none, and the ninth, at +24, an area, with 0xFFFF for none. Where team 1 is the
    // acting side, the ally's line is left out and the other side's remains.
    const SCase cases[] = {
        {"kills 500, team 0", 0, {0, 0, 500, 0},
         {Log(ELog::kKillCount), Say(ESay::kMilestone), Say(ESay::kAllyReply), Say(ESay::kOtherSide)}},
        {"kills 500, team 1 skips the ally", 0, {1, 1, 500, 0},
         {Log(ELog::kKillCount), Say(ESay::kMilestone), Say(ESay::kOtherSide)}},
        {"kills 1000", 1, {0, 0, 1000, 0},
         {Log(ELog::kKillCount), Say(ESay::kBigMilestone), Say(ESay::kAllyCheer), Say(ESay::kOtherSide)}},
        {"a defeat without a killer", 2, {999, 0, 1, 1}, {Log(ELog::kDefeat), Say(ESay::kLastWords)}},
        {"a defeat by team 1 skips the ally", 2, {1, 1, 0, 0, 3, 4, 0, 0, 0xFFFF},
         {Log(ELog::kDefeat), Say(ESay::kLastWords), Say(ESay::kVictor), Say(ESay::kOtherSide)}},
        {"an area taken", 3, {0, 0, 0, 0},
         {Log(ELog::kAreaCapture), Say(ESay::kCapture), Say(ESay::kAllyReply), Say(ESay::kOtherSide)}},
        {"a captain placed", 4, {0, 0, 0}, {Log(ELog::kAreaCaptain)}},
        {"a squad weakened", 5, {0, 1}, {Log(ELog::kSquadStrength), Say(ESay::kSquadStrength)}},
        {"an officer relieved", 7, {0, 1}, {Log(ELog::kRelief), Say(ESay::kThanks)}},
        {"an officer posted", 8, {0, 0, 0, 0}, {Log(ELog::kAreaOfficer), Say(ESay::kAreaPost)}},
        {"an area in danger", 9, {0, 0}, {Log(ELog::kAreaDanger), Say(ESay::kAreaDanger)}},
        {"the time is up", 12, {1, 0}, {Log(ELog::kBattleEnd), Say(ESay::kBattleEnd)}},
        {"rivals meet", 13, {0, 0, 1, 1}, {Log(ELog::kEncounter)}},
        {"a player meets an enemy", 14, {0, 1}, {Log(ELog::kEncounter), Say(ESay::kRival)}},
        {"a captain deployed", 15, {0, 0, 1}, {Log(ELog::kAreaHold)}},
        {"a special state ends unannounced", 17, {0, 0}, {}},
    };
    for (const SCase& c : cases) {
        request.Init();
        for (std::size_t i = 0; i < c.fields.size(); ++i) SetField(8 + 2 * static_cast<std::uint32_t>(i), c.fields[i]);
        // The officer's count has to agree with the one in the request: a milestone that is
        // already well passed is not told.
        first.koCount = c.kind == 0 ? 500 : 1000;
        messages.calls.clear();
        ASSERT_EQ(mission->PostMessageGenerator(c.kind, request, 0), 1) << c.name;
        ASSERT_EQ(mission->generatorCount, 1u) << c.name;
        RunUntilDone();
        EXPECT_EQ(messages.calls, c.calls) << c.name;
        EXPECT_EQ(mission->generatorCount, 0u) << c.name;
        // Whatever a generator didn't spend must have been given back by its end.
        EXPECT_EQ(mission->messageBudget, 0) << c.name;
    }
}

TEST_F(BattleMessageGeneratorTest, ASpecialStateIsMarkedToldHoweverItsRunEnds) {
    COfficer& officer = Add(0);
    SetField(8, 0);
    SetField(10, 0);
    SetField(12, 5);
    // Kind 16 needs the state to be still on when the generator runs.
    officer.gaugeFlags |= COfficer::kGaugeEffectsOn;
    ASSERT_EQ(mission->PostMessageGenerator(16, request, 0), 1);
    RunUntilDone();
    EXPECT_EQ(messages.calls, (std::vector<std::string>{Log(ELog::kSpecialState), Say(ESay::kSpecialState)}));
    EXPECT_EQ(messages.last.value, 5) << "the state type";
    // The latch remembers that the start was told. Kind 17 relies on it: without it the end is
    // passed over in silence, as in the last case of the test above.
    EXPECT_EQ(officer.messageLatch, 1);

    // Told, and the state over: kind 17 logs its end.
    officer.gaugeFlags &= ~COfficer::kGaugeEffectsOn;
    messages.calls.clear();
    request.Init();
    ASSERT_EQ(mission->PostMessageGenerator(17, request, 0), 1);
    RunUntilDone();
    EXPECT_EQ(messages.calls, std::vector<std::string>{Log(ELog::kSpecialStateEnd)});

    // A kind-16 generator that gives up before starting leaves the officer untold.
    officer.messageLatch = 0;
    officer.gaugeFlags |= COfficer::kGaugeEffectsOn;
    ASSERT_EQ(mission->PostMessageGenerator(16, request, 0), 1);
    // Set after the post, so the factory has already accepted the request and it is the queue that
    // gives the generator up. Since nothing was told, the latch must stay clear.
    officer.extA |= 1ull << 14;
    RunUntilDone();
    EXPECT_EQ(officer.messageLatch, 0);
}

TEST_F(BattleMessageGeneratorTest, AKillCountAlreadyPassedIsNotLoggedAndBusyGeneratorsWait) {
    COfficer& officer = Add(0);
    SetField(8, 0);
    SetField(12, 500);
    // The request tells of 500 kills while the officer already has 1000, so the line would be out
    // of date.
    officer.koCount = 1000;
    ASSERT_EQ(mission->PostMessageGenerator(0, request, 0), 1);
    RunUntilDone();
    EXPECT_TRUE(messages.calls.empty()) << "the count is 500 further already";

    // A yielding kind-0 generator gives up while the budget is 10 or more.
    officer.koCount = 500;
    ASSERT_EQ(mission->PostMessageGenerator(0, request, 0), 1);
    // Overwrites the budget after the post, so the 10 found by the queue is exactly the limit at
    // which the generator gives up.
    mission->messageBudget = 10;
    RunUntilDone();
    EXPECT_TRUE(messages.calls.empty());
}

TEST_F(BattleMessageGeneratorTest, APeerRequestIsTakenOnlyFromTheConnectedPeerWithFieldsInRange) {
    Add(0);
    Add(1);
    AddArea();
    struct SCase {
        const char* name;
        std::uint32_t kind;
        std::vector<std::uint16_t> fields;
        int fromPeer;
        bool host;
        int kept;
    };
    // The roster holds officers 0 and 1 and area 0, so officer 2 and areas 1 and 3 are the
    // out-of-range indices. The 999 for no killer and the 0xFFFF for no area are let through in a
    // defeat, but 999 as the area of a capture is refused.
    const SCase cases[] = {
        {"a defeat in range", 2, {1, 1, 0, 0, 0, 0, 0, 0, 0xFFFF, 4}, 1, false, 1},
        {"not the connected peer", 2, {1, 1, 0, 0}, 0, false, 0},
        {"this side holds the lead", 2, {1, 1, 0, 0}, 1, true, 0},
        {"kind 18", 18, {}, 1, false, 0},
        {"an officer past the roster", 7, {0, 2}, 1, false, 0},
        {"no killer", 2, {999, 1, 0, 0, 0, 0, 0, 0, 0xFFFF}, 1, false, 1},
        {"an area past the roster", 9, {1, 0}, 1, false, 0},
        {"no area", 3, {255, 0, 999, 0}, 1, false, 0},
        {"team 4", 17, {0, 4}, 1, false, 0},
        {"a place area past the roster", 2, {1, 1, 0, 0, 0, 0, 0, 0, 3}, 1, false, 0},
    };
    for (const SCase& c : cases) {
        request.Init();
        for (std::size_t i = 0; i < c.fields.size(); ++i) SetField(8 + 2 * static_cast<std::uint32_t>(i), c.fields[i]);
        // Bit 0x100 marks this side as the one in the lead, which then takes no requests from its
        // peer.
        record->SetRunWord(kRunOnlineFlags, c.host ? 0x100u : 0u);
        // The kept generators pile up from case to case, so each case is measured against the
        // count before it.
        const std::uint32_t before = mission->generatorCount;
        EXPECT_EQ(PostPeerMessageGenerator(c.kind, request, c.fromPeer), c.kept) << c.name;
        EXPECT_EQ(mission->generatorCount, before + (c.kept != 0 && c.kind != 3 ? 1u : 0u)) << c.name;
    }
    // A kill count past the cap is clamped.
    request.Init();
    // The count is 32 bits wide from +12, low half first: 0x000186A1 is 100001, one above the cap.
    SetField(12, 0x86A1);
    SetField(14, 0x0001);
    ASSERT_EQ(CheckPeerMessageRequest(0, request), 1);
    // Three bytes are enough to read it back, as 100000 is 0x0186A0.
    EXPECT_EQ(request.bytes[4] | request.bytes[5] << 8 | request.bytes[6] << 16, 100000);
}

TEST_F(BattleMessageGeneratorTest, SaveAndLoadKeepStepWeightAndRequestByteForByte) {
    // Gives 24 different values, from 1 up to 162, so a byte stored in the wrong place can't go
    // unnoticed.
    for (std::uint32_t i = 0; i < 24; ++i) request.bytes[i] = static_cast<std::uint8_t>(i * 7 + 1);
    request.value = 33;
    request.extra = 0xA1B2C3D4;
    CBattleMessageGenerator* generator = CreateBattleMessageGenerator(&heap, 11, request, 77, 0);
    ASSERT_NE(generator, nullptr);
    generator->step = 3;
    generator->weight = 9;
    generator->taskFlags |= CBattleTask::kFlagStarted;
    std::uint8_t saved[CBattleMessageGenerator::kStateBytes + 4] = {};
    // The buffer is 4 bytes longer than the state. The answer has to point just past the state and
    // not to the end of the buffer.
    ASSERT_EQ(generator->SaveState(saved, saved + sizeof(saved)), saved + CBattleMessageGenerator::kStateBytes);
    EXPECT_EQ(saved[CBattleMessageGenerator::kKindAt], 11);
    EXPECT_EQ(saved[CBattleMessageGenerator::kStepAt], 3);
    EXPECT_EQ(saved[CBattleMessageGenerator::kWeightAt], 9);
    // The request is saved with its own layout, so its byte array again starts 8 bytes in.
    EXPECT_EQ(std::memcmp(saved + CBattleMessageGenerator::kRequestAt + 8, request.bytes, 24), 0);

    BattleMessageRequest blank = {};
    blank.Init();
    CBattleMessageGenerator* restored = CreateBattleMessageGenerator(&heap, 11, blank, 0, 1);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->weight, 0) << "a restored generator's weight comes with its state";
    ASSERT_EQ(restored->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes),
              saved + CBattleMessageGenerator::kStateBytes);
    std::uint8_t again[CBattleMessageGenerator::kStateBytes] = {};
    ASSERT_NE(restored->SaveState(again, again + sizeof(again)), nullptr);
    // Comparing two saves covers the whole state, including the request's value and extra, which
    // aren't looked at one by one.
    EXPECT_EQ(std::memcmp(saved, again, sizeof(again)), 0);
    EXPECT_EQ(restored->id, 77);

    // Short, or another kind: refused with the generator unchanged.
    CBattleMessageGenerator* other = CreateBattleMessageGenerator(&heap, 12, blank, 0, 1);
    ASSERT_NE(other, nullptr);
    // The saved kind is 11 and this generator's is 12. Its step remains 0 and not the saved 3, so
    // the refusal comes before anything is written.
    EXPECT_EQ(other->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes), nullptr);
    EXPECT_EQ(restored->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes - 1), nullptr);
    EXPECT_EQ(other->step, 0);
    // A weight byte past the largest is taken as the largest.
    saved[CBattleMessageGenerator::kWeightAt] = 200;
    ASSERT_NE(restored->LoadState(saved, saved + CBattleMessageGenerator::kStateBytes), nullptr);
    // The weight is a signed byte: 200 taken as it stands would become -56, so it is held at 127.
    EXPECT_EQ(restored->weight, 127);
    for (CBattleMessageGenerator* g : {generator, restored, other}) DeleteGameObject(g, &heap);
}

}  // namespace
