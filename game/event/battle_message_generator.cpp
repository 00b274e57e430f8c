/*
 * Runs the life of a battle message task, from creation through its steps to the byte image kept
 * in a save. CreateBattleMessageGenerator sets the kind, passes the request to Setup and books the
 * generator's weight in the mission's message budget. Update then takes one step per call, and the
 * Spend functions hand back part of that weight as lines are posted. SaveState and LoadState share
 * one set of offsets, so a change of layout has to be made in both.
 */
#include "game/event/battle_message_generator.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "game/battle/battle_hud_service.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"

namespace {

constexpr std::int32_t kSecondsPerMinute = 60;
// The fraction that keeps a display time of whole seconds from rounding down.
constexpr float kSecondsRounding = 0.0011920929f;
constexpr std::int8_t kSpeechWeight = 2;

void PutU16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutU32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t TakeU32(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

}  // namespace

std::uint8_t* CBattleMessageGenerator::SaveState(std::uint8_t* out, std::uint8_t* limit) const {
    if (out == nullptr || limit - out < std::ptrdiff_t{kStateBytes}) return nullptr;
    std::uint8_t* const start = out;
    // Clears the block before the base class writes its part, so bytes that nothing fills are zero
    // in the image.
    std::memset(start, 0, kStateBytes);
    CBattleTask::SaveState(start, limit);
    PutU32(start + kRequestAt, request.header);
    PutU32(start + kRequestAt + 4, request.value);
    std::memcpy(start + kRequestAt + 8, request.bytes, sizeof(request.bytes));
    PutU32(start + kRequestAt + 32, request.extra);
    PutU16(start + kIdAt, id);
    start[kStepAt] = step;
    start[kKindAt] = static_cast<std::uint8_t>(kind);
    start[kWeightAt] = static_cast<std::uint8_t>(weight);
    return start + kStateBytes;
}

const std::uint8_t* CBattleMessageGenerator::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    // The kind is compared, not loaded, so the generator must already have been created with the
    // image's kind.
    if (in == nullptr || end - in < std::ptrdiff_t{kStateBytes} || in[kKindAt] != kind) return nullptr;
    CBattleTask::LoadState(in, end);
    request.header = TakeU32(in + kRequestAt);
    request.value = TakeU32(in + kRequestAt + 4);
    std::memcpy(request.bytes, in + kRequestAt + 8, sizeof(request.bytes));
    request.extra = TakeU32(in + kRequestAt + 32);
    id = static_cast<std::uint16_t>(in[kIdAt] | in[kIdAt + 1] << 8);
    step = in[kStepAt];
    reserved = 0;
    // A weight no kind carries is taken as the largest one.
    weight = static_cast<std::int8_t>(std::min<std::uint8_t>(in[kWeightAt], kMaxWeight));
    return in + kStateBytes;
}

int CBattleMessageGenerator::Update() {
    taskFlags |= kFlagStarted;
    // Run raises step, so this test ends with the first run and a message already begun is not
    // dropped here.
    if (step == 0 && ShouldGiveUp() != 0) return 1;
    return Run();
}

void CBattleMessageGenerator::Finish() {
    if (CBattleMission* mission = GetBattleMission()) mission->RemoveMessageGenerator(this);
}

int CBattleMessageGenerator::Setup(const BattleMessageRequest& source, int force) {
    request = source;
    taskFlags = 1;
    step = 0;
    reserved = 0;
    // KindClass reads both the kind and the request, so the kind must be set before Setup and the
    // request copied first.
    priority = KindClass();
    return force == 0 && IsObsolete() != 0 ? 0 : 1;
}

int CBattleMessageGenerator::IsFresh(std::int32_t n) const {
    const CBattleMission* mission = GetBattleMission();
    const float clock = mission != nullptr ? mission->missionTimer : 0.0f;
    // The clock wraps each minute: a timer of 100.5 gives 40, which is not below a stamp of 5 plus
    // 30.
    const std::int32_t seconds = clock > 0.0f ? static_cast<std::int32_t>(clock) % kSecondsPerMinute : 0;
    return seconds < static_cast<std::int32_t>(request.value) + n ? 1 : 0;
}

void CBattleMessageGenerator::SpendLogWeight(float seconds) {
    const auto n = static_cast<std::int8_t>(static_cast<std::int32_t>(seconds + kSecondsRounding));
    // Half the whole seconds is charged: 5 seconds cost 2, so a weight of 10 becomes 8.
    const auto half = static_cast<std::int8_t>(n / 2);
    const std::int32_t left = weight - half;
    const auto next = static_cast<std::int8_t>(left > 0 ? left : 0);
    // Releases what was really taken, not the full price: a weight of 1 charged 2 gives back 1.
    if (CBattleMission* mission = GetBattleMission()) mission->ReleaseMessageWeight(weight - next);
    weight = next;
}

void CBattleMessageGenerator::SpendSpeechWeight() {
    const auto next = static_cast<std::int8_t>(std::max(weight - kSpeechWeight, 0));
    if (CBattleMission* mission = GetBattleMission()) mission->ReleaseMessageWeight(weight - next);
    weight = next;
}

CBattleMessageGenerator* CreateBattleMessageGenerator(zuno::IMemoryAllocator* allocator, std::uint32_t kind,
                                                      const BattleMessageRequest& request,
                                                      std::uint32_t serial, int restore) {
    if (kind >= CBattleMessageGenerator::kKindCount) return nullptr;
    CBattleMessageGenerator* generator = NewGameObject<CBattleMessageGenerator>(allocator);
    if (generator == nullptr) return nullptr;
    generator->taskClass = CBattleTask::kTypeGenerator;
    generator->kind = kind;
    if (generator->Setup(request, restore) == 0) {
        generator->Cancel();
        DeleteGameObject(generator, allocator);
        return nullptr;
    }
    generator->id = static_cast<std::uint16_t>(serial);
    // A restored generator leaves before the budget is touched, because its weight is read later
    // by LoadState.
    if (restore != 0) return generator;
    const IBattleHudService* hud = GetBattleHudService();
    const std::int32_t kindWeight = hud != nullptr ? hud->GetMessageKindWeight(kind) : 0;
    // The lower bound keeps a negative kind weight from reducing the budget, and the upper one
    // fits the signed byte.
    generator->weight = static_cast<std::int8_t>(std::clamp(kindWeight, 0, std::int32_t{CBattleMessageGenerator::kMaxWeight}));
    if (CBattleMission* mission = GetBattleMission()) mission->messageBudget += generator->weight;
    return generator;
}
