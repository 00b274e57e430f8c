#include "game/event/battle_message_generator.h"

#include <algorithm>
#include <cstring>

#include "app/game_object.h"
#include "game/battle/battle_hud_service.h"
#include "game/roster/battle_roster.h"
#include "game/roster/officer.h"
#include "game/seams/seam_log.h"

namespace {

constexpr std::int32_t kSecondsPerMinute = 60;
// The fraction that keeps a display time of whole seconds from rounding down.
constexpr float kSecondsRounding = 0.0011920929f;
constexpr std::int8_t kSpeechWeight = 2;
constexpr std::uint32_t kOpeningKind = 10;
constexpr std::int32_t kNoSpeaker = -1;
// The stage rows carry no class of their own yet: every stage opens as a stage of no named class.
constexpr std::int32_t kUnnamedStageClass = 0;
// Request fields by their offset in the request record.
constexpr std::uint32_t kField8 = 8;

// The priority class of each kind (kinds 2, 3, 5 and 6 raise theirs for their subject's flags).
constexpr std::int32_t kKindClass[CBattleMessageGenerator::kKindCount] = {2, 2, 2, 2, 2, 2, 2, 4, 2,
                                                                          4, 4, 7, 8, 2, 4, 2, 4, 2};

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

std::uint16_t Field(const BattleMessageRequest& request, std::uint32_t offset) {
    const std::uint32_t at = offset - kField8;
    return static_cast<std::uint16_t>(request.bytes[at] | request.bytes[at + 1] << 8);
}

void SetField(BattleMessageRequest& request, std::uint32_t offset, std::uint16_t value) {
    PutU16(request.bytes + (offset - kField8), value);
}

// The opening's line class and whether the player's side speaks it, by the stage's class.
struct SOpening {
    std::int32_t lineClass;
    std::int32_t playerSide;
    std::int32_t reply;
};

SOpening OpeningOf(std::int32_t stageClass) {
    switch (stageClass) {
        case 2:
        case 4:
            return {4, 1, 1};
        case 3:
            return {4, 0, 1};
        case 5:
            return {5, 0, 1};
        case 6:
            return {0, 0, 0};
        case 8:
            return {2, 1, 1};
        case 9:
            return {6, 0, 0};
        case 11:
            return {3, 0, 0};
        default:
            return {8, 0, 0};
    }
}

}  // namespace

std::uint8_t* CBattleMessageGenerator::SaveState(std::uint8_t* out, std::uint8_t* limit) const {
    if (out == nullptr || limit - out < std::ptrdiff_t{kStateBytes}) return nullptr;
    std::uint8_t* const start = out;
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
    priority = kKindClass[kind];
    return force == 0 && IsObsolete() != 0 ? 0 : 1;
}

int CBattleMessageGenerator::IsObsolete() const {
    const CBattleMission* mission = GetBattleMission();
    return mission != nullptr && (mission->messageKindMask & (1u << kind)) != 0 ? 1 : 0;
}

int CBattleMessageGenerator::ShouldGiveUp() const {
    return IsObsolete();
}

int CBattleMessageGenerator::IsFresh(std::int32_t n) const {
    const CBattleMission* mission = GetBattleMission();
    const float clock = mission != nullptr ? mission->missionTimer : 0.0f;
    const std::int32_t seconds = clock > 0.0f ? static_cast<std::int32_t>(clock) % kSecondsPerMinute : 0;
    return seconds < static_cast<std::int32_t>(request.value) + n ? 1 : 0;
}

void CBattleMessageGenerator::SpendLogWeight(float seconds) {
    const auto n = static_cast<std::int8_t>(static_cast<std::int32_t>(seconds + kSecondsRounding));
    const auto half = static_cast<std::int8_t>(n / 2);
    const std::int32_t left = weight - half;
    const auto next = static_cast<std::int8_t>(left > 0 ? left : 0);
    if (CBattleMission* mission = GetBattleMission()) mission->ReleaseMessageWeight(weight - next);
    weight = next;
}

void CBattleMessageGenerator::SpendSpeechWeight() {
    const auto next = static_cast<std::int8_t>(std::max(weight - kSpeechWeight, 0));
    if (CBattleMission* mission = GetBattleMission()) mission->ReleaseMessageWeight(weight - next);
    weight = next;
}

int CBattleMessageGenerator::Run() {
    CBattleMission* mission = GetBattleMission();
    IBattleHudService* hud = GetBattleHudService();
    const std::uint8_t current = step;
    ++step;
    if (kind != kOpeningKind) {
        RecordSeamCall("CBattleMessageGenerator::Run");
        return 1;
    }
    if (mission == nullptr || hud == nullptr) return 1;
    const SOpening opening = OpeningOf(kUnnamedStageClass);
    IBattleHudService::SOfficerLine line = {};
    std::int32_t speaker = kNoSpeaker;
    if (current == 0) {
        if (hud->BuildOpeningLine(line, opening.lineClass, opening.playerSide, &speaker) == 0) {
            SetField(request, kField8, static_cast<std::uint16_t>(kNoSpeaker));
            return 0;
        }
        SetField(request, kField8, static_cast<std::uint16_t>(speaker));
    } else if (current == 1 && Field(request, kField8) != static_cast<std::uint16_t>(kNoSpeaker)) {
        const CBattleRoster* roster = GetBattleRoster();
        const COfficer* officer = roster != nullptr ? roster->GetOfficer(Field(request, kField8)) : nullptr;
        if (officer == nullptr || hud->BuildOpeningReplyLine(line, officer, opening.reply) == 0) return 1;
    } else {
        return 1;
    }
    mission->PostSpeech(line.text, line.voiceId, line.nameIndex, line.portrait, line.style, line.team,
                        const_cast<COfficer*>(line.speaker), 1, 1);
    SpendSpeechWeight();
    return 0;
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
    if (restore != 0) return generator;
    const IBattleHudService* hud = GetBattleHudService();
    const std::int32_t kindWeight = hud != nullptr ? hud->GetMessageKindWeight(kind) : 0;
    generator->weight = static_cast<std::int8_t>(std::clamp(kindWeight, 0, std::int32_t{CBattleMessageGenerator::kMaxWeight}));
    if (CBattleMission* mission = GetBattleMission()) mission->messageBudget += generator->weight;
    return generator;
}
