// Battle situation message generators: small tasks of the mission's queue that post one battle log line and
// then let officers speak, spending a weight budget that keeps a crowded battle quiet. The mission keeps
// each live one in its list and saves it with the mid-battle image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/battle/battle_hud_service.h"
#include "game/battle/battle_mission.h"
#include "game/event/battle_task.h"

class COfficer;

namespace zuno {
class IMemoryAllocator;
}

class CBattleMessageGenerator : public CBattleTask {
public:
    static constexpr std::uint32_t kKindCount = 18;
    static constexpr std::uint32_t kStateBytes = 72;
    static constexpr std::uint32_t kRequestAt = 24;
    static constexpr std::uint32_t kIdAt = 60;
    static constexpr std::uint32_t kStepAt = 62;
    static constexpr std::uint32_t kKindAt = 63;
    static constexpr std::uint32_t kWeightAt = 68;
    static constexpr std::int8_t kMaxWeight = 127;
    // The message budget at which a yielding generator stays silent.
    static constexpr std::int32_t kBusyBudget = 10;
    static constexpr std::size_t kLogTextBytes = IBattleHudService::SOfficerLine::kTextBytes;

    // The 72-byte state; the end, or null when it does not fit before limit.
    std::uint8_t* SaveState(std::uint8_t* out, std::uint8_t* limit) const override;
    // Reads a state SaveState wrote: null, with the generator unchanged, when it is short, or its kind byte
    // is not this generator's kind.
    const std::uint8_t* LoadState(const std::uint8_t* in, const std::uint8_t* end) override;
    std::uint32_t GetKind() const override { return kind; }
    void GetId(STaskId& out) const override {
        out.taskClass = taskClass;
        out.id = id;
    }
    // Marks the generator started, gives up before its first step when its situation has passed, else runs
    // its current step: 1 when it is done.
    int Update() override;
    // Leaves the battle mission's list, returning its weight, and is destroyed.
    void Finish() override;
    void Cancel() {}

    // The kind's set-up from a request: 0 when its situation has already passed and force is clear.
    int Setup(const BattleMessageRequest& source, int force);
    // Its situation has passed: a subject is gone, or its kind is silenced for the battle or a subject.
    int IsObsolete() const;
    // Whether it ends before its first step (the battle opening clears its speaker here).
    int ShouldGiveUp();
    // A defeated enemy leader's generator is told after the battle's decision, never spoken.
    void OnReorder() override;
    // Runs the current step and moves to the next: 0 while there is more to say, 1 when done.
    int Run();
    // Takes the weight a log line of `seconds` costs from the generator and the mission's budget.
    void SpendLogWeight(float seconds);
    // Takes the weight of a spoken line.
    void SpendSpeechWeight();
    // Whether the mission clock's seconds in the minute are still below the stamp plus n.
    int IsFresh(std::int32_t n) const;
    int IsUrgent() const;
    int Yields() const;
    int AllModes() const;
    // A yielding generator while the message budget is at threshold or above.
    int IsBusy(std::int32_t threshold = kBusyBudget) const;
    // The battle silences every message or this kind, or a given officer's mask silences this kind.
    int IsSuppressed(const COfficer* a = nullptr, const COfficer* b = nullptr) const;
    // The priority class of the kind, raised for subjects that matter more.
    std::int32_t KindClass() const;

private:
    // A log step (posting the builder's line and spending its weight) and a speech step; both answer 0, the
    // run goes on.
    int Log(IBattleHudService::ELogBuilder builder, const IBattleHudService::SMessageSubjects& subjects);
    int Say(IBattleHudService::ESpeechBuilder builder, const IBattleHudService::SMessageSubjects& subjects);
    void PostLine(const IBattleHudService::SOfficerLine& line);
    int RunOpening(std::uint8_t current);
    std::int32_t GetEntrySpeakerRankOf(const COfficer* officer) const;

public:
    BattleMessageRequest request = {};
    std::uint16_t id = 0;
    std::uint8_t step = 0;
    std::uint32_t kind = 0;
    std::uint8_t reserved = 0;
    std::int8_t weight = 0;
};

// A generator of a kind below kKindCount on the allocator with the request, the serial as its id and its
// kind's weight added to the mission's budget; with restore set, one whose state is about to be read (its
// weight then comes with the state). Null, with the budget unchanged, for another kind, without memory or
// when its situation has already passed and restore is clear.
CBattleMessageGenerator* CreateBattleMessageGenerator(zuno::IMemoryAllocator* allocator, std::uint32_t kind,
                                                      const BattleMessageRequest& request,
                                                      std::uint32_t serial, int restore);

// A generator request the online peer sends: kept and queued (on the peer's behalf) only when the online layer
// names the connected peer as its sender, this side does not hold the session's lead, the kind is 0..17 and
// every officer, area and team field of the kind is in range (officers below the roster's count or 999, areas
// below its count or 255, teams 0..3); a kill count is clamped. 1 when queued, 0 when dropped.
int PostPeerMessageGenerator(std::uint32_t kind, const BattleMessageRequest& request, int fromConnectedPeer);
// The field check of PostPeerMessageGenerator alone: 1 with the request's counts clamped, 0 when a field is out
// of range.
int CheckPeerMessageRequest(std::uint32_t kind, BattleMessageRequest& request);
