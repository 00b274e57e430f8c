#include "game/event/battle_message_generator.h"

#include <cstring>

#include "app/game_object.h"
#include "game/battle/battle_mission.h"
#include "game/seams/seam_log.h"

std::uint8_t* CBattleMessageGenerator::SaveState(std::uint8_t* out, std::uint8_t* limit) const {
    if (out == nullptr || limit - out < std::ptrdiff_t{kStateBytes}) return nullptr;
    out[0] = static_cast<std::uint8_t>(id);
    out[1] = static_cast<std::uint8_t>(id >> 8);
    std::memcpy(out + 2, detail, sizeof(detail));
    return out + kStateBytes;
}

const std::uint8_t* CBattleMessageGenerator::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    if (in == nullptr || end - in < std::ptrdiff_t{kStateBytes}) return nullptr;
    id = static_cast<std::uint16_t>(in[0] | in[1] << 8);
    std::memcpy(detail, in + 2, sizeof(detail));
    return in + kStateBytes;
}

void CBattleMessageGenerator::Finish() {
    if (CBattleMission* mission = GetBattleMission()) mission->RemoveMessageGenerator(this);
}

void CBattleMessageGenerator::Cancel() {
    RecordSeamCall("CBattleMessageGenerator::Cancel");
}

CBattleMessageGenerator* CreateBattleMessageGenerator(zuno::IMemoryAllocator* allocator, std::uint32_t kind,
                                                      const BattleMessageRequest& request,
                                                      std::uint32_t serial, int /*restore*/) {
    RecordSeamCall("CreateBattleMessageGenerator");
    if (kind >= CBattleMessageGenerator::kKindCount) return nullptr;
    CBattleMessageGenerator* generator = NewGameObject<CBattleMessageGenerator>(allocator);
    if (generator == nullptr) return nullptr;
    generator->taskClass = CBattleTask::kTypeGenerator;
    generator->kind = kind;
    generator->id = static_cast<std::uint16_t>(serial);
    for (std::uint32_t i = 0; i < 4; ++i) {
        generator->detail[i] = static_cast<std::uint8_t>(request.header >> (8 * i));
        generator->detail[4 + i] = static_cast<std::uint8_t>(request.value >> (8 * i));
    }
    std::memcpy(generator->detail + 8, request.bytes, sizeof(request.bytes));
    return generator;
}
