// The session's senders: each builds its record on the stack, writes it into a stack buffer and releases the
// stream. There is no transport, so the bytes go nowhere; a sender's result says only whether a channel
// endpoint was there to take them. Main thread only; nothing here allocates.
#pragma once

#include <cstdint>

class CNetMessage;

// Commands to the other player (type 28).
inline constexpr std::uint32_t kNetCommandResult = 1;
// The command that relays a movie skip request.
inline constexpr std::uint32_t kNetCommandSkipMovie = 5;

// Sends a command (0 to 8) with its value: 0 without a session or channel and for a command past 8, else 1
// when endpoint A exists.
std::int32_t SendNetCommand(std::uint32_t command, std::int32_t value);
// Sends status record 0's block (type 2): 1 under the guard (alone in the session or messaging off), 0
// without a session or channel, else 1 when endpoint B exists.
std::int32_t SendStatusBlock();
// Sends player entry 0's confirmed value (type 5): 1 under the guard, 0 without a channel, else 1 when
// endpoint A exists.
std::int32_t SendConfirmValue();
// Sends a gimmick unit's trigger, (controller serial, unit index) (type 24): 0 without a session or channel,
// else 1 when endpoint A exists.
std::int32_t SendGimmickTrigger(std::uint16_t serial, std::uint16_t unit);
// Sends the ready value 0 (type 6): 0 without a session or channel, else 1 when endpoint A exists.
std::int32_t SendReadyMessage();
// Sends status record 0's block with the game's random state and the block's growth value (type 7): 0
// without a session or channel, else 1 when endpoint A exists.
std::int32_t SendStatusMessage();
// Sends the battle result (type 10) when one waits (the pending flag, which it clears): 1 under the guard
// or with nothing waiting, 0 without a channel, else 0 once sent.
std::int32_t SendBattleResult();

// Hands a test the bytes each sender wrote, before the stream is released; null stops it. The game never
// sets it.
using NetSendSink = void (*)(const std::uint8_t* bytes, std::int32_t size, void* context);
void SetNetSendSinkForTest(NetSendSink sink, void* context);

// The sending pattern's last steps: the record written into a stack buffer of Capacity bytes, shown to the
// test's sink, released. The bytes written (0 when the buffer was short).
std::int32_t SendOnStack(CNetMessage& record, std::uint8_t* buffer, std::int32_t capacity);
template <std::int32_t Capacity>
std::int32_t SendOnStack(CNetMessage& record) {
    std::uint8_t buffer[Capacity];
    return SendOnStack(record, buffer, Capacity);
}
