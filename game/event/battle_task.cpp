/*
 * Gives queue tasks their default answers and the byte image of their base fields. Saving and
 * loading walk the same layout: class, flags, two zero bytes, then five 32-bit words. Both return
 * the position after the image, so a caller can continue from there.
 */
#include "game/event/battle_task.h"

#include <cstddef>

#include "math/byte_reader.h"

namespace {

// Writes the lowest byte first and moves the caller's pointer on: 0x01020304 becomes 04 03 02 01.
void PutU32(std::uint8_t*& at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t TakeU32(const std::uint8_t*& at) {
    const std::uint32_t value = zuno::LoadU32(at);
    at += 4;
    return value;
}

}  // namespace

std::uint8_t* CBattleTask::SaveState(std::uint8_t* out, std::uint8_t* limit) const {
    // Compares the room left instead of forming out + 24, which could point past the buffer.
    if (out == nullptr || limit - out < static_cast<std::ptrdiff_t>(kBaseStateBytes)) return nullptr;
    out[0] = taskClass;
    out[1] = taskFlags;
    out[2] = 0;
    out[3] = 0;
    out += 4;
    PutU32(out, static_cast<std::uint32_t>(priority));
    PutU32(out, static_cast<std::uint32_t>(onlineGroup));
    PutU32(out, static_cast<std::uint32_t>(onlineEvent));
    PutU32(out, static_cast<std::uint32_t>(randomState));
    PutU32(out, sent);
    return out;
}

const std::uint8_t* CBattleTask::LoadState(const std::uint8_t* in, const std::uint8_t* end) {
    if (in == nullptr || end - in < static_cast<std::ptrdiff_t>(kBaseStateBytes)) return nullptr;
    taskClass = in[0];
    taskFlags = in[1];
    in += 4;
    priority = static_cast<std::int32_t>(TakeU32(in));
    onlineGroup = static_cast<std::int32_t>(TakeU32(in));
    onlineEvent = static_cast<std::int32_t>(TakeU32(in));
    randomState = static_cast<std::int32_t>(TakeU32(in));
    sent = static_cast<std::uint8_t>(TakeU32(in));
    return in;
}

int CBattleTask::CanQueue() const {
    return 1;
}

void CBattleTask::Finish() {}

std::uint32_t CBattleTask::GetSpeechCount() const {
    return 0;
}

std::uint32_t CBattleTask::GetKind() const {
    return 0;
}

void CBattleTask::OnReorder() {}

// Flag 0x10 takes two calls: the first swaps it for 0x04 and answers 0, the second clears 0x04 and
// answers 1. With 0x08 alone the answer stays 0.
int CBattleTask::ConsumeDelay() {
    if ((taskFlags & kFlagDelay) != 0) {
        taskFlags = static_cast<std::uint8_t>((taskFlags & ~kFlagDelay) | kFlagDelayDone);
        return 0;
    }
    if ((taskFlags & kFlagDelayDone) != 0) {
        taskFlags = static_cast<std::uint8_t>(taskFlags & ~kFlagDelayDone);
        return 1;
    }
    return 0;
}

void CBattleTask::GetId(STaskId& /*out*/) const {}
