#include "game/event/gimmick_track.h"

#include "game/event/gimmick_action.h"
#include "game/stage/map_object.h"

std::uint8_t* CGimmickTrack::SaveState(std::uint8_t* out) const {
    const std::uint32_t type = action != nullptr ? static_cast<std::uint32_t>(action->type) : 0;
    const std::uint32_t unit = action != nullptr ? action->unitIndex : 0;
    const std::uint32_t serial = action != nullptr ? action->serial : 0;
    const std::uint32_t index = object != nullptr ? static_cast<std::uint32_t>(object->index) : 0xFFFF;
    out[0] = static_cast<std::uint8_t>(type);
    out[1] = static_cast<std::uint8_t>(type >> 8);
    out[2] = static_cast<std::uint8_t>(unit);
    out[3] = static_cast<std::uint8_t>(unit >> 8);
    out[4] = static_cast<std::uint8_t>(serial);
    out[5] = static_cast<std::uint8_t>(serial >> 8);
    out[6] = action != nullptr ? action->actionIndex : 0;
    out[7] = static_cast<std::uint8_t>(index);
    out[8] = static_cast<std::uint8_t>(index >> 8);
    return out + 9;
}

const std::uint8_t* CGimmickTrack::LoadState(const std::uint8_t* in) {
    return in;
}

int CGimmickTrack::Update(float) {
    return 1;
}
