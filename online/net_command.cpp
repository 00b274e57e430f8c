#include "online/net_command.h"

#include <utility>

#include "game/seams/seam_log.h"

namespace {

std::vector<SNetMessage> g_outgoing;

void PutWord(std::uint8_t* at, std::uint32_t word) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

}  // namespace

void SendNetCommand(std::int32_t command, std::int32_t value) {
    RecordSeamCall("SendNetCommand");
    SNetMessage message;
    PutWord(message.bytes, kNetMessageCommand);
    PutWord(message.bytes + 4, static_cast<std::uint32_t>(command));
    PutWord(message.bytes + 8, static_cast<std::uint32_t>(value));
    g_outgoing.push_back(message);
}

std::int32_t SendStatusBlock() {
    RecordSeamCall("SendStatusBlock");
    return 0;
}

std::vector<SNetMessage> TakeNetMessages() {
    return std::exchange(g_outgoing, {});
}
